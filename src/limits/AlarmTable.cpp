#include "limits/AlarmTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace varnok {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

std::size_t KindIndex(int channel) {
    return static_cast<std::size_t>(StoreOfChannel(channel));
}

void SetBit(std::uint64_t& mask, int channel, bool on) {
    const std::uint64_t bit = ChannelBit(channel);
    mask = on ? (mask | bit) : (mask & ~bit);
}

constexpr LimitState CellState[5] = {LimitState::Red, LimitState::Yellow, LimitState::Green,
                                     LimitState::Yellow, LimitState::Red};

// The cell of a finite `value`: 0 at or below red low ... 4 at or above red high.
int CellOf(const AlarmTable::Thresholds& n, double value) {
    return static_cast<int>(value > n.RedLow) + static_cast<int>(value > n.YellowLow) +
           static_cast<int>(value >= n.YellowHigh) + static_cast<int>(value >= n.RedHigh);
}

// The interval around `value` in which every value evaluates as `value` does: its cell, each
// limit inclusive on its alarm side; only the same value again for a text channel. Empty when
// the value is not finite.
void SetQuietInterval(AlarmTable& table, int channel, double value) {
    const auto index = static_cast<std::size_t>(channel);
    const AlarmTable::Thresholds& n = table.Numbers[index];
    if (!std::isfinite(value)) {
        table.QuietAbove[index] = Infinity;
        table.QuietBelow[index] = -Infinity;
    } else if (n.TextChannel) {
        table.QuietAbove[index] = std::nextafter(value, -Infinity);
        table.QuietBelow[index] = std::nextafter(value, Infinity);
    } else {
        const auto cell = static_cast<std::size_t>(CellOf(n, value));
        table.QuietAbove[index] = n.CellAbove[cell];
        table.QuietBelow[index] = n.CellBelow[cell];
    }
}

// The state of `value`, as EvaluateValue gives it.
LimitState Evaluate(const AlarmTable& table, int channel, double value) {
    const auto index = static_cast<std::size_t>(channel);
    const AlarmTable::Thresholds& n = table.Numbers[index];
    if (n.TextChannel)
        return EvaluateValue(*table.Limits[index], value);
    if (!std::isfinite(value))
        return LimitState::Invalid;
    return CellState[CellOf(n, value)];
}

AlarmTable::Thresholds ThresholdsOf(const ChannelLimits& limits) {
    AlarmTable::Thresholds n{};
    // A missing yellow limit equals its red one (or the infinity), so that its cell is empty.
    n.RedLow = limits.RedLow.value_or(-Infinity);
    n.YellowLow = limits.YellowLow.value_or(n.RedLow);
    n.RedHigh = limits.RedHigh.value_or(Infinity);
    n.YellowHigh = limits.YellowHigh.value_or(n.RedHigh);
    // Cell c holds the v with CellAbove[c] < v < CellBelow[c].
    n.CellAbove = {-Infinity, n.RedLow, n.YellowLow, std::nextafter(n.YellowHigh, -Infinity),
                   std::nextafter(n.RedHigh, -Infinity)};
    n.CellBelow = {std::nextafter(n.RedLow, Infinity), std::nextafter(n.YellowLow, Infinity),
                   n.YellowHigh, n.RedHigh, Infinity};
    n.Persistence = limits.Persistence;
    n.TextChannel = !limits.Allowed.empty();
    return n;
}

// The channel's bits in its kind's masks, from its state machine.
void SetStateBits(AlarmTable& table, int channel) {
    const ChannelAlarm& alarm = table.Alarms[static_cast<std::size_t>(channel)];
    const std::size_t kind = KindIndex(channel);
    SetBit(table.NotGreen[kind], channel, alarm.State != LimitState::Green);
    SetBit(table.Listed[kind], channel, IsListed(alarm));
    SetBit(table.Shelved[kind], channel, alarm.ShelvedUntil > 0);
}

void Renew(AlarmTable& table, int channel, double value) {
    const auto index = static_cast<std::size_t>(channel);
    const ChannelAlarm& alarm = table.Alarms[index];
    if (alarm.CandidateCount != 0 || alarm.ShelvedUntil > 0) {
        table.QuietAbove[index] = Infinity;
        table.QuietBelow[index] = -Infinity;
    } else {
        SetQuietInterval(table, channel, value);
    }
    SetStateBits(table, channel);
}

} // namespace

AlarmTable MakeAlarmTable(const LimitSet& limits) {
    AlarmTable table;
    ReplaceLimits(table, limits);
    return table;
}

