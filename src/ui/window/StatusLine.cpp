#include "ui/window/StatusLine.h"

#include "ui/window/DebugLogView.h"

#include <QLineEdit>
#include <QTimer>

namespace varnok {

namespace {

QString KindCaption(StoreKind kind) {
    switch (kind) {
    case StoreKind::Basic:
        return QStringLiteral("basic beacon");
    case StoreKind::Housekeeping:
        return QStringLiteral("housekeeping");
    case StoreKind::Extra:
        break;
    }
    return QStringLiteral("extra");
}

} // namespace

StatusLine::StatusLine(QLineEdit* text4, DebugLogView& log, QObject* parent)
    : QObject(parent), text4_(text4), log_(log) {}

void StatusLine::SetHoldBack(std::function<bool()> holdBack) {
    holdBack_ = std::move(holdBack);
}

void StatusLine::Show(const QString& text) {
    text4_->setText(text);
}

QString StatusLine::Text() const {
    return text4_->text();
}

void StatusLine::ReportProblem(const QString& text) {
    problems_.append(text);
    text4_->setText(text);
    log_.AppendLog(text.toStdString());
}

void StatusLine::ClearProblems() {
    problems_.clear();
}

void StatusLine::ShowProblemSummary() {
    if (problems_.isEmpty())
        return;
    QString summary = problems_.last();
    if (problems_.size() > 1)
        summary += QStringLiteral(" (%1 problems in all; see the debug log)").arg(problems_.size());
    text4_->setText(summary);
}

void StatusLine::ShowStoreFull(StoreKind kind, int droppedFrames) {
    // Once a store is full this runs for every frame of its kind: the text is joined, not
    // formatted, and the store's problem entry, usually the last, is replaced in place.
    const QString prefix = QStringLiteral("The ") + KindCaption(kind) +
                           QStringLiteral(" store is full (") + QString::number(StoreCapacity) +
                           QStringLiteral(" records)");
    const QString text = prefix + QStringLiteral(": ") + QString::number(droppedFrames) +
                         QStringLiteral(" frame(s) dropped");
    // One problem entry per store, updated with the running count and kept last, so that a
    // long live session that drops frames of all three kinds keeps three entries, not one per
    // frame.
    if (!problems_.isEmpty() && problems_.last().startsWith(prefix)) {
        problems_.last() = text;
    } else {
        problems_.removeIf([&](const QString& problem) { return problem.startsWith(prefix); });
        problems_.append(text);
    }
    // Within a live read the notice follows that frame's capture status, which still waits.
    if (pendingStatus_ || statusUtf8Pending_)
        DeferStatus(text);
    else
        text4_->setText(text);
}

void StatusLine::SetLiveText(std::string_view text) {
    // The live path writes a status for every frame, but only the last one of a read can ever
    // be seen, and each text set costs a layout of the line: the text waits for the refresh.
    // It is kept as it came and converted only when shown.
    pendingStatus_.reset();
    pendingStatusUtf8_.assign(text);
    statusUtf8Pending_ = true;
    ScheduleStatusFlush();
}

void StatusLine::DeferStatus(const QString& text) {
    pendingStatus_ = text;
    statusUtf8Pending_ = false;
    ScheduleStatusFlush();
}

void StatusLine::ScheduleStatusFlush() {
    if (!statusFlushScheduled_) {
        statusFlushScheduled_ = true;
        QTimer::singleShot(0, this, &StatusLine::ScheduledFlushStatus);
    }
}

void StatusLine::ScheduledFlushStatus() {
    statusFlushScheduled_ = false;
    if (!holdBack_ || !holdBack_())
        FlushStatus();
}

void StatusLine::FlushStatus() {
    statusFlushScheduled_ = false;
    if (statusUtf8Pending_) {
        statusUtf8Pending_ = false;
        text4_->setText(QString::fromUtf8(pendingStatusUtf8_.data(),
                                          static_cast<qsizetype>(pendingStatusUtf8_.size())));
        return;
    }
    if (!pendingStatus_)
        return;
    text4_->setText(*pendingStatus_);
    pendingStatus_.reset();
}

} // namespace varnok
