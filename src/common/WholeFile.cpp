#include "common/WholeFile.h"

#include "common/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace varnok {

bool OpenInputFile(const std::filesystem::path& path, std::ifstream& file, std::string& reason) {
    reason.clear();
    std::error_code error;
    static_cast<void>(std::filesystem::status(path, error)); // only its error is wanted
    if (error) {
        reason = error.message();
        return false;
    }
    // A named pipe would wait for a writer for ever, and a device such as /dev/zero never
    // ends: only a regular file is read. The importers name a folder and call anything else
    // not a regular file.
    if (const auto notRegular = NotRegularFileReason(path)) {
        reason = *notRegular == "is a folder" ? *notRegular : "is not a regular file";
        return false;
    }
    errno = 0;
    file.open(path, std::ios::binary);
    if (!file) {
        reason = errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
        return false;
    }
    return true;
}

std::size_t ReadChunk(std::ifstream& file, char* buffer, std::size_t size, std::string& reason) {
    errno = 0;
    file.read(buffer, static_cast<std::streamsize>(size));
    const auto got = static_cast<std::size_t>(file.gcount());
    if (file.bad())
        reason = errno != 0 ? std::generic_category().message(errno) : "cannot be read";
    return got;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& content, std::string& reason,
                   const std::function<bool()>& between) {
    content.clear();
    std::ifstream file;
    if (!OpenInputFile(path, file, reason))
        return false;

    // The size is a hint only: files that grow while read, or report no size, are read whole.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // One byte more than the size, so that the read that meets the end stays within it.
    if (!error && size > 0)
        content.reserve(static_cast<std::size_t>(size) + 1);
    while (file) {
        const std::size_t start = content.size();
        const std::size_t room = content.capacity() - start;
        const std::size_t wanted = room > 0 ? std::min(room, InputChunkBytes) : InputChunkBytes;
        content.resize(start + wanted);
        const std::size_t got = ReadChunk(file, content.data() + start, wanted, reason);
        content.resize(start + got);
        if (!reason.empty()) {
            content.clear();
            return false;
        }
        if (between && file && !between()) {
            reason = "the import was stopped";
            content.clear();
            return false;
        }
    }
    return true;
}

} // namespace varnok
