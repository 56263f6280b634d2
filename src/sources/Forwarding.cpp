/*
 * Ties one outbox to forwarders that each drive one sender over it. Open must come before
 * AddSender and Attach, since both use the outbox. Each forwarder's StatusChanged is passed on as
 * this object's signal.
 */
#include "Forwarding.h"

#include "LiveReceiver.h"

namespace varnok {

Forwarding::Forwarding(QObject* parent) : QObject(parent) {}

Forwarding::~Forwarding() {
    // Forwarders first: they may still hold a request of their sender.
    forwarders_.clear();
    // outbox_ is declared before both vectors, so it is destroyed after them and outlives every
    // forwarder that refers to it.
    senders_.clear();
}

bool Forwarding::Open(const std::filesystem::path& folder, std::string& error) {
    outbox_ = Outbox::Open(folder / Outbox::FileName, error);
    return outbox_ != nullptr;
}

Forwarder& Forwarding::AddSender(std::unique_ptr<OutboxSender> sender) {
    // The forwarder keeps references to the outbox and to the sender. Moving the sender's
    // unique_ptr into senders_ keeps the object at the same address, so those references stay
    // valid.
    auto forwarder = std::make_unique<Forwarder>(*outbox_, *sender);
    connect(forwarder.get(), &Forwarder::StatusChanged, this, &Forwarding::StatusChanged);
    senders_.push_back(std::move(sender));
    forwarders_.push_back(std::move(forwarder));
    return *forwarders_.back();
}

void Forwarding::Attach(LiveReceiver& receiver) {
    // The callback captures this, so the receiver must not call it once this object is gone. After
    // each commit it wakes every forwarder with the frames just added, then signals once.
    receiver.SetOutbox(outbox_.get(), [this] {
        for (const auto& forwarder : forwarders_)
            forwarder->Wake(outbox_->LastAddedFrames());
        emit StatusChanged();
    });
}

void Forwarding::Start() {
    for (const auto& forwarder : forwarders_)
        forwarder->Start();
}

void Forwarding::Stop() {
    for (const auto& forwarder : forwarders_)
        forwarder->Stop();
}

std::vector<ForwardingStatus> Forwarding::Status() const {
    std::vector<ForwardingStatus> statuses;
    for (const auto& forwarder : forwarders_)
        statuses.push_back(forwarder->Status());
    return statuses;
}

void Forwarding::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap) {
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
