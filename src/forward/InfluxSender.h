#pragma once

#include "forward/OutboxSender.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace varnok {

// Where and how the InfluxDB sender writes.
struct InfluxSettings {
    QUrl WriteUrl;    // a 1.x /write or 2.x /api/v2/write URL, precision set to ms
    QByteArray Token; // sent as "Authorization: Token ..." when not empty
    QByteArray Username, Password; // the 1.x login, sent as "Authorization: Basic ..." when set
    int MaxBatchPoints = 5000;
    int MaxBatchDelayMs = 1000;
    int TimeoutMs = 15000;
};

// Writes points in InfluxDB line protocol over HTTP, in order, one request at a time, in
// batches of at most MaxBatchPoints points or MaxBatchDelayMs of waiting. A 2xx reply delivers
// the batch; a 4xx reply rejects its points with the reply as the reason and they are not sent
// again; anything else (5xx, timeout, no connection) reports the batch's points as RetryLater
// and drops them: the owner (the outbox's drainer) sends them again after its back-off.
class InfluxSender : public QObject {
    Q_OBJECT

public:
    explicit InfluxSender(InfluxSettings settings, QObject* parent = nullptr);
    ~InfluxSender() override;

    // Queues one point (a line of line protocol with its line end) for queue entry `entry`.
    void Enqueue(qint64 entry, const QByteArray& line);

    // Forgets every queued point and drops a request in flight without reports.
    void Clear();

    // Points queued and not yet delivered or rejected, the batch in flight included.
    int Pending() const { return static_cast<int>(queue_.size()); }

    // The write URL without its query and user information, for messages.
    QString DisplayUrl() const;

signals:
    // The outcome of one attempt for each point of its batch, in queue order.
    void Reported(const varnok::DeliveryOutcomes& reports);

private:
    void ScheduleSend();
    void SendBatch();
    void Finished(QNetworkReply* reply);

    struct Queued {
        qint64 Entry;
        QByteArray Line;
    };

    InfluxSettings settings_;
    QNetworkAccessManager* network_;
    std::deque<Queued> queue_;
    QPointer<QNetworkReply> inFlight_;
    int batchSize_ = 0;
    QTimer batchTimer_;
};

} // namespace varnok
