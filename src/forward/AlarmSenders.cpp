#include "forward/AlarmSenders.h"

#include "forward/ForwardingService.h"
#include "forward/MqttSender.h"
#include "forward/RecordSenders.h"

namespace varnok {

namespace {

DeliveryOutcome NotAnAlarm(qint64 entry) {
    return {.Entry = entry,
            .Result = DeliveryResult::Rejected,
            .Detail = "the entry is not an alarm"};
}

} // namespace

std::string AlarmEntryBytes(const AlarmEntry& entry) {
    return entry.Message + '\n' + entry.Active + '\n' + entry.InfluxLine;
}

std::optional<AlarmEntry> ParseAlarmEntry(std::string_view bytes) {
    const std::size_t first = bytes.find('\n');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = bytes.find('\n', first + 1);
    if (second == std::string_view::npos || bytes.find('\n', second + 1) != std::string_view::npos)
        return std::nullopt;
    AlarmEntry entry{std::string(bytes.substr(0, first)),
                     std::string(bytes.substr(first + 1, second - first - 1)),
                     std::string(bytes.substr(second + 1))};
    if (entry.Message.empty() || entry.Active.empty() || entry.InfluxLine.empty())
        return std::nullopt;
    return entry;
}

MqttAlarmSender::MqttAlarmSender(MqttSender& client, const QString& callsign, QObject* parent)
    : QObject(parent), client_(client),
      suffix_(callsign.isEmpty() ? QString() : QStringLiteral("/") + callsign) {
    connect(&client_, &MqttSender::Reported, this, &MqttAlarmSender::OnReported);
}

void MqttAlarmSender::Send(const OutboxEntry& entry, Done done) {
    const std::optional<AlarmEntry> alarm = ParseAlarmEntry(entry.Frame);
    if (!alarm) {
        done(NotAnAlarm(entry.Id));
        return;
    }
    done_ = std::move(done);
    entry_ = entry.Id;
    waiting_ = 2;
    client_.Enqueue(entry.Id, QStringLiteral("alarm") + suffix_,
                    QByteArray::fromStdString(alarm->Message));
    client_.Enqueue(entry.Id, QStringLiteral("alarms") + suffix_,
                    QByteArray::fromStdString(alarm->Active), true);
}

void MqttAlarmSender::OnReported(const DeliveryOutcomes& reports) {
    // The connection is shared: the record sender's entries are reported here too.
    for (const DeliveryOutcome& report : reports) {
        if (!done_ || report.Entry != entry_)
            continue;
        if (report.Result == DeliveryResult::Delivered && --waiting_ > 0)
            continue;
        Done done = std::move(done_);
        done_ = nullptr;
        entry_ = -1;
        done(report);
    }
}

void MqttAlarmSender::Abort() {
    done_ = nullptr;
    entry_ = -1;
}

InfluxAlarmSender::InfluxAlarmSender(InfluxSettings settings, QObject* parent)
    : QObject(parent), client_(InfluxOutboxSender::ForOutbox(std::move(settings))) {
    connect(&client_, &InfluxSender::Reported, this, [this](const DeliveryOutcomes& reports) {
        for (const DeliveryOutcome& report : reports) {
            if (!done_ || report.Entry != entry_)
                continue;
            Done done = std::move(done_);
            done_ = nullptr;
            done(report);
        }
    });
}

void InfluxAlarmSender::Send(const OutboxEntry& entry, Done done) {
    const std::optional<AlarmEntry> alarm = ParseAlarmEntry(entry.Frame);
    if (!alarm) {
        done(NotAnAlarm(entry.Id));
        return;
    }
    done_ = std::move(done);
    entry_ = entry.Id;
    client_.Enqueue(entry.Id, QByteArray::fromStdString(alarm->InfluxLine + '\n'));
}

void InfluxAlarmSender::Abort() {
    done_ = nullptr;
    client_.Clear();
}

std::vector<std::string> AddAlarmSenders(ForwardingService& forwarding, MqttOutboxSender* mqtt,
                                         const std::optional<InfluxSettings>& influx,
                                         const QString& callsign) {
    std::vector<std::string> names;
    if (mqtt) {
        forwarding.AddSender(std::make_unique<MqttAlarmSender>(mqtt->Client(), callsign));
        names.emplace_back(MqttAlarmSenderName);
    }
    if (influx) {
        forwarding.AddSender(std::make_unique<InfluxAlarmSender>(*influx));
        names.emplace_back(InfluxAlarmSenderName);
    }
    return names;
}

} // namespace varnok
