#pragma once

#include "forward/AlarmSenders.h"
#include "limits/AlarmMessages.h"
#include "limits/AlarmTable.h"
#include "telemetry/TelemetryState.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnok {

// What a record or a silence did to the station's alarms: one log line and one outbox entry
// (for MQTT and InfluxDB) per change.
struct StationAlarmOutput {
    QStringList Lines;
    std::vector<AlarmEntry> Entries;
};

// The station's alarms: every live record runs through the state machine of each channel with
// limits, and a long silence (no frame at all) is an alarm of its own. Keeps the set of active
// alarms (those not green) that goes out with each change.
class StationAlarms {
public:
    StationAlarms(const LimitSet& limits, std::string callsign);

    // Runs record `number` of `kind` through the state machines; a silence alarm that is
    // raised ends with it.
    StationAlarmOutput Step(StoreKind kind, const TelemetryRecord& values, int number);

    // Raises the silence alarm at `nowMs` (milliseconds since 1970): no frame for `hours`
    // hours, the last at `lastFrame` (empty when none came since the start).
    StationAlarmOutput RaiseSilence(int hours, std::int64_t nowMs, const QString& lastFrame);
    // True while the silence alarm is raised.
    bool Silent() const { return silenceSince_.has_value(); }

private:
    // The change's log line is made by the caller; this adds its entry and updates the set.
    void AddChange(StationAlarmOutput& output, const AlarmMessage& message, std::size_t slot);

    AlarmTable table_;
    std::string callsign_;
    // The active alarms: one slot per channel and one for the silence.
    std::array<std::optional<ActiveAlarm>, ChannelCount + 1> active_{};
    std::optional<std::int64_t> silenceSince_;
    int silenceHours_ = 0;
};

} // namespace varnok
