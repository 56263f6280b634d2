/*
 * Turns a decoded frame into its MQTT message body, through the dashboard JSON writer, and its
 * subtopic, from the kind's name.
 */
#include "forward/ForwardPayloads.h"

#include "formats/DashboardJson.h"

#include <QString>

#include <string>

namespace varnok {

QByteArray MqttRecordPayload(std::string_view importedFile, StoreKind kind, int record,
                             const TelemetryRecord& values, std::string_view station) {
    std::string object;
    AppendDashboardJsonRecord(object, importedFile, kind, record, values, station);
    return QByteArray::fromStdString(object);
}

QString MqttSubtopic(StoreKind kind) {
    // Data and size are passed because a string_view need not end in a null.
    return QString::fromLatin1(KindName(kind).data(),
                               static_cast<qsizetype>(KindName(kind).size()));
}

} // namespace varnok
