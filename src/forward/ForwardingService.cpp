#include "forward/ForwardingService.h"

#include "frames/LiveReceiver.h"

#include <algorithm>

namespace varnok {

ForwardingService::ForwardingService(QObject* parent) : QObject(parent) {}

ForwardingService::~ForwardingService() {
    // Forwarders first: they may still hold a request of their sender.
    forwarders_.clear();
    senders_.clear();
}

bool ForwardingService::Open(const std::filesystem::path& folder, std::string& error) {
    outbox_ = Outbox::Open(folder / Outbox::FileName, error);
    return outbox_ != nullptr;
}

OutboxDrainer& ForwardingService::AddSender(std::unique_ptr<OutboxSender> sender) {
    auto forwarder = std::make_unique<OutboxDrainer>(*outbox_, *sender);
    connect(forwarder.get(), &OutboxDrainer::StatusChanged, this, &ForwardingService::StatusChanged);
    senders_.push_back(std::move(sender));
    forwarders_.push_back(std::move(forwarder));
    return *forwarders_.back();
}

void ForwardingService::Attach(LiveReceiver& receiver) {
    receiver.SetFrameQueue(outbox_ != nullptr ? this : nullptr);
}

std::optional<std::string> ForwardingService::Enqueue(const std::vector<QueuedFrame>& frames) {
    std::vector<OutboxFrame> rows;
    rows.reserve(frames.size());
    for (const QueuedFrame& frame : frames)
        rows.push_back({frame.RxTimestamp, frame.Frame});
    if (!outbox_->Add(rows))
        return "Outbox " + outbox_->Path().string() + " could not be written: " + outbox_->LastError();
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

void ForwardingService::Start() {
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

void ForwardingService::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap) {
    for (const auto& forwarder : forwarders_)
        forwarder->SetRetryDelays(first, cap);
}

std::string ForwardingStatusLine(const ForwardingStatus& status) {
    std::string line = status.Sender + ": " + std::to_string(status.Queued) + " queued, " +
                       std::to_string(status.Sent) + " sent, " + std::to_string(status.Rejected) +
                       " rejected";
    if (!status.LastError.empty())
        line += ", last error: " + status.LastError;
    if (status.Waiting)
        line += ", next try in " + std::to_string((status.RetryInMs + 999) / 1000) + " s";
    return line;
}

} // namespace varnok
