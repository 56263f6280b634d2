/*
 * Runs each channel's alarm state machine. StepAlarmSeen debounces the state on show through the
 * candidate count, then, unless the channel is shelved, Latch moves the acknowledgement status
 * when that state changed. Status and Worst change only in Latch, at shelf expiry, in
 * AcknowledgeAlarm and in ShelveAlarm. Worst tracks the most severe state since the alarm was
 * raised, so a worse state can undo an acknowledgement.
 */
#include "limits/AlarmState.h"

#include <algorithm>

namespace varnok {

namespace {

LimitState Worse(LimitState a, LimitState b) {
    return Severity(b) > Severity(a) ? b : a;
}

// Latches the alarm after the state on show moved to `state`.
void Latch(ChannelAlarm& alarm, LimitState state) {
    // Returning to green marks an unacknowledged alarm as returned and clears an acknowledged one;
    // a Normal status stays Normal.
    if (state == LimitState::Green) {
        if (alarm.Status == AlarmStatus::Unacknowledged)
            alarm.Status = AlarmStatus::ReturnedUnacknowledged;
        else if (alarm.Status == AlarmStatus::Acknowledged)
            alarm.Status = AlarmStatus::Normal;
        return;
    }
    switch (alarm.Status) {
    case AlarmStatus::Normal:
        alarm.Worst = state;
        alarm.Status = AlarmStatus::Unacknowledged;
        break;
    case AlarmStatus::ReturnedUnacknowledged:
        alarm.Worst = Worse(alarm.Worst, state);
        alarm.Status = AlarmStatus::Unacknowledged;
        break;
    case AlarmStatus::Acknowledged:
        // Worse than what was acknowledged: someone has to look again.
        if (Severity(state) > Severity(alarm.Worst))
            alarm.Status = AlarmStatus::Unacknowledged;
        alarm.Worst = Worse(alarm.Worst, state);
        break;
    case AlarmStatus::Unacknowledged:
        alarm.Worst = Worse(alarm.Worst, state);
        break;
    }
}

} // namespace

std::string_view AlarmStatusName(AlarmStatus status) {
    switch (status) {
    case AlarmStatus::Normal:
        return "normal";
    case AlarmStatus::Unacknowledged:
        return "unacknowledged";
    case AlarmStatus::Acknowledged:
        return "acknowledged";
    case AlarmStatus::ReturnedUnacknowledged:
        return "returned, unacknowledged";
    }
    return "";
}

StateChange StepAlarm(ChannelAlarm& alarm, const ChannelLimits& limits, double value, double now) {
    return StepAlarmSeen(alarm, EvaluateValue(limits, value), limits.Persistence, now);
}

StateChange StepAlarmSeen(ChannelAlarm& alarm, LimitState seen, int persistence, double now) {
    StateChange change;
    change.Old = alarm.State;
    // Seeing the state on show again resets the candidate, so a run toward a new state must be
    // unbroken.
    if (seen == alarm.State) {
        alarm.Candidate = seen;
        alarm.CandidateCount = 0;
    } else {
        if (seen == alarm.Candidate) {
            ++alarm.CandidateCount;
        } else {
            alarm.Candidate = seen;
            alarm.CandidateCount = 1;
        }
        // Persistence below 1 counts as 1. With persistence 3 and green on show, three yellow
        // records in a row count 1, 2, 3, and the third one moves State to yellow.
        if (alarm.CandidateCount >= std::max(1, persistence)) {
            alarm.State = seen;
            alarm.CandidateCount = 0;
            change.Changed = true;
        }
    }
    change.New = alarm.State;

    // Expiry is checked only when a record arrives at or after ShelvedUntil; the alarm is raised
    // even if this record changed nothing.
    if (alarm.ShelvedUntil > 0 && now >= alarm.ShelvedUntil) {
        // The shelf time is over: a state still out of limits raises the alarm again.
        alarm.ShelvedUntil = 0;
        if (alarm.State != LimitState::Green && alarm.Status == AlarmStatus::Normal) {
            alarm.Status = AlarmStatus::Unacknowledged;
            alarm.Worst = alarm.State;
            return change;
        }
    }
    // While shelved, State keeps following values but nothing latches, so a change made during the
    // shelf is only raised by the expiry step above.
    if (IsShelved(alarm, now))
        return change;
    if (change.Changed)
        Latch(alarm, alarm.State);
    return change;
}

void AcknowledgeAlarm(ChannelAlarm& alarm) {
    if (alarm.Status == AlarmStatus::Unacknowledged)
        alarm.Status = AlarmStatus::Acknowledged;
    else if (alarm.Status == AlarmStatus::ReturnedUnacknowledged)
        alarm.Status = AlarmStatus::Normal;
}

void ShelveAlarm(ChannelAlarm& alarm, double until) {
    alarm.ShelvedUntil = until;
    // The status is cleared at once, even for an unacknowledged alarm; an until of 0 or below
    // leaves the channel unshelved.
    alarm.Status = AlarmStatus::Normal;
}

bool IsShelved(const ChannelAlarm& alarm, double now) {
    return alarm.ShelvedUntil > 0 && now < alarm.ShelvedUntil;
}

} // namespace varnok
