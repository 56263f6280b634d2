/*
 * Turns outbox entries back into decoded telemetry records and passes them to an MQTT broker or
 * InfluxDB in batches. The drainer hands RecordOutboxSender::Send the oldest entry. Send reads the
 * entries queued behind it, decodes each through the shared OutboxRecordDecoder and hands it to
 * the subclass's Submit, whose client later reports outcomes through Settle. Once every submitted
 * entry has an outcome, Finish marks the entries behind the first in the outbox itself and gives
 * the first entry's outcome, with those counts, to the drainer's callback. AddRecordSenders builds
 * the configured senders around one decoder.
 */
#include "forward/RecordSenders.h"

#include "formats/LineProtocol.h"
#include "forward/ForwardPayloads.h"
#include "forward/ForwardingService.h"
#include "frames/FrameDispatch.h"

#include <QTimer>

namespace varnok {

OutboxRecordDecoder::OutboxRecordDecoder() : state_(std::make_unique<TelemetryState>()) {}

OutboxRecordDecoder::~OutboxRecordDecoder() = default;

std::optional<OutboxRecordDecoder::Decoded> OutboxRecordDecoder::Decode(const OutboxEntry& entry) {
    // A frame without a data payload gives no record and leaves the stores untouched.
    const std::optional<FramePayload> payload = DataPayload(entry.Frame);
    if (!payload)
        return std::nullopt;
    const StoreKind kind = payload->Kind;
    // The decoder stamps the record with this entry's receive time, not the time of decoding.
    state_->CurrentRxTimestamp = entry.RxTimestamp;
    const bool decoded = DecodeGuarded(*state_, sink_, kind, payload->Bytes);
    std::optional<Decoded> result;
    // The record last written sits at index Count(kind); it is copied out before the store is
    // cleared below.
    if (decoded)
        result = Decoded{kind, state_->Store(kind).At(state_->Count(kind))};
    // Only one record is ever held: the store starts empty for the next frame, also after a
    // decoder that gave up half-way.
    int& count = state_->Count(kind);
    // Holds(n) bounds the loop to the store's size, even if the count ran past it.
    for (int n = 1; n <= count && RecordStore::Holds(n); ++n)
        state_->Store(kind).At(n) = TelemetryRecord{};
    count = 0;
    return result;
}

RecordOutboxSender::RecordOutboxSender(Outbox& outbox, std::shared_ptr<OutboxRecordDecoder> decoder,
                                       RecordOrigin identity, int batchLimit, QObject* parent)
    : QObject(parent), outbox_(outbox), decoder_(std::move(decoder)),
      identity_(std::move(identity)), batchLimit_(batchLimit) {}

void RecordOutboxSender::Send(const OutboxEntry& entry, Done done) {
    done_ = std::move(done);
    batch_.clear();
    outcomes_.clear();
    open_ = 0;
    // This reads up to batchLimit_ entries, oldest first. When the outbox's oldest is not the
    // entry handed over, only that entry is sent, so the outcome returned belongs to it.
    std::vector<OutboxEntry> entries = outbox_.NextEntries(Name(), batchLimit_);
    if (entries.empty() || entries.front().Id != entry.Id)
        entries = {entry};
    // A refusal may be reported while the batch is still being handed over.
    submitting_ = true;
    for (const OutboxEntry& next : entries) {
        batch_.push_back(next.Id);
        const std::optional<OutboxRecordDecoder::Decoded> decoded = decoder_->Decode(next);
        bool submitted = false;
        if (decoded) {
            // Record numbers count on per kind for the life of the sender, starting at 1.
            const int number = ++records_[static_cast<std::size_t>(decoded->Kind)];
            // Submit may report an outcome through Settle before it returns. open_ then drops
            // before it rises, the net count stays right, and submitting_ keeps Settle from
            // finishing early.
            submitted = Submit(next, decoded->Kind, number, decoded->Record);
        }
        // An entry with no record, or nothing to send, counts as delivered at once and is not held
        // open for a report.
        if (submitted)
            ++open_;
        else
            outcomes_.insert(next.Id, {.Entry = next.Id, .Result = DeliveryResult::Delivered});
    }
    submitting_ = false;
    // Nothing was submitted, so the batch finishes here, inside Send.
    if (open_ <= 0)
        Finish();
}

void RecordOutboxSender::Abort() {
    // With done_ cleared, any later Settle or Finish does nothing for this batch.
    done_ = nullptr;
    DropSubmitted();
    batch_.clear();
    outcomes_.clear();
    open_ = 0;
}

void RecordOutboxSender::Settle(const DeliveryOutcomes& reports, bool retryCloses) {
    // After Abort or Finish there is no batch left to settle.
    if (!done_)
        return;
    for (const DeliveryOutcome& report : reports) {
        // For MQTT a passing failure is left to the client, which publishes again, so the entry
        // stays open.
        if (report.Result == DeliveryResult::RetryLater && !retryCloses)
            continue;
        // Duplicate reports, and reports for entries outside this batch, are ignored so that open_
        // counts each entry once.
        if (outcomes_.contains(report.Entry) ||
            std::find(batch_.begin(), batch_.end(), report.Entry) == batch_.end())
            continue;
        outcomes_.insert(report.Entry, report);
        --open_;
    }
    if (open_ <= 0 && !submitting_)
        Finish();
}

void RecordOutboxSender::Finish() {
    if (!done_ || batch_.empty())
        return;
    open_ = 0;
    // The entries behind the first are settled here; the first goes back to the OutboxDrainer.
    std::vector<std::int64_t> delivered;
    std::int64_t rejected = 0;
    std::string rejectedDetail;
    // The loop starts at 1. Entries behind the first that ended RetryLater are neither marked nor
    // counted, so they stay queued.
    for (std::size_t i = 1; i < batch_.size(); ++i) {
        const DeliveryOutcome& report = outcomes_[batch_[i]];
        if (report.Result == DeliveryResult::Delivered) {
            delivered.push_back(batch_[i]);
        } else if (report.Result == DeliveryResult::Rejected) {
            // A rejection counts only when the outbox stored it, and the first stored one supplies
            // the detail. Example: for a batch 10, 11, 12 where 11 is delivered and 12 rejected,
            // MarkDelivered gets {11}, 12 is marked rejected, and entry 10's outcome carries
            // AlsoDelivered 1 and AlsoRejected 1.
            if (outbox_.MarkRejected(Name(), batch_[i], report.Status, report.Detail) &&
                rejected++ == 0)
                rejectedDetail = report.Detail;
        }
    }
    const bool deliveredStored = outbox_.MarkDelivered(Name(), delivered);
    // If the first entry has no outcome, value() yields a default one: RetryLater, status 0.
    DeliveryOutcome outcome = outcomes_.value(batch_.front());
    outcome.AlsoDelivered = deliveredStored ? static_cast<std::int64_t>(delivered.size()) : 0;
    outcome.AlsoRejected = rejected;
    outcome.AlsoRejectedDetail = rejectedDetail;
    // All batch state is cleared before done is called. If done starts the next Send at once, its
    // new batch is not wiped afterwards.
    Done done = std::move(done_);
    done_ = nullptr;
    batch_.clear();
    outcomes_.clear();
    done(outcome);
}

MqttOutboxSender::MqttOutboxSender(Outbox& outbox, std::shared_ptr<OutboxRecordDecoder> decoder,
                                   RecordOrigin identity, MqttSettings settings, QObject* parent)
    // The broker takes many messages in flight; a hundred keep the pipe full.
    : RecordOutboxSender(outbox, std::move(decoder), std::move(identity), 100, parent),
      client_(std::move(settings)) {
    // A lost connection keeps its messages in the client, which publishes them again when the
    // broker is back; only a refusal settles an entry.
    connect(&client_, &MqttSender::Reported, this,
            [this](const DeliveryOutcomes& reports) { Settle(reports, false); });
    // Connects from the event loop, once the owner has connected to the client's signals.
    QTimer::singleShot(0, &client_, &MqttSender::Start);
}

MqttOutboxSender::~MqttOutboxSender() {
    client_.Stop(500);
}

bool MqttOutboxSender::Submit(const OutboxEntry& entry, StoreKind kind, int recordNumber,
                              const TelemetryRecord& record) {
    // The outbox holds live frames only: a live record names no file, and a station's local
    // paths stay on the station.
    client_.Enqueue(entry.Id, MqttSubtopic(kind),
                    MqttRecordPayload({}, kind, recordNumber, record, Identity().Callsign));
    // Every record is accepted here; the entry stays open until the client reports on it.
    return true;
}

InfluxSettings InfluxOutboxSender::ForOutbox(InfluxSettings settings) {
    // The client adds no delay of its own; the batch size comes from the sender's limit instead.
    settings.MaxBatchDelayMs = 0;
    return settings;
}

InfluxOutboxSender::InfluxOutboxSender(Outbox& outbox, std::shared_ptr<OutboxRecordDecoder> decoder,
                                       RecordOrigin identity, InfluxSettings settings,
                                       QObject* parent)
    : RecordOutboxSender(outbox, std::move(decoder), std::move(identity), settings.MaxBatchPoints,
                         parent),
      client_(ForOutbox(std::move(settings))) {
    // Here a RetryLater closes its entry. A failed request thus settles the whole batch, the
    // drainer retries the first entry by its rules, and the rest stay queued.
    connect(&client_, &InfluxSender::Reported, this,
            [this](const DeliveryOutcomes& reports) { Settle(reports, true); });
}

bool InfluxOutboxSender::Submit(const OutboxEntry& entry, StoreKind kind, int,
                                const TelemetryRecord& record) {
    std::string line;
    if (!AppendInfluxPoint(line, kind, record, Identity().Callsign, "live", entry.SameTimeIndex)
             .Written)
        return false;
    client_.Enqueue(entry.Id, QByteArray::fromStdString(line));
    return true;
}

MqttOutboxSender* AddRecordSenders(ForwardingService& forwarding, const RecordOrigin& identity,
                                   const std::optional<MqttSettings>& mqtt,
                                   const std::optional<InfluxSettings>& influx) {
    // With neither sender configured, no decoder is built and nothing is added.
    if (!mqtt && !influx)
        return nullptr;
    // One decoder serves both: the frames are decoded again from the outbox.
    const auto decoder = std::make_shared<OutboxRecordDecoder>();
    MqttOutboxSender* mqttSender = nullptr;
    if (mqtt) {
        // Both senders read the same outbox, the forwarding service's queue.
        auto sender =
            std::make_unique<MqttOutboxSender>(*forwarding.Queue(), decoder, identity, *mqtt);
        mqttSender = sender.get();
        forwarding.AddSender(std::move(sender));
    }
    if (influx)
        forwarding.AddSender(
            std::make_unique<InfluxOutboxSender>(*forwarding.Queue(), decoder, identity, *influx));
    return mqttSender;
}

} // namespace varnok
