#pragma once

#include "limits/ChannelLimits.h"

#include <cstdint>
#include <string>
#include <string_view>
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

// The event log, kept compactly for a long run: the receive times back to back in one text
// (the events of one frame share theirs; a time is kept to its first 255 bytes), each source
// once. At most `Limit` of the newest events stay; a tenth of them goes at once when it is
// full.
struct AlarmEventLog {
    static constexpr std::size_t MaxTimeLength = 255;
    struct Entry {
        double Value = 0;
        std::uint32_t TimeOffset = 0; // in Times, counted from TimesBase (modulo 2^32)
        std::uint32_t Source = 0;     // index into Sources
        std::int32_t Record = 0;
        std::uint8_t TimeLength = 0;
        std::uint8_t Channel = 0;
        std::uint8_t Old = 0; // LimitState
        std::uint8_t New = 0;
    };
    std::vector<Entry> Entries;
    std::string Times;
    std::uint32_t TimesBase = 0;
    std::vector<std::string> Sources;
    std::size_t Limit = 200000;
};

// The index in log.Sources of `source` ("live" or a file) for the events that follow: the last
// one when it is the same, else a new one.
std::uint32_t AlarmEventSource(AlarmEventLog& log, std::string_view source);

// Adds one event to the log: the change of `channel` from `oldState` to `newState` at receive
// time `time`, made by `value` of record `record` from source `source` (AlarmEventSource).
void AddAlarmEvent(AlarmEventLog& log, std::string_view time, int channel, LimitState oldState,
                   LimitState newState, double value, int record, std::uint32_t source);

// Event `index` of the log, 0 the oldest kept.
AlarmEvent AlarmEventAt(const AlarmEventLog& log, std::size_t index);

// The event log as CSV: a header row and one row per event, lines ended by CR LF as every CSV
// file of this program.
std::string AlarmEventsCsv(const AlarmEventLog& log);

// The text of a channel's limits for tooltips and messages: "red ≤ 6.8, yellow ≤ 7, yellow
// ≥ 8.3, red ≥ 8.45", "allowed: 1, 2"; "persistence 3" added when it is not 1.
std::string LimitsDescription(const ChannelLimits& limits);

} // namespace varnok
