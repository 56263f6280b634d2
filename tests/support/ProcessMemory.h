// This process's resident memory from /proc (Linux), for tests and benchmarks that bound or
// report what an input costs.
#pragma once

#include <fstream>
#include <string>

namespace varnok::testing {

// Starts a new peak of the resident memory (Linux: 5 in clear_refs resets VmHWM).
inline void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A line of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when it is missing.
inline long long StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    return 0;
}

} // namespace varnok::testing
