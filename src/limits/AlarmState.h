#pragma once

#include "limits/ChannelLimits.h"

namespace varnok {

// Where a channel's alarm stands, after ISA-18.2: none; raised and not yet acknowledged;
// acknowledged while the value is still out of limits; back in limits but not acknowledged.
enum class AlarmStatus : std::uint8_t { Normal, Unacknowledged, Acknowledged, ReturnedUnacknowledged };

// "normal", "unacknowledged", "acknowledged", "returned, unacknowledged".
std::string_view AlarmStatusName(AlarmStatus status);

// One channel's state machine: the state on show (changed only after the limits' persistence
// count of records in a row in a new range), the latched alarm, and shelving.
struct ChannelAlarm {
    LimitState State = LimitState::Green;     // the state on show
    LimitState Candidate = LimitState::Green; // the range the latest records were in
    int CandidateCount = 0;                   // records in a row in Candidate
    AlarmStatus Status = AlarmStatus::Normal;
    LimitState Worst = LimitState::Green; // the worst state since the alarm was raised
    double ShelvedUntil = 0;              // shelved while the time is before this (seconds)
};

// What one record did to a channel's state on show.
struct StateChange {
    bool Changed = false;
    LimitState Old = LimitState::Green;
    LimitState New = LimitState::Green;
};

// Feeds one record's `value` at time `now` (seconds, any epoch the caller keeps to): evaluates
// it, moves the state on show after the persistence count, and latches the alarm. A shelved
// channel keeps its state but raises nothing; when its shelf time is over, a state still out
// of limits raises the alarm again.
StateChange StepAlarm(ChannelAlarm& alarm, const ChannelLimits& limits, double value, double now);

// The same step for a value already evaluated to `seen`, with the limits' persistence count.
StateChange StepAlarmSeen(ChannelAlarm& alarm, LimitState seen, int persistence, double now);

// Acknowledges the alarm: an alarm still out of limits stays listed as acknowledged, one that
// returned to green is cleared.
void AcknowledgeAlarm(ChannelAlarm& alarm);

// Shelves the channel until `until` (seconds): its alarm is cleared and none is raised before
// then.
void ShelveAlarm(ChannelAlarm& alarm, double until);

// True while the channel is shelved at time `now`.
bool IsShelved(const ChannelAlarm& alarm, double now);

// True when the alarm is to be listed: raised or not yet acknowledged.
inline bool IsListed(const ChannelAlarm& alarm) {
    return alarm.Status != AlarmStatus::Normal;
}

} // namespace varnok
