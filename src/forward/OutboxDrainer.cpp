#include "forward/OutboxDrainer.h"

namespace varnok {

namespace {
constexpr std::chrono::milliseconds FirstRetryDelay{5'000};
constexpr std::chrono::milliseconds MaxRetryDelay{600'000};
} // namespace

OutboxDrainer::OutboxDrainer(Outbox& outbox, OutboxSender& sender, QObject* parent)
    : QObject(parent), outbox_(outbox), sender_(sender), name_(sender.Name()),
      backoff_(FirstRetryDelay, MaxRetryDelay) {
    if (sender.TakesFrames())
        outbox_.AddSender(name_);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &OutboxDrainer::SendNext);
}

OutboxDrainer::~OutboxDrainer() {
    *alive_ = false;
    if (inFlight_)
        sender_.Abort();
}

void OutboxDrainer::Start() {
    running_ = true;
    Recount();
    Wake();
}

void OutboxDrainer::Recount() {
    queued_ = outbox_.QueuedCount(name_);
    droppedSeen_ = outbox_.DroppedFrames();
}

void OutboxDrainer::Wake(std::int64_t newFrames) {
    queued_ += newFrames;
    // Frames dropped over the bound took deliveries of every sender with them.
    if (outbox_.DroppedFrames() != droppedSeen_)
        Recount();
    if (running_ && !inFlight_ && !retryTimer_.isActive())
        SendNext();
}

void OutboxDrainer::Stop() {
    running_ = false;
    retryTimer_.stop();
    if (inFlight_) {
        inFlight_ = false;
        sender_.Abort();
    }
}

ForwardingStatus OutboxDrainer::Status() const {
    ForwardingStatus status;
    status.Sender = name_;
    status.Queued = queued_;
    status.Sent = sent_;
    status.Rejected = outbox_.RejectedCount(name_);
    status.LastError = lastError_;
    status.Waiting = retryTimer_.isActive();
    status.RetryInMs = status.Waiting ? retryTimer_.remainingTime() : 0;
    return status;
}

void OutboxDrainer::SendNext() {
    if (!running_ || inFlight_)
        return;
    const std::optional<OutboxEntry> entry = outbox_.Next(name_);
    if (!entry) {
        if (!outbox_.LastError().empty()) {
            // The database could not be read: try again later rather than spin.
            lastError_ = outbox_.LastError();
            retryTimer_.start(backoff_.NextDelay());
            emit StatusChanged();
        }
        return;
    }
    inFlight_ = true;
    const std::int64_t id = entry->Id;
    std::weak_ptr<bool> alive = alive_;
    sender_.Send(*entry, [this, alive, id](const DeliveryOutcome& outcome) {
        if (alive.expired() || !*alive.lock())
            return;
        // Handled from the event loop, so that a sender that answers at once does not
        // recurse through the whole queue.
        QMetaObject::invokeMethod(
            this, [this, id, outcome] { OnOutcome(id, outcome); }, Qt::QueuedConnection);
    });
}

void OutboxDrainer::OnOutcome(std::int64_t id, const DeliveryOutcome& outcome) {
    if (!inFlight_)
        return; // stopped meanwhile
    inFlight_ = false;
    // The entries behind this one that the sender settled with the same request.
    sent_ += outcome.AlsoDelivered;
    queued_ -= outcome.AlsoDelivered + outcome.AlsoRejected;
    bool stored = true;
    switch (outcome.Result) {
    case DeliveryResult::Delivered:
        stored = outbox_.MarkDelivered(name_, id);
        if (stored) {
            ++sent_;
            --queued_;
            backoff_.Reset();
        }
        break;
    case DeliveryResult::Rejected:
        stored = outbox_.MarkRejected(name_, id, outcome.Status, outcome.Detail);
        if (stored) {
            --queued_;
            lastError_ = "rejected with status " + std::to_string(outcome.Status);
            backoff_.Reset();
        }
        break;
    case DeliveryResult::RetryLater:
        lastError_ = outcome.Detail.empty() ? std::string("failed") : outcome.Detail;
        outbox_.MarkAttemptFailed(name_, id, lastError_);
        retryTimer_.start(backoff_.NextDelay());
        emit StatusChanged();
        return;
    }
    if (!stored) {
        lastError_ = outbox_.LastError();
        Recount();
        retryTimer_.start(backoff_.NextDelay());
        emit StatusChanged();
        return;
    }
    emit StatusChanged();
    SendNext();
}

} // namespace varnok
