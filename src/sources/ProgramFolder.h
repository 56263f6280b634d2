#pragma once

#include <filesystem>

namespace varnok {

// The folder that holds the running program, byte for byte as the file system names it, so
// that a folder name in another encoding than the locale's (Latin-1 under UTF-8) is still
// found. Empty when it cannot be told; needs a QCoreApplication where /proc is not available.
std::filesystem::path ProgramFolder();

} // namespace varnok
