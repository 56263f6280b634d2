#pragma once

#include "telemetry/TelemetryState.h"

#include <QByteArray>

#include <string_view>

namespace varnok {

// The MQTT message of a decoded frame: the JSON object that varnok-decode writes for it, with
// "station" (the call sign) added when one is set, without a line end.
QByteArray MqttRecordPayload(std::string_view file, StoreKind kind, int record,
                             const TelemetryRecord& values, std::string_view station);

// The MQTT subtopic of a frame kind: "basic", "housekeeping" or "extra".
QString MqttSubtopic(StoreKind kind);

} // namespace varnok
