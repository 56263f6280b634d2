#pragma once

// Frames of the three kinds for tests, with one recognisable value each.

#include <cstdint>
#include <string>

namespace varnok::testing {

inline void PutU16(std::string& frame, int position, int value) {
    frame[static_cast<std::size_t>(position - 1)] = static_cast<char>((value >> 8) & 0xFF);
    frame[static_cast<std::size_t>(position)] = static_cast<char>(value & 0xFF);
}

// A 69-byte basic beacon whose battery voltage (channel 0) is `millivolts` / 1000.
inline std::string BasicFrame(int millivolts) {
    std::string frame(69, '\0');
    frame.replace(4, 6, "VRNK-1");
    frame.replace(10, 9, "BASIC-BCN");
    PutU16(frame, 20, millivolts);
    return frame;
}

// A 144-byte housekeeping frame whose battery voltage (channel 20) is `millivolts` / 1000.
inline std::string HousekeepingFrame(int millivolts) {
    std::string frame(144, '\0');
    frame.replace(13, 6, "VRNK-1");
    frame.replace(19, 9, "HK-FRAME ");
    PutU16(frame, 29, millivolts);
    return frame;
}

// The 156 bytes that follow the KISS command byte of a housekeeping frame: four bytes of the
// radio's header, the frame and eight more bytes.
inline std::string KissHousekeepingBody(int millivolts) {
    return std::string("\x01\x02\x03\x04", 4) + HousekeepingFrame(millivolts) +
           std::string(8, '\x11');
}

// A 150-byte extra frame whose "Collect ID" (channel 73) is `collectId`.
inline std::string ExtraFrame(std::uint32_t collectId) {
    std::string frame(150, '\0');
    frame.replace(17, 6, "VRNK-1");
    frame.replace(23, 9, "EXTRA-GPS");
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(109 + i)] =
            static_cast<char>((collectId >> (24 - 8 * i)) & 0xFF);
    return frame;
}

} // namespace varnok::testing
