#pragma once

#include "ImportSink.h"
#include "telemetry/TelemetryState.h"

#include <string>
#include <string_view>

namespace varnok {

// Hands `frame` to the decoder of `kind`. A decoder that fails abandons only this frame.
// True when a record was added.
bool DecodeGuarded(TelemetryState& state, DecodeSink& sink, StoreKind kind, std::string_view frame);
// The same; after a decoded frame the sink also hears which record it became.
bool DecodeGuarded(TelemetryState& state, ImportSink& sink, StoreKind kind, std::string_view frame);

} // namespace varnok
