/*
 * Carries the station's alarm entries from the outbox to MQTT and InfluxDB. An entry's bytes hold
 * three parts, one per line. Each sender parses them through AlarmInFlight::Start and enqueues one
 * request per part on its client, tagged with the entry's id. AlarmInFlight::Settle, fed by the
 * client's Reported signal, counts the acknowledgements for that id and hands the drainer's
 * callback a single outcome. Each sender tracks one entry at a time, and Abort forgets it so that
 * later reports for it are passed over.
 */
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
    // ParseAlarmEntry reads this back only when no part holds a line end itself and none is empty.
    return entry.Message + '\n' + entry.Active + '\n' + entry.InfluxLine;
}

std::optional<AlarmEntry> ParseAlarmEntry(std::string_view bytes) {
    const std::size_t first = bytes.find('\n');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = bytes.find('\n', first + 1);
    // A third line end means more than three parts, as in "a\nb\nc\nd", so the Influx line cannot
    // carry its own line end.
    if (second == std::string_view::npos || bytes.find('\n', second + 1) != std::string_view::npos)
        return std::nullopt;
    AlarmEntry entry{std::string(bytes.substr(0, first)),
                     std::string(bytes.substr(first + 1, second - first - 1)),
                     std::string(bytes.substr(second + 1))};
    if (entry.Message.empty() || entry.Active.empty() || entry.InfluxLine.empty())
        return std::nullopt;
    return entry;
}

std::optional<AlarmEntry> AlarmInFlight::Start(const OutboxEntry& entry, int parts,
                                               OutboxSender::Done done) {
    std::optional<AlarmEntry> alarm = ParseAlarmEntry(entry.Frame);
    if (!alarm) {
        done(NotAnAlarm(entry.Id));
        return std::nullopt;
    }
    done_ = std::move(done);
    entry_ = entry.Id;
    // The number of acknowledgements still needed, counted down by Settle.
    waiting_ = parts;
    return alarm;
}

void AlarmInFlight::Settle(const DeliveryOutcomes& reports) {
    for (const DeliveryOutcome& report : reports) {
        // Reports of other entries, such as those of the record sender sharing the MQTT
        // connection, are skipped, and so is every report after Forget.
        if (!done_ || report.Entry != entry_)
            continue;
        // With two parts, a first Delivered leaves one outstanding. The second Delivered, or any
        // other result at once, ends the entry with that report.
        if (report.Result == DeliveryResult::Delivered && --waiting_ > 0)
            continue;
        // The callback is taken out and the state cleared before it runs, so a callback that
        // starts the next entry is not undone by Forget.
        OutboxSender::Done done = std::move(done_);
        Forget();
        done(report);
    }
}

void AlarmInFlight::Forget() {
    done_ = nullptr;
    entry_ = -1;
}

MqttAlarmSender::MqttAlarmSender(MqttSender& client, const QString& callsign, QObject* parent)
    : QObject(parent), client_(client),
      suffix_(callsign.isEmpty() ? QString() : QStringLiteral("/") + callsign) {
    // The connection is shared: the record sender's entries are reported here too.
    connect(&client_, &MqttSender::Reported, this,
            [this](const DeliveryOutcomes& reports) { inFlight_.Settle(reports); });
}

void MqttAlarmSender::Send(const OutboxEntry& entry, Done done) {
    // Delivered once the broker acknowledged both the change and the active set.
    const std::optional<AlarmEntry> alarm = inFlight_.Start(entry, 2, std::move(done));
    if (!alarm)
        return;
    // Both requests carry the entry's id so that Settle can match them; the true on the second
    // makes it retained.
    client_.Enqueue(entry.Id, QStringLiteral("alarm") + suffix_,
                    QByteArray::fromStdString(alarm->Message));
    client_.Enqueue(entry.Id, QStringLiteral("alarms") + suffix_,
                    QByteArray::fromStdString(alarm->Active), true);
}

void MqttAlarmSender::Abort() {
    inFlight_.Forget();
}

InfluxAlarmSender::InfluxAlarmSender(InfluxSettings settings, QObject* parent)
    : QObject(parent), client_(InfluxOutboxSender::ForOutbox(std::move(settings))) {
    connect(&client_, &InfluxSender::Reported, this,
            [this](const DeliveryOutcomes& reports) { inFlight_.Settle(reports); });
}

void InfluxAlarmSender::Send(const OutboxEntry& entry, Done done) {
    const std::optional<AlarmEntry> alarm = inFlight_.Start(entry, 1, std::move(done));
    if (!alarm)
        return;
    // The stored Influx line has no line end, so one is added here.
    client_.Enqueue(entry.Id, QByteArray::fromStdString(alarm->InfluxLine + '\n'));
}

void InfluxAlarmSender::Abort() {
    inFlight_.Forget();
    // The Influx client belongs to this sender alone, unlike the shared MQTT connection, so it is
    // cleared too.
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
