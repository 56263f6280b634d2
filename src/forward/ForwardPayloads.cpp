#include "forward/ForwardPayloads.h"

#include "formats/RecordFormats.h"

#include <QString>

#include <string>

namespace varnok {

QByteArray MqttRecordPayload(std::string_view file, StoreKind kind, int record,
                             const TelemetryRecord& values, std::string_view station) {
    std::string object;
    AppendJsonRecord(object, file, kind, record, values);
    // The object ends with "}\n" after its channels; "station" goes before that.
    if (object.size() >= 2 && object.compare(object.size() - 2, 2, "}\n") == 0)
        object.resize(object.size() - 2);
    if (!station.empty()) {
        object += ",\"station\":";
        AppendJsonTextString(object, station);
    }
    object += '}';
    return QByteArray::fromStdString(object);
}

QString MqttSubtopic(StoreKind kind) {
    return QString::fromLatin1(KindName(kind).data(),
                               static_cast<qsizetype>(KindName(kind).size()));
}

} // namespace varnok
