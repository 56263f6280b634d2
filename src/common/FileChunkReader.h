#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace varnok {

// Reads a regular file piece by piece, from the start or at any offset, so that a file of any
// size is read with a fixed amount of memory.
class FileChunkReader {
public:
    // Opens `path` for reading; false with a reason such as "No such file or directory",
    // "is a folder" or "is not a regular file" (a named pipe or a device is never read).
    bool Open(const std::filesystem::path& path, std::string& reason);

    // The file's size when it was opened.
    std::uint64_t Size() const { return size_; }

    // Reads up to `count` bytes from the current position; 0 at the end of the file and after
    // a failure, which Failed() then tells.
    std::size_t Read(char* data, std::size_t count);

    // Reads `count` bytes at `offset`; false when they could not all be read.
    bool ReadAt(std::uint64_t offset, char* data, std::size_t count);

    // True after a read failed; the reason says why.
    bool Failed() const { return !reason_.empty(); }
    const std::string& Reason() const { return reason_; }

private:
    std::ifstream file_;
    std::uint64_t size_ = 0;
    std::string reason_;
};

} // namespace varnok
