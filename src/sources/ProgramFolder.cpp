#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>

#include <system_error>

namespace varnok {

std::filesystem::path ProgramFolder() {
#ifdef __linux__
    // The link names the executable in raw bytes; Qt's own answer is a text in the locale's
    // encoding, which cannot hold every byte and then names no folder at all.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path())
        return program.parent_path();
#endif
    return std::filesystem::path(
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

} // namespace varnok
