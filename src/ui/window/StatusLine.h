#pragma once

#include "telemetry/ChannelTable.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;

namespace varnok {

class DebugLogView;

// The status line Text4: the texts of the commands, the problems of this import or session
// (the latest on show, all of them in the debug log) and the status texts that the live path
// leaves waiting until its refresh.
class StatusLine : public QObject {
    Q_OBJECT
public:
    StatusLine(QLineEdit* text4, DebugLogView& log, QObject* parent = nullptr);

    // Tells whether a burst of live bytes holds the display back: a waiting text then waits
    // for the refresh.
    void SetHoldBack(std::function<bool()> holdBack);

    // Shows `text` at once.
    void Show(const QString& text);
    // The text on show.
    QString Text() const;
    // Shows a problem, keeps it for the summary and writes it into the debug log.
    void ReportProblem(const QString& text);
    // Forgets the problems: a new import starts.
    void ClearProblems();
    // Shows the last problem kept, with how many there were when more than one; nothing when
    // there was none.
    void ShowProblemSummary();
    // The status text and the problem entry of a full store.
    void ShowStoreFull(StoreKind kind, int droppedFrames);

    // A status text of the live path (UTF-8), shown at the refresh or the next pass of the
    // event loop; the later one wins.
    void SetLiveText(std::string_view text);
    // Writes the status text that the live path left waiting into Text4.
    void FlushStatus();

private:
    // Leaves `text` for the status line until the end of the live read (or the next pass of
    // the event loop).
    void DeferStatus(const QString& text);
    void ScheduleStatusFlush();
    void ScheduledFlushStatus();

    QLineEdit* text4_;
    DebugLogView& log_;
    std::function<bool()> holdBack_;
    QStringList problems_;
    std::optional<QString> pendingStatus_;
    // A status text of the live path (UTF-8), waiting like pendingStatus_; the later one wins.
    std::string pendingStatusUtf8_;
    bool statusUtf8Pending_ = false;
    bool statusFlushScheduled_ = false;
};

} // namespace varnok
