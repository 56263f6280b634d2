#pragma once

// Deterministic captures and exports that hold every awkward case the readers meet: escapes
// of all kinds, malformed escapes, both forms of timestamp record and unreadable ones, float
// fields with special values, frames of odd lengths, garbage between frames, runs of FENDs,
// pieces far longer than any frame, adjacent and distant repeats, lines without hexadecimal
// digits and a last line without its line end. Only the raw output of std::mt19937 is used,
// which the standard fixes, so the bytes are the same with every library.

#include "frames/KissCodec.h"

#include <cstdint>
#include <random>
#include <string>

namespace varnok::testing {

class AwkwardInputs {
public:
    explicit AwkwardInputs(std::uint32_t seed) : random_(seed) {}

    // A KISS capture of about `items` frames and records.
    std::string Capture(int items) {
        std::string out = Bytes(5, false); // bytes before the first FEND belong to no frame
        for (int i = 0; i < items; ++i) {
            const unsigned pick = Below(100);
            if (pick < 12) {
                out += KissFrame(TimestampCommand, TimeText(i));
            } else if (pick < 16) {
                out += KissFrame(TimestampCommand, NumericTime());
            } else if (pick < 18) {
                out += KissFrame(TimestampCommand, "no time in here, just text");
            } else if (pick < 45) {
                out += KissFrame(Command(), BasicBody());
            } else if (pick < 65) {
                out += KissFrame(Command(), HousekeepingBody(true));
            } else if (pick < 85) {
                out += KissFrame(Command(), ExtraBody());
            } else if (pick < 89) {
                out += KissFrame(Command(), Bytes(Below(320), true));
            } else if (pick < 92) {
                out += MalformedEscapeFrame();
            } else if (pick < 95) {
                out += Bytes(Below(40), true); // garbage, which may hold FENDs of its own
            } else if (pick < 98) {
                out += std::string(1 + Below(4), FEND);
            } else {
                out += KissFrame(Command(), std::string(Below(3), '\x5A'));
            }
        }
        // Pieces longer than any frame: a data piece, a timestamp record whose first "UTC"
        // stands far inside, and one whose first "UTC" comes too early for a time.
        out += KissFrame('\x00', Bytes(70000, true));
        out += KissFrame(TimestampCommand,
                         Bytes(66000, true) + "2022-03-04 05:06:07.890 UTC" + Bytes(9000, true));
        out += KissFrame('\x00', BasicBody());
        out +=
            KissFrame(TimestampCommand, "UTC" + Bytes(68000, true) + "2022-03-04 05:06:08.000 UTC");
        out += KissFrame('\x00', BasicBody());
        out += FEND;
        out += BasicBody(); // a last frame without its closing FEND is no frame
        return out;
    }

    // A SatNOGS export of about `lines` lines, with CR LF line ends or LF alone.
    std::string Export(int lines, bool crlf) {
        const std::string end = crlf ? "\r\n" : "\n";
        std::string out;
        std::string previous;
        for (int i = 0; i < lines; ++i) {
            const unsigned pick = Below(100);
            std::string line;
            if (pick < 10 && !previous.empty()) {
                line = previous; // an adjacent repeat
            } else if (pick < 13) {
                line = ""; // an empty line
            } else if (pick < 16) {
                line = TimeText(i).substr(0, Below(24)); // too short for any frame
            } else if (pick < 18) {
                line = TimeText(i).substr(0, 19) + "|" + Bytes(Below(300), false);
            } else if (pick < 19) {
                line = TimeText(i).substr(0, 19) + "," + Hex(Bytes(40000, false), false);
            } else {
                std::string frame;
                if (pick < 45)
                    frame = BasicBody();
                else if (pick < 65)
                    frame = HousekeepingBody(false);
                else if (pick < 85)
                    frame = ExtraBody();
                else
                    frame = Bytes(Below(200), false);
                std::string hex = Hex(frame, Below(4) == 0);
                if (Below(10) == 0 && !hex.empty())
                    hex.pop_back(); // an odd number of digits
                if (Below(15) == 0 && !hex.empty())
                    hex[Below(static_cast<unsigned>(hex.size()))] = 'g'; // not a digit
                line = TimeText(i).substr(0, 19) + ";" + hex;
            }
            // A CR where lines end with LF alone, an LF where they end with CR LF: neither
            // ends a line.
            if (Below(20) == 0 && !line.empty())
                line.insert(0, 1, crlf ? '\n' : '\r');
            out += line;
            out += end;
            previous = line;
        }
        out += previous; // the text after the last line end repeats the line before it
        return out;
    }

private:
    unsigned Below(unsigned bound) {
        return bound == 0 ? 0 : static_cast<unsigned>(random_() % bound);
    }

