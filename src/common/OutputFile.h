#pragma once

#include "common/RegularFile.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

// What became of writing an output file.
struct OutputWriteResult {
    bool Ok = false;
    std::string Reason; // the system's reason ("No space left on device"), empty on success
};

// Writes `bytes` as the whole content of `path`: into a new temporary file in the same folder,
// every write checked, flushed to the disk and closed, and only then renamed over `path`. On
// any failure the temporary file is removed and a file at `path` stays as it was. An existing
// `path` that is not a regular file is refused and never opened.
OutputWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` to `path`, creating the file when it does not exist. All of it or nothing:
// when a write fails part-way, the file is cut back to its earlier length. An existing `path`
// that is not a regular file is refused and never opened.
OutputWriteResult AppendToFile(const std::filesystem::path& path, std::string_view bytes);

// Up to `maxBytes` from the start of the regular file at `path`; no value when it does not
// exist, is not a regular file or cannot be read. Never blocks on a named pipe or a device.
std::optional<std::string> ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes);

// Up to `maxBytes + 1` bytes of the regular file at `path`, so that a caller can tell a file
// that is too long; on failure no value and the reason ("No such file or directory", "is a
// named pipe", ...). Never blocks on a named pipe or a device.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         std::string& reason);

} // namespace varnok
