#pragma once

#include "limits/AlarmState.h"
#include "telemetry/TelemetryState.h"

#include <QString>
#include <QStringList>

#include <array>

namespace varnok {

// The station's limits: every live record runs through the state machine of each channel
// with limits, and each change of a channel's state gives one log line.
class StationAlarms {
public:
    explicit StationAlarms(const LimitSet& limits);

    // Runs record `number` of `kind` through the state machines; one line per state change.
    QStringList Step(StoreKind kind, const TelemetryRecord& values, int number);

private:
    LimitSet limits_;
    std::array<ChannelAlarm, ChannelCount> alarms_{};
};

} // namespace varnok
