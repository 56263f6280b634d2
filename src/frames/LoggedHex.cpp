#include "frames/LoggedHex.h"

#include "telemetry/ByteTexts.h"

namespace varnok {

namespace {

void AppendByteCount(std::string& line, std::size_t byteCount) {
    line += "... (";
    line += std::to_string(byteCount);
    line += " bytes)";
}

} // namespace

void AppendLoggedHexText(std::string& line, std::string_view bytes) {
    constexpr std::size_t ShownBytes = MaxLoggedHexDigits / 2;
    if (bytes.size() <= ShownBytes) {
        AppendHexText(line, bytes);
        return;
    }
    AppendHexText(line, bytes.substr(0, ShownBytes));
    AppendByteCount(line, bytes.size());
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
