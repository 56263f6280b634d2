#pragma once

#include "limits/ChannelLimits.h"

#include <string>
#include <vector>

namespace varnok {

// One change of a channel's state: the receive time of the frame that made it, the channel,
// the old and new state, the value, the record and where the frame came from (a file name,
// or "live").
struct AlarmEvent {
    std::string Time;
    int Channel = 0;
    LimitState Old = LimitState::Green;
    LimitState New = LimitState::Green;
    double Value = 0;
    int Record = 0;
    std::string Source;
};

// The event log as CSV: a header row and one row per event, lines ended by CR LF as every CSV
// file of this program.
std::string AlarmEventsCsv(const std::vector<AlarmEvent>& events);

// The text of a channel's limits for tooltips and messages: "red ≤ 6.8, yellow ≤ 7, yellow
// ≥ 8.3, red ≥ 8.45", "allowed: 1, 2"; "persistence 3" added when it is not 1.
std::string LimitsDescription(const ChannelLimits& limits);

} // namespace varnok
