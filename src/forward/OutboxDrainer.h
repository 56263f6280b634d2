#pragma once

#include "common/RetryBackoff.h"
#include "forward/OutboxSender.h"
#include "outbox/Outbox.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace varnok {

// The state of one sender's forwarding, for the window and the station's log.
struct ForwardingStatus {
    std::string Sender;
    std::int64_t Queued = 0;   // deliveries still to make
    std::int64_t Sent = 0;     // delivered since the start of the program
    std::int64_t Rejected = 0; // refused for good (kept in the outbox's rejected list)
    std::int64_t Dropped = 0;  // frames dropped at the outbox's bound since it was opened
    std::string LastError;     // the last failure, empty until one happened
    bool Waiting = false;      // a retry is due later (back-off)
    std::int64_t RetryInMs = 0;
};

// Passes the entries of one sender on, oldest first, one request at a time: a delivered
// entry leaves the outbox, a rejected one moves to the rejected list, any other failure is
// retried (the same entry, so the order of arrival holds) after the wait the peer asked for
// (Retry-After, at most an hour), else after 5 s doubled after each further failure up to 10
// minutes, each wait with up to 20 % added at random so that stations do not retry in step.
// Every failure and rejection is reported as it happens (Problem): the first at once, repeats
// of the same problem at most once a minute with their count.
class OutboxDrainer : public QObject {
    Q_OBJECT
public:
    OutboxDrainer(Outbox& outbox, OutboxSender& sender, QObject* parent = nullptr);
    ~OutboxDrainer() override;

    // Starts sending what the outbox holds for the sender.
    void Start();
    // `newFrames` frames were queued: sends them unless a request or a back-off wait is
    // running.
    void Wake(std::int64_t newFrames = 0);
    // Stops sending; a request in flight is dropped and its entry stays queued.
    void Stop();

    ForwardingStatus Status() const;
    // The name of its sender in the outbox.
    const std::string& Name() const { return name_; }
    // True when its sender takes the received frames (see OutboxSender::TakesFrames).
    bool TakesFrames() const { return sender_.TakesFrames(); }
    // The waits after failures (tests shorten them).
    void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap) {
        backoff_.SetDelays(first, cap);
    }

    // The shortest time between two reports of the same problem (a minute; tests shorten it).
    void SetProblemInterval(std::chrono::milliseconds interval);

    // The name under which the user knows a sender ("SatNOGS DB", "MQTT", "InfluxDB").
    static QString DisplayName(const std::string& sender);

signals:
    // The status changed: a delivery, a rejection, a failure or a new wait.
    void StatusChanged();
    // A line for the log: a failed or rejected delivery ("InfluxDB: database "varnok" not
    // found (HTTP 404: ...); 12 queued, next try in 5 s").
    void Problem(const QString& line);

private:
    void SendNext();
    // Counts the deliveries still to make afresh.
    void Recount();
    void OnOutcome(std::int64_t id, const DeliveryOutcome& outcome);
    // Waits before the next attempt: `retryAfterMs` when the peer asked for it, else the
    // back-off.
    void WaitToRetry(std::int64_t retryAfterMs = 0);
    // Reports `problem` now, or counts it when the same was reported less than the interval
    // ago.
    void NoteProblem(std::string problem);
    void FlushProblems();

    Outbox& outbox_;
    OutboxSender& sender_;
    const std::string name_;
    RetryBackoff backoff_;
    QTimer retryTimer_;
    bool running_ = false;
    bool inFlight_ = false;
    std::int64_t sent_ = 0;
    // The deliveries still to make, counted once and then kept up to date, so that a status
    // costs no scan of a long queue.
    std::int64_t queued_ = 0;
    std::int64_t droppedSeen_ = 0;
    std::string lastError_;
    // The problem last reported, when, and its repeats since that are not yet reported.
    std::string lastProblem_;
    QElapsedTimer problemClock_;
    std::int64_t repeats_ = 0;
    QTimer repeatTimer_;
    std::chrono::milliseconds problemInterval_{60'000};
    // Lets a late outcome see that this forwarder is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace varnok
