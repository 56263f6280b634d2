#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace varnok {

// Reads a whole file; on failure returns false and a reason such as "No such file or
// directory" or "is a folder". `between`, when given, runs after every InputChunkBytes read;
// when it returns false the reading stops and fails.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content, std::string& reason,
                   const std::function<bool()>& between = {});

// Files are read this many bytes at a time.
inline constexpr std::size_t InputChunkBytes = std::size_t{1} << 20;

// Opens `path` for reading when it is a regular file; otherwise false and a reason.
bool OpenInputFile(const std::filesystem::path& path, std::ifstream& file, std::string& reason);

// Reads up to `size` bytes; fewer at the end of the file. A read error leaves its reason.
std::size_t ReadChunk(std::ifstream& file, char* buffer, std::size_t size, std::string& reason);

} // namespace varnok
