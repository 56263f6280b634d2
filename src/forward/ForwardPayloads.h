#pragma once

#include "telemetry/TelemetryState.h"

#include <QByteArray>

#include <string_view>

namespace varnok {

// The MQTT message of a decoded frame: the dashboard's JSON object (formats/DashboardJson.h),
// the object that varnok-decode writes plus "time" in ISO 8601, "values" by field name and
// "station" (the call sign) when one is set. `importedFile` is empty for a live frame; for an
// imported one only its base name is sent.
QByteArray MqttRecordPayload(std::string_view importedFile, StoreKind kind, int record,
                             const TelemetryRecord& values, std::string_view station);

// The MQTT subtopic of a frame kind: "basic", "housekeeping" or "extra".
QString MqttSubtopic(StoreKind kind);

} // namespace varnok
