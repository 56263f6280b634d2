/*
 * Decodes one housekeeping frame into the next housekeeping record by reading the 47 fields of
 * HousekeepingFields in table order. After the refusal and the byte copy, every step runs through
 * Guarded, so a throwing sink call, record fetch or field reader costs only that one step. Each
 * field stores read / divisor: {29, ReadU16BE, 20, 1000} turns the bytes 0x0F 0xA0 (4000) into 4.0
 * for channel 20, whose unit is volts.
 */
#include "telemetry/ByteFieldReaders.h"
#include "telemetry/DecoderSteps.h"
#include "telemetry/FrameDecoders.h"

#include <array>
#include <exception>

namespace varnok {

namespace {

using detail::ChannelField;

// Channels 20-66 of the housekeeping frame, in frame order.
constexpr std::array<ChannelField, 47> HousekeepingFields = {{
    {29, ReadU16BE, 20, 1000},     {31, ReadU16BE, 21},
    {33, ReadU16BE, 22},           {35, ReadU16BE, 23},
    {37, ReadU16BE, 24, 1000},     {39, ReadU16BE, 25},
    {41, ReadU16BE, 26, 1000},     {43, ReadU16BE, 27},
    {45, ReadU16BE, 28, 1000},     {47, ReadU16BE, 29},
    {49, ReadU16BE, 30},           {51, ReadU32BE, 31},
    {55, detail::ReadU8Value, 32}, {56, ReadU16BE, 33},
    {58, detail::ReadU8Value, 34}, {59, detail::ReadU8Value, 35},
    {60, ReadU32BE, 36},           {64, ReadS16BE, 37, 10},
    {66, ReadU16BE, 38},           {68, ReadU16BE, 39},
    {70, ReadS16BE, 40, 10},       {72, ReadS16BE, 41, 10},
    {74, ReadS16BE, 42, 10},       {76, ReadS16BE, 43, 10},
    {78, ReadS16BE, 44, 10},       {80, ReadS16BE, 45, 10},
    {82, ReadS16BE, 46, 10},       {84, ReadS16BE, 47, 10},
    {86, ReadS16BE, 48, 10},       {88, ReadS16BE, 49},
    {90, ReadS16BE, 50},           {92, ReadS16BE, 51},
    {94, ReadS16BE, 52},           {96, ReadS16BE, 53},
    {98, ReadS16BE, 54},           {100, ReadU32BE, 55, 1024},
    {104, ReadU32BE, 56, 1024},    {108, detail::ReadU8Value, 57},
    {117, ReadS16BE, 58, 10},      {119, ReadS16BE, 59, 10},
    {121, ReadS16BE, 60},          {123, ReadU32BE, 61},
    {127, ReadU32BE, 62},          {131, ReadU32BE, 63},
    {135, ReadU32BE, 64},          {139, ReadU16BE, 65},
    {141, ReadU32BE, 66},
}};

// Runs one step; a step that fails is skipped and decoding goes on with the next.
template <typename Step> void Guarded(Step&& step) {
    // Only std::exception and its subclasses are swallowed, which covers the std::out_of_range
    // that the readers throw; any other exception still propagates.
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

DecodeOutcome DecodeHousekeepingFrame(TelemetryState& state, DecodeSink& sink,
                                      std::string_view frame) {
    if (const auto refused = detail::RefuseFrame(state, sink, StoreKind::Housekeeping, frame))
        return *refused;

    // The count moves before the record is fetched, so if the fetch throws, slot n stays counted
    // even though nothing was written to it.
    const int n = ++state.HousekeepingCount;
    Guarded([&] { sink.RecordCountChanged(n); });
    Guarded(
        [&] { sink.FrameHeaderRead(detail::TextAt(frame, 14, 6), detail::TextAt(frame, 20, 9)); });
    detail::CopyFrameBytes(state.FrameBytes, frame);

    TelemetryRecord* record = nullptr;
    Guarded([&] { record = &state.HousekeepingStore.At(n); });
    // A record that could not be fetched still reports Decoded, with no fields written.
    if (record == nullptr)
        return DecodeOutcome::Decoded;
    Guarded([&] { record->RxTimestamp = state.CurrentRxTimestamp; });
    for (const auto& field : HousekeepingFields)
        Guarded([&] { detail::DecodeField(field, state.FrameBytes, *record); });
    return DecodeOutcome::Decoded;
}

} // namespace varnok
