#pragma once

#include "telemetry/DecodeSink.h"
#include "telemetry/TelemetryState.h"

#include <string_view>

namespace varnok {

// Byte lengths of the frames that the decoders take.
inline constexpr std::size_t BasicFrameLength = 69;
inline constexpr std::size_t HousekeepingFrameLength = 144;     // SatNOGS form
inline constexpr std::size_t HousekeepingKissFrameLength = 152; // KISS form, 8 bytes more
inline constexpr std::size_t ExtraFrameLength = 150;

// Decodes a basic beacon (69 bytes) into the next record of BasicStore: channels 0-19,
// RxTimestamp and ObcTimestamp. A reader failure propagates to the caller.
DecodeOutcome DecodeBasicFrame(TelemetryState& state, DecodeSink& sink, std::string_view frame);

// Decodes a housekeeping frame (144 or 152 bytes) into the next record of HousekeepingStore:
// channels 20-66 and RxTimestamp. Every step is guarded on its own; nothing propagates.
DecodeOutcome DecodeHousekeepingFrame(TelemetryState& state, DecodeSink& sink,
                                      std::string_view frame);

// Decodes an extra frame (150 bytes) into the next record of ExtraStore: channels 67-74,
// RxTimestamp, ConfigPathText and CustomMessageText. A reader failure propagates.
DecodeOutcome DecodeExtraFrame(TelemetryState& state, DecodeSink& sink, std::string_view frame);

} // namespace varnok
