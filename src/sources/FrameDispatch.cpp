/*
 * Sends a frame to the decoder for its store kind, catching any exception a decoder throws. It
 * also maps an unescaped KISS data frame to a store kind and decoder bytes by its length alone.
 * The sink hears of a frame only when its decoder reports Decoded.
 */
#include "FrameDispatch.h"

#include "KissCodec.h"

#include "telemetry/FrameDecoders.h"

namespace varnok {

bool DecodeGuarded(TelemetryState& state, ImportSink& sink, StoreKind kind,
                   std::string_view frame) {
    // The outcome stays TooLong when kind matches no case, so an unknown kind yields false and the
    // sink hears nothing.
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
    if (outcome != DecodeOutcome::Decoded)
        return false;
    // The store's count right after the decode is passed as the number of the record just added.
    sink.FrameDecoded(kind, state.Count(kind));
    return true;
}

std::optional<KissPayload> KissDataPayload(std::string_view frame) {
    switch (frame.size()) {
    case KissBasicLength:
        return KissPayload{StoreKind::Basic, frame.substr(1)};
    case KissExtraLength:
        return KissPayload{StoreKind::Extra, frame.substr(1)};
    case KissHousekeepingLength:
        // Housekeeping frames drop KissHousekeepingSkip leading bytes instead of one.
        return KissPayload{StoreKind::Housekeeping, frame.substr(KissHousekeepingSkip)};
    default:
        return std::nullopt;
    }
}

} // namespace varnok
