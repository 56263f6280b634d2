/*
 * Owns the outbox and one drainer per sender, and acts as the live receiver's frame queue. Frames
 * reach Enqueue, are written to the outbox in one batch, and each drainer that takes frames is
 * woken with the count just added; EnqueueFor does the same for the named drainers only. Frames
 * dropped at the outbox's size bound are gathered into Problem lines, at most one a second,
 * through a clock and a single-shot timer. Open must succeed before AddSender, Enqueue or Start's
 * drainers run, since these use the outbox through its pointer.
 */
#include "forward/ForwardingService.h"

#include "frames/LiveReceiver.h"

#include <algorithm>
#include <utility>

namespace varnok {

ForwardingService::ForwardingService(QObject* parent) : QObject(parent) {
    // Fires ReportDrops once when drops arrive inside the one-second window.
    dropTimer_.setSingleShot(true);
    connect(&dropTimer_, &QTimer::timeout, this, &ForwardingService::ReportDrops);
}

ForwardingService::~ForwardingService() {
    // Forwarders first: they may still hold a request of their sender.
    forwarders_.clear();
    senders_.clear();
}

bool ForwardingService::Open(const std::filesystem::path& folder, std::string& error,
                             std::int64_t maxBytes) {
    outbox_ = Outbox::Open(folder / Outbox::FileName, error, maxBytes);
    return outbox_ != nullptr;
}

void ForwardingService::ReportDrops() {
    // Stopped so that a pending timer does not report again after a direct call.
    dropTimer_.stop();
    if (unreportedDrops_ == 0)
        return;
    // Starts the next one-second window from this report.
    dropClock_.start();
    const std::int64_t frames = std::exchange(unreportedDrops_, 0);
    // The bound is shown in whole MiB: 52428800 bytes gives "50", and 3 frames give "3 oldest
    // frames dropped".
    emit Problem(QStringLiteral("Outbox full (%1 MB): %2 oldest frame%3 dropped, the oldest "
                                "received %4")
                     .arg(outbox_->MaxBytes() / (1024 * 1024))
                     .arg(frames)
                     .arg(frames == 1 ? "" : "s")
                     .arg(QString::fromStdString(oldestUnreportedDrop_)));
    oldestUnreportedDrop_.clear();
}

OutboxDrainer& ForwardingService::AddSender(std::unique_ptr<OutboxSender> sender) {
    // The drainer holds the outbox and the sender by reference; both stay owned here for its whole
    // life.
    auto forwarder = std::make_unique<OutboxDrainer>(*outbox_, *sender);
    connect(forwarder.get(), &OutboxDrainer::StatusChanged, this,
            &ForwardingService::StatusChanged);
    connect(forwarder.get(), &OutboxDrainer::Problem, this, &ForwardingService::Problem);
    senders_.push_back(std::move(sender));
    forwarders_.push_back(std::move(forwarder));
    return *forwarders_.back();
}

void ForwardingService::Attach(LiveReceiver& receiver) {
    // Null when Open failed, so the receiver gets no queue.
    receiver.SetFrameQueue(outbox_ != nullptr ? this : nullptr);
}

std::optional<std::string> ForwardingService::Enqueue(const std::vector<QueuedFrame>& frames) {
    std::vector<OutboxFrame> rows;
    rows.reserve(frames.size());
    for (const QueuedFrame& frame : frames)
        rows.push_back({frame.RxTimestamp, frame.Frame});
    // On failure nothing is woken and StatusChanged is not emitted.
    if (!outbox_->Add(rows))
        return "Outbox " + outbox_->Path().string() +
               " could not be written: " + outbox_->LastError();
    if (const OutboxDrop& drop = outbox_->LastDrop(); drop.Frames > 0) {
        // Reported at once, and then at most once a second with what was dropped meanwhile.
        if (unreportedDrops_ == 0)
            oldestUnreportedDrop_ = drop.OldestRxTimestamp;
        unreportedDrops_ += drop.Frames;
        // If the last report was 300 ms ago, the timer is set for 700 ms, and later drops only add
        // to the count.
        if (!dropClock_.isValid() || dropClock_.elapsed() >= 1000)
            ReportDrops();
        else if (!dropTimer_.isActive())
            dropTimer_.start(static_cast<int>(1000 - dropClock_.elapsed()));
    }
    // LastAddedFrames is the count of this Add, so each drainer knows how much is new.
    for (const auto& forwarder : forwarders_)
        if (forwarder->TakesFrames())
            forwarder->Wake(outbox_->LastAddedFrames());
    emit StatusChanged();
    return std::nullopt;
}

std::optional<std::string> ForwardingService::EnqueueFor(const std::vector<OutboxFrame>& entries,
                                                         const std::vector<std::string>& senders) {
    if (!outbox_->AddFor(entries, senders))
        return "Outbox " + outbox_->Path().string() + " could not be written: " + outbox_->LastError();
    for (const auto& forwarder : forwarders_)
        if (std::find(senders.begin(), senders.end(), forwarder->Name()) != senders.end())
            forwarder->Wake(outbox_->LastAddedFrames());
    emit StatusChanged();
    return std::nullopt;
}

std::int64_t ForwardingService::RequeueRejected(const std::string& sender, std::string& error) {
    std::int64_t moved = 0;
    for (const auto& forwarder : forwarders_) {
        const std::string name = forwarder->Status().Sender;
        // An empty sender selects every drainer.
        if (!sender.empty() && name != sender)
            continue;
        const std::optional<std::int64_t> count = outbox_->RequeueRejected(name);
        // A failure stops the loop: drainers already handled stay requeued and woken, the count so
        // far is returned, and no StatusChanged is emitted.
        if (!count) {
            error = outbox_->LastError();
            return moved;
        }
        moved += *count;
        forwarder->Wake(*count);
    }
    emit StatusChanged();
    return moved;
}

void ForwardingService::Start() {
    // An outbox set aside by Open is reported only now, once a listener can be connected.
    if (outbox_ && !outbox_->SetAside().empty())
        emit Problem(QString::fromStdString("Outbox: " + outbox_->SetAside()));
    for (const auto& forwarder : forwarders_)
        forwarder->Start();
}

void ForwardingService::Stop() {
    for (const auto& forwarder : forwarders_)
        forwarder->Stop();
}

std::vector<ForwardingStatus> ForwardingService::Status() const {
    std::vector<ForwardingStatus> statuses;
    for (const auto& forwarder : forwarders_)
        statuses.push_back(forwarder->Status());
    return statuses;
}

void ForwardingService::SetRetryDelays(std::chrono::milliseconds first,
                                       std::chrono::milliseconds cap) {
    for (const auto& forwarder : forwarders_)
        forwarder->SetRetryDelays(first, cap);
}

void ForwardingService::SetProblemInterval(std::chrono::milliseconds interval) {
    for (const auto& forwarder : forwarders_)
        forwarder->SetProblemInterval(interval);
}

std::string ForwardingStatusLine(const ForwardingStatus& status) {
    std::string line = status.Sender + ": " + std::to_string(status.Queued) + " queued, " +
                       std::to_string(status.Sent) + " sent, " + std::to_string(status.Rejected) +
                       " rejected";
    if (status.Dropped > 0)
        line += ", " + std::to_string(status.Dropped) + " dropped at the outbox's bound";
    if (!status.LastError.empty())
        line += ", last error: " + status.LastError;
    // The wait is rounded up to whole seconds: 1500 ms shows "2 s", 1 ms shows "1 s".
    if (status.Waiting)
        line += ", next try in " + std::to_string((status.RetryInMs + 999) / 1000) + " s";
    return line;
}

} // namespace varnok
