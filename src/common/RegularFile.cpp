/*
 * Turns a path or a stat mode into a short reason why it is not a regular file, for the readers
 * and writers that must refuse such files; POSIX asks stat, Windows std::filesystem::status.
 */
#include "common/RegularFile.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <system_error>

namespace varnok {

#ifndef _WIN32

// Regular files are tested first so the usual case returns at once; character and block devices
// share one reason.
std::optional<std::string> NotRegularModeReason(mode_t mode) {
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISSOCK(mode))
        return "is a socket";
    return "is not a regular file";
}

// ::stat follows links, so a link to a regular file gives no value and a link to a folder gives
// "is a folder".
std::optional<std::string> NotRegularFileReason(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt; // missing: the open or write itself tells why it cannot be made
    return NotRegularModeReason(info.st_mode);
}

#else // _WIN32: no named pipes in the file system.

std::optional<std::string> NotRegularFileReason(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A failed look or a missing path gives no value, as on POSIX, and leaves the open to report
    // why.
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status))
        return std::nullopt;
    if (std::filesystem::is_directory(status))
        return "is a folder";
    return "is not a regular file";
}

#endif

} // namespace varnok
