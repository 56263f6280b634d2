/*
 * Decodes basic beacon frames into the basic store. Once RefuseFrame lets a frame through, the
 * basic count goes up and the record with that number is filled. It gets the current receive
 * timestamp, the twenty channels of BasicFields read at fixed offsets from the copied frame bytes,
 * and an OBC time. That time is the big-endian 32-bit value at offset 58, converted as Unix
 * seconds. The sink hears the new count and two header texts before any field is decoded.
 */
#include "telemetry/ByteFieldReaders.h"
#include "telemetry/DecoderSteps.h"
#include "telemetry/FrameDecoders.h"
#include "telemetry/TimeConversions.h"

#include <array>

namespace varnok {

namespace {

using detail::ChannelField;

// Channels 0-19 of the basic beacon, in frame order.
constexpr std::array<ChannelField, 20> BasicFields = {{
    {20, ReadU16BE, 0, 1000},
    {22, ReadU16BE, 1},
    {24, ReadU16BE, 2},
    {26, ReadU16BE, 3},
    {28, detail::ReadS8Value, 4},
    {29, detail::ReadS8Value, 5},
    {30, ReadU32BE, 6},
    {34, ReadU16BE, 7},
    {36, ReadU32BE, 8},
    {40, ReadU16BE, 9},
    {42, detail::ReadS8Value, 10},
    {43, detail::ReadS8Value, 11},
    {44, ReadU16BE, 12},
    {46, ReadU16BE, 13},
    {48, ReadU16BE, 14},
    {50, ReadU16BE, 15},
    {52, ReadS16BE, 16, 145.6, 2.47902026},
    {54, ReadS16BE, 17, 145.6, -0.91338252},
    {56, ReadS16BE, 18, 145.6, 1.41019934},
    {58, ReadU32BE, 19},
}};

// Channel 19 reads the same four bytes, so they are stored once as a number and once as a date
// text.
constexpr int ObcTimestampPosition = 58;

} // namespace

DecodeOutcome DecodeBasicFrame(TelemetryState& state, DecodeSink& sink, std::string_view frame) {
    if (const auto refused = detail::RefuseFrame(state, sink, StoreKind::Basic, frame))
        return *refused;

    // Pre-increment numbers records from 1. The first accepted frame fills record 1.
    const int n = ++state.BasicCount;
    sink.RecordCountChanged(n);
    sink.FrameHeaderRead(detail::TextAt(frame, 5, 6), detail::TextAt(frame, 11, 9));
    // The fields below read state.FrameBytes, not `frame`, so this copy must come before them.
    detail::CopyFrameBytes(state.FrameBytes, frame);

    TelemetryRecord& record = state.BasicStore.At(n);
    record.RxTimestamp = state.CurrentRxTimestamp;
    for (const auto& field : BasicFields)
        detail::DecodeField(field, state.FrameBytes, record);
    record.ObcTimestamp =
        DefaultDateTimeText(UnixSecondsToDate(ReadU32BE(state.FrameBytes, ObcTimestampPosition)));
    return DecodeOutcome::Decoded;
}

} // namespace varnok
