#include "Importers.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace varnok {

bool ReadWholeFile(const std::filesystem::path& path, std::string& content, std::string& reason) {
    content.clear();
    reason.clear();

    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        reason = error.message();
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        reason = "is a folder";
        return false;
    }
    // A named pipe would wait for a writer for ever, and a device such as /dev/zero never
    // ends: only a regular file is read.
    if (!std::filesystem::is_regular_file(status)) {
        reason = "is not a regular file";
        return false;
    }

    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reason = errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
        return false;
    }

    // The size is a hint only: files that grow while read, or report no size, are read whole.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > 0) {
        content.resize(static_cast<std::size_t>(size));
        file.read(content.data(), static_cast<std::streamsize>(size));
        content.resize(static_cast<std::size_t>(file.gcount()));
    }

    std::array<char, 1 << 16> buffer{};
    while (file) {
        file.read(buffer.data(), buffer.size());
        content.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) {
        reason = errno != 0 ? std::generic_category().message(errno) : "cannot be read";
        content.clear();
        return false;
    }
    return true;
}

} // namespace varnok
