#pragma once

#include "forward/HttpExchange.h"
#include "forward/OutboxSender.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <optional>

class QNetworkAccessManager;

namespace varnok {

// Where and how the InfluxDB sender writes.
struct InfluxSettings {
    QUrl WriteUrl;    // a 1.x /write or 2.x /api/v2/write URL (sent with precision=ns)
    QByteArray Token; // sent as "Authorization: Token ..." when not empty
    QByteArray Username, Password; // the 1.x login, sent as "Authorization: Basic ..." when set
    int MaxBatchPoints = 5000;
    int MaxBatchDelayMs = 1000;
    int TimeoutMs = 15000;
};

// Writes points in InfluxDB line protocol over HTTP by the rules of HttpExchange (no redirect
// followed, reply and time bounded), in order, one request at a time, in batches of at most
// MaxBatchPoints points or MaxBatchDelayMs of waiting. The timestamps are in nanoseconds.
// - 2xx delivers the batch.
// - 400 (a point refused) and 413 (too large) split the batch in halves until the points the
//   server refuses stand alone: only those are rejected, each with the server's reason.
// - Any other 4xx except 401, 403, 404, 408 and 429 rejects the batch's points for good.
// - 3xx (a redirect, not followed), 401 and 403 (authorization failed), 404 (database not
//   found), 408, 429, 5xx, no complete answer or no connection report every queued point as
//   RetryLater (with the server's Retry-After) and drop them: the owner (the outbox's drainer)
//   sends them again after its back-off.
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

    // The deadline of each request (tests shorten it).
    void SetDeadline(std::chrono::milliseconds deadline) { exchange_->SetDeadline(deadline); }

signals:
    // The outcome of one attempt for each point of its batch, in queue order.
    void Reported(const varnok::DeliveryOutcomes& reports);

private:
    void ScheduleSend();
    void SendBatch();
    void Finished(const HttpAnswer& answer);
    // Reports the first `count` queued points with `result` and takes them off the queue.
    void Report(int count, DeliveryResult result, int status, const std::string& detail,
                std::int64_t retryAfterMs = 0);

    struct Queued {
        qint64 Entry;
        QByteArray Line;
    };

    InfluxSettings settings_;
    QNetworkAccessManager* network_;
    HttpExchange* exchange_;
    std::deque<Queued> queue_;
    int batchSize_ = 0;
    // While a refused batch is split: the most points per request, and how many points at the
    // front of the queue still belong to the refused batch.
    int splitLimit_ = 0;
    int splitLeft_ = 0;
    QTimer batchTimer_;
};

} // namespace varnok
