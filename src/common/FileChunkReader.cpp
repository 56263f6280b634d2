/*
 * Reads a file in chunks, one after another with Read or at a chosen offset with ReadAt, through
 * one ifstream opened by Open. A failed read stores its reason; after that, Read returns 0 and
 * ReadAt returns false, until Open clears the reason.
 */
#include "common/FileChunkReader.h"

#include "common/WholeFile.h"

#include <cerrno>
#include <system_error>

namespace varnok {

namespace {

// Gives a reason based on errno only if errno was set to 0 before the operation, as ReadAt does;
// otherwise the fallback is used.
std::string ErrnoReason(std::string_view fallback) {
    return errno != 0 ? std::generic_category().message(errno) : std::string(fallback);
}

} // namespace

bool FileChunkReader::Open(const std::filesystem::path& path, std::string& reason) {
    // Cleared so that a reader whose last read failed can be opened again.
    reason_.clear();
    if (!OpenInputFile(path, file_, reason))
        return false;
    std::error_code error;
    size_ = std::filesystem::file_size(path, error);
    // The size is 0 when it cannot be found, even though the file itself opened.
    if (error)
        size_ = 0;
    return true;
}

std::size_t FileChunkReader::Read(char* data, std::size_t count) {
    if (Failed() || !file_)
        return 0;
    return ReadChunk(file_, data, count, reason_);
}

bool FileChunkReader::ReadAt(std::uint64_t offset, char* data, std::size_t count) {
    if (Failed())
        return false;
    // Clears the end-of-file flag left by earlier reads; without this, the seek and the read would
    // fail at once.
    file_.clear();
    errno = 0;
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(data, static_cast<std::streamsize>(count));
    // A short read counts as a failure and sets the reason, so later Read calls return 0 as well.
    if (!file_ || static_cast<std::size_t>(file_.gcount()) != count) {
        reason_ = ErrnoReason("cannot be read");
        return false;
    }
    return true;
}

} // namespace varnok
