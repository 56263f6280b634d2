#include "ui/window/WindowSink.h"

#include "ui/chart/LocaleTexts.h"
#include "ui/window/ChannelSelector.h"
#include "ui/window/DebugLogView.h"
#include "ui/window/ElidedText.h"
#include "ui/window/RecordNavigator.h"
#include "ui/window/StatusLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace varnok {

WindowSink::WindowSink(const TelemetryState& state, const Widgets& widgets,
                       RecordNavigator& navigator, ChannelSelector& channels, StatusLine& status,
                       DebugLogView& log, QObject* parent)
    : QObject(parent), state_(state), w_(widgets), navigator_(navigator), channels_(channels),
      status_(status), log_(log) {
    liveRefreshTimer_ = new QTimer(this);
    liveRefreshTimer_->setSingleShot(true);
    connect(liveRefreshTimer_, &QTimer::timeout, this, &WindowSink::RunLiveRefresh);
}

WindowSink::~WindowSink() {
    if (busy_)
        QGuiApplication::restoreOverrideCursor();
}

void WindowSink::SetImportRunning(std::function<bool()> importRunning) {
    importRunning_ = std::move(importRunning);
}

void WindowSink::SetBytesWaiting(std::function<bool()> bytesWaiting) {
    bytesWaiting_ = std::move(bytesWaiting);
}

// ---- ImportSink ----------------------------------------------------------------------------

void WindowSink::RecordCountChanged(int maximum) {
    pendingMaximum_ = maximum;
    lowestPendingMaximum_ = std::min(maximum, lowestPendingMaximum_.value_or(maximum));
    ScheduleDisplayFlush();
}

void WindowSink::ScheduleDisplayFlush() {
    if (!displayFlushScheduled_) {
        displayFlushScheduled_ = true;
        QTimer::singleShot(0, this, &WindowSink::ScheduledFlushDisplay);
    }
}

void WindowSink::ApplyNavigatorMaximum(int maximum) {
    // Every stored record stays reachable: the maximum never drops below the largest count.
    navigator_.SetMaximum(std::max(maximum, RecordNavigator::LastRecord(state_)));
}

void WindowSink::FrameHeaderRead(std::string_view text6, std::string_view text7) {
    if (pendingHeader_) {
        pendingHeader_->first.assign(text6);
        pendingHeader_->second.assign(text7);
    } else {
        pendingHeader_.emplace(text6, text7);
    }
    ScheduleDisplayFlush();
}

void WindowSink::FlushDisplay() {
    displayFlushScheduled_ = false;
    // In the order of their last drop, so that the status line ends with the latest.
    for (const auto& [kind, dropped] : std::exchange(heldStoreFull_, {}))
        status_.ShowStoreFull(kind, dropped);
    if (pendingHeader_) {
        const QString first = FromLatin1(pendingHeader_->first);
        const QString second = FromLatin1(pendingHeader_->second);
        pendingHeader_.reset();
        w_.Text6->setText(first);
        w_.Text7->setText(second);
        w_.Label5->setText(first + QLatin1Char(' ') + second);
        static_cast<ElidedLabel*>(w_.Label5)->UpdateHint();
    }
    if (pendingMaximum_) {
        const int last = *pendingMaximum_;
        const int lowest = *lowestPendingMaximum_;
        pendingMaximum_.reset();
        lowestPendingMaximum_.reset();
        if (lowest < last)
            ApplyNavigatorMaximum(lowest);
        ApplyNavigatorMaximum(last);
    }
}

void WindowSink::FlushPending() {
    FlushDisplay();
    if (log_.LogOnShow())
        log_.FlushLog();
}

void WindowSink::FlushLog() {
    log_.FlushLog();
}

void WindowSink::FlushStatus() {
    status_.FlushStatus();
}

void WindowSink::DrainLogAfterImport() {
    while (log_.LogOnShow() && log_.WriteLogLines(DebugLogView::LogSliceMs) && !closing_) {
        QCoreApplication::processEvents();
        sinceYield_.start();
    }
}

