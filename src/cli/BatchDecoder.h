#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnok {

// Exit statuses of the batch decoder.
inline constexpr int BatchExitOk = 0;
inline constexpr int BatchExitFileFailed = 1;
inline constexpr int BatchExitUsage = 2;
inline constexpr int BatchExitLimitReached = 3;

// The usage text of varnok-decode.
std::string BatchUsage();

// Runs varnok-decode with its arguments (without the program name): decodes the files in the
// order given, KISS captures and SatNOGS exports (names ending in ".csv"), and writes one
// record per decoded frame to `out` as it goes; messages go to `err`. Returns the exit status.
int RunBatchDecode(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace varnok
