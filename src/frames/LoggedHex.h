#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// The most hexadecimal digits that a debug-log line shows of one frame: a frame of thousands
// of bytes would otherwise give a line that nobody can read and that costs memory in the log.
inline constexpr std::size_t MaxLoggedHexDigits = 1024;

// Appends the upper-case hexadecimal text of `bytes`; beyond MaxLoggedHexDigits digits the
// text is cut and followed by "... (<n> bytes)".
void AppendLoggedHexText(std::string& line, std::string_view bytes);

// The same for a frame of `byteCount` bytes of which only the first ones, `start`, are at hand:
// at least the MaxLoggedHexDigits / 2 that the text shows, or all of them.
void AppendLoggedHexText(std::string& line, std::string_view start, std::uint64_t byteCount);

// Appends a frame's digit text as it stands (a SatNOGS line keeps its own case), cut like
// AppendLoggedHexText; `byteCount` is the number of bytes that the digits give.
void AppendLoggedDigits(std::string& line, std::string_view digits, std::size_t byteCount);

} // namespace varnok
