/*
 * Builds the JSON messages and the InfluxDB line for alarm changes by appending text to one string
 * through small helpers. AppendKey writes an object's first member and AppendNextKey every later
 * one with its leading comma. Each object therefore starts with a member that is always written
 * (time or channel) before optional ones such as station or kind. Non-finite values and absent
 * limits become null in JSON. In the Influx line a non-finite value drops the value field, while
 * previous_state is always written, so the field set is never empty.
 */
#include "limits/AlarmMessages.h"

#include "formats/DashboardJson.h"
#include "formats/LineProtocol.h"
#include "formats/RecordFormats.h"

#include <cmath>

namespace varnok {

namespace {

// JSON has no NaN or infinity, so these are written as null.
void AppendNumberOrNull(std::string& out, double value) {
    if (std::isfinite(value))
        AppendShortestNumber(out, value);
    else
        out += "null";
}

// A limit side that is missing is written as null instead of being left out, so all four threshold
// keys are always present.
void AppendOptionalNumber(std::string& out, const std::optional<double>& value) {
    if (value)
        AppendShortestNumber(out, *value);
    else
        out += "null";
}

void AppendKey(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

// ,"key": for a member after an earlier one.
void AppendNextKey(std::string& out, std::string_view key) {
    out += ',';
    AppendKey(out, key);
}

// ,"key":"text" after an earlier member.
void AppendTextMember(std::string& out, std::string_view key, std::string_view text) {
    AppendNextKey(out, key);
    AppendJsonTextString(out, text);
}

// Null stands for a message without limits, such as a silence.
void AppendLimits(std::string& out, const std::optional<ChannelLimits>& limits) {
    if (!limits) {
        out += "null";
        return;
    }
    out += '{';
    // With allowed values only the allowed array and persistence are written; the four threshold
    // keys are left out.
    if (!limits->Allowed.empty()) {
        AppendKey(out, "allowed");
        out += '[';
        for (std::size_t i = 0; i < limits->Allowed.size(); ++i) {
            if (i > 0)
                out += ',';
            AppendShortestNumber(out, limits->Allowed[i]);
        }
        out += ']';
    } else {
        AppendKey(out, "red_low");
        AppendOptionalNumber(out, limits->RedLow);
        AppendNextKey(out, "yellow_low");
        AppendOptionalNumber(out, limits->YellowLow);
        AppendNextKey(out, "yellow_high");
        AppendOptionalNumber(out, limits->YellowHigh);
        AppendNextKey(out, "red_high");
        AppendOptionalNumber(out, limits->RedHigh);
    }
    AppendNextKey(out, "persistence");
    out += std::to_string(limits->Persistence);
    out += '}';
}

} // namespace

std::string AlarmMessageJson(const AlarmMessage& message) {
    std::string out = "{";
    AppendKey(out, "time");
    // TimeMs is written as ISO UTC text with milliseconds.
    AppendJsonTextString(out, IsoUtcMillisecondsText(message.TimeMs));
    if (!message.Station.empty()) {
        AppendTextMember(out, "station", message.Station);
    }
    AppendTextMember(out, "channel", message.Channel);
    AppendTextMember(out, "caption", message.Caption);
    AppendTextMember(out, "unit", message.Unit);
    AppendTextMember(out, "old", LimitStateName(message.Old));
    AppendTextMember(out, "new", LimitStateName(message.New));
    AppendNextKey(out, "value");
    AppendNumberOrNull(out, message.Value);
    AppendNextKey(out, "record");
    // A record of 0 or below means none and is written as null.
    if (message.Record > 0)
        out += std::to_string(message.Record);
    else
        out += "null";
    if (!message.Kind.empty()) {
        AppendTextMember(out, "kind", message.Kind);
    }
    AppendNextKey(out, "limits");
    AppendLimits(out, message.Limits);
    out += '}';
    return out;
}

std::string ActiveAlarmsJson(std::int64_t timeMs, std::string_view station,
                             const std::vector<ActiveAlarm>& alarms) {
    std::string out = "{";
    AppendKey(out, "time");
    AppendJsonTextString(out, IsoUtcMillisecondsText(timeMs));
    if (!station.empty()) {
        AppendTextMember(out, "station", station);
    }
    AppendNextKey(out, "alarms");
    out += '[';
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        const ActiveAlarm& alarm = alarms[i];
        if (i > 0)
            out += ',';
        out += '{';
        AppendKey(out, "channel");
        AppendJsonTextString(out, alarm.Channel);
        AppendTextMember(out, "caption", alarm.Caption);
        AppendTextMember(out, "state", LimitStateName(alarm.State));
        AppendTextMember(out, "since", IsoUtcMillisecondsText(alarm.SinceMs));
        AppendNextKey(out, "value");
        AppendNumberOrNull(out, alarm.Value);
        out += '}';
    }
    out += "]}";
    return out;
}

std::string AlarmInfluxLine(const AlarmMessage& message) {
    // Tags come before the space and fields after it; station and channel are escaped as tag
    // values, while state names are written as they are.
    std::string out = "varnok_alarm";
    if (!message.Station.empty()) {
        out += ",station=";
        AppendEscapedTagValue(out, message.Station);
    }
    out += ",channel=";
    AppendEscapedTagValue(out, message.Channel);
    out += ",state=";
    out += LimitStateName(message.New);
    out += ' ';
    if (std::isfinite(message.Value)) {
        out += "value=";
        AppendShortestNumber(out, message.Value);
        out += ',';
    }
    // previous_state is a quoted string field, so it comes last in the field set and carries no
    // comma after it.
    out += "previous_state=\"";
    out += LimitStateName(message.Old);
    out += "\" ";
    // The timestamp is TimeMs in milliseconds, not nanoseconds.
    out += std::to_string(message.TimeMs);
    return out;
}

} // namespace varnok
