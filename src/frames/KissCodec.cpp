/*
 * KISS framing in both directions. Escaping turns each FEND or FESC in a body into FESC and a
 * transposed byte, and unescaping reverses this. KissFrame wraps an escaped command byte and body
 * in FENDs. KissUnescapeWithoutFends removes every FEND before it unescapes.
 */
#include "frames/KissCodec.h"

#include <cstring>

namespace varnok {

std::string KissUnescape(std::string_view frame) {
    std::string result;
    KissUnescapeInto(frame, result);
    return result;
}

void KissUnescapeInto(std::string_view frame, std::string& out) {
    // Unescaping never makes the text longer, so sizing to the input lets the loop write through a
    // raw pointer and trim at the end.
    out.resize(frame.size());
    char* const begin = out.data();
    char* write = begin;
    std::size_t read = 0;
    while (read < frame.size()) {
        // The bytes up to the next FESC stand as they are.
        std::size_t fesc = frame.find(FESC, read);
        if (fesc == std::string_view::npos)
            fesc = frame.size();
        std::memcpy(write, frame.data() + read, fesc - read);
        write += fesc - read;
        read = fesc;
        if (read == frame.size())
            break;
        // A FESC that ends the text, or that is followed by anything but TFEND or TFESC, is kept
        // as a literal FESC, and only its own byte is consumed.
        char byte = FESC;
        if (read + 1 < frame.size()) {
            const char next = frame[read + 1];
            if (next == TFEND) {
                byte = FEND;
                ++read;
            } else if (next == TFESC) {
                ++read;
            }
        }
        *write++ = byte;
        ++read;
    }
    out.resize(static_cast<std::size_t>(write - begin));
}

std::string KissUnescapeWithoutFends(std::string_view rawFrame) {
    std::string withoutFend;
    withoutFend.reserve(rawFrame.size());
    for (const char byte : rawFrame)
        if (byte != FEND)
            withoutFend.push_back(byte);
    return KissUnescape(withoutFend);
}

std::string KissEscape(std::string_view bytes) {
    std::string result;
    // The reserve allows for about one byte in eight being escaped; more escapes only make the
    // string grow.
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
