#include "KissCodec.h"

namespace varnok {

namespace {

// Replaces every non-overlapping pair `first second`, scanning left to right, by `replacement`.
std::string ReplacePairs(std::string_view text, char first, char second, char replacement) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == first && i + 1 < text.size() && text[i + 1] == second) {
            result.push_back(replacement);
            ++i;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

} // namespace

std::string KissUnescape(std::string_view frame) {
    // Without a FESC there is nothing to undo; this is the common case.
    if (frame.find(FESC) == std::string_view::npos)
        return std::string(frame);
    const std::string withFends = ReplacePairs(frame, FESC, TFEND, FEND);
    return ReplacePairs(withFends, FESC, TFESC, FESC);
}

std::string KissEscape(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size() + bytes.size() / 8 + 2);
    for (const char byte : bytes) {
        if (byte == FEND) {
            result.push_back(FESC);
            result.push_back(TFEND);
        } else if (byte == FESC) {
            result.push_back(FESC);
            result.push_back(TFESC);
        } else {
            result.push_back(byte);
        }
    }
    return result;
}

std::string KissFrame(char command, std::string_view body) {
    std::string frame;
    frame.reserve(body.size() + 8);
    frame.push_back(FEND);
    frame += KissEscape(std::string_view(&command, 1));
    frame += KissEscape(body);
    frame.push_back(FEND);
    return frame;
}

} // namespace varnok
