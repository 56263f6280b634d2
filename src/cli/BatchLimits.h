#pragma once

#include "limits/AlarmTable.h"
#include "telemetry/TelemetryState.h"

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace varnok {

// The batch decoder's limit states: each decoded record is run through the state machine of
// each channel with limits (records of a kind in the order read), its states are added to
// the output, and the first record in which each channel reached the --fail-on state is kept.
class BatchLimits {
public:
    // `failOn`: the state whose reaching ends the run with exit status 3 (red: red or invalid;
    // yellow: any state other than green); no value for none.
    BatchLimits(const LimitSet& limits, std::optional<LimitState> failOn);

    // Runs a record of `kind` through the channels' state machines.
    void Step(StoreKind kind, const TelemetryRecord& values, std::string_view file, int record);

    // Appends `,"states":{...}` for the channels of the last stepped record that are not green.
    void AppendJsonStates(std::string& out, StoreKind kind) const;

    // The header cells for the state columns, ",<field>_state" for each channel with limits.
    std::string CsvHeaderCells() const;

    // Appends the state cells of the last stepped record (empty for other kinds' channels).
    void AppendCsvStates(std::string& out, StoreKind kind) const;

    // True when a channel reached the --fail-on state.
    bool Failed() const;

    // Writes which channels reached the --fail-on state and the first record of each.
    void WriteSummary(std::ostream& err) const;

private:
    struct FirstReached {
        LimitState State = LimitState::Green;
        std::string File;
        int Record = 0;
    };

    AlarmTable table_;
    std::optional<LimitState> failOn_;
    std::array<std::optional<FirstReached>, ChannelCount> first_{};
};

} // namespace varnok
