#include "FrameDispatch.h"

#include "telemetry/FrameDecoders.h"

namespace varnok {

bool DecodeGuarded(TelemetryState &state, ImportSink &sink, StoreKind kind,
                   std::string_view frame) {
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
    sink.FrameDecoded(kind, state.Count(kind));
    return true;
}

void AppendHexText(std::string &out, std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const std::size_t start = out.size();
    out.resize(start + 2 * bytes.size());
    char *cursor = out.data() + start;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        *cursor++ = Digits[value >> 4];
        *cursor++ = Digits[value & 0x0F];
    }
}

} // namespace varnok
