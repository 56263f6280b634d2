#pragma once

#include "Forwarder.h"
#include "Outbox.h"
#include "OutboxSender.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace varnok {

class LiveReceiver;

// The outbox beside the captures and the senders that empty it, as the window and the station
// set them up: open the outbox, add each configured sender, attach the live receiver, start.
class Forwarding : public QObject {
    Q_OBJECT
public:
    explicit Forwarding(QObject* parent = nullptr);
    ~Forwarding() override;

    // Opens (or creates) the outbox in `folder`; false with the reason in `error` on failure.
    bool Open(const std::filesystem::path& folder, std::string& error);
    // Adds a sender; its entries are sent once Start() runs. Call after Open().
    Forwarder& AddSender(std::unique_ptr<OutboxSender> sender);
    // Queues every frame that `receiver` captures and wakes the senders after each commit.
    void Attach(LiveReceiver& receiver);
    // Starts every sender on what the outbox holds, including what an earlier run left.
    void Start();
    // Stops every sender; requests in flight are dropped, their entries stay queued.
    void Stop();

    bool IsOpen() const { return outbox_ != nullptr; }
    Outbox* Queue() { return outbox_.get(); }
    std::vector<ForwardingStatus> Status() const;
    // Every sender's delays after failures (tests shorten them).
    void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap);

signals:
    // A sender's status changed (a delivery, a rejection, a failure or a new wait).
    void StatusChanged();

private:
    std::unique_ptr<Outbox> outbox_;
    std::vector<std::unique_ptr<OutboxSender>> senders_;
    std::vector<std::unique_ptr<Forwarder>> forwarders_;
};

// One line for a sender's status: "sids: 3 queued, 120 sent, 1 rejected, last error: ...".
std::string ForwardingStatusLine(const ForwardingStatus& status);

} // namespace varnok
