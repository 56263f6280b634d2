#pragma once

#include "frames/LiveReceiver.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;

namespace varnok {

class ChannelSelector;
class DebugLogView;
class RecordNavigator;
class StatusLine;

// The window's sink of the importers, the decoders and the live receiver. Decoding reports
// every frame; the window shows what the user can see of it once per pass of the event loop
// (header texts, navigator maximum, log lines, status), and during a burst of live bytes at
// most every LiveRefreshIntervalMs.
class WindowSink : public QObject, public LiveSink {
    Q_OBJECT
public:
    // While live bytes arrive faster than the window handles them, the chart and the grid are
    // redrawn at most this often; after the last bytes of a burst they are redrawn at once.
    static constexpr qint64 LiveRefreshIntervalMs = 200;
    // Progress numbers closer together than this are shown at the next yield instead.
    static constexpr qint64 ProgressIntervalMs = 20;
    // A long import lets pending events run once it has worked this long without doing so,
    // so that the window answers within a tenth of a second.
    static constexpr qint64 ImportSliceMs = 25;

    // The widgets it writes, named as in the window design: the counter box (progress), the
    // hidden header buffers and the header caption.
    struct Widgets {
        QLineEdit* Text2 = nullptr;
        QLineEdit* Text6 = nullptr;
        QLineEdit* Text7 = nullptr;
        QLabel* Label5 = nullptr;
    };

    WindowSink(const TelemetryState& state, const Widgets& widgets, RecordNavigator& navigator,
               ChannelSelector& channels, StatusLine& status, DebugLogView& log,
               QObject* parent = nullptr);
    ~WindowSink() override;

    // Tells whether an import command runs: its full-store notices wait for the next pass of
    // the event loop.
    void SetImportRunning(std::function<bool()> importRunning);
    // Tells whether the live client holds bytes that it has not handed on yet: a burst.
    void SetBytesWaiting(std::function<bool()> bytesWaiting);
    // The window is closing: long work stops at its next check.
    void WindowClosing() { closing_ = true; }
    // True once the window is closing.
    bool Closing() const { return closing_; }

    // True while a burst of live bytes is handled and the display was refreshed less than
    // LiveRefreshIntervalMs ago: the display waits for the next refresh.
    bool LiveBurstHoldsDisplay() const;

    // Writes every waiting debug-log line into Text5 at once, whether the debug tab is on show
    // or not: for whoever reads the log's text.
    void FlushLog();
    // Writes what decoding left waiting: the header texts, the navigator's maximum and the
    // debug-log lines.
    void FlushPending();
    // Writes the status text that the live path left waiting into Text4.
    void FlushStatus();
    // After an import: the log lines go over a slice at a time, the window answering in
    // between; while the debug tab is hidden they wait for it.
    void DrainLogAfterImport();

    // ImportSink and DecodeSink.
    void RecordCountChanged(int maximum) override;
    void FrameHeaderRead(std::string_view text6, std::string_view text7) override;
    void StoreFull(StoreKind kind, int droppedFrames) override;
    void AppendLog(std::string_view line) override;
    void ProgressMade(int number) override;
    void YieldToEvents() override;
    void BusyChanged(bool busy) override;
    void FileImported() override;
    void FileFailed(std::string_view path, std::string_view reason) override;
    bool KeepResponsive() override;
    void FrameDecoded(StoreKind kind, int recordNumber) override;
    // Tells whom a decoded frame is handed to next (the limits); none by default.
    void SetFrameDecoded(std::function<void(StoreKind, int)> frameDecoded);
    // LiveSink.
    void StatusChanged(std::string_view text) override;
    void LiveReadHandled() override;

private:
    // Have ScheduledFlushDisplay run at the next pass of the event loop, once.
    void ScheduleDisplayFlush();
    // The flush scheduled for the next pass of the event loop; held back during a burst.
    void ScheduledFlushDisplay();
    // The header texts and the navigator's maximum that decoding left waiting.
    void FlushDisplay();
    void ApplyNavigatorMaximum(int maximum);
    // Shows the progress number that ProgressMade left waiting.
    void FlushProgress();
    // Status, log, header, counter, navigator, chart and grid after live frames.
    void RunLiveRefresh();

    const TelemetryState& state_;
    Widgets w_;
    RecordNavigator& navigator_;
    ChannelSelector& channels_;
    StatusLine& status_;
    DebugLogView& log_;
    std::function<bool()> importRunning_;
    std::function<void(StoreKind, int)> frameDecoded_;
    std::function<bool()> bytesWaiting_;
    bool closing_ = false;
    bool busy_ = false;
    // Header texts and navigator maxima that decoding asked for, shown at the next flush: each
    // text set lays the text out again, which cost more than decoding the frame. The lowest
    // maximum is applied first, so the navigator's value ends where it would have.
    std::optional<std::pair<std::string, std::string>> pendingHeader_;
    std::optional<int> pendingMaximum_;
    std::optional<int> lowestPendingMaximum_;
    bool displayFlushScheduled_ = false;
    // Full-store notices of an import, the latest last, for the next flush.
    std::vector<std::pair<StoreKind, int>> heldStoreFull_;
    QElapsedTimer sinceYield_;
    QElapsedTimer sinceLiveRefresh_;
    QTimer* liveRefreshTimer_ = nullptr;
    std::optional<int> pendingProgress_;
    QElapsedTimer sinceProgress_;
};

} // namespace varnok