void ReplaceLimits(AlarmTable& table, const LimitSet& limits) {
    table.Limits = limits;
    table.Limited = {};
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        const std::size_t kind = KindIndex(channel);
        SetBit(table.Limited[kind], channel, limits[index].has_value());
        table.Numbers[index] = limits[index] ? ThresholdsOf(*limits[index]) : AlarmTable::Thresholds{};
        SetStateBits(table, channel);
        // The first value after this always runs the state machine.
        table.QuietAbove[index] = Infinity;
        table.QuietBelow[index] = -Infinity;
    }
}

std::uint64_t BusyChannels(const AlarmTable& table, StoreKind kind,
                           const std::array<double, ChannelCount>& values) {
    const int first = FirstChannelOf(kind);
    const int count = LastChannelOf(kind) - first + 1;
    const double* value = values.data() + first;
    const double* above = table.QuietAbove.data() + first;
    const double* below = table.QuietBelow.data() + first;
    std::uint64_t quiet = 0;
    int i = 0;
#ifdef __SSE2__
    // Two channels at a time: above < value and value < below, as two bits.
    for (; i + 1 < count; i += 2) {
        const __m128d v = _mm_loadu_pd(value + i);
        const __m128d inside = _mm_and_pd(_mm_cmplt_pd(_mm_loadu_pd(above + i), v),
                                          _mm_cmplt_pd(v, _mm_loadu_pd(below + i)));
        quiet |= static_cast<std::uint64_t>(_mm_movemask_pd(inside)) << i;
    }
#endif
    for (; i < count; ++i) {
        // No branch: a NaN compares false and so is never quiet.
        const bool inside = (above[i] < value[i]) & (value[i] < below[i]);
        quiet |= static_cast<std::uint64_t>(inside) << i;
    }
    return ~quiet & table.Limited[static_cast<std::size_t>(kind)];
}

namespace {

// StepChannel, inlined into the record's loop.
inline ChannelStep StepOneChannel(AlarmTable& table, int channel, double value, double now) {
    const auto index = static_cast<std::size_t>(channel);
    ChannelAlarm& alarm = table.Alarms[index];
    const AlarmTable::Thresholds& n = table.Numbers[index];
    ChannelStep step;
    step.Channel = channel;
    step.Value = value;
    step.StatusBefore = alarm.Status;
    const bool numbers = !n.TextChannel && std::isfinite(value);
    const auto cell = numbers ? static_cast<std::size_t>(CellOf(n, value)) : 0;
    const LimitState seen = numbers ? CellState[cell] : Evaluate(table, channel, value);
    if (seen == alarm.State && alarm.CandidateCount == 0 && alarm.ShelvedUntil <= 0) {
        // Into another interval of the same state (red low to red high): only the interval
        // changes.
        step.Change = {false, seen, seen};
        if (numbers) {
            table.QuietAbove[index] = n.CellAbove[cell];
            table.QuietBelow[index] = n.CellBelow[cell];
        } else {
            SetQuietInterval(table, channel, value);
        }
        return step;
    }
    step.Change = StepAlarmSeen(alarm, seen, n.Persistence, now);
    Renew(table, channel, value);
    return step;
}

} // namespace

ChannelStep StepChannel(AlarmTable& table, int channel, double value, double now) {
    return StepOneChannel(table, channel, value, now);
}

void StepRecordInto(AlarmTable& table, StoreKind kind,
                    const std::array<double, ChannelCount>& values, double now,
                    RecordSteps& steps) {
    steps.Count = 0;
    std::uint64_t busy = BusyChannels(table, kind, values);
    const int first = FirstChannelOf(kind);
    while (busy != 0) {
        const int channel = first + std::countr_zero(busy);
        busy &= busy - 1;
        const auto index = static_cast<std::size_t>(channel);
        const ChannelStep step = StepOneChannel(table, channel, values[index], now);
        if (step.Change.Changed || step.StatusBefore != table.Alarms[index].Status)
            steps.Steps[static_cast<std::size_t>(steps.Count++)] = step;
    }
}

void AcknowledgeChannel(AlarmTable& table, int channel) {
    const auto index = static_cast<std::size_t>(channel);
    AcknowledgeAlarm(table.Alarms[index]);
    SetBit(table.Listed[KindIndex(channel)], channel, IsListed(table.Alarms[index]));
}

void ShelveChannel(AlarmTable& table, int channel, double until) {
    const auto index = static_cast<std::size_t>(channel);
    if (!table.Limits[index])
        return;
    ShelveAlarm(table.Alarms[index], until);
    // While shelved every value runs the state machine, which ends the shelf in time.
    table.QuietAbove[index] = Infinity;
    table.QuietBelow[index] = -Infinity;
    SetBit(table.Listed[KindIndex(channel)], channel, false);
    SetBit(table.Shelved[KindIndex(channel)], channel, true);
}

} // namespace varnok
