#include "KissCodec.h"

namespace varnok {

namespace {

// Replaces every non-overlapping pair `first second`, scanning left to right, by
// `replacement`, in place: the text can only shrink, so writing never overtakes reading.
void ReplacePairs(std::string& text, char first, char second, char replacement) {
    std::size_t write = 0;
    for (std::size_t read = 0; read < text.size(); ++read, ++write) {
        if (text[read] == first && read + 1 < text.size() && text[read + 1] == second) {
            text[write] = replacement;
            ++read;
        } else {
            text[write] = text[read];
        }
    }
    text.resize(write);
}

} // namespace

std::string KissUnescape(std::string_view frame) {
    std::string result(frame);
    // Without a FESC there is nothing to undo; this is the common case.
    if (frame.find(FESC) == std::string_view::npos)
        return result;
    ReplacePairs(result, FESC, TFEND, FEND);
    ReplacePairs(result, FESC, TFESC, FESC);
    return result;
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
