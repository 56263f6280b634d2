#pragma once

#include "frames/CaptureFile.h"
#include "frames/FrameDispatch.h"
#include "frames/ImportSink.h"
#include "frames/LiveStreamFramer.h"
#include "frames/FrameQueue.h"
#include "telemetry/TelemetryState.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnok {

// What the live receive path tells the window beyond what the importers do.
class LiveSink : public ImportSink {
public:
    // The state of the live path changed: a capture was appended, or a capture or the outbox
    // failed. One line for a status display; paths in the text are UTF-8.
    virtual void StatusChanged(std::string_view text) = 0;
    // Every frame of a read is logged, decoded and captured. The window shows the new counts,
    // chart and newest basic record then, and may put that off during a burst of reads, as
    // long as it happens once the burst ends.
    virtual void LiveReadHandled() = 0;
};

// Running totals of the live receive path, for the status of a session and for tests.
struct LiveStatistics {
    int FramesLogged = 0;    // frames of 10 bytes or more: logged and captured
    int ShortFrames = 0;     // frames of 9 bytes or fewer: ignored
    int FramesDecoded = 0;   // records added to a store
    int StoreFullDrops = 0;  // frames of a known length dropped because their store was full
    int DecodeFailures = 0;  // frames of a known length that their decoder gave up on
    int CaptureFailures = 0; // frames that could not be appended to the capture file
    int OutboxFailures = 0;  // frames that could not be queued in the outbox
    int OverLongRuns = 0;    // runs without FEND too long to be a frame, discarded
    int RefreshesAfterRead = 0;
};

// The receive path of the live KISS client: gathers the byte stream into frames, and logs,
// decodes and captures each frame with its own receive time. Nothing that goes wrong with one
// frame (decoder, full store, capture file) stops the frames after it.
class LiveReceiver {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Capture files are written to `captureFolder` (the application folder in the program).
    LiveReceiver(TelemetryState& state, LiveSink& sink, std::filesystem::path captureFolder,
                 Clock clock = &std::chrono::system_clock::now);

    // Takes the bytes of one read from the connection, handles every frame that they complete,
    // and, when there was at least one, refreshes the display once.
    void HandleRead(std::string_view chunk);

    // Handles the frames of one read (each from its opening to its closing FEND, as received)
    // and, when there was at least one, refreshes the display once.
    void HandleFrames(const std::vector<std::string>& rawFrames);

    // Forgets a partial frame; called when a new connection starts.
    void ResetStream();
    // Drops the frame that the end of a connection cut off, with a line in the debug log;
    // returns its bytes (0 when no frame was open).
    std::size_t DiscardPartialFrame();

    // Hands every captured frame (its receive time and bytes after the command byte) to
    // `queue` in the same step as its capture append, one call per read. No queue (nullptr):
    // nothing is handed on.
    void SetFrameQueue(FrameQueue* queue) { queue_ = queue; }

    const LiveStatistics& Statistics() const { return statistics_; }
    // The folder that capture files are written to.
    const std::filesystem::path& CaptureFolder() const { return captureFolder_; }
    void SetCaptureFolder(std::filesystem::path folder) { captureFolder_ = std::move(folder); }
    std::size_t PendingBytes() const { return gatherer_.PendingBytes(); }

private:
    // The capture entries of one read, with the full-store notice that each frame held back.
    struct ReadCaptures {
        std::vector<CaptureEntry> Entries;
        std::vector<std::optional<std::pair<StoreKind, int>>> HeldStoreFull;
        std::vector<QueuedFrame> Queued;
    };

    void HandleFrame(std::string_view rawFrame, ReadCaptures& captures);
    // The status of one frame's capture entry, followed (or, on failure, preceded) by the
    // full-store notice it held back. A frame that could not be captured is counted and
    // logged; the first one captured again logs how many were lost and since when.
    void ReportCapture(const CaptureEntry& entry, const CaptureAppendResult& capture,
                       const std::optional<std::pair<StoreKind, int>>& storeFull);
    // " (n frames not captured since <time>)" while captures fail, else empty.
    std::string LossNotice() const;

    TelemetryState& state_;
    LiveSink& sink_;
    std::filesystem::path captureFolder_;
    Clock clock_;
    LiveStreamFramer gatherer_;
    LiveStatistics statistics_;
    FrameQueue* queue_ = nullptr;
    int lostCaptures_ = 0;   // frames not captured since the last successful append
    std::string lostSince_;  // the receive time of the first of them
    std::string lostStatus_; // the status text of the last failed append
};

// The live frame of a raw KISS frame: every FEND removed, unescaped, the command byte dropped.
std::string LiveFrameBytes(std::string_view rawFrame);

// Frames of this length or shorter (after the command byte) are ignored.
inline constexpr std::size_t LiveShortFrameLength = 9;

} // namespace varnok
