/*
 * Sends a frame to the decoder of its store and keeps a decoder's exception from reaching the
 * caller. The ImportSink overload adds the FrameDecoded event to the DecodeSink one. DataPayload
 * picks the store from the frame's length alone; KissDataPayload drops the KISS command byte
 * first.
 */
#include "frames/FrameDispatch.h"

#include "telemetry/FrameDecoders.h"

namespace varnok {

bool DecodeGuarded(TelemetryState& state, DecodeSink& sink, StoreKind kind,
                   std::string_view frame) {
    // TooLong stands until a decoder runs, so a kind that matches no case gives false.
    DecodeOutcome outcome = DecodeOutcome::TooLong;
    try {
        switch (kind) {
        case StoreKind::Basic:
            outcome = DecodeBasicFrame(state, sink, frame);
            break;
        case StoreKind::Housekeeping:
            outcome = DecodeHousekeepingFrame(state, sink, frame);
            break;
        case StoreKind::Extra:
            outcome = DecodeExtraFrame(state, sink, frame);
            break;
        }
    } catch (...) {
        // The decoder gave up on this frame; whatever it wrote before stays, the import goes on.
        return false;
    }
    return outcome == DecodeOutcome::Decoded;
}

bool DecodeGuarded(TelemetryState& state, ImportSink& sink, StoreKind kind,
                   std::string_view frame) {
    if (!DecodeGuarded(state, static_cast<DecodeSink&>(sink), kind, frame))
        return false;
    // Count(kind) is read after the decode, so it is the record this frame just became.
    sink.FrameDecoded(kind, state.Count(kind));
    return true;
}

std::optional<FramePayload> DataPayload(std::string_view frame) {
    switch (frame.size()) {
    case BasicFrameLength:
        return FramePayload{StoreKind::Basic, frame};
    case ExtraFrameLength:
        return FramePayload{StoreKind::Extra, frame};
    case LiveHousekeepingFrameLength:
        // A 156-byte frame gives the decoder its last 152 bytes.
        return FramePayload{StoreKind::Housekeeping, frame.substr(4)};
    default:
        return std::nullopt;
    }
}

std::optional<FramePayload> KissDataPayload(std::string_view frame) {
    if (frame.empty())
        return std::nullopt;
    return DataPayload(frame.substr(1));
}

} // namespace varnok
