/*
 * Classifies one channel's value against its limits, then names and ranks the resulting states.
 * AnyLimits reports whether a limit set gives any channel limits.
 */
#include "limits/ChannelLimits.h"

#include <algorithm>
#include <cmath>

namespace varnok {

LimitState EvaluateValue(const ChannelLimits& limits, double value) {
    // Non-finite values are caught first: every comparison below is false for NaN, so without this
    // check NaN would fall through to green.
    if (!std::isfinite(value))
        return LimitState::Invalid;
    // A non-empty allowed list overrides the four numbers: with Allowed {1, 2}, the value 2 is
    // green and 3 is red, whatever limits are set.
    if (!limits.Allowed.empty()) {
        const bool listed =
            std::find(limits.Allowed.begin(), limits.Allowed.end(), value) != limits.Allowed.end();
        return listed ? LimitState::Green : LimitState::Red;
    }
    // Red is tested before yellow, so a value past both limits is red: with yellow high 8.3 and
    // red high 8.45, the value 8.5 is red.
    if ((limits.RedLow && value <= *limits.RedLow) || (limits.RedHigh && value >= *limits.RedHigh))
        return LimitState::Red;
    if ((limits.YellowLow && value <= *limits.YellowLow) ||
        (limits.YellowHigh && value >= *limits.YellowHigh))
        return LimitState::Yellow;
    return LimitState::Green;
}

std::string_view LimitStateName(LimitState state) {
    switch (state) {
    case LimitState::Green:
        return "green";
    case LimitState::Yellow:
        return "yellow";
    case LimitState::Red:
        return "red";
    case LimitState::Invalid:
        return "invalid";
    }
    return "";
}

int Severity(LimitState state) {
    switch (state) {
    case LimitState::Green:
        return 0;
    case LimitState::Yellow:
        return 1;
    case LimitState::Red:
    case LimitState::Invalid:
        return 2;
    }
    return 0;
}

bool AnyLimits(const LimitSet& limits) {
    return std::any_of(limits.begin(), limits.end(), [](const auto& l) { return l.has_value(); });
}

} // namespace varnok
