/*
 * Keeps a station's alarm state. Step runs each live record through the channel limit state
 * machines with StepRecord, and RaiseSilence raises a separate alarm when no frame has come for
 * the configured hours. Every state change goes through AddChange. It updates the array of active
 * alarms, one slot per channel plus one for silence, and appends one outbox entry holding the
 * change message, the full active set and an InfluxDB line. Callers build the log lines
 * themselves. RaiseSilence sets silenceSince_, and the next Step clears it before it looks at any
 * channel.
 */
#include "station/StationAlarms.h"

#include "limits/AlarmEvents.h"
#include "limits/LimitsFile.h"
#include "telemetry/TimeConversions.h"

#include <QDateTime>

#include <limits>

namespace varnok {

namespace {

// The silence alarm uses the slot just past the last channel index, which is why active_ holds
// ChannelCount + 1 entries.
constexpr std::size_t SilenceSlot = ChannelCount;

// The change of the silence alarm of a station that waits `hours` for a frame, at `timeMs`:
// raised (green to red) or cleared, with the hours of silence as its value.
AlarmMessage SilenceMessage(std::int64_t timeMs, const std::string& station, int hours,
                            bool raised, double value) {
    AlarmMessage message;
    message.TimeMs = timeMs;
    message.Station = station;
    message.Channel = std::string(NoFrameAlarmChannel);
    message.Caption = "no frame for " + std::to_string(hours) + " h";
    // Silence only ever moves between Green and Red: raising gives Green to Red, clearing gives
    // Red to Green.
    message.Old = raised ? LimitState::Green : LimitState::Red;
    message.New = raised ? LimitState::Red : LimitState::Green;
    message.Value = value;
    return message;
}

// The view's length is passed explicitly, so the text does not need a terminating null.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

StationAlarms::StationAlarms(const LimitSet& limits, std::string callsign)
    : table_(MakeAlarmTable(limits)), callsign_(std::move(callsign)) {}

void StationAlarms::AddChange(StationAlarmOutput& output, const AlarmMessage& message,
                              std::size_t slot) {
    std::optional<ActiveAlarm>& active = active_[slot];
    // Green empties the slot. A change between two non-green states keeps the SinceMs of the alarm
    // already in the slot, so the reported start stays the time the channel first left green.
    if (message.New == LimitState::Green) {
        active.reset();
    } else {
        const std::int64_t since = active ? active->SinceMs : message.TimeMs;
        active = ActiveAlarm{message.Channel, message.Caption, message.New, since, message.Value};
    }
    // The whole set is rebuilt on every change and sent with it. Entries are in slot order:
    // channels first, silence last.
    std::vector<ActiveAlarm> set;
    for (const auto& alarm : active_)
        if (alarm)
            set.push_back(*alarm);
    output.Entries.push_back({AlarmMessageJson(message),
                              ActiveAlarmsJson(message.TimeMs, callsign_, set),
                              AlarmInfluxLine(message)});
}

StationAlarmOutput StationAlarms::Step(StoreKind kind, const TelemetryRecord& values, int number) {
    StationAlarmOutput output;
    // A receive timestamp that cannot be converted falls back to the current wall-clock time.
    const std::int64_t timeMs = ReceiveTimeMilliseconds(values.RxTimestamp)
                                    .value_or(QDateTime::currentMSecsSinceEpoch());
    if (silenceSince_) {
        // silenceSince_ is when the alarm was raised, and silenceHours_ had already passed by
        // then. Example: the alarm was raised at 6 h and a frame comes 5.4e6 ms (1.5 h) later,
        // giving 7.5 h, which the log shows as "7.5".
        const double hours =
            static_cast<double>(timeMs - *silenceSince_) / 3.6e6 + silenceHours_;
        output.Lines << QStringLiteral("Alarm cleared: a frame arrived after %1 h without one")
                            .arg(hours, 0, 'f', 1);
        silenceSince_.reset();
        AddChange(output, SilenceMessage(timeMs, callsign_, silenceHours_, false, hours),
                  SilenceSlot);
    }
    StepRecord(table_, kind, values.ChannelValues, 0, [&](const ChannelStep& step) {
        // Steps that leave the state unchanged produce no log line and no entry.
        if (!step.Change.Changed)
            return;
        const auto index = static_cast<std::size_t>(step.Channel);
        const ChannelInfo& info = ChannelTable[index];
        output.Lines << QStringLiteral("Limits: %1 (%2) %3 -> %4, value %5, %6 record %7 of %8 (%9)")
                            .arg(Q(LimitsKeyOfChannel(step.Channel)), Q(info.Caption),
                                 Q(LimitStateName(step.Change.Old)),
                                 Q(LimitStateName(step.Change.New)),
                                 QString::number(step.Value, 'g', 15), Q(KindName(kind)))
                            .arg(number)
                            .arg(QString::fromStdString(values.RxTimestamp),
                                 Q(LimitsDescription(*table_.Limits[index])));
        AlarmMessage message;
        message.TimeMs = timeMs;
        message.Station = callsign_;
        message.Channel = LimitsKeyOfChannel(step.Channel);
        message.Caption = std::string(info.Caption);
        message.Unit = std::string(info.Unit);
        message.Old = step.Change.Old;
        message.New = step.Change.New;
        message.Value = step.Value;
        message.Record = number;
        message.Kind = std::string(KindName(kind));
        // The channel index is also the slot in active_, so each channel replaces only its own
        // active alarm.
        message.Limits = table_.Limits[index];
        AddChange(output, message, index);
    });
    return output;
}

StationAlarmOutput StationAlarms::RaiseSilence(int hours, std::int64_t nowMs,
                                               const QString& lastFrame) {
    StationAlarmOutput output;
    // While the alarm is raised, further calls return empty output, so the first raise's time and
    // hours are kept until a frame clears them.
    if (silenceSince_)
        return output;
    silenceSince_ = nowMs;
    silenceHours_ = hours;
    output.Lines << (lastFrame.isEmpty()
                         ? QStringLiteral("Alarm: no frame for %1 h since the start").arg(hours)
                         : QStringLiteral("Alarm: no frame for %1 h, the last at %2")
                               .arg(hours)
                               .arg(lastFrame));
    AddChange(output, SilenceMessage(nowMs, callsign_, hours, true, hours), SilenceSlot);
    return output;
}

} // namespace varnok
