#pragma once

#include "telemetry/ChannelTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varnok {

// The state of one channel's value against its limits. Invalid is a value that is NaN or
// infinite: never green, shown as its own state.
enum class LimitState : std::uint8_t { Green, Yellow, Red, Invalid };

// The limits of one channel: up to four numbers (red low, yellow low, yellow high, red high;
// a side without a limit has no value), or, for a text channel, the values it may take. The
// state changes only after `Persistence` records in a row in the new range.
struct ChannelLimits {
    std::optional<double> RedLow;
    std::optional<double> YellowLow;
    std::optional<double> YellowHigh;
    std::optional<double> RedHigh;
    std::vector<double> Allowed; // not empty: any other value is red, the numbers are unused
    int Persistence = 1;
};

// The limits of every channel, indexed by channel number; no value for a channel without.
using LimitSet = std::array<std::optional<ChannelLimits>, ChannelCount>;

// The state of `value`: inclusive on the alarm side (a value equal to the red low limit is
// red), Invalid for NaN and infinities, red for a text channel's value not in its list.
LimitState EvaluateValue(const ChannelLimits& limits, double value);

// "green", "yellow", "red" or "invalid": the names used in files, messages and outputs.
std::string_view LimitStateName(LimitState state);

// How much a state matters: green 0, yellow 1, red and invalid 2.
int Severity(LimitState state);

// True when any channel has limits.
bool AnyLimits(const LimitSet& limits);

} // namespace varnok
