#pragma once

#include "forward/InfluxSender.h"
#include "forward/MqttSender.h"
#include "forward/OutboxSender.h"
#include "outbox/Outbox.h"
#include "telemetry/DecodeSink.h"
#include "telemetry/TelemetryState.h"

#include <QHash>
#include <QObject>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnok {

class ForwardingService;
class MqttOutboxSender;

// Decodes outbox entries (live frames after their command byte) into records again, with
// their receive time, for the senders that pass on decoded values. One is shared by all of
// them: its stores are large.
class OutboxRecordDecoder {
public:
    OutboxRecordDecoder();
    ~OutboxRecordDecoder();

    struct Decoded {
        StoreKind Kind;
        TelemetryRecord Record;
    };
    // The record of `entry`; empty for a frame of another length or one its decoder gave up on.
    std::optional<Decoded> Decode(const OutboxEntry& entry);

private:
    std::unique_ptr<TelemetryState> state_;
    NullDecodeSink sink_;
};

// Who the decoded frames come from, for the messages and points.
struct RecordOrigin {
    std::string Callsign; // the station tag and field; may be empty
};

// An outbox sender that passes on decoded records and takes up to BatchLimit entries at a
// time: the OutboxDrainer hands it the oldest entry, and it reads the entries behind it from the
// outbox as well. Those it settles itself (delivered or rejected) in the outbox; the outcome of
// the first goes back to the OutboxDrainer. Frames that do not decode have nothing to pass on and
// count as delivered.
class RecordOutboxSender : public QObject, public OutboxSender {
    Q_OBJECT
public:
    RecordOutboxSender(Outbox& outbox, std::shared_ptr<OutboxRecordDecoder> decoder,
                       RecordOrigin identity, int batchLimit, QObject* parent = nullptr);

    void Send(const OutboxEntry& entry, Done done) override;
    void Abort() override;

protected:
    // Hands the record of `entry` on; false when there is nothing to send for it.
    virtual bool Submit(const OutboxEntry& entry, StoreKind kind, int recordNumber,
                        const TelemetryRecord& record) = 0;
    // Forgets everything submitted.
    virtual void DropSubmitted() = 0;
    // The outcome of submitted entries; RetryLater closes an entry when `retryCloses`.
    void Settle(const DeliveryOutcomes& reports, bool retryCloses);

    const RecordOrigin& Identity() const { return identity_; }

private:
    void Finish();

    Outbox& outbox_;
    std::shared_ptr<OutboxRecordDecoder> decoder_;
    RecordOrigin identity_;
    int batchLimit_;
    Done done_;
    std::vector<qint64> batch_;
    QHash<qint64, DeliveryOutcome> outcomes_;
    int open_ = 0;
    bool submitting_ = false;
    std::array<int, 3> records_{};
};

// Publishes decoded frames to an MQTT broker (see MqttSender), as "mqtt" in the outbox.
class MqttOutboxSender : public RecordOutboxSender {
    Q_OBJECT
public:
    MqttOutboxSender(Outbox& outbox, std::shared_ptr<OutboxRecordDecoder> decoder,
                     RecordOrigin identity, MqttSettings settings, QObject* parent = nullptr);
    ~MqttOutboxSender() override;

    std::string Name() const override { return std::string(MqttSenderName); }
    MqttSender& Client() { return client_; }

protected:
    bool Submit(const OutboxEntry& entry, StoreKind kind, int recordNumber,
                const TelemetryRecord& record) override;
    void DropSubmitted() override { client_.Clear(); }

private:
    MqttSender client_;
};

// Writes decoded frames to InfluxDB (see InfluxSender), as "influx" in the outbox; points go
// out in batches of up to 5000, and a failed batch is retried by the OutboxDrainer's rules.
// Each point's timestamp holds the frame's receive time and its place among the frames queued
// with the same receive time, so a frame sent again overwrites only itself.
class InfluxOutboxSender : public RecordOutboxSender {
    Q_OBJECT
public:
    InfluxOutboxSender(Outbox& outbox, std::shared_ptr<OutboxRecordDecoder> decoder,
                       RecordOrigin identity, InfluxSettings settings, QObject* parent = nullptr);

    std::string Name() const override { return std::string(InfluxSenderName); }

    // The settings of an InfluxDB client that sends from the outbox: the outbox batches, so the
    // client sends at once.
    static InfluxSettings ForOutbox(InfluxSettings settings);

protected:
    bool Submit(const OutboxEntry& entry, StoreKind kind, int recordNumber,
                const TelemetryRecord& record) override;
    void DropSubmitted() override { client_.Clear(); }

private:
    InfluxSender client_;
};

// Adds the MQTT and InfluxDB senders that are configured to `forwarding` (opened), both fed by
// one decoder. Returns the MQTT sender when one was added, so that its connection can be
// watched.
MqttOutboxSender* AddRecordSenders(ForwardingService& forwarding, const RecordOrigin& identity,
                                   const std::optional<MqttSettings>& mqtt,
                                   const std::optional<InfluxSettings>& influx);

} // namespace varnok
