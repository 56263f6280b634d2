/*
 * Undoes and applies KISS byte stuffing, and wraps a command byte and a body between two FEND
 * delimiters. KissUnescapeInto fills a string the caller keeps and reuses, while KissUnescape and
 * KissFrame build new ones. KissFrame escapes the command byte and the body separately with
 * KissEscape.
 */
#include "KissCodec.h"

namespace varnok {

std::string KissUnescape(std::string_view frame) {
    std::string result;
    KissUnescapeInto(frame, result);
    return result;
}

void KissUnescapeInto(std::string_view frame, std::string& out) {
    // Unescaping never lengthens the data, so the frame's size is room enough; the final resize
    // trims to the bytes written, e.g. four bytes holding one FESC TFEND pair leave three.
    out.resize(frame.size());
    std::size_t write = 0;
    for (std::size_t read = 0; read < frame.size(); ++read, ++write) {
        char byte = frame[read];
        // An FESC followed by any other byte, or standing last, is kept as it is and the next byte
        // is read normally.
        if (byte == FESC && read + 1 < frame.size()) {
            const char next = frame[read + 1];
            if (next == TFEND) {
                byte = FEND;
                ++read;
            } else if (next == TFESC) {
                // The byte stays FESC; only the TFESC after it is skipped.
                ++read;
            }
        }
        out[write] = byte;
    }
    out.resize(write);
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
