#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// KISS special bytes.
inline constexpr char FEND = '\xC0';  // frame delimiter (192)
inline constexpr char FESC = '\xDB';  // escape introducer (219)
inline constexpr char TFEND = '\xDC'; // after FESC: a FEND data byte (220)
inline constexpr char TFESC = '\xDD'; // after FESC: a FESC data byte (221)

// The command byte of a timestamp record.
inline constexpr char TimestampCommand = '\x09';

// Undoes KISS escaping in two passes: first every FESC TFEND becomes FEND, then every
// FESC TFESC becomes FESC. A FESC before any other byte, or at the end, stays as it is.
std::string KissUnescape(std::string_view frame);

// The same into `out`, replacing its content; a buffer kept across frames saves allocations.
// The two passes come to one: a FESC's meaning depends only on the byte after it, and the
// FEND that the first pass makes never forms a pair of the second.
void KissUnescapeInto(std::string_view frame, std::string& out);

// A frame as the live stream hands it out, FENDs included, with every FEND removed and then
// unescaped: the command byte and the body.
std::string KissUnescapeWithoutFends(std::string_view rawFrame);

// Escapes the bytes of a frame body: FEND becomes FESC TFEND, FESC becomes FESC TFESC.
std::string KissEscape(std::string_view bytes);

// One complete KISS frame: FEND, the command byte, the escaped body, FEND.
std::string KissFrame(char command, std::string_view body);

} // namespace varnok
