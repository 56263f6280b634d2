#include "telemetry/ByteFieldReaders.h"

#include <array>
#include <bit>
#include <limits>
#include <stdexcept>
#include <string>

namespace varnok {

double AssembleInteger(std::span<const std::uint8_t> scratch, std::int32_t first, std::int32_t last,
                       std::int16_t unsignedFlag,
                       const std::function<void(std::string_view)>& onRefused) {
    const auto upperBound = static_cast<std::int64_t>(scratch.size());
    std::int64_t top = last;
    if (top <= 0)
        top = upperBound;
    if (first > top || first < 0) {
        if (onRefused)
            onRefused(AssembleRangeMessage);
        return -1;
    }
    // The array counts from 1; an element outside it ends the assembly with 0.
    if (first < 1 || top > upperBound)
        return 0;
    // The loop counter is 16 bits wide: a range that runs past 32767 fails like a bad index.
    if (top > first && top > std::numeric_limits<std::int16_t>::max())
        return 0;

    double result = scratch[static_cast<std::size_t>(first - 1)];
    double multiplier = 1;
    for (std::int64_t i = std::int64_t{first} + 1; i <= top; ++i) {
        multiplier *= 256;
        const double element = scratch[static_cast<std::size_t>(i - 1)];
        if (i < top || element <= 127 || unsignedFlag != 0)
            result += element * multiplier;
        else
            result += (element - 256) * multiplier;
    }
    return result;
}

namespace {

constexpr std::int16_t Signed = 0;
constexpr std::int16_t Unsigned = 1;

[[noreturn]] void ThrowOutsideFrame(int position, int width) {
    throw std::out_of_range("frame position " + std::to_string(position) + " (width " +
                            std::to_string(width) + ") outside 1 to 255");
}

inline void CheckPositions(int position, int width) {
    if (position < 1 || position > FrameBytesSize - width + 1) [[unlikely]]
        ThrowOutsideFrame(position, width);
}

// Copies `Width` bytes into a least-significant-first scratch array and assembles them. Up to
// four bytes the assembly is done in integers, which gives the very same value: every partial
// sum is a whole number far below 2^53, so the floating-point steps are all exact.
template <int Width>
double ReadInteger(const FrameBuffer& bytes, int position, bool bigEndian, std::int16_t flag) {
    CheckPositions(position, Width);
    if constexpr (Width <= 4) {
        std::int64_t value = 0;
        for (int k = 0; k < Width; ++k) {
            const int source = bigEndian ? position + k : position + Width - 1 - k;
            value = (value << 8) | bytes[static_cast<std::size_t>(source)];
        }
        // Signed: the most significant byte counts negative above 127 (two's complement); a
        // single byte is always read unsigned.
        if (flag == Signed && Width > 1 && value >= (std::int64_t{1} << (8 * Width - 1)))
            value -= std::int64_t{1} << (8 * Width);
        return static_cast<double>(value);
    }
    std::array<std::uint8_t, Width> scratch{};
    for (int k = 1; k <= Width; ++k) {
        const int source = bigEndian ? position + Width - k : position + k - 1;
        scratch[static_cast<std::size_t>(k - 1)] = bytes[static_cast<std::size_t>(source)];
    }
    return AssembleInteger(scratch, 1, Width, flag);
}

// The byte at `position`, or 0 when the position lies outside the buffer.
std::uint8_t ByteOrZero(const FrameBuffer& bytes, long position) {
    if (position < 1 || position > FrameBytesSize)
        return 0;
    return bytes[static_cast<std::size_t>(position)];
}

// The IEEE bit pattern of `Width` bytes, most significant byte first when `bigEndian`.
template <typename Bits, int Width>
Bits ReadBits(const FrameBuffer& bytes, int position, bool bigEndian) {
    Bits bits = 0;
    for (int k = 1; k <= Width; ++k) {
        const long source = bigEndian ? long{position} + Width - k : long{position} + k - 1;
        bits |= static_cast<Bits>(ByteOrZero(bytes, source)) << (8 * (k - 1));
    }
    return bits;
}

} // namespace

int ReadU8(const FrameBuffer& bytes, int position) {
    CheckPositions(position, 1);
    return bytes[static_cast<std::size_t>(position)];
}

int ReadS8(const FrameBuffer& bytes, int position) {
    const int b = ReadU8(bytes, position);
    return b <= 127 ? b : b - 256;
}

double ReadU16LE(const FrameBuffer& bytes, int position) {
    return ReadInteger<2>(bytes, position, false, Unsigned);
}
double ReadU16BE(const FrameBuffer& bytes, int position) {
    return ReadInteger<2>(bytes, position, true, Unsigned);
}
double ReadS16LE(const FrameBuffer& bytes, int position) {
    return ReadInteger<2>(bytes, position, false, Signed);
}
double ReadS16BE(const FrameBuffer& bytes, int position) {
    return ReadInteger<2>(bytes, position, true, Signed);
}
double ReadU32LE(const FrameBuffer& bytes, int position) {
    return ReadInteger<4>(bytes, position, false, Unsigned);
}
double ReadU32BE(const FrameBuffer& bytes, int position) {
    return ReadInteger<4>(bytes, position, true, Unsigned);
}
double ReadS32LE(const FrameBuffer& bytes, int position) {
    return ReadInteger<4>(bytes, position, false, Signed);
}
double ReadS32BE(const FrameBuffer& bytes, int position) {
    return ReadInteger<4>(bytes, position, true, Signed);
}
double ReadU64LE(const FrameBuffer& bytes, int position) {
    return ReadInteger<8>(bytes, position, false, Unsigned);
}
double ReadU64BE(const FrameBuffer& bytes, int position) {
    return ReadInteger<8>(bytes, position, true, Unsigned);
}

int ReadBit(const FrameBuffer& bytes, int position, int bit) {
    const int b = ReadU8(bytes, position);
    if (bit < 0 || bit > 7)
        return 0;
    return (b >> bit) & 1;
}

float ReadF32LE(const FrameBuffer& bytes, int position) {
    return std::bit_cast<float>(ReadBits<std::uint32_t, 4>(bytes, position, false));
}
float ReadF32BE(const FrameBuffer& bytes, int position) {
    return std::bit_cast<float>(ReadBits<std::uint32_t, 4>(bytes, position, true));
}
double ReadF64LE(const FrameBuffer& bytes, int position) {
    return std::bit_cast<double>(ReadBits<std::uint64_t, 8>(bytes, position, false));
}
double ReadF64BE(const FrameBuffer& bytes, int position) {
    return std::bit_cast<double>(ReadBits<std::uint64_t, 8>(bytes, position, true));
}

} // namespace varnok
