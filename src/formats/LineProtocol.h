#pragma once

#include "telemetry/TelemetryState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

// InfluxDB line protocol for decoded frames: one point per frame, measurement
// "varnok_<kind>", tags "source" and "station", one float field per channel, the frame's texts
// as string fields, and a timestamp in nanoseconds since 1970 (write with precision=ns) that
// keeps every frame its own point: the receive time in milliseconds (ReceiveTimeMilliseconds)
// times 1 000 000 plus the frame's place among the frames that share that receive time. A
// record whose receive time cannot be read gives no point.

// The field name of channel `channel`: its caption and unit in lower snake case
// ("battery_voltage_v", "panel_temp_1_c"); unique among the fields of its frame kind.
std::string_view InfluxFieldName(int channel);

// The measurement of a frame kind: "varnok_basic", "varnok_housekeeping", "varnok_extra".
std::string InfluxMeasurement(StoreKind kind);

// Appends a tag value (or a measurement) with its commas, equals signs and blanks escaped.
void AppendEscapedTagValue(std::string& out, std::string_view text);

// True when `station` can stand as a tag value: printable ASCII without a backslash (line
// protocol has no escape for a line end, and a backslash before a separator would join it).
bool IsValidStationTag(std::string_view station);

// What became of one record written as a point.
struct InfluxPointResult {
    bool Written = false;        // a point was appended
    bool TimeUnreadable = false; // nothing appended: the receive time could not be read
    int NonFiniteLeftOut = 0;    // channel values left out because they are NaN or infinite
};

// The most frames one receive time can tell apart: the nanoseconds of a millisecond.
inline constexpr int MaxSameTimeIndex = 999'999;

// Appends one point and its line end for a decoded frame of `kind`. `source` is "live" or
// "import"; an empty `station` leaves the station tag out. `sameTimeIndex` is the frame's place
// among the frames that share its receive time (0 for the first; at most MaxSameTimeIndex).
InfluxPointResult AppendInfluxPoint(std::string& out, StoreKind kind, const TelemetryRecord& values,
                                    std::string_view station, std::string_view source,
                                    int sameTimeIndex);

} // namespace varnok
