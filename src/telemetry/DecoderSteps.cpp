/*
 * Holds the steps that every frame decoder runs before and while decoding: refusing a frame,
 * slicing header texts, copying the frame into the 1-based FrameBuffer, and adapting the
 * single-byte readers to the double-returning signature that ChannelField takes.
 */
#include "telemetry/DecoderSteps.h"

#include "telemetry/ByteFieldReaders.h"

#include <algorithm>
#include <cstring>

namespace varnok::detail {

std::optional<DecodeOutcome> RefuseFrame(TelemetryState& state, DecodeSink& sink, StoreKind kind,
                                         std::string_view frame) {
    // The length test runs first, so a too-long frame is never counted in DroppedFrames, even when
    // its store is also full.
    if (frame.size() > static_cast<std::size_t>(FrameBytesSize))
        return DecodeOutcome::TooLong;
    if (state.Count(kind) >= StoreCapacity) {
        state.DroppedFrames += 1;
        sink.StoreFull(kind, state.DroppedFrames);
        return DecodeOutcome::StoreFull;
    }
    return std::nullopt;
}

std::string_view TextAt(std::string_view frame, int position, int length) {
    // A position past the frame's end gives an empty text; substr clamps a length that runs past
    // the end.
    if (position < 1 || length <= 0 || static_cast<std::size_t>(position) > frame.size())
        return {};
    return frame.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(length));
}

void CopyFrameBytes(FrameBuffer& bytes, std::string_view frame) {
    const std::size_t count = std::min(frame.size(), static_cast<std::size_t>(FrameBytesSize));
    if (count > 0)
        std::memcpy(bytes.data() + 1, frame.data(), count);
}

double ReadU8Value(const FrameBuffer& bytes, int position) {
    return ReadU8(bytes, position);
}
double ReadS8Value(const FrameBuffer& bytes, int position) {
    return ReadS8(bytes, position);
}
double ReadF32BEValue(const FrameBuffer& bytes, int position) {
    return ReadF32BE(bytes, position);
}

} // namespace varnok::detail
