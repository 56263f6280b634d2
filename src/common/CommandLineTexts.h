#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace varnok {

// Exit status of a command line that was answered (help, version) or ran as asked.
inline constexpr int CommandLineExitOk = 0;
// Exit status of a text that could not be written (a full disk, a closed pipe).
inline constexpr int CommandLineExitWriteFailed = 1;
// Exit status of a wrong option or a missing value: the same in every program.
inline constexpr int CommandLineExitUsage = 2;

// Writes a help or version text to `out` and flushes it. Returns 0 when all of it was written;
// otherwise says so in one line on `err` and returns 1, so that `--help >/dev/full` fails.
int WriteCommandLineText(std::ostream& out, std::ostream& err, std::string_view program,
                         std::string_view text);

// Says in one line on `err` what is wrong with the command line and where the help is:
// "<program>: <problem>. Try '<program> --help'." Returns 2, the usage exit status.
int ReportUsageProblem(std::ostream& err, std::string_view program, std::string_view problem);

// The answer to --version: "<program> <version>" and a line end.
std::string VersionText(std::string_view program, std::string_view version);

} // namespace varnok
