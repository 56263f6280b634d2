#include "ui/window/DebugLogView.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace varnok {

DebugLogView::DebugLogView(QPlainTextEdit* log, QTabWidget* tabs, QObject* parent)
    : QObject(parent), text5_(log), tabs_(tabs) {
    // The debug log opens at the start of its lines, where the time and the length stand, and
    // catches up with the lines that waited while it was hidden.
    connect(tabs_, &QTabWidget::currentChanged, this, &DebugLogView::TabChanged);
}

void DebugLogView::SetImportRunning(std::function<bool()> importRunning) {
    importRunning_ = std::move(importRunning);
}

void DebugLogView::SetHoldBack(std::function<bool()> holdBack) {
    holdBack_ = std::move(holdBack);
}

void DebugLogView::TabChanged(int index) {
    if (!tabs_->widget(index)->isAncestorOf(text5_))
        return;
    FlushLogSlice();
    text5_->horizontalScrollBar()->setValue(text5_->horizontalScrollBar()->minimum());
}

void DebugLogView::ScheduleLogFlush() {
    if (!logFlushScheduled_) {
        logFlushScheduled_ = true;
        QTimer::singleShot(0, this, &DebugLogView::ScheduledFlushLog);
    }
}

void DebugLogView::ScheduledFlushLog() {
    logFlushScheduled_ = false;
    if (!holdBack_ || !holdBack_())
        FlushLogSlice();
}

bool DebugLogView::LogOnShow() const {
    const QWidget* shown = tabs_->currentWidget();
    return shown != nullptr && shown->isAncestorOf(text5_);
}

void DebugLogView::Clear() {
    pendingLog_.clear();
    text5_->clear();
}

void DebugLogView::AppendLog(std::string_view line) {
    // Lines beyond the cap would only be removed again: the oldest waiting line goes at once.
    if (pendingLog_.size() >= static_cast<std::size_t>(MaxLogLines)) {
        std::string reused = std::move(pendingLog_.front());
        pendingLog_.pop_front();
        reused.assign(line);
        pendingLog_.push_back(std::move(reused));
    } else {
        pendingLog_.emplace_back(line);
    }
    ScheduleLogFlush();
}

void DebugLogView::FlushLog() {
    WriteLogLines(-1);
}

void DebugLogView::FlushLogSlice() {
    logFlushScheduled_ = false;
    // Lines that nobody can see cost the text edit as much as lines on show; they wait, the
    // newest MaxLogLines of them, and go over when the debug tab is opened.
    if (!LogOnShow())
        return;
    // While an import runs, its lines go over only as long as the log has room for them; the
    // rest waits for its end, so that lines that the cap would remove again never reach the
    // text edit and none is removed while the import runs.
    const bool importRunning = importRunning_ && importRunning_();
    if (importRunning && text5_->document()->blockCount() + pendingLog_.size() >
                             static_cast<std::size_t>(MaxLogLines))
        return;
    if (WriteLogLines(LogSliceMs))
        ScheduleLogFlush();
}

bool DebugLogView::WriteLogLines(qint64 budgetMs) {
    if (pendingLog_.empty())
        return false;
    QElapsedTimer spent;
    spent.start();
    QTextDocument* document = text5_->document();
    // A full cap of new lines replaces every line on show, removed a portion at a time.
    constexpr int RemovedPerPortion = 4000;
    while (pendingLog_.size() >= static_cast<std::size_t>(MaxLogLines) && !document->isEmpty()) {
        if (document->blockCount() <= RemovedPerPortion) {
            text5_->clear();
        } else {
            QTextCursor cursor(document);
            cursor.setPosition(document->findBlockByNumber(RemovedPerPortion).position(),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (budgetMs >= 0 && spent.elapsed() >= budgetMs)
            return true;
    }
    // The lines go over in portions, each converted just before it is added, so that the log's
    // text is never held twice in full. Each line costs the text edit a few microseconds: when
    // lines come faster than that, the portions stop at the budget and the rest waits, so that
    // lines that would be removed again never reach the text edit.
    constexpr std::size_t PortionChars = 256 * 1024;
    QString portion;
    // With its viewport's updates on, the text edit scrolls to each new end by measuring every
    // line it passes, shaping text that nobody will see; it is repainted once at the end.
    text5_->viewport()->setUpdatesEnabled(false);
    while (!pendingLog_.empty() && (budgetMs < 0 || spent.elapsed() < budgetMs)) {
        portion.clear();
        while (!pendingLog_.empty() && static_cast<std::size_t>(portion.size()) < PortionChars) {
            if (!portion.isEmpty())
                portion += QLatin1Char('\n');
            const std::string& next = pendingLog_.front();
            portion += QLatin1StringView(next.data(), static_cast<qsizetype>(next.size()));
            pendingLog_.pop_front();
        }
        text5_->appendPlainText(portion);
    }
    text5_->viewport()->setUpdatesEnabled(true);
    if (pendingLog_.empty())
        pendingLog_.shrink_to_fit();

    // The oldest lines go once the log is a tenth over its limit, all in one edit: the text
    // edit's own block limit would take them one at a time, laying out each line it removes,
    // which costs far more than the rest of a live frame.
    const int excess = document->blockCount() - MaxLogLines;
    if (excess > MaxLogLines / 10) {
        QTextCursor cursor(document);
        cursor.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return !pendingLog_.empty();
}

} // namespace varnok
