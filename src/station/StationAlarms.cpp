#include "station/StationAlarms.h"

#include "limits/AlarmEvents.h"
#include "limits/LimitsFile.h"

namespace varnok {

StationAlarms::StationAlarms(const LimitSet& limits) : limits_(limits) {}

QStringList StationAlarms::Step(StoreKind kind, const TelemetryRecord& values, int number) {
    QStringList lines;
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        if (!limits_[index])
            continue;
        const double value = values.ChannelValues[index];
        const StateChange change = StepAlarm(alarms_[index], *limits_[index], value, 0);
        if (!change.Changed)
            continue;
        lines << QStringLiteral("Limits: %1 (%2) %3 -> %4, value %5, %6 record %7 of %8 (%9)")
                     .arg(QString::fromStdString(LimitsKeyOfChannel(channel)),
                          QString::fromUtf8(
                              ChannelTable[index].Caption.data(),
                              static_cast<qsizetype>(ChannelTable[index].Caption.size())),
                          QString::fromUtf8(LimitStateName(change.Old).data()),
                          QString::fromUtf8(LimitStateName(change.New).data()),
                          QString::number(value, 'g', 15), QString::fromUtf8(KindName(kind).data()))
                     .arg(number)
                     .arg(QString::fromStdString(values.RxTimestamp),
                          QString::fromStdString(LimitsDescription(*limits_[index])));
    }
    return lines;
}

} // namespace varnok
