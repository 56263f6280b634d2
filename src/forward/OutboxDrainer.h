#pragma once

#include "outbox/Outbox.h"
#include "forward/OutboxSender.h"
#include "common/RetryBackoff.h"

#include <QObject>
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
    std::string LastError;     // the last failure, empty until one happened
    bool Waiting = false;      // a retry is due later (back-off)
    std::int64_t RetryInMs = 0;
};

// Passes the entries of one sender on, oldest first, one request at a time: a delivered
// entry leaves the outbox, a rejected one moves to the rejected list, any other failure is
// retried (the same entry, so the order of arrival holds) after a wait of 5 s, doubled after
// each further failure up to 10 minutes.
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

signals:
    // The status changed: a delivery, a rejection, a failure or a new wait.
    void StatusChanged();

private:
    void SendNext();
    // Counts the deliveries still to make afresh.
    void Recount();
    void OnOutcome(std::int64_t id, const DeliveryOutcome& outcome);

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
    // Lets a late outcome see that this forwarder is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace varnok
