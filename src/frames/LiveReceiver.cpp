/*
 * Turns the connection's byte stream into frames that are logged, decoded, captured and queued,
 * one read at a time. HandleRead feeds the framer and passes the completed frames to HandleFrames.
 * HandleFrames runs HandleFrame on each, appends all capture entries in one call, then reports
 * each capture in frame order through ReportCapture and enqueues the read's frames. DeferringSink
 * stands between the decoders and the window so that a frame's full-store notice can be released
 * after or before its capture status. The lost-capture fields persist across reads until an append
 * succeeds.
 */
#include "frames/LiveReceiver.h"

#include "frames/CaptureFile.h"
#include "frames/FrameDispatch.h"
#include "frames/KissCodec.h"
#include "frames/LoggedHex.h"
#include "telemetry/ByteTexts.h"
#include "telemetry/TimeConversions.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace varnok {

namespace {

// Passes the decoders' updates on to the window, but holds back a full-store notice so that
// it can be shown after the capture status of the same frame instead of being overwritten.
class DeferringSink : public ImportSink {
public:
    explicit DeferringSink(LiveSink& target) : target_(target) {}

    void RecordCountChanged(int maximum) override { target_.RecordCountChanged(maximum); }
    void FrameHeaderRead(std::string_view sender, std::string_view frameName) override {
        target_.FrameHeaderRead(sender, frameName);
    }
    void StoreFull(StoreKind kind, int droppedFrames) override {
        heldStoreFull_ = std::make_pair(kind, droppedFrames);
    }
    void FrameDecoded(StoreKind kind, int recordNumber) override {
        target_.FrameDecoded(kind, recordNumber);
    }
    void AppendLog(std::string_view line) override { target_.AppendLog(line); }
    void ProgressMade(int number) override { target_.ProgressMade(number); }
    void YieldToEvents() override { target_.YieldToEvents(); }
    void BusyChanged(bool busy) override { target_.BusyChanged(busy); }
    void FileImported() override { target_.FileImported(); }
    void FileFailed(std::string_view path, std::string_view reason) override {
        target_.FileFailed(path, reason);
    }

    bool HeldStoreFull() const { return heldStoreFull_.has_value(); }
    // Leaves nothing held, so each notice is released at most once.
    std::optional<std::pair<StoreKind, int>> TakeStoreFull() {
        return std::exchange(heldStoreFull_, std::nullopt);
    }

private:
    LiveSink& target_;
    std::optional<std::pair<StoreKind, int>> heldStoreFull_;
};

} // namespace

// Example: FEND, 00, 41, FESC, TFEND, FEND unescapes to 00 41 C0 and, without the command byte 00,
// gives 41 C0; a frame that unescapes to nothing skips the erase.
std::string LiveFrameBytes(std::string_view rawFrame) {
    std::string frame = KissUnescapeWithoutFends(rawFrame);
    if (!frame.empty())
        frame.erase(0, 1);
    return frame;
}

// An empty Clock is replaced by the system clock.
LiveReceiver::LiveReceiver(TelemetryState& state, LiveSink& sink,
                           std::filesystem::path captureFolder, Clock clock)
    : state_(state), sink_(sink), captureFolder_(std::move(captureFolder)),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::system_clock::now)) {}

void LiveReceiver::HandleRead(std::string_view chunk) {
    // DiscardedRuns is a running total, so this chunk's discards are the difference across Feed.
    const int discardedBefore = gatherer_.DiscardedRuns();
    const std::vector<std::string> frames = gatherer_.Feed(chunk);
    const int discarded = gatherer_.DiscardedRuns() - discardedBefore;
    statistics_.OverLongRuns += discarded;
    // Frames go first, so the discard notice below is the last status that this read sets.
    HandleFrames(frames);
    if (discarded > 0) {
        const std::string text = "Received data without frame end longer than " +
                                 std::to_string(LiveStreamFramer::DefaultMaxFrameBytes) +
                                 " bytes discarded (" + std::to_string(statistics_.OverLongRuns) +
                                 " times since the start)";
        sink_.AppendLog(UtcTimestampText(clock_()) + " | " + text);
        // While frames are not being captured, that stays on the status line.
        sink_.StatusChanged(lostCaptures_ > 0 ? lostStatus_ + LossNotice() + "; " + text : text);
    }
}

void LiveReceiver::HandleFrames(const std::vector<std::string>& rawFrames) {
    // An empty read returns here, so LiveReadHandled and the refresh count follow only reads that
    // gave frames.
    if (rawFrames.empty())
        return;
    // Each frame is logged and decoded in turn; their capture entries are then appended
    // together, so that the day's file is opened once for the read and not once per frame.
    ReadCaptures captures;
    for (const std::string& rawFrame : rawFrames)
        HandleFrame(rawFrame, captures);
    // HandleFrame fills Entries and HeldStoreFull in step, one each per frame it keeps, so index i
    // refers to the same frame in both; short frames add to neither.
    const std::vector<CaptureAppendResult> results =
        AppendCaptureEntries(captureFolder_, captures.Entries);
    for (std::size_t i = 0; i < results.size(); ++i)
        ReportCapture(captures.Entries[i], results[i], captures.HeldStoreFull[i]);
    if (queue_ != nullptr && !captures.Queued.empty()) {
        // One step for the read, kept before anything is passed on.
        if (const auto failure = queue_->Enqueue(captures.Queued)) {
            // The read's frames were queued in one call, so a failure counts every one of them.
            statistics_.OutboxFailures += static_cast<int>(captures.Queued.size());
            sink_.StatusChanged(*failure);
        }
    }
    ++statistics_.RefreshesAfterRead;
    sink_.LiveReadHandled();
}

