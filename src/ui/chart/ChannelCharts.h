#pragma once

#include "telemetry/TelemetryState.h"

#include <QString>

#include <functional>
#include <span>

namespace varnok {

class TrendChart;

// A channel group that draws as one chart: its channels in series order, and the store.
struct ChannelGroup {
    std::span<const int> Channels; // 2, 3, 6 or 9 channels
    const char* Name;              // what the group is, for the chart's title
};

// The title of a group's chart: its name and, where its channels share one, their unit
// ("Panel temperatures (C)").
QString GroupTitle(const ChannelGroup& group);

// The group that `channel` draws in group mode, or nullptr when it belongs to none.
const ChannelGroup* GroupOfChannel(int channel);

// Label and tick spacing of the category axis for `rows` rows; 0 means automatic (100 rows
// or fewer). Halves round to the even number: 101 -> 2, 126 -> 3, 10000 -> 200.
int CategorySpacing(int rows);

// The chart routines. Each rebuilds the chart from the store that SelectedChannel picks and
// calls `showRecordOne` at the end; with an empty store they set the row count to 0 and stop.
// `barsTicked` is the state of the "B" check box. Return true when a drawing was completed.
bool DrawSingleChart(const TelemetryState& state, TrendChart& chart, int channel, bool barsTicked,
                     const std::function<void()>& showRecordOne);
bool DrawGroupChart(const TelemetryState& state, TrendChart& chart, const ChannelGroup& group,
                    const std::function<void()>& showRecordOne);

} // namespace varnok
