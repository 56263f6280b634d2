#pragma once

#include "ImportSink.h"
#include "telemetry/TelemetryState.h"

#include <optional>
#include <string>
#include <string_view>

namespace varnok {

// Hands `frame` to the decoder of `kind`. A decoder that fails abandons only this frame;
// after a decoded frame the sink hears which record it became. True when a record was added.
bool DecodeGuarded(TelemetryState& state, ImportSink& sink, StoreKind kind, std::string_view frame);

// What a decoder takes of an unescaped KISS data frame (command byte first).
struct KissPayload {
    StoreKind Kind;
    std::string_view Bytes; // a view into the frame
};

// The store and the decoder's bytes of a KISS data frame of a known length: basic and extra
// frames without their command byte, housekeeping frames without the radio's header too. No
// value for a frame of any other length, which is logged only.
std::optional<KissPayload> KissDataPayload(std::string_view frame);

} // namespace varnok
