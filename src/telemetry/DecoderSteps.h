#pragma once

// Steps that the three frame decoders share. Internal to the telemetry core.

#include "telemetry/DecodeSink.h"
#include "telemetry/TelemetryState.h"

#include <optional>
#include <string_view>

namespace varnok::detail {

// The refusals that come before a decoder changes anything: a frame longer than the frame
// buffer (TooLong), or a store that already holds StoreCapacity records (StoreFull: the drop is
// counted in DroppedFrames and reported to the sink). No value when the frame may be decoded.
std::optional<DecodeOutcome> RefuseFrame(TelemetryState& state, DecodeSink& sink, StoreKind kind,
                                         std::string_view frame);

// `length` characters of `frame` from the 1-based `position`, fewer where the frame ends.
std::string_view TextAt(std::string_view frame, int position, int length);

// Copies the frame into the buffer at positions 1 to its length; the rest keeps its bytes.
// The frame must not be longer than FrameBytesSize.
void CopyFrameBytes(FrameBuffer& bytes, std::string_view frame);

// One channel field of a frame layout: value = read(position) / divisor + offset.
struct ChannelField {
    int Position;
    double (*Read)(const FrameBuffer&, int);
    int Channel;
    double Divisor = 1;
    double Offset = 0;
};

// The single-byte readers in the form that ChannelField takes.
double ReadU8Value(const FrameBuffer& bytes, int position);
double ReadS8Value(const FrameBuffer& bytes, int position);
double ReadF32BEValue(const FrameBuffer& bytes, int position);

// Reads one field from the frame buffer and stores it in its channel slot of `record`. A field
// without divisor or offset is stored as read: adding an offset of 0 would turn -0.0 into 0.
inline void DecodeField(const ChannelField& field, const FrameBuffer& bytes,
                        TelemetryRecord& record) {
    double value = field.Read(bytes, field.Position);
    if (field.Divisor != 1)
        value /= field.Divisor;
    if (field.Offset != 0)
        value += field.Offset;
    record.ChannelValues[static_cast<std::size_t>(field.Channel)] = value;
}

} // namespace varnok::detail
