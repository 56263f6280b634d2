/*
 * Converts bytes to upper-case hexadecimal and binary digit texts, parses hexadecimal literals
 * into a 32-bit value, and pads text with spaces on the right; HexDigits is the one digit table
 * behind HexByte and AppendHexText, and HexText wraps AppendHexText.
 */
#include "telemetry/ByteTexts.h"

namespace varnok {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool StartsWithIgnoringCase(std::string_view text, char first, char second) {
    // Upper-cases ASCII letters only, by subtracting 32; the prefix test needs at least two
    // characters, so a one-character text never matches.
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return text.size() >= 2 && upper(text[0]) == first && upper(text[1]) == second;
}

} // namespace

std::string HexByte(std::uint8_t byte) {
    return {HexDigits[byte >> 4], HexDigits[byte & 0x0F]};
}

std::string HexText(std::string_view bytes) {
    std::string text;
    AppendHexText(text, bytes);
    return text;
}

void AppendHexText(std::string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    // Grows the string once to its final size and writes through a raw cursor, keeping whatever
    // `out` held before `start`.
    out.resize(start + 2 * bytes.size());
    char* cursor = out.data() + start;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        *cursor++ = HexDigits[byte >> 4];
        *cursor++ = HexDigits[byte & 0x0F];
    }
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string BinaryByte(std::uint8_t byte) {
    std::string text;
    text.reserve(8);
    // The mask halves from 128 down to 1, so the bits come out most significant first.
    for (int mask = 128; mask >= 1; mask /= 2)
        text += (byte & mask) ? '1' : '0';
    return text;
}

std::int32_t ParseHexText(std::string_view text) {
    // "0x" and "&H" prefixes are optional; the digits follow them.
    if (StartsWithIgnoringCase(text, '0', 'X') || StartsWithIgnoringCase(text, '&', 'H'))
        text.remove_prefix(2);
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            break;
        // The shift drops bits above 32, so only the last eight digits count: "123456789" yields
        // 0x23456789.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

std::string PadRight(std::string_view text, int width) {
    std::string padded(text);
    // A width of zero or less, or a text already that long, leaves the copy unchanged.
    if (width > 0 && padded.size() < static_cast<std::size_t>(width))
        padded.append(static_cast<std::size_t>(width) - padded.size(), ' ');
    return padded;
}

} // namespace varnok
