#pragma once

#include "limits/AlarmState.h"

#include <array>
#include <bit>
#include <cstdint>

namespace varnok {

// What one channel's state machine did with one value.
struct ChannelStep {
    int Channel = 0;
    double Value = 0;
    StateChange Change;
    AlarmStatus StatusBefore = AlarmStatus::Normal;
};

// The channels of one record whose state on show or alarm status changed.
struct RecordSteps {
    int Count = 0;
    std::array<ChannelStep, 64> Steps; // the first Count are set
};

// The limits and state machines of all channels, laid out for the live path and the imports:
// each channel with limits keeps the interval around its latest value in which a new value
// leaves its state machine as it is, so that a record costs two comparisons per channel
// unless a value leaves its interval. Channels without limits cost nothing.
struct AlarmTable {
    LimitSet Limits{};
    std::array<ChannelAlarm, ChannelCount> Alarms{};
    // Each channel's limits as plain numbers that cut the line into five cells: red low,
    // yellow low, green, yellow high, red high (a missing limit makes its cell empty), and
    // each cell's quiet interval.
    struct Thresholds {
        double RedLow, YellowLow, YellowHigh, RedHigh;
        std::array<double, 5> CellAbove, CellBelow;
        int Persistence = 1;
        bool TextChannel = false; // evaluated by its list of allowed values
    };
    std::array<Thresholds, ChannelCount> Numbers{};
    // A value v with QuietAbove < v < QuietBelow changes nothing; an empty interval (while a
    // persistence count runs, while shelved, after an invalid value) sends every value
    // through the state machine.
    std::array<double, ChannelCount> QuietAbove{};
    std::array<double, ChannelCount> QuietBelow{};
    // Per frame kind, bit (channel - FirstChannelOf(kind)): the channels with limits, those
    // whose state on show is not green, and those whose alarm is listed (not normal).
    std::array<std::uint64_t, 3> Limited{};
    std::array<std::uint64_t, 3> NotGreen{};
    std::array<std::uint64_t, 3> Listed{};
    std::array<std::uint64_t, 3> Shelved{}; // the channels shelved now or until their next value
    RecordSteps LastSteps; // the changes of the latest record (StepRecord's own room)
};

// A table for `limits` with every channel green and normal.
AlarmTable MakeAlarmTable(const LimitSet& limits);

// Puts `limits` in place of the table's limits, keeping every channel's state machine; the
// next value of each channel runs its state machine.
void ReplaceLimits(AlarmTable& table, const LimitSet& limits);

// The channels of `kind` (bit channel - FirstChannelOf(kind)) whose value in `values` has to
// go through the state machine: those with limits whose value left its quiet interval.
std::uint64_t BusyChannels(const AlarmTable& table, StoreKind kind,
                           const std::array<double, ChannelCount>& values);

// Runs `value` through `channel`'s state machine at time `now` (seconds) and renews its quiet
// interval and bits. The time matters only to a channel in Shelved: callers may pass 0 when its
// kind has none.
ChannelStep StepChannel(AlarmTable& table, int channel, double value, double now);

// Runs a record of `kind` (its ChannelValues) through the state machines of the channels with
// limits; `steps` gets each channel whose state on show or alarm status changed.
void StepRecordInto(AlarmTable& table, StoreKind kind,
                    const std::array<double, ChannelCount>& values, double now, RecordSteps& steps);

// StepRecordInto that calls `report(const ChannelStep&)` for each channel whose state on show
// or alarm status changed.
template <class Report>
void StepRecord(AlarmTable& table, StoreKind kind, const std::array<double, ChannelCount>& values,
                double now, Report&& report) {
    RecordSteps& steps = table.LastSteps;
    StepRecordInto(table, kind, values, now, steps);
    for (int i = 0; i < steps.Count; ++i)
        report(steps.Steps[static_cast<std::size_t>(i)]);
}

// Acknowledges `channel`'s alarm (see AcknowledgeAlarm).
void AcknowledgeChannel(AlarmTable& table, int channel);

// Shelves `channel` until `until` (see ShelveAlarm).
void ShelveChannel(AlarmTable& table, int channel, double until);

// The bit of `channel` in its kind's masks.
inline std::uint64_t ChannelBit(int channel) {
    return std::uint64_t{1} << (channel - FirstChannelOf(StoreOfChannel(channel)));
}

} // namespace varnok
