#include "limits/AlarmTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The interval around `value` in which every value evaluates as `value` does: bounded by the
// limits next to it, each inclusive on its alarm side. Empty when the value is not finite.
void SetQuietInterval(AlarmTable& table, int channel, double value) {
    const auto index = static_cast<std::size_t>(channel);
    const AlarmTable::Thresholds& n = table.Numbers[index];
    double above = -Infinity;
    double below = Infinity;
    if (!std::isfinite(value)) {
        above = Infinity;
        below = -Infinity;
    } else if (n.TextChannel) {
        // Only the same value again.
        above = std::nextafter(value, -Infinity);
        below = std::nextafter(value, Infinity);
    } else {
        // A low limit L is an alarm for v <= L, a high limit H for v >= H; a missing low limit
        // is -infinity and a missing high one +infinity, which bound nothing here.
        above = std::max({value > n.RedLow ? n.RedLow : -Infinity,
                          value > n.YellowLow ? n.YellowLow : -Infinity,
                          value >= n.YellowHigh ? n.BelowYellowHigh : -Infinity,
                          value >= n.RedHigh ? n.BelowRedHigh : -Infinity});
        below = std::min({value <= n.RedLow ? n.AboveRedLow : Infinity,
                          value <= n.YellowLow ? n.AboveYellowLow : Infinity,
                          value < n.YellowHigh ? n.YellowHigh : Infinity,
                          value < n.RedHigh ? n.RedHigh : Infinity});
    }
    table.QuietAbove[index] = above;
    table.QuietBelow[index] = below;
}

// The state of `value`, as EvaluateValue gives it.
LimitState Evaluate(const AlarmTable& table, int channel, double value) {
    const auto index = static_cast<std::size_t>(channel);
    const AlarmTable::Thresholds& n = table.Numbers[index];
    if (n.TextChannel)
        return EvaluateValue(*table.Limits[index], value);
    if (!std::isfinite(value))
        return LimitState::Invalid;
    if (value <= n.RedLow || value >= n.RedHigh)
        return LimitState::Red;
    if (value <= n.YellowLow || value >= n.YellowHigh)
        return LimitState::Yellow;
    return LimitState::Green;
}

AlarmTable::Thresholds ThresholdsOf(const ChannelLimits& limits) {
    AlarmTable::Thresholds n{};
    n.RedLow = limits.RedLow.value_or(-Infinity);
    n.YellowLow = limits.YellowLow.value_or(-Infinity);
    n.YellowHigh = limits.YellowHigh.value_or(Infinity);
    n.RedHigh = limits.RedHigh.value_or(Infinity);
    n.AboveRedLow = std::nextafter(n.RedLow, Infinity);
    n.AboveYellowLow = std::nextafter(n.YellowLow, Infinity);
    n.BelowYellowHigh = std::nextafter(n.YellowHigh, -Infinity);
    n.BelowRedHigh = std::nextafter(n.RedHigh, -Infinity);
    n.Persistence = limits.Persistence;
    n.TextChannel = !limits.Allowed.empty();
    return n;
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
    const std::size_t kind = KindIndex(channel);
    SetBit(table.NotGreen[kind], channel, alarm.State != LimitState::Green);
    SetBit(table.Listed[kind], channel, IsListed(alarm));
    SetBit(table.Shelved[kind], channel, alarm.ShelvedUntil > 0);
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
        SetBit(table.NotGreen[kind], channel, table.Alarms[index].State != LimitState::Green);
        SetBit(table.Listed[kind], channel, IsListed(table.Alarms[index]));
        SetBit(table.Shelved[kind], channel, table.Alarms[index].ShelvedUntil > 0);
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
    for (int i = 0; i < count; ++i) {
        // No branch: a NaN compares false and so is never quiet.
        const bool inside = (above[i] < value[i]) & (value[i] < below[i]);
        quiet |= static_cast<std::uint64_t>(inside) << i;
    }
    return ~quiet & table.Limited[static_cast<std::size_t>(kind)];
}

ChannelStep StepChannel(AlarmTable& table, int channel, double value, double now) {
    const auto index = static_cast<std::size_t>(channel);
    ChannelAlarm& alarm = table.Alarms[index];
    ChannelStep step;
    step.Channel = channel;
    step.Value = value;
    step.StatusBefore = alarm.Status;
    const LimitState seen = Evaluate(table, channel, value);
    if (seen == alarm.State && alarm.CandidateCount == 0 && alarm.ShelvedUntil <= 0) {
        // Into another interval of the same state (red low to red high): only the interval
        // changes.
        step.Change = {false, seen, seen};
        SetQuietInterval(table, channel, value);
        return step;
    }
    step.Change = StepAlarmSeen(alarm, seen, table.Numbers[index].Persistence, now);
    Renew(table, channel, value);
    return step;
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
