/*
 * Keeps the batch decoder's limit states: one alarm table built from the limits file, which each
 * decoded record steps forward. Step must run before the Append calls for the same record, since
 * they read the states that the step left in the table. Step also notes, per channel, the first
 * record to reach the --fail-on state; Failed and WriteSummary read those notes once all the files
 * are done.
 */
#include "cli/BatchLimits.h"

#include "formats/LineProtocol.h"
#include "limits/LimitsFile.h"

namespace varnok {

// The alarm table is built once and kept for the whole run, so the states carry over from one file
// to the next.
BatchLimits::BatchLimits(const LimitSet& limits, std::optional<LimitState> failOn)
    : table_(MakeAlarmTable(limits)), failOn_(failOn) {}

void BatchLimits::Step(StoreKind kind, const TelemetryRecord& values, std::string_view file,
                       int record) {
    StepRecord(table_, kind, values.ChannelValues, 0, [&](const ChannelStep& step) {
        const auto index = static_cast<std::size_t>(step.Channel);
        const LimitState state = step.Change.New;
        // Only a change of state counts, and only the first one per channel. With --fail-on red a
        // yellow state is ignored, because its severity is lower.
        if (step.Change.Changed && failOn_ && !first_[index] && state != LimitState::Green &&
            Severity(state) >= Severity(*failOn_))
            first_[index] = FirstReached{state, std::string(file), record};
    });
}

// Walks the kind's not-green bitmask. Clearing the lowest set bit each time gives the channels in
// rising order: mask 0b1010 with first channel 10 gives channels 11 and 13. A mask of 0 writes
// `,"states":{}`.
void BatchLimits::AppendJsonStates(std::string& out, StoreKind kind) const {
    out += ",\"states\":{";
    bool first = true;
    for (std::uint64_t notGreen = table_.NotGreen[static_cast<std::size_t>(kind)]; notGreen != 0;
         notGreen &= notGreen - 1) {
        const int channel = FirstChannelOf(kind) + std::countr_zero(notGreen);
        const auto index = static_cast<std::size_t>(channel);
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += std::to_string(channel);
        out += "\":\"";
        out += LimitStateName(table_.Alarms[index].State);
        out += '"';
    }
    out += '}';
}

// The header covers the channels of every kind, in channel order.
std::string BatchLimits::CsvHeaderCells() const {
    std::string cells;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (table_.Limits[static_cast<std::size_t>(channel)])
            cells += "," + LimitsKeyOfChannel(channel) + "_state";
    }
    return cells;
}

// Writes one cell for every channel with limits, leaving it empty for the other kinds, so that
// each row has as many cells as the header.
void BatchLimits::AppendCsvStates(std::string& out, StoreKind kind) const {
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        if (!table_.Limits[index])
            continue;
        out += ',';
        if (StoreOfChannel(channel) == kind)
            out += LimitStateName(table_.Alarms[index].State);
    }
}

bool BatchLimits::Failed() const {
    for (const auto& reached : first_)
        if (reached)
            return true;
    return false;
}

// Channels are reported in channel order, not in the order they reached the state.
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
