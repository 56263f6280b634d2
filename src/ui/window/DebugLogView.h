#pragma once

#include "telemetry/TelemetryState.h"

#include <QObject>

#include <deque>
#include <functional>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QTabWidget;

namespace varnok {

// The debug log Text5 on its tab of SSTab1: takes log lines as they come and writes them into
// the text edit in slices while its tab is on show, keeping only the newest MaxLogLines.
class DebugLogView : public QObject {
    Q_OBJECT
public:
    // The debug log keeps this many of its newest lines, a line for every record that the
    // three stores can hold: a live session that runs for days must not grow without bound.
    static constexpr int MaxLogLines = 3 * StoreCapacity;
    // Debug-log lines that come faster than the text edit takes them are added in slices of
    // about this long, between which the window answers.
    static constexpr qint64 LogSliceMs = 15;

    // `log` is Text5 on one of the pages of `tabs`.
    DebugLogView(QPlainTextEdit* log, QTabWidget* tabs, QObject* parent = nullptr);

    // Tells whether an import command runs: its lines then go over only while the log has
    // room for them.
    void SetImportRunning(std::function<bool()> importRunning);
    // Tells whether a burst of live bytes holds the display back: the scheduled slice waits.
    void SetHoldBack(std::function<bool()> holdBack);

    // Keeps one line (Latin-1, without its line end) for the log and has it written at the
    // next pass of the event loop.
    void AppendLog(std::string_view line);
    // Writes every waiting line into Text5 at once, whether the debug tab is on show or not.
    void FlushLog();
    // While the debug tab is on show, writes waiting lines for about LogSliceMs; the rest
    // follows on a later pass of the event loop. While another tab is on show the lines wait,
    // the newest MaxLogLines of them, until the debug tab is opened.
    void FlushLogSlice();
    // Writes waiting lines for about `budgetMs` (all of them when negative); true when lines
    // are left.
    bool WriteLogLines(qint64 budgetMs);
    // True while the tab of the debug log is the one on show.
    bool LogOnShow() const;
    // Forgets the waiting lines and empties Text5.
    void Clear();

private:
    void ScheduleLogFlush();
    void ScheduledFlushLog();
    // The debug tab was opened: the lines that waited, and the start of the lines on show.
    void TabChanged(int index);

    QPlainTextEdit* text5_;
    QTabWidget* tabs_;
    std::function<bool()> importRunning_;
    std::function<bool()> holdBack_;
    // Debug-log lines (Latin-1) not yet in Text5: the newest MaxLogLines of them.
    std::deque<std::string> pendingLog_;
    bool logFlushScheduled_ = false;
};

} // namespace varnok
