#pragma once

#include "common/RetryBackoff.h"
#include "forward/OutboxSender.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

struct mosquitto;

namespace varnok {

// Where and how the MQTT sender publishes.
struct MqttSettings {
    QString Host;
    int Port = 1883;
    QString Topic = "varnok";
    QString Username;
    QByteArray Password;
    bool Tls = false;
    QString CaFile;
    // The station's name in its retained status topic "<topic>/status/<name>" (the call
    // sign); "<topic>/status" when empty.
    QString StatusName;
    int KeepAliveSeconds = 30;
    int ConnectTimeoutMs = 10000;
    // The wait before connecting again after a failure, doubled after each further failure up
    // to the cap, each with up to a tenth more so that many stations do not retry in step.
    std::chrono::milliseconds RetryFirst{1000};
    std::chrono::milliseconds RetryCap{30000};
};

// Publishes entries to an MQTT broker with QoS 1, not retained, to "<topic>/<subtopic>", in
// queue order. An entry is delivered when the broker acknowledged it; entries not acknowledged
// when the connection drops are published again, in order, after the reconnect. The sender
// keeps "<topic>/status/<name>" retained: "online" once connected, "offline" as its will and
// when it is stopped. It speaks MQTT 5 where the broker does, so that a PUBACK reason code of
// 0x80 or more is never taken as delivered: a refusal that a fix on the broker ends (not
// authorized, quota exceeded, ...) drops the connection with the reason and the entries are
// published again after the back-off; a malformed topic or payload rejects the entry. With a
// 3.1.1 broker, which cannot say that it dropped a message, every PUBACK counts as delivered.
class MqttSender : public QObject {
    Q_OBJECT

public:
    explicit MqttSender(MqttSettings settings, QObject* parent = nullptr);
    ~MqttSender() override;

    // Connects, and from then on keeps connecting after failures with the back-off.
    void Start();

    // Publishes "offline", waits up to `waitMs` for the broker to take it, and disconnects.
    void Stop(int waitMs = 1000);

    // Queues `payload` for "<topic>/<subtopic>" for queue entry `entry`; `retain` asks the
    // broker to keep it as the topic's last message.
    void Enqueue(qint64 entry, const QString& subtopic, const QByteArray& payload,
                 bool retain = false);

    // Forgets every queued entry, those in flight included; acknowledgements that still come
    // for them are ignored.
    void Clear();

    // Entries queued and not yet acknowledged, those in flight included.
    int Pending() const { return static_cast<int>(queue_.size()); }
    bool IsConnected() const { return connected_; }

signals:
    void Reported(const varnok::DeliveryOutcomes& reports);
    // The connection came up (`reason` empty) or went down or failed (`reason` says why).
    void ConnectionChanged(bool connected, const QString& reason);

private:
    struct Queued {
        qint64 Entry;
        QByteArray Topic;
        QByteArray Payload;
        // The message id while published on the current connection, or one of these.
        static constexpr int NotPublished = -1;
        static constexpr int Acknowledged = -2;
        static constexpr int Refused = -3; // refused for good (a malformed topic or payload)
        int Mid = NotPublished;
        QString Refusal{}; // the broker's reason when it rejected this entry
        int RefusalCode = 0;
        bool Retain = false;
    };
    struct Callbacks;

    void Connect();
    void TearDown();
    void Failed(const QString& reason);
    void OnConnected(int generation, int code);
    void OnDisconnected(int generation, int code);
    void OnPublished(int generation, int mid, int reasonCode);
    void PublishWaiting();
    // " (the TLS library's last error)" when it reported one on this connection, else empty.
    QString TlsReason() const;

    MqttSettings settings_;
    RetryBackoff backoff_;
    QByteArray statusTopic_;
    bool mqtt5_ = true;                 // false once the broker turned MQTT 5 down
    bool refusedSinceDelivery_ = false; // a PUBACK refusal keeps the back-off growing
    mosquitto* client_ = nullptr;
    std::unique_ptr<Callbacks> callbacks_;
    int generation_ = 0;
    bool wanted_ = false;
    bool connected_ = false;
    int failures_ = 0;
    int statusMid_ = -1;
    bool statusAcknowledged_ = false;
    std::deque<Queued> queue_;
    std::size_t published_ = 0;   // queue_[0, published_) are in flight
    QHash<int, qint64> inFlight_; // message id -> entry
    QTimer retryTimer_;
    QTimer connectTimer_;
};

} // namespace varnok
