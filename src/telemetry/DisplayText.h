#pragma once

#include "telemetry/TelemetryState.h"

#include <optional>
#include <string>

namespace varnok {

// The text that the value grid shows for channel `channel` at record index `n` (1-10000):
// general number text, "0.00" for the gyro channels 16-18, "True"/"False" for 57 and 67, and
// the mode text of channel 74. No value (the box keeps its text) for an index outside 1-10000,
// and for a mode number of channel 74 other than 0, 1 and 2.
std::optional<std::string> ChannelDisplayText(const TelemetryState& state, int channel, int n,
                                              char decimalSeparator = '.');

// The mode texts of channel 74 ("ADCS Mode") for the values 0, 1 and 2.
inline constexpr const char* AdcsModeTexts[3] = {"ADCS completely disabled",
                                                 "Sensors only (no active control)",
                                                 "ADCS fully enabled, detumbling active"};

} // namespace varnok
