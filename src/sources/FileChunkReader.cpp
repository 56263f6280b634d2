/*
 * Opens one regular file for binary reading, then reads it either in order with Read or at a given
 * offset with ReadAt. Open clears any earlier failure reason, and the two read methods record a
 * read failure in reason_. The file size is taken when the file opens.
 */
#include "FileChunkReader.h"

#include <cerrno>
#include <system_error>

namespace varnok {

namespace {

// Callers set errno to 0 first, so a stale value from an earlier call is never reported; the
// fallback is used when the library left errno at zero.
std::string ErrnoReason(std::string_view fallback) {
    return errno != 0 ? std::generic_category().message(errno) : std::string(fallback);
}

} // namespace

bool FileChunkReader::Open(const std::filesystem::path& path, std::string& reason) {
    reason.clear();
    reason_.clear();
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
    file_.open(path, std::ios::binary);
    if (!file_) {
        reason = ErrnoReason("cannot be opened");
        return false;
    }
    // If the size cannot be read, it is left at 0 rather than failing an open that succeeded.
    size_ = std::filesystem::file_size(path, error);
    if (error)
        size_ = 0;
    return true;
}

std::size_t FileChunkReader::Read(char* data, std::size_t count) {
    if (Failed() || !file_)
        return 0;
    errno = 0;
    file_.read(data, static_cast<std::streamsize>(count));
    // Only bad() counts as an error here: reaching the end of the file sets eof and fail, and
    // gcount then gives the shorter count, which is 0 at the end.
    if (file_.bad())
        reason_ = ErrnoReason("cannot be read");
    return static_cast<std::size_t>(file_.gcount());
}

bool FileChunkReader::ReadAt(std::uint64_t offset, char* data, std::size_t count) {
    if (Failed())
        return false;
    // An earlier Read that reached the end leaves eof and fail set, and with those set the seek
    // and the read would do nothing.
    file_.clear();
    errno = 0;
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(data, static_cast<std::streamsize>(count));
    // A read running past the end fails: with offset 100 and count 16 on a 108-byte file, only 8
    // bytes come back.
    if (!file_ || static_cast<std::size_t>(file_.gcount()) != count) {
        reason_ = ErrnoReason("cannot be read");
        return false;
    }
    return true;
}

} // namespace varnok
