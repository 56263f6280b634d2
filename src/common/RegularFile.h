#pragma once

#include <filesystem>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace varnok {

// Why an existing path is not a regular file: "is a folder", "is a named pipe", "is a device",
// "is a socket" or "is not a regular file". No value when the path does not exist or is a
// regular file (or a link to one). The path is only looked at, never opened. Every reader and
// writer that must not open a folder, a named pipe or a device asks this.
std::optional<std::string> NotRegularFileReason(const std::filesystem::path& path);

#ifndef _WIN32
// The same for the mode of a file already opened (from fstat), so that the file checked is
// the file read.
std::optional<std::string> NotRegularModeReason(mode_t mode);
#endif

} // namespace varnok
