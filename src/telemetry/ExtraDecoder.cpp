#include "telemetry/ByteFieldReaders.h"
#include "telemetry/DecoderSteps.h"
#include "telemetry/FrameDecoders.h"

#include <array>

namespace varnok {

namespace {

using detail::ChannelField;

// Channels 67-71, before the configuration path text.
constexpr std::array<ChannelField, 5> ExtraFieldsBeforePath = {{
    {33, detail::ReadU8Value, 67},
    {34, detail::ReadF32BEValue, 68},
    {38, detail::ReadF32BEValue, 69},
    {42, detail::ReadF32BEValue, 70},
    {46, ReadU16BE, 71},
}};

// Channels 72-74, between the configuration path and the custom message.
constexpr std::array<ChannelField, 3> ExtraFieldsAfterPath = {{
    {106, ReadU32BE, 72},
    {110, ReadU32BE, 73},
    {114, detail::ReadU8Value, 74},
}};

} // namespace

DecodeOutcome DecodeExtraFrame(TelemetryState& state, DecodeSink& sink, std::string_view frame) {
    if (const auto refused = detail::RefuseFrame(state, sink, StoreKind::Extra, frame))
        return *refused;

    const int n = ++state.ExtraCount;
    sink.RecordCountChanged(n);
    sink.FrameHeaderRead(detail::TextAt(frame, 18, 6), detail::TextAt(frame, 24, 9));
    detail::CopyFrameBytes(state.FrameBytes, frame);

    TelemetryRecord& record = state.ExtraStore.At(n);
    record.RxTimestamp = state.CurrentRxTimestamp;
    for (const auto& field : ExtraFieldsBeforePath)
        detail::DecodeField(field, state.FrameBytes, record);
    // The two texts are kept byte for byte, zero bytes and filler included.
    record.ConfigPathText = detail::TextAt(frame, 56, 50);
    for (const auto& field : ExtraFieldsAfterPath)
        detail::DecodeField(field, state.FrameBytes, record);
    record.CustomMessageText = detail::TextAt(frame, 123, 20);
    return DecodeOutcome::Decoded;
}

} // namespace varnok
