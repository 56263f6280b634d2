#pragma once

#include "frames/ImportSink.h"
#include "telemetry/TelemetryState.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

// Hands `frame` to the decoder of `kind`. A decoder that fails abandons only this frame.
// True when a record was added.
bool DecodeGuarded(TelemetryState& state, DecodeSink& sink, StoreKind kind, std::string_view frame);
// The same; after a decoded frame the sink also hears which record it became.
bool DecodeGuarded(TelemetryState& state, ImportSink& sink, StoreKind kind, std::string_view frame);

// A live housekeeping frame: 156 bytes, of which bytes 5 to 156 go to the decoder.
inline constexpr std::size_t LiveHousekeepingFrameLength = 156;

// What a decoder takes of a data frame.
struct FramePayload {
    StoreKind Kind;
    std::string_view Bytes; // a view into the frame
};

// The store and the decoder's bytes of a frame after its command byte (as the live path and
// the outbox hold it) of a known length: basic and extra frames whole, housekeeping frames
// without the radio's four header bytes. No value for a frame of any other length, which is
// logged only.
std::optional<FramePayload> DataPayload(std::string_view frame);

// The same for an unescaped KISS frame with its command byte first, as a capture file holds it.
std::optional<FramePayload> KissDataPayload(std::string_view frame);

} // namespace varnok
