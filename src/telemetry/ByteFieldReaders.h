#pragma once

#include "telemetry/TelemetryState.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace varnok {

// The message shown when AssembleInteger is given a range it refuses.
inline constexpr std::string_view AssembleRangeMessage =
    "Start record can not be greater then End record...!";

// Builds an integer from a scratch array held least significant byte first. The array is
// 1-based: element k is scratch[k - 1]. `last` <= 0 stands for the array's upper bound;
// `unsignedFlag` 0 reads the most significant element as signed. A refused range (first >
// last or first < 0) calls `onRefused` with AssembleRangeMessage and gives -1; any other
// failure (an index outside the array) gives 0.
double AssembleInteger(std::span<const std::uint8_t> scratch, std::int32_t first, std::int32_t last,
                       std::int16_t unsignedFlag,
                       const std::function<void(std::string_view)>& onRefused = {});

// Integer readers of the frame buffer at a 1-based position. A byte outside 1-255 throws
// std::out_of_range.
int ReadU8(const FrameBuffer& bytes, int position);
int ReadS8(const FrameBuffer& bytes, int position);
double ReadU16LE(const FrameBuffer& bytes, int position);
double ReadU16BE(const FrameBuffer& bytes, int position);
double ReadS16LE(const FrameBuffer& bytes, int position);
double ReadS16BE(const FrameBuffer& bytes, int position);
double ReadU32LE(const FrameBuffer& bytes, int position);
double ReadU32BE(const FrameBuffer& bytes, int position);
double ReadS32LE(const FrameBuffer& bytes, int position);
double ReadS32BE(const FrameBuffer& bytes, int position);
double ReadU64LE(const FrameBuffer& bytes, int position);
double ReadU64BE(const FrameBuffer& bytes, int position);

// Bit `bit` (0 = least significant) of the byte at `position`; throws like the readers.
int ReadBit(const FrameBuffer& bytes, int position, int bit);

// IEEE readers. They never fail: a byte whose position lies outside 1-255 counts as 0.
float ReadF32LE(const FrameBuffer& bytes, int position);
float ReadF32BE(const FrameBuffer& bytes, int position);
double ReadF64LE(const FrameBuffer& bytes, int position);
double ReadF64BE(const FrameBuffer& bytes, int position);

} // namespace varnok