void WindowSink::StoreFull(StoreKind kind, int droppedFrames) {
    // An import drops every further frame of a full store: the notice is shown once per pass
    // of the event loop, not laid out again for each frame.
    if (importRunning_ && importRunning_()) {
        heldStoreFull_.erase(
            std::remove_if(heldStoreFull_.begin(), heldStoreFull_.end(),
                           [kind](const auto& held) { return held.first == kind; }),
            heldStoreFull_.end());
        heldStoreFull_.emplace_back(kind, droppedFrames);
        ScheduleDisplayFlush();
        return;
    }
    status_.ShowStoreFull(kind, droppedFrames);
}

void WindowSink::AppendLog(std::string_view line) {
    log_.AppendLog(line);
}

void WindowSink::ProgressMade(int number) {
    // Duplicate removal reports every line of an export without letting the window paint: for
    // a million lines, setting the box each time took seconds. The number is shown at once when
    // the last one shown is older than a paint interval, and otherwise at the next yield.
    pendingProgress_ = number;
    if (!sinceProgress_.isValid() || sinceProgress_.elapsed() >= ProgressIntervalMs)
        FlushProgress();
}

void WindowSink::FlushProgress() {
    if (!pendingProgress_)
        return;
    w_.Text2->setText(QString::number(*pendingProgress_));
    pendingProgress_.reset();
    sinceProgress_.start();
}

void WindowSink::YieldToEvents() {
    FlushProgress();
    FlushDisplay();
    log_.FlushLogSlice();
    QCoreApplication::processEvents();
    sinceYield_.start();
}

bool WindowSink::KeepResponsive() {
    if (!sinceYield_.isValid() || sinceYield_.elapsed() >= ImportSliceMs)
        YieldToEvents();
    return !closing_;
}

void WindowSink::BusyChanged(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void WindowSink::FileImported() {
    pendingProgress_.reset(); // the counter box shows the navigator now
    FlushDisplay();
    channels_.SelectFirstChannel();
    navigator_.ShowRecord(navigator_.Current());
}

void WindowSink::FileFailed(std::string_view path, std::string_view reason) {
    const QString shown = QDir::toNativeSeparators(
        QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))));
    status_.ReportProblem(
        QStringLiteral("%1 could not be read: %2").arg(shown, FromLatin1(reason)));
}

// ---- LiveSink ------------------------------------------------------------------------------

void WindowSink::StatusChanged(std::string_view text) {
    status_.SetLiveText(text);
}

bool WindowSink::LiveBurstHoldsDisplay() const {
    return bytesWaiting_ && bytesWaiting_() && sinceLiveRefresh_.isValid() &&
           sinceLiveRefresh_.elapsed() < LiveRefreshIntervalMs;
}

void WindowSink::ScheduledFlushDisplay() {
    displayFlushScheduled_ = false;
    if (!LiveBurstHoldsDisplay())
        FlushDisplay();
}

void WindowSink::LiveReadHandled() {
    // In a burst the next slice of bytes is already waiting, and showing the status, the log,
    // the header, the chart and the grid after every slice would leave the window little time
    // to do anything but lay out and paint them: during a burst they follow at most every
    // LiveRefreshIntervalMs, and at once at its end.
    if (LiveBurstHoldsDisplay()) {
        if (!liveRefreshTimer_->isActive())
            liveRefreshTimer_->start(
                static_cast<int>(LiveRefreshIntervalMs - sinceLiveRefresh_.elapsed()));
        return;
    }
    RunLiveRefresh();
}

void WindowSink::RunLiveRefresh() {
    liveRefreshTimer_->stop();
    sinceLiveRefresh_.start();
    status_.FlushStatus();
    log_.FlushLogSlice();
    FlushDisplay();
    const int basicCount = state_.BasicCount;
    ApplyNavigatorMaximum(basicCount);
    channels_.RedrawSelection();
    // The newest basic record is what a live user wants (the newest record of any store while
    // no basic frame came); the navigator moves there, so the counter names it.
    navigator_.ShowRecord(basicCount > 0 ? basicCount : RecordNavigator::LastRecord(state_));
}

void WindowSink::SetFrameDecoded(std::function<void(StoreKind, int)> frameDecoded) {
    frameDecoded_ = std::move(frameDecoded);
}

void WindowSink::FrameDecoded(StoreKind kind, int recordNumber) {
    if (frameDecoded_)
        frameDecoded_(kind, recordNumber);
}

} // namespace varnok
