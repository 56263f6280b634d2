#pragma once

#include "limits/ChannelLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// The channel name of the station's alarm for a silence: no frame at all for a while.
inline constexpr std::string_view NoFrameAlarmChannel = "no_frame";

// One change of an alarm's state as the station sends it out (MQTT, InfluxDB).
struct AlarmMessage {
    std::int64_t TimeMs = 0; // the frame's receive time (for a silence: when it was noticed)
    std::string Station;     // the call sign; may be empty
    std::string Channel;     // the channel's limits key, or NoFrameAlarmChannel
    std::string Caption;
    std::string Unit;
    LimitState Old = LimitState::Green;
    LimitState New = LimitState::Green;
    double Value = 0;  // NaN or infinite: written as null, left out of the point
    int Record = 0;    // the record of its kind in this run; 0 for none
    std::string Kind;  // "basic", "housekeeping", "extra"; empty for a silence
    std::optional<ChannelLimits> Limits;
};

// An alarm that is active (its state not green) in the set the station keeps retained.
struct ActiveAlarm {
    std::string Channel;
    std::string Caption;
    LimitState State = LimitState::Green;
    std::int64_t SinceMs = 0; // when it left green
    double Value = 0;         // the latest value that changed its state
};

// The MQTT message of one change: {"time":"2021-01-07T06:13:20.559Z","station":"CALL",
// "channel":"battery_voltage_v","caption":"Battery Voltage","unit":"V","old":"green",
// "new":"red","value":6.7,"record":12,"kind":"basic","limits":{"red_low":6.8,...}}.
// "limits" holds red_low, yellow_low, yellow_high and red_high (null for a side without),
// or "allowed", and "persistence"; it is null for a silence.
std::string AlarmMessageJson(const AlarmMessage& message);

// The retained set of active alarms: {"time":...,"station":...,"alarms":[{"channel":...,
// "caption":...,"state":"red","since":"...","value":6.7},...]}, in channel order.
std::string ActiveAlarmsJson(std::int64_t timeMs, std::string_view station,
                             const std::vector<ActiveAlarm>& alarms);

// The InfluxDB point of one change, without a line end: measurement varnok_alarm, tags
// station (left out when empty), channel and state (the new one), fields value (left out when
// not finite) and previous_state, the time in milliseconds.
std::string AlarmInfluxLine(const AlarmMessage& message);

} // namespace varnok
