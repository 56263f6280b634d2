#include "cli/BatchLimits.h"

#include "formats/LineProtocol.h"
#include "limits/LimitsFile.h"

namespace varnok {

BatchLimits::BatchLimits(const LimitSet& limits, std::optional<LimitState> failOn)
    : limits_(limits), failOn_(failOn) {}

void BatchLimits::Step(StoreKind kind, const TelemetryRecord& values, std::string_view file,
                       int record) {
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        if (!limits_[index])
            continue;
        ChannelAlarm& alarm = alarms_[index];
        StepAlarm(alarm, *limits_[index], values.ChannelValues[index], 0);
        if (failOn_ && !first_[index] && alarm.State != LimitState::Green &&
            Severity(alarm.State) >= Severity(*failOn_))
            first_[index] = FirstReached{alarm.State, std::string(file), record};
    }
}

void BatchLimits::AppendJsonStates(std::string& out, StoreKind kind) const {
    out += ",\"states\":{";
    bool first = true;
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        if (!limits_[index] || alarms_[index].State == LimitState::Green)
            continue;
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += std::to_string(channel);
        out += "\":\"";
        out += LimitStateName(alarms_[index].State);
        out += '"';
    }
    out += '}';
}

std::string BatchLimits::CsvHeaderCells() const {
    std::string cells;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (limits_[static_cast<std::size_t>(channel)])
            cells += "," + LimitsKeyOfChannel(channel) + "_state";
    }
    return cells;
}

void BatchLimits::AppendCsvStates(std::string& out, StoreKind kind) const {
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        if (!limits_[index])
            continue;
        out += ',';
        if (StoreOfChannel(channel) == kind)
            out += LimitStateName(alarms_[index].State);
    }
}

bool BatchLimits::Failed() const {
    for (const auto& reached : first_)
        if (reached)
            return true;
    return false;
}

void BatchLimits::WriteSummary(std::ostream& err) const {
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto& reached = first_[static_cast<std::size_t>(channel)];
        if (!reached)
            continue;
        err << "varnok-decode: " << LimitStateName(reached->State) << ": "
            << LimitsKeyOfChannel(channel) << " (channel " << channel << ") first in "
            << KindName(StoreOfChannel(channel)) << " record " << reached->Record << " of "
            << reached->File << '\n';
    }
}

} // namespace varnok
