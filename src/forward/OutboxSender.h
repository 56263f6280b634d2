#pragma once

#include "outbox/Outbox.h"

#include <QList>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnok {

// The names under which the outbox keeps the deliveries of the frame senders. They name the
// rows of outboxes on the disk, so they never change.
inline constexpr std::string_view SidsSenderName = "sids";
inline constexpr std::string_view MqttSenderName = "mqtt";
inline constexpr std::string_view InfluxSenderName = "influx";
inline constexpr std::array<std::string_view, 3> FrameSenderNames = {
    SidsSenderName, MqttSenderName, InfluxSenderName};

// What became of one attempt to pass an outbox entry on.
enum class DeliveryResult {
    Delivered,  // the peer took it: the delivery leaves the outbox
    Rejected,   // the peer refused it for good: it moves to the rejected list, never retried
    RetryLater, // no answer, or a passing refusal: the same entry is tried again later
};

// The outcome of one attempt for one outbox entry, as a sender reports it to its drainer and
// as the MQTT and InfluxDB clients report each entry of a request.
struct DeliveryOutcome {
    std::int64_t Entry = 0; // the outbox entry it is about
    DeliveryResult Result = DeliveryResult::RetryLater;
    int Status = 0; // the peer's status code where it has one (HTTP status), else 0
    // Empty when delivered; a rejection: the first bytes of the reply or the refusal; a retry:
    // what went wrong.
    std::string Detail{};
    // Entries queued behind this one that the same request settled, and that the sender
    // already took off the queue itself: delivered, and refused for good.
    std::int64_t AlsoDelivered = 0;
    std::int64_t AlsoRejected = 0;
    // The reason of the first of those refused for good.
    std::string AlsoRejectedDetail{};
    // A retry: the wait that the peer asked for (Retry-After) in milliseconds, or 0 for the
    // drainer's own back-off.
    std::int64_t RetryAfterMs = 0;
};

// The outcomes of the entries of one request, in queue order.
using DeliveryOutcomes = QList<DeliveryOutcome>;

// One peer that frames are passed on to: the SatNOGS DB, an MQTT broker, an InfluxDB...
// A OutboxDrainer hands it one outbox entry at a time and waits for its outcome, so a sender
// never has more than one request in flight. Implementations run on the thread of their
// OutboxDrainer and must never log or show secrets (passwords, tokens) in a Detail.
class OutboxSender {
public:
    using Done = std::function<void(const DeliveryOutcome&)>;

    virtual ~OutboxSender() = default;
    // The name under which the outbox keeps this sender's deliveries ("sids", "mqtt", ...).
    // It must stay the same from run to run.
    virtual std::string Name() const = 0;
    // Starts passing `entry` on and calls `done` exactly once with the outcome, later from the
    // event loop or at once. `done` is not called after Abort().
    virtual void Send(const OutboxEntry& entry, Done done) = 0;
    // Drops a request in flight without calling its `done` (the program is ending). The entry
    // stays queued and is sent again by the next run.
    virtual void Abort() = 0;
    // False for a sender of other entries than frames (the station's alarms): the outbox
    // queues received frames only for senders that take them.
    virtual bool TakesFrames() const { return true; }
};

} // namespace varnok
