#pragma once

#include "forward/ForwardingService.h"
#include "forward/InfluxSender.h"
#include "forward/MqttSender.h"
#include "forward/RecordSenders.h"
#include "forward/SidsSender.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varnok {

class LiveReceiver;

// The forwarding that AssembleForwarding set up, or why it could not.
struct AssembledForwarding {
    std::unique_ptr<ForwardingService> Service; // empty when the outbox could not be opened
    std::string Error;                          // why the outbox could not be opened
    SidsSender* Sids = nullptr;                 // the SatNOGS DB sender, when one was added
    MqttOutboxSender* Mqtt = nullptr;           // the MQTT sender, when one was added
};

// The forwarding of the window and of the station: opens the outbox in `captureFolder`, adds
// the SatNOGS DB, MQTT and InfluxDB senders that are configured, and has `receiver` queue the
// frames it captures. The outbox holds at most `outboxMaxBytes` (OUTBOX_MAX_MB). The senders
// start with the service's Start().
AssembledForwarding AssembleForwarding(const std::filesystem::path& captureFolder,
                                       const std::optional<SidsSettings>& sids,
                                       const std::optional<MqttSettings>& mqtt,
                                       const std::optional<InfluxSettings>& influx,
                                       const RecordOrigin& origin, LiveReceiver& receiver,
                                       std::int64_t outboxMaxBytes = Outbox::DefaultMaxBytes);

} // namespace varnok