    std::string Bytes(unsigned count, bool anyByte) {
        std::string bytes(count, '\0');
        for (char& c : bytes) {
            const unsigned value = Below(256);
            // Bytes for text files avoid CR and LF, which would cut a line.
            c = static_cast<char>(anyByte || (value != '\r' && value != '\n') ? value : 'x');
        }
        return bytes;
    }

    char Command() {
        static constexpr char Commands[] = {'\x00', '\x00', '\x00', '\x10', FEND, FESC, '\x09'};
        return Commands[Below(sizeof Commands)];
    }

    // Float fields that read as special values: minus zero, NaN, both infinities, a
    // subnormal, the largest single, one, and a value that widens to a long decimal text.
    void PutSpecialFloat(std::string& frame, std::size_t offset) {
        static constexpr std::uint32_t Specials[] = {0x80000000u, 0x7FC00000u, 0x7F800000u,
                                                     0xFF800000u, 0x00000001u, 0x7F7FFFFFu,
                                                     0x3F800000u, 0x42407E5Cu, 0x00000000u};
        const std::uint32_t bits = Specials[Below(sizeof Specials / sizeof Specials[0])];
        for (int k = 0; k < 4; ++k)
            frame[offset + static_cast<std::size_t>(k)] = static_cast<char>(bits >> (24 - 8 * k));
    }

    std::string BasicBody() { return Bytes(69, true); }

    std::string HousekeepingBody(bool kissForm) { return Bytes(kissForm ? 156 : 144, true); }

    std::string ExtraBody() {
        std::string frame = Bytes(150, true);
        for (std::size_t offset : {33u, 37u, 41u}) // the three float fields
            if (Below(3) == 0)
                PutSpecialFloat(frame, offset);
        if (Below(4) == 0)
            frame[113] = static_cast<char>(Below(4)); // a mode with a text
        return frame;
    }

    // "yyyy-MM-dd HH:mm:ss.mmm UTC", moving on with `i`.
    static std::string TimeText(int i) {
        const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
        const int seconds = i * 7;
        return "2021-01-" + two(7 + seconds / 86400 % 20) + " " + two(seconds / 3600 % 24) + ":" +
               two(seconds / 60 % 60) + ":" + two(seconds % 60) + "." +
               std::to_string(100 + i % 900) + " UTC";
    }

    // Eight bytes of a millisecond count, big-endian; some too large for a date.
    std::string NumericTime() {
        std::uint64_t ms = 1610000000000ull + random_() % 100000000ull;
        if (Below(8) == 0)
            ms = 0xFFFFFFFF00000000ull | random_();
        std::string bytes(8, '\0');
        for (int k = 0; k < 8; ++k)
            bytes[static_cast<std::size_t>(k)] = static_cast<char>(ms >> (56 - 8 * k));
        return bytes;
    }

    // A frame in which a FESC stands before a byte that is no escape, or at the very end.
    std::string MalformedEscapeFrame() {
        std::string body = KissEscape(BasicBody());
        const std::size_t at = Below(static_cast<unsigned>(body.size()));
        body.insert(at, Below(2) == 0 ? std::string{FESC, '\x41'} : std::string{FESC});
        if (Below(2) == 0)
            body.pop_back(); // now 69 bytes or 70 with the stray FESC
        return std::string{FEND, '\x00'} + body + (Below(3) == 0 ? std::string{FESC} : "") + FEND;
    }

    static std::string Hex(const std::string& bytes, bool lowerCase) {
        const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
        std::string hex;
        hex.reserve(bytes.size() * 2);
        for (const char c : bytes) {
            const auto value = static_cast<unsigned char>(c);
            hex.push_back(digits[value >> 4]);
            hex.push_back(digits[value & 0x0F]);
        }
        return hex;
    }

    std::mt19937 random_;
};

} // namespace varnok::testing
