#pragma once

#include "forward/OutboxDrainer.h"
#include "forward/OutboxSender.h"
#include "frames/FrameQueue.h"
#include "outbox/Outbox.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnok {

class LiveReceiver;

// The outbox beside the captures and the senders that empty it, as the window and the station
// set them up: open the outbox, add each configured sender, attach the live receiver, start.
class ForwardingService : public QObject, public FrameQueue {
    Q_OBJECT
public:
    explicit ForwardingService(QObject* parent = nullptr);
    ~ForwardingService() override;

    // Opens (or creates) the outbox in `folder`, holding at most `maxBytes`; false with the
    // reason in `error` on failure. A damaged outbox is set aside and a fresh one started; Start()
    // reports it (Problem).
    bool Open(const std::filesystem::path& folder, std::string& error,
              std::int64_t maxBytes = Outbox::DefaultMaxBytes);
    // Adds a sender; its entries are sent once Start() runs. Call after Open().
    OutboxDrainer& AddSender(std::unique_ptr<OutboxSender> sender);
    // Queues every frame that `receiver` captures and wakes the senders after each commit.
    void Attach(LiveReceiver& receiver);
    // FrameQueue: one transaction in the outbox for the frames of a read, then the senders
    // are woken.
    std::optional<std::string> Enqueue(const std::vector<QueuedFrame>& frames) override;
    // Queues other entries than frames (the station's alarms) for the named senders only, in
    // one transaction, and wakes those senders; the reason when the outbox failed.
    std::optional<std::string> EnqueueFor(const std::vector<OutboxFrame>& entries,
                                          const std::vector<std::string>& senders);
    // Starts every sender on what the outbox holds, including what an earlier run left.
    void Start();
    // Stops every sender; requests in flight are dropped, their entries stay queued.
    void Stop();

    // Moves the rejected entries of `sender` (every sender when empty) back into the queue, in
    // order of receipt, and sends them. Returns how many moved, or the reason of a failure.
    std::int64_t RequeueRejected(const std::string& sender, std::string& error);

    bool IsOpen() const { return outbox_ != nullptr; }
    Outbox* Queue() { return outbox_.get(); }
    std::vector<ForwardingStatus> Status() const;
    // Every sender's delays after failures (tests shorten them).
    void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap);
    // The shortest time between two reports of one repeating problem (tests shorten it).
    void SetProblemInterval(std::chrono::milliseconds interval);

signals:
    // A sender's status changed (a delivery, a rejection, a failure or a new wait).
    void StatusChanged();
    // A line for the log as it happens: a failed or rejected delivery (at most once a minute
    // for repeats of one problem), frames dropped at the outbox's bound, an outbox set aside.
    void Problem(const QString& line);

private:
    // Reports the frames dropped at the bound that are not reported yet, at most once a second.
    void ReportDrops();

    std::unique_ptr<Outbox> outbox_;
    std::int64_t unreportedDrops_ = 0;
    std::string oldestUnreportedDrop_;
    QElapsedTimer dropClock_;
    QTimer dropTimer_;
    std::vector<std::unique_ptr<OutboxSender>> senders_;
    std::vector<std::unique_ptr<OutboxDrainer>> forwarders_;
};

// One line for a sender's status: "sids: 3 queued, 120 sent, 1 rejected, last error: ...".
std::string ForwardingStatusLine(const ForwardingStatus& status);

} // namespace varnok
