#pragma once

#include "telemetry/TelemetryState.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// The JSON object that a dashboard receives for a decoded frame (the MQTT payload): the
// object varnok-decode writes, without its "file", plus
//   "time"    the receive time in ISO 8601 UTC with milliseconds ("2021-01-07T06:13:20.559Z"),
//             null when it cannot be read;
//   "values"  the channels of the frame's kind keyed by their field names, the same names as
//             the InfluxDB fields ("battery_voltage_v": 8.244), null for a value that is not
//             finite;
//   "file"    only for an imported record: the base name of its file, never a local path;
//   "station" when one is given.
// No line end follows the object.
void AppendDashboardJsonRecord(std::string& out, std::string_view importedFile, StoreKind kind,
                               int record, const TelemetryRecord& values, std::string_view station);

// Milliseconds since 1970 in ISO 8601 UTC with milliseconds: "2021-01-07T06:13:20.559Z".
std::string IsoUtcMillisecondsText(std::int64_t milliseconds);

} // namespace varnok
