#pragma once

#include "limits/AlarmEvents.h"
#include "limits/AlarmTable.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <filesystem>
#include <functional>
#include <vector>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace varnok {

class AlarmListView;
class LimitsDialog;
class StatusLine;
class TrendChart;
struct TelemetryState;

// The channels' limits in the window: each value box of a channel with limits shows the state
// of the record on display in its background (tooltip and accessible description say the
// state and the limits), the summary button beside the header line counts the states, and
// the alarm list tab holds the latched alarms of the frames decoded (imported or live) and
// the event log. Without limits it changes nothing of the window.
class LimitsController : public QObject {
    Q_OBJECT
public:
    // The widgets it drives: the value boxes, the tab control that gets the alarm list tab and
    // the summary button.
    struct Widgets {
        std::array<QLineEdit*, ChannelCount> Text1{};
        QTabWidget* SSTab1 = nullptr;
        QPushButton* Summary = nullptr;
        TrendChart* MSChart1 = nullptr; // draws the limits of a single channel's chart
    };

    // The background and text colours of each state; the text has a contrast of at least
    // 4.5:1 on its background.
    static QColor Background(LimitState state);
    static QColor Foreground(LimitState state);

    LimitsController(const TelemetryState& state, const Widgets& widgets, StatusLine& status,
                     QObject* parent = nullptr);
    ~LimitsController() override;

    // Reads the limits file at `path`. A missing file that was not `named` in the settings
    // means no limits; a bad line is reported in the status line and kept in Problems(), the
    // good lines are used. The alarm list tab and the summary appear when any channel has
    // limits.
    void Load(const std::filesystem::path& path, bool named);
    // Uses `limits` (for tests and for the limits dialog after writing the file).
    void SetLimits(const LimitSet& limits);
    // The limits in use.
    const LimitSet& Limits() const { return table_.Limits; }
    // The limits file read, empty when none.
    const std::filesystem::path& LimitsPath() const { return path_; }
    // The bad lines of the limits file, as "FILE:LINE: message".
    const QStringList& Problems() const { return problems_; }
    // True when any channel has limits.
    bool Active() const { return active_; }

    // Colours the boxes after record n of the three stores was shown, and updates the summary.
    void ShowRecord(int n);
    // Runs a decoded frame through the state machines: `source` is the file it came from, or
    // "live".
    void FrameDecoded(StoreKind kind, int record, const QString& source);

    // The states of the record on display, per channel (Green for one without limits).
    const std::array<LimitState, ChannelCount>& ShownStates() const { return shown_; }
    // The state machine of each channel.
    const ChannelAlarm& Alarm(int channel) const;
    // The event log, its newest 200 000 entries.
    const AlarmEventLog& Events() const { return events_; }
    // The alarm list tab, null without limits.
    AlarmListView* AlarmList() const { return list_; }

    // Acknowledges `channel`'s alarm, or every alarm for -1.
    void Acknowledge(int channel);
    // Shelves `channel` for `seconds` from now.
    void Shelve(int channel, int seconds);
    // Writes the event log as CSV to `path`; the reason on failure, empty on success.
    QString ExportEvents(const QString& path) const;
    // Refreshes the alarm list at once (it is otherwise refreshed at most every half second).
    void RefreshList();

    // "Set limits..." of a value box's context menu (offered while a limits file is in use):
    // the dialog for `channel`, prefilled, and on OK the file written and read again.
    void OpenLimitsDialog(int channel);
    // Runs the dialog; true when it was accepted. Tests put a stand-in here.
    void SetDialogRunner(std::function<bool(LimitsDialog&)> runner);
    // Writes `limits` for `channel` into the limits file with the checked writer, keeping its
    // other lines, comments and order, and reads the file again. The reason on failure.
    QString WriteChannelLimits(int channel, const ChannelLimits& limits);

private:
    void PaintBox(int channel, LimitState state, bool hasValue);
    void ScheduleListRefresh();
    void ChooseExportFile();
    void ShowAlarmList();
    void OfferLimitsMenu();
    void ShowBoxMenu(int channel, const QPoint& position);

    struct ListEntry {
        QString FirstTime;
        double Latest = 0;
        int Record = 0;
    };

    const TelemetryState& state_;
    Widgets w_;
    StatusLine& status_;
    AlarmTable table_;
    std::array<QString, ChannelCount> descriptions_{}; // LimitsDescription of each channel
    std::filesystem::path path_;
    QStringList problems_;
    bool active_ = false;
    std::array<ListEntry, ChannelCount> entries_{};
    std::array<LimitState, ChannelCount> shown_{};
    std::array<QString, ChannelCount> hints_{};
    AlarmEventLog events_;
    QString source_;               // the source of the latest frame
    std::uint32_t sourceIndex_ = 0; // and its index in the event log
    AlarmListView* list_ = nullptr;
    QTimer* listTimer_ = nullptr;
    int lastShown_ = 0;
    bool menuOffered_ = false;
    std::function<bool(LimitsDialog&)> dialogRunner_;
};

} // namespace varnok
