#pragma once

#include "forward/InfluxSender.h"
#include "forward/OutboxSender.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

class ForwardingService;
class MqttSender;
class MqttOutboxSender;

// The names under which the outbox keeps the deliveries of the station's alarms.
inline constexpr std::string_view MqttAlarmSenderName = "mqtt-alarms";
inline constexpr std::string_view InfluxAlarmSenderName = "influx-alarms";

// One change of an alarm as the outbox holds it until it is passed on: its MQTT message, the
// set of active alarms after it (kept retained), and its InfluxDB point without a line end.
struct AlarmEntry {
    std::string Message;
    std::string Active;
    std::string InfluxLine;
};

// The bytes of an alarm entry in the outbox: the three parts, one per line.
std::string AlarmEntryBytes(const AlarmEntry& entry);
// The entry of those bytes; empty when they are not one.
std::optional<AlarmEntry> ParseAlarmEntry(std::string_view bytes);

// The alarm entry in flight of a sender: its outcome goes to the drainer once each of its
// parts is acknowledged, or with the first part that is not.
class AlarmInFlight {
public:
    // The alarm of `entry`, in flight until its `parts` requests are settled; no value, and
    // `done` told of the rejection at once, when the entry holds none.
    std::optional<AlarmEntry> Start(const OutboxEntry& entry, int parts, OutboxSender::Done done);
    // Settles the entry in flight with the reports of the client it was handed to; reports of
    // other entries (a shared connection) are passed over.
    void Settle(const DeliveryOutcomes& reports);
    // Drops the entry in flight without an outcome.
    void Forget();

private:
    OutboxSender::Done done_;
    qint64 entry_ = -1;
    int waiting_ = 0;
};

// Publishes the alarm entries to "<topic>/alarm/<CALLSIGN>" (QoS 1, not retained) and the
// active set to "<topic>/alarms/<CALLSIGN>" (QoS 1, retained) over the connection of the MQTT
// record sender; an entry is delivered when the broker acknowledged both.
class MqttAlarmSender : public QObject, public OutboxSender {
    Q_OBJECT
public:
    MqttAlarmSender(MqttSender& client, const QString& callsign, QObject* parent = nullptr);

    std::string Name() const override { return std::string(MqttAlarmSenderName); }
    bool TakesFrames() const override { return false; }
    void Send(const OutboxEntry& entry, Done done) override;
    void Abort() override;

private:
    MqttSender& client_;
    QString suffix_; // "/<CALLSIGN>", empty without a call sign
    AlarmInFlight inFlight_;
};

// Writes the points of the alarm entries to InfluxDB, one request per entry.
class InfluxAlarmSender : public QObject, public OutboxSender {
    Q_OBJECT
public:
    explicit InfluxAlarmSender(InfluxSettings settings, QObject* parent = nullptr);

    std::string Name() const override { return std::string(InfluxAlarmSenderName); }
    bool TakesFrames() const override { return false; }
    void Send(const OutboxEntry& entry, Done done) override;
    void Abort() override;

private:
    InfluxSender client_;
    AlarmInFlight inFlight_;
};

// Adds the alarm senders beside the configured record senders of `forwarding` (MQTT over
// `mqtt`'s connection when there is one, InfluxDB with `influx`); the names of those added.
std::vector<std::string> AddAlarmSenders(ForwardingService& forwarding, MqttOutboxSender* mqtt,
                                         const std::optional<InfluxSettings>& influx,
                                         const QString& callsign);

} // namespace varnok
