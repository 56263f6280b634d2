#pragma once

// Texts of bytes: hexadecimal and binary digits, and padding, as the decoders and logs write them.
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// Two upper-case hexadecimal digits: 10 gives "0A".
std::string HexByte(std::uint8_t byte);

// Upper-case hexadecimal text of every byte, without separators.
std::string HexText(std::string_view bytes);

// Appends the upper-case hexadecimal text of every byte to `out`.
void AppendHexText(std::string& out, std::string_view bytes);

// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

// Eight characters "0"/"1", most significant bit first: 5 gives "00000101".
std::string BinaryByte(std::uint8_t byte);

// Reads a hexadecimal literal ("ff", "0xff", "&Hff") up to its first non-hex character;
// none gives 0. Longer texts wrap to 32 bits.
std::int32_t ParseHexText(std::string_view text);

// `text` followed by spaces up to `width` characters; a longer text comes back unchanged.
std::string PadRight(std::string_view text, int width);

} // namespace varnok
