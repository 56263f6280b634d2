/*
 * Drives one OutboxSender through its entries in the Outbox, one request at a time. SendNext takes
 * the next entry, the sender answers through a callback that is queued back to OnOutcome, and
 * OnOutcome records the result in the outbox and then either sends the next entry or arms the
 * retry timer. Delivered and rejected results reset the back-off; RetryLater and outbox errors
 * wait, honouring a Retry-After. queued_ and sent_ are counted locally between Recount calls,
 * which reload them from the outbox. Problems go out through the Problem signal, and identical
 * ones within problemInterval_ are folded into a later count.
 */
#include "forward/OutboxDrainer.h"

#include "forward/HttpExchange.h"

#include <algorithm>
#include <utility>

namespace varnok {

namespace {
// The first wait after a failure is 5 s, growing to at most 10 minutes.
constexpr std::chrono::milliseconds FirstRetryDelay{5'000};
constexpr std::chrono::milliseconds MaxRetryDelay{600'000};
// The most that is added at random to a wait: a fifth.
constexpr double RetryJitter = 0.2;
} // namespace

OutboxDrainer::OutboxDrainer(Outbox& outbox, OutboxSender& sender, QObject* parent)
    : QObject(parent), outbox_(outbox), sender_(sender), name_(sender.Name()),
      backoff_(FirstRetryDelay, MaxRetryDelay, RetryJitter) {
    // Only senders that take frames register with the outbox.
    if (sender.TakesFrames())
        outbox_.AddSender(name_);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &OutboxDrainer::SendNext);
    repeatTimer_.setSingleShot(true);
    connect(&repeatTimer_, &QTimer::timeout, this, &OutboxDrainer::FlushProblems);
}

QString OutboxDrainer::DisplayName(const std::string& sender) {
    if (sender == SidsSenderName)
        return QStringLiteral("SatNOGS DB");
    if (sender == MqttSenderName)
        return QStringLiteral("MQTT");
    if (sender == InfluxSenderName)
        return QStringLiteral("InfluxDB");
    return QString::fromStdString(sender);
}

void OutboxDrainer::SetProblemInterval(std::chrono::milliseconds interval) {
    problemInterval_ = interval;
}

void OutboxDrainer::WaitToRetry(std::int64_t retryAfterMs) {
    if (retryAfterMs > 0) {
        // A peer's Retry-After is obeyed for an hour at most, as the exchange reads it.
        retryTimer_.start(std::min(std::chrono::milliseconds(retryAfterMs),
                                   std::chrono::milliseconds(HttpExchange::MaxRetryAfter)));
        return;
    }
    // Without a Retry-After the back-off decides, and each call lengthens the next wait until
    // Reset.
    retryTimer_.start(backoff_.NextDelay());
}

void OutboxDrainer::NoteProblem(std::string problem) {
    // A server's reply is quoted in it: one line, no control characters.
    for (char& c : problem)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    // Clamped at 0 for the message, since the count is kept by local arithmetic.
    std::string state = std::to_string(std::max<std::int64_t>(0, queued_)) + " queued";
    if (retryTimer_.isActive())
        state += ", next try in " +
                 DurationText(std::chrono::milliseconds(retryTimer_.remainingTime())).toStdString();
    // Example with a 60 s interval: the same text at 0, 10 and 20 s is emitted once, counts 2
    // repeats and arms repeatTimer_ for the 40 s left; at 60 s FlushProblems emits "(2 more
    // times)".
    if (problem == lastProblem_ && problemClock_.isValid() &&
        problemClock_.elapsed() < problemInterval_.count()) {
        ++repeats_;
        if (!repeatTimer_.isActive())
            repeatTimer_.start(problemInterval_ -
                               std::chrono::milliseconds(problemClock_.elapsed()));
        return;
    }
    // A different problem, or the same one after the interval, first flushes pending repeats so
    // each count appears next to its own text.
    FlushProblems();
    lastProblem_ = problem;
    problemClock_.start();
    emit Problem(DisplayName(name_) + QStringLiteral(": ") + QString::fromStdString(problem) +
                 QStringLiteral("; ") + QString::fromStdString(state));
}

void OutboxDrainer::FlushProblems() {
    repeatTimer_.stop();
    if (repeats_ == 0)
        return;
    const std::int64_t repeats = std::exchange(repeats_, 0);
    // Restarting the clock opens a new interval, so further repeats are counted again rather than
    // each being emitted.
    problemClock_.start();
    emit Problem(DisplayName(name_) + QStringLiteral(": ") + QString::fromStdString(lastProblem_) +
                 QStringLiteral(" (%1 more time%2)").arg(repeats).arg(repeats == 1 ? "" : "s"));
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
    // Once the retry timer is armed, only it decides when to try again.
    if (running_ && !inFlight_ && !retryTimer_.isActive())
        SendNext();
}

void OutboxDrainer::Stop() {
    running_ = false;
    retryTimer_.stop();
    if (inFlight_) {
        // Cleared first, so an outcome still posted for the aborted request is ignored by
        // OnOutcome.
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
    status.Dropped = outbox_.DroppedFrames();
    status.LastError = lastError_;
    status.Waiting = retryTimer_.isActive();
    status.RetryInMs = status.Waiting ? retryTimer_.remainingTime() : 0;
    return status;
}

void OutboxDrainer::SendNext() {
    if (!running_ || inFlight_)
        return;
    const std::optional<OutboxEntry> entry = outbox_.Next(name_);
    // No entry means either an empty queue or a read failure, and only the latter leaves LastError
    // set; after an empty queue, Wake starts sending again.
    if (!entry) {
        if (!outbox_.LastError().empty()) {
            // The database could not be read: try again later rather than spin.
            lastError_ = outbox_.LastError();
            WaitToRetry();
            NoteProblem("the outbox cannot be read: " + lastError_);
            emit StatusChanged();
        }
        return;
    }
    inFlight_ = true;
    const std::int64_t id = entry->Id;
    std::weak_ptr<bool> alive = alive_;
    sender_.Send(*entry, [this, alive, id](const DeliveryOutcome& outcome) {
        // The callback may outlive the drainer; the weak pointer tells whether it did without
        // touching this.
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
    // Example: an answer for entry 10 with AlsoDelivered 4 and AlsoRejected 1 adds 4 to sent_ and
    // takes 5 from queued_, plus one more for entry 10 below.
    queued_ -= outcome.AlsoDelivered + outcome.AlsoRejected;
    bool stored = true;
    switch (outcome.Result) {
    case DeliveryResult::Delivered:
        stored = outbox_.MarkDelivered(name_, id);
        if (stored) {
            ++sent_;
            --queued_;
            lastError_.clear(); // a failure that a delivery followed is over
            backoff_.Reset();
            // The repeats of the problem that just ended are told now.
            FlushProblems();
        }
        break;
    case DeliveryResult::Rejected:
        stored = outbox_.MarkRejected(name_, id, outcome.Status, outcome.Detail);
        if (stored) {
            --queued_;
            lastError_ = "rejected with status " + std::to_string(outcome.Status);
            backoff_.Reset();
            NoteProblem("rejected (status " + std::to_string(outcome.Status) + ": " +
                        outcome.Detail.substr(0, Outbox::MaxReplyBytes) +
                        "); kept among the rejected entries");
        }
        break;
    case DeliveryResult::RetryLater:
        // An empty detail still gives a readable error.
        lastError_ = outcome.Detail.empty() ? std::string("failed") : outcome.Detail;
        outbox_.MarkAttemptFailed(name_, id, lastError_);
        WaitToRetry(outcome.RetryAfterMs);
        NoteProblem(lastError_);
        emit StatusChanged();
        // No SendNext here: only the retry timer resumes sending.
        return;
    }
    if (outcome.AlsoRejected > 0)
        NoteProblem(std::to_string(outcome.AlsoRejected) + " rejected (" +
                    outcome.AlsoRejectedDetail.substr(0, Outbox::MaxReplyBytes) +
                    "); kept among the rejected entries");
    // A failed mark leaves the local counts in doubt, so they are reloaded and sending waits as
    // after a failed attempt.
    if (!stored) {
        lastError_ = outbox_.LastError();
        Recount();
        WaitToRetry();
        NoteProblem("the outbox cannot be written: " + lastError_);
        emit StatusChanged();
        return;
    }
    emit StatusChanged();
    // Moves on to the next entry only after the result was stored.
    SendNext();
}

} // namespace varnok
