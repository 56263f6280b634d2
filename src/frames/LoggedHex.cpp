/*
 * Formats frame bytes or digit text for debug-log lines, cutting the text at MaxLoggedHexDigits
 * and giving the full byte count after it.
 */
#include "frames/LoggedHex.h"

#include "telemetry/ByteTexts.h"

namespace varnok {

namespace {

void AppendByteCount(std::string& line, std::uint64_t byteCount) {
    line += "... (";
    line += std::to_string(byteCount);
    line += " bytes)";
}

} // namespace

void AppendLoggedHexText(std::string& line, std::string_view bytes) {
    AppendLoggedHexText(line, bytes, bytes.size());
}

void AppendLoggedHexText(std::string& line, std::string_view start, std::uint64_t byteCount) {
    constexpr std::size_t ShownBytes = MaxLoggedHexDigits / 2;
    // With 1024 digits, 512 bytes show: byteCount 600 gives 1024 digits and "... (600 bytes)"; at
    // 512 or fewer all of start is written.
    if (byteCount <= ShownBytes) {
        AppendHexText(line, start);
        return;
    }
    AppendHexText(line, start.substr(0, ShownBytes));
    AppendByteCount(line, byteCount);
}

void AppendLoggedDigits(std::string& line, std::string_view digits, std::size_t byteCount) {
    if (digits.size() <= MaxLoggedHexDigits) {
        line += digits;
        return;
    }
    line += digits.substr(0, MaxLoggedHexDigits);
    AppendByteCount(line, byteCount);
}

} // namespace varnok
