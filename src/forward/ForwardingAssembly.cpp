/*
 * Builds the forwarding in a fixed order: the outbox opens first, since every sender drains it,
 * then the configured senders join, and the receiver is attached last.
 */
#include "forward/ForwardingAssembly.h"

namespace varnok {

AssembledForwarding AssembleForwarding(const std::filesystem::path& captureFolder,
                                       const std::optional<SidsSettings>& sids,
                                       const std::optional<MqttSettings>& mqtt,
                                       const std::optional<InfluxSettings>& influx,
                                       const RecordOrigin& origin, LiveReceiver& receiver,
                                       std::int64_t outboxMaxBytes) {
    AssembledForwarding assembled;
    auto service = std::make_unique<ForwardingService>();
    // On failure only Error is set; Service, Sids and Mqtt stay empty.
    if (!service->Open(captureFolder, assembled.Error, outboxMaxBytes))
        return assembled;
    if (sids) {
        auto sender = std::make_unique<SidsSender>(*sids);
        // The raw pointer stays valid after the move, because the service goes on owning the
        // sender.
        assembled.Sids = sender.get();
        service->AddSender(std::move(sender));
    }
    assembled.Mqtt = AddRecordSenders(*service, origin, mqtt, influx);
    // Attached once the senders exist, so the first frames queued wake them all.
    service->Attach(receiver);
    assembled.Service = std::move(service);
    return assembled;
}

} // namespace varnok