void LiveReceiver::ResetStream() {
    // The framer's garbage and discard totals are not cleared by its Reset.
    gatherer_.Reset();
}

std::size_t LiveReceiver::DiscardPartialFrame() {
    // Read before Reset, which empties the partial frame; while the framer is discarding it holds
    // no partial bytes, so this gives 0.
    const std::size_t bytes = gatherer_.PendingBytes();
    gatherer_.Reset();
    if (bytes > 0)
        sink_.AppendLog(UtcTimestampText(clock_()) + " | " + std::to_string(bytes) +
                        " bytes of a frame cut off by the end of the connection discarded");
    return bytes;
}

void LiveReceiver::HandleFrame(std::string_view rawFrame, ReadCaptures& captures) {
    const std::string frame = LiveFrameBytes(rawFrame);
    // Measured after unescaping and without the command byte: 9 bytes get no log line, capture or
    // queue entry; 10 bytes go on.
    if (frame.size() <= LiveShortFrameLength) {
        ++statistics_.ShortFrames;
        return;
    }
    ++statistics_.FramesLogged;

    // One clock reading dates the log line, the record and the capture entry.
    const std::string timestamp = UtcTimestampText(clock_());
    std::string line;
    line.reserve(timestamp.size() + 40 + 2 * std::min(frame.size(), MaxLoggedHexDigits / 2));
    line += timestamp;
    line += " | ";
    line += std::to_string(frame.size());
    line += " | ";
    AppendLoggedHexText(line, frame);
    sink_.AppendLog(line);
    // The log line has the bare time; the capture and queue entries below read it from the state,
    // with the UTC suffix.
    state_.CurrentRxTimestamp = timestamp + " UTC";

    // A new sink per frame, so a held full-store notice belongs to this frame only.
    DeferringSink decodeSink(sink_);
    // A frame without a payload is still logged and captured but adds to none of the decode
    // totals.
    if (const auto payload = DataPayload(frame)) {
        // A failed decode is a full-store drop only if the store reported full during it.
        if (DecodeGuarded(state_, decodeSink, payload->Kind, payload->Bytes))
            ++statistics_.FramesDecoded;
        else if (decodeSink.HeldStoreFull())
            ++statistics_.StoreFullDrops;
        else
            ++statistics_.DecodeFailures;
    }

    // The capture keeps the raw frame; the queue gets the unescaped bytes after the command byte.
    captures.Entries.push_back({state_.CurrentRxTimestamp, CaptureFrameBytes(rawFrame)});
    if (queue_ != nullptr)
        captures.Queued.push_back({state_.CurrentRxTimestamp, frame});
    // Pushed even when nothing is held, keeping this vector aligned with Entries.
    captures.HeldStoreFull.push_back(decodeSink.TakeStoreFull());
}

void LiveReceiver::ReportCapture(const CaptureEntry& entry, const CaptureAppendResult& capture,
                                 const std::optional<std::pair<StoreKind, int>>& storeFull) {
    // On success the notice follows the capture status; on failure it comes before the failure
    // status, which stays shown.
    const auto releaseStoreFull = [&] {
        if (storeFull)
            sink_.StoreFull(storeFull->first, storeFull->second);
    };
    const std::string path = capture.Path.string();
    if (capture.Ok) {
        // Example: appends failing at T1 and T2 and succeeding at T3 log "2 frames were not
        // captured since T1" here and clear the count.
        if (lostCaptures_ > 0) {
            const std::string lost =
                std::to_string(lostCaptures_) + " frames were not captured since " + lostSince_;
            sink_.AppendLog(entry.RxTimestamp + " | capture file " + path + " written again; " +
                            lost);
            sink_.StatusChanged(std::to_string(entry.Chunk.size()) + " bytes has been added to " +
                                path + "; " + lost);
            lostCaptures_ = 0;
            lostSince_.clear();
        } else {
            sink_.StatusChanged(std::to_string(entry.Chunk.size()) + " bytes has been added to " +
                                path);
        }
        releaseStoreFull();
        return;
    }
    ++statistics_.CaptureFailures;
    // The post-increment lets only the first failure of a run set lostSince_.
    if (lostCaptures_++ == 0)
        lostSince_ = entry.RxTimestamp;
    sink_.AppendLog(entry.RxTimestamp + " | " + std::to_string(entry.Chunk.size()) +
                    " | not captured: " + path + ": " + capture.Reason);
    // A lost capture matters more than a full store: its message is shown last.
    releaseStoreFull();
    // Kept so that HandleRead's discard status can repeat it while captures keep failing.
    lostStatus_ = "Capture file " + path + " could not be written: " + capture.Reason;
    sink_.StatusChanged(lostStatus_ + LossNotice());
}

std::string LiveReceiver::LossNotice() const {
    if (lostCaptures_ == 0)
        return {};
    return " (" + std::to_string(lostCaptures_) + " frames not captured since " + lostSince_ + ")";
}

} // namespace varnok
