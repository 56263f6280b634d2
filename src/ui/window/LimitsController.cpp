/*
 * Ties each channel's limits to the window. Load reads a limits file and passes its good lines to
 * SetLimits, which rebuilds the alarm table and the per-channel descriptions; once any channel has
 * limits, it adds the alarm list tab and shows the summary button. ShowRecord checks the displayed
 * record against the limits and repaints each value box and the summary. FrameDecoded feeds every
 * decoded frame through the table's state machines and the event log, then asks a single-shot
 * timer for a coalesced list refresh. Once a file has been read, a box's context menu opens
 * LimitsDialog; WriteChannelLimits writes the result into the file, reloads it and repaints the
 * last shown record.
 */
#include "ui/window/LimitsController.h"

#include "common/OutputFile.h"
#include "limits/LimitsFile.h"
#include "telemetry/TelemetryState.h"
#include "ui/chart/TrendChart.h"
#include "ui/window/AlarmListView.h"
#include "ui/window/ElidedText.h"
#include "ui/window/LimitsDialog.h"
#include "ui/window/StatusLine.h"
#include "ui/window/WindowPalette.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace varnok {

namespace {

// The delay between the first change and the list rebuild. Frames arriving meanwhile join that one
// refresh, so frames rebuild the list at most twice a second.
constexpr int ListRefreshMs = 500;

// The explicit length means the view needs no terminating null.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// NaN and the infinities get words; other values get up to 15 significant digits, so 0.1 shows as
// 0.1 and not with trailing binary noise.
QString ValueText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, 'g', 15);
}

// Wall-clock seconds as a double, the time base of shelving deadlines; for example, 1 500 ms since
// the epoch gives 1.5.
double NowSeconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// Falling out of the switch yields an invalid default QColor, reached only for a value outside the
// enum.
QColor LimitsController::Background(LimitState state) {
    switch (state) {
    case LimitState::Green:
        return {200, 230, 201}; // black text 15.6:1
    case LimitState::Yellow:
        return {255, 235, 59}; // black text 17.6:1
    case LimitState::Red:
        return {198, 40, 40}; // white text 5.6:1
    case LimitState::Invalid:
        return {106, 27, 154}; // white text 9.7:1
    }
    return {};
}

QColor LimitsController::Foreground(LimitState state) {
    // Severity 2 or more gets white text and lower gets black; the contrast figures in Background
    // pair white with Red and Invalid.
    return Severity(state) >= 2 ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

LimitsController::LimitsController(const TelemetryState& state, const Widgets& widgets,
                                   StatusLine& status, QObject* parent)
    : QObject(parent), state_(state), w_(widgets), status_(status) {
    // Single-shot and started only when idle, so a burst of frames leads to one RefreshList per
    // interval.
    listTimer_ = new QTimer(this);
    listTimer_->setSingleShot(true);
    listTimer_->setInterval(ListRefreshMs);
    connect(listTimer_, &QTimer::timeout, this, &LimitsController::RefreshList);
    // The summary stays hidden until SetLimits finds a channel with limits; clicking it switches
    // to the alarm tab.
    if (w_.Summary != nullptr) {
        w_.Summary->hide();
        connect(w_.Summary, &QPushButton::clicked, this, &LimitsController::ShowAlarmList);
    }
}

LimitsController::~LimitsController() = default;

void LimitsController::Load(const std::filesystem::path& path, bool named) {
    const LimitsFileResult loaded = LoadLimitsFile(path);
    const QString shown = QDir::toNativeSeparators(QString::fromStdString(path.string()));
    // Cleared first, so the list holds only the problems of this read, including a failed one.
    problems_.clear();
    if (!loaded.Read) {
        // An unreadable file is reported only when the settings named it or it exists. An absent
        // default file is silent and leaves the limits in use as they were.
        if (named || std::filesystem::exists(path)) {
            problems_ << QStringLiteral("%1: %2").arg(shown, Q(loaded.Reason));
            status_.ReportProblem(tr("Limits file %1").arg(problems_.back()));
        }
        return;
    }
    // Set only after a successful read; OpenLimitsDialog and WriteChannelLimits refuse to work
    // while it is empty.
    path_ = path;
    OfferLimitsMenu();
    for (const LimitsProblem& problem : loaded.Parsed.Problems)
        problems_ << Q(LimitsProblemText(shown.toStdString(), problem));
    // %n picks the plural form from the count; for example, 2 problems read "2 bad line(s)" joined
    // by "; ".
    if (!problems_.isEmpty())
        status_.ReportProblem(tr("Limits file: %n bad line(s), the others are used: %1", nullptr,
                                 static_cast<int>(problems_.size()))
                                  .arg(problems_.join(QStringLiteral("; "))));
    // The good lines take effect even when some lines were bad.
    SetLimits(loaded.Parsed.Limits);
}

void LimitsController::SetLimits(const LimitSet& limits) {
    // The table is rebuilt from the new set. Channels without limits lose their description and
    // are repainted here to the plain look, because ShowRecord skips them.
    ReplaceLimits(table_, limits);
    active_ = AnyLimits(limits);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto& channelLimits = limits[static_cast<std::size_t>(channel)];
        descriptions_[static_cast<std::size_t>(channel)] =
            channelLimits ? Q(LimitsDescription(*channelLimits)) : QString();
        if (!channelLimits)
            PaintBox(channel, LimitState::Green, false);
    }
    if (!active_)
        return;
    // The tab is created once, on the first set with limits, and only if a tab control was given.
    // RefreshList fills it now instead of waiting for a frame.
    if (list_ == nullptr && w_.SSTab1 != nullptr) {
        list_ = new AlarmListView(w_.SSTab1);
        w_.SSTab1->addTab(list_, tr("alarms"));
        connect(list_, &AlarmListView::AcknowledgeRequested, this, &LimitsController::Acknowledge);
        connect(list_, &AlarmListView::ShelveRequested, this, &LimitsController::Shelve);
        connect(list_, &AlarmListView::ExportRequested, this, &LimitsController::ChooseExportFile);
        RefreshList();
    }
    if (w_.Summary != nullptr)
        w_.Summary->show();
}

const ChannelAlarm& LimitsController::Alarm(int channel) const {
    // at() throws std::out_of_range for a channel outside 0..ChannelCount-1.
    return table_.Alarms.at(static_cast<std::size_t>(channel));
}

void LimitsController::ShowRecord(int n) {
    // Any stored record is remembered even without limits, so a limits file written later can
    // repaint it.
    if (RecordStore::Holds(n))
        lastShown_ = n;
    if (!active_ || !RecordStore::Holds(n))
        return;
    int red = 0;
    int yellow = 0;
    int invalid = 0;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        // Reset first, so channels without limits or without a value read as Green in ShownStates.
        shown_[index] = LimitState::Green;
        if (!table_.Limits[index])
            continue;
        const StoreKind kind = StoreOfChannel(channel);
        // Record n exists for a channel only if its store holds at least n records. For example, n
        // = 5 with 3 records paints that box with the no-value look.
        const bool hasValue = n <= state_.Count(kind);
        LimitState state = LimitState::Green;
        if (hasValue) {
            state = EvaluateValue(*table_.Limits[index],
                                  state_.Store(kind).At(n).ChannelValues[index]);
            shown_[index] = state;
            // Each comparison adds 1 or 0 to its count.
            red += state == LimitState::Red;
            yellow += state == LimitState::Yellow;
            invalid += state == LimitState::Invalid;
        }
        PaintBox(channel, state, hasValue);
    }
    if (w_.MSChart1 != nullptr) {
        // A single channel's chart shows its limits; a group chart none.
        const int selected = state_.SelectedChannel;
        const bool single =
            w_.MSChart1->SeriesCount() == 1 && selected >= 0 && selected < ChannelCount;
        w_.MSChart1->SetLimits(single ? table_.Limits[static_cast<std::size_t>(selected)]
                                      : std::optional<ChannelLimits>());
    }
    if (w_.Summary != nullptr) {
        QStringList parts;
        if (red > 0)
            parts << tr("%1 red").arg(red);
        if (yellow > 0)
            parts << tr("%1 yellow").arg(yellow);
        if (invalid > 0)
            parts << tr("%1 invalid").arg(invalid);
        // For example, 2 red, 0 yellow and 1 invalid give "2 red · 1 invalid"; zero counts are
        // left out.
        const QString text = parts.isEmpty() ? tr("all green") : parts.join(QStringLiteral(" · "));
        // The text and accessible name are set only when they differ, so showing record after
        // record does not update the button each time.
        if (w_.Summary->text() != text) {
            w_.Summary->setText(text);
            w_.Summary->setAccessibleName(
                tr("Limits on display: %1; opens the alarm list").arg(text));
        }
    }
}

void LimitsController::PaintBox(int channel, LimitState state, bool hasValue) {
    const auto index = static_cast<std::size_t>(channel);
    QLineEdit* box = w_.Text1[index];
    // Boxes left null in Widgets are skipped.
    if (box == nullptr)
        return;
    QColor background;
    QColor text;
    QString hint;
    // State colours are used only when the record has a value and the channel has limits; the hint
    // then names the state and the limits.
    if (hasValue && table_.Limits[index]) {
        background = Background(state);
        text = Foreground(state);
        hint = tr("%1; limits: %2").arg(Q(LimitStateName(state)), descriptions_[index]);
    } else {
        // The look the box has without limits.
        background = channel == state_.SelectedChannel ? HighlightYellow : BoxWhite;
        text = QApplication::palette().color(QPalette::Text);
        // A channel with limits but no value still tells its limits in the hint.
        if (table_.Limits[index])
            hint = tr("no value; limits: %1").arg(descriptions_[index]);
    }
    const QPalette palette = box->palette();
    // The palette is set only when a colour differs, so repainting the same states leaves the
    // boxes alone.
    if (palette.color(QPalette::Base) != background || palette.color(QPalette::Text) != text)
        SetColors(box, background, text, QPalette::Base);
    // hints_ caches each box's last hint. Only ElidedLineEdit boxes carry it; other line edits get
    // the colours alone.
    if (hints_[index] != hint) {
        hints_[index] = hint;
        if (auto* elided = qobject_cast<ElidedLineEdit*>(box))
            elided->SetExtraHint(hint);
    }
}

void LimitsController::FrameDecoded(StoreKind kind, int record, const QString& source) {
    // Frames are ignored until limits are active, as are records the store does not hold.
    if (!active_ || !RecordStore::Holds(record))
        return;
    const TelemetryRecord& values = state_.Store(kind).At(record);
    // The time matters only to a shelved channel.
    const double now = table_.Shelved[static_cast<std::size_t>(kind)] != 0 ? NowSeconds() : 0;
    bool listChanged = false;
    // The same text shares its data: most frames need no comparison of the texts.
    if (source.constData() != source_.constData() || source.size() != source_.size() ||
        events_.Sources.empty()) {
        source_ = source;
        // This index is stored with each event added below.
        sourceIndex_ = AlarmEventSource(events_, source.toStdString());
    }
    // For each reported step, the first move out of Normal records the frame's receive time. A
    // step that is in or leaving a non-normal status updates the latest value and record and marks
    // the list as changed. Only a changed state adds an event.
    StepRecord(table_, kind, values.ChannelValues, now, [&](const ChannelStep& step) {
        const auto index = static_cast<std::size_t>(step.Channel);
        const AlarmStatus status = table_.Alarms[index].Status;
        if (step.StatusBefore == AlarmStatus::Normal && status != AlarmStatus::Normal)
            entries_[index].FirstTime = QString::fromStdString(values.RxTimestamp);
        if (status != AlarmStatus::Normal || step.StatusBefore != AlarmStatus::Normal) {
            entries_[index].Latest = step.Value;
            entries_[index].Record = record;
            listChanged = true;
        }
        if (!step.Change.Changed)
            return;
        AddAlarmEvent(events_, values.RxTimestamp, step.Channel, step.Change.Old, step.Change.New,
                      step.Value, record, sourceIndex_);
    });
    // The listed channels that stayed as they were show their latest value and record too.
    const std::uint64_t listed = table_.Listed[static_cast<std::size_t>(kind)];
    // Visits the set bits of the store's listed mask, clearing the lowest bit each pass. Bit i is
    // channel FirstChannelOf(kind) + i; for example, mask 0b1010 visits offsets 1 and 3.
    for (std::uint64_t bits = listed; bits != 0; bits &= bits - 1) {
        const int channel = FirstChannelOf(kind) + std::countr_zero(bits);
        ListEntry& entry = entries_[static_cast<std::size_t>(channel)];
        entry.Latest = values.ChannelValues[static_cast<std::size_t>(channel)];
        entry.Record = record;
    }
    // Goes through the timer rather than rebuilding the list once per frame.
    if (listChanged || listed != 0)
        ScheduleListRefresh();
}

void LimitsController::Acknowledge(int channel) {
    // Any negative channel acknowledges every channel; a positive one outside the range matches
    // none.
    for (int c = 0; c < ChannelCount; ++c) {
        if (channel < 0 || c == channel)
            AcknowledgeChannel(table_, c);
    }
    RefreshList();
}

void LimitsController::Shelve(int channel, int seconds) {
    if (channel < 0 || channel >= ChannelCount)
        return;
    // The deadline is in wall-clock seconds; for example, seconds = 600 shelves until now plus ten
    // minutes.
    ShelveChannel(table_, channel, NowSeconds() + seconds);
    RefreshList();
}

QString LimitsController::ExportEvents(const QString& path) const {
    const OutputWriteResult written =
        WriteFileAtomically(path.toStdString(), AlarmEventsCsv(events_));
    // Success is returned as an empty string, which callers test with isEmpty.
    return written.Ok ? QString() : Q(written.Reason);
}

void LimitsController::ChooseExportFile() {
    const QString path = QFileDialog::getSaveFileName(
        list_, tr("Export events as CSV"), QStringLiteral("alarm-events.csv"), tr("CSV (*.csv)"));
    // Cancelling returns an empty path, and nothing is written.
    if (path.isEmpty())
        return;
    const QString reason = ExportEvents(path);
    if (reason.isEmpty())
        status_.Show(tr("Events written to %1").arg(QDir::toNativeSeparators(path)));
    else
        status_.ReportProblem(tr("%1 not written: %2").arg(QDir::toNativeSeparators(path), reason));
}

void LimitsController::ShowAlarmList() {
    if (list_ != nullptr && w_.SSTab1 != nullptr)
        w_.SSTab1->setCurrentWidget(list_);
}

void LimitsController::ScheduleListRefresh() {
    // Starting only when idle means a steady stream of frames cannot keep pushing the refresh
    // back.
    if (!listTimer_->isActive())
        listTimer_->start();
}

void LimitsController::RefreshList() {
    // Stopping first lets a direct call absorb any pending scheduled refresh.
    listTimer_->stop();
    if (list_ == nullptr)
        return;
    // One clock reading serves every row, so all shelving tests use the same instant.
    const double now = NowSeconds();
    std::vector<AlarmListView::Row> rows;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        const ChannelAlarm& alarm = table_.Alarms[index];
        const bool shelved = IsShelved(alarm, now);
        // Only channels the table lists, or that are shelved right now, get a row.
        if (!IsListed(alarm) && !shelved)
            continue;
        const ListEntry& entry = entries_[index];
        AlarmListView::Row row;
        row.Channel = channel;
        row.Name = QStringLiteral("%1 (%2)").arg(Q(ChannelTable[index].Caption),
                                                 Q(LimitsKeyOfChannel(channel)));
        row.State = Q(LimitStateName(alarm.State));
        // ShelvedUntil is converted from seconds to milliseconds and shown as local hours and
        // minutes.
        row.Status = shelved ? tr("shelved until %1")
                                   .arg(QDateTime::fromMSecsSinceEpoch(
                                            static_cast<qint64>(alarm.ShelvedUntil * 1000))
                                            .toString(QStringLiteral("HH:mm")))
                             : Q(AlarmStatusName(alarm.Status));
        row.Worst = Q(LimitStateName(alarm.Worst));
        row.FirstTime = entry.FirstTime;
        row.Latest = ValueText(entry.Latest);
        row.Record = entry.Record;
        rows.push_back(row);
    }
    list_->SetRows(rows, static_cast<int>(events_.Entries.size()));
}

void LimitsController::OfferLimitsMenu() {
    // The flag keeps a later reload from connecting the same signal again, which would open one
    // menu per connection.
    if (menuOffered_)
        return;
    menuOffered_ = true;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QLineEdit* box = w_.Text1[static_cast<std::size_t>(channel)];
        if (box == nullptr)
            continue;
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, channel](const QPoint& position) { ShowBoxMenu(channel, position); });
    }
}

void LimitsController::ShowBoxMenu(int channel, const QPoint& position) {
    QLineEdit* box = w_.Text1[static_cast<std::size_t>(channel)];
    // The standard edit menu gets "Set limits..." added. WA_DeleteOnClose frees the menu once it
    // closes, because popup returns at once.
    QMenu* menu = box->createStandardContextMenu();
    menu->addSeparator();
    QAction* setLimits = menu->addAction(tr("Set limits..."));
    connect(setLimits, &QAction::triggered, this, [this, channel] { OpenLimitsDialog(channel); });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(box->mapToGlobal(position));
}

void LimitsController::SetDialogRunner(std::function<bool(LimitsDialog&)> runner) {
    dialogRunner_ = std::move(runner);
}

void LimitsController::OpenLimitsDialog(int channel) {
    // Needs a file in use, since the result is written into it.
    if (channel < 0 || channel >= ChannelCount || path_.empty())
        return;
    const auto index = static_cast<std::size_t>(channel);
    const StoreKind kind = StoreOfChannel(channel);
    LimitsDialog::Range range;
    range.Records = state_.Count(kind);
    // Scans records 1 up to the count of the channel's store, stopping at the first record the
    // store does not hold, and skips non-finite values. For example, 3, NaN and -1 give minimum -1
    // and maximum 3.
    for (int n = 1; n <= range.Records && RecordStore::Holds(n); ++n) {
        const double value = state_.Store(kind).At(n).ChannelValues[index];
        if (!std::isfinite(value))
            continue;
        range.Minimum = range.Minimum ? std::min(*range.Minimum, value) : value;
        range.Maximum = range.Maximum ? std::max(*range.Maximum, value) : value;
    }
    const QString name = QStringLiteral("%1 (%2)").arg(Q(ChannelTable[index].Caption),
                                                       Q(LimitsKeyOfChannel(channel)));
    LimitsDialog dialog(name, table_.Limits[index], range,
                        w_.Text1[index] != nullptr ? w_.Text1[index]->window() : nullptr);
    // A runner set by SetDialogRunner replaces the modal exec.
    const bool accepted =
        dialogRunner_ ? dialogRunner_(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted)
        return;
    const std::optional<ChannelLimits> entered = dialog.EnteredLimits();
    // No value means the entries failed the dialog's check, and nothing is written.
    if (!entered)
        return;
    const QString reason = WriteChannelLimits(channel, *entered);
    if (!reason.isEmpty())
        status_.ReportProblem(
            tr("%1 not written: %2")
                .arg(QDir::toNativeSeparators(QString::fromStdString(path_.string())), reason));
}

QString LimitsController::WriteChannelLimits(int channel, const ChannelLimits& limits) {
    if (path_.empty())
        return tr("no limits file in use");
    std::string reason;
    // Reads at most 1 << 20 bytes (1 MiB); on failure, the reason comes back through the out
    // parameter.
    const auto text = ReadSmallFile(path_, 1 << 20, reason);
    if (!text)
        return Q(reason);
    // Only the channel's line, found by its key, is replaced in the file's text.
    const std::string updated =
        WithLimitsLine(*text, LimitsKeyOfChannel(channel), LimitsValueText(limits));
    const OutputWriteResult written = WriteFileAtomically(path_, updated);
    if (!written.Ok)
        return Q(written.Reason);
    // A copy, because Load assigns path_ and must not be handed a reference to the member it
    // changes.
    const std::filesystem::path path = path_;
    // named = true, so a file that vanished after writing is reported.
    Load(path, true);
    // Repaints the last shown record with the new limits; 0 means none has been shown yet.
    if (lastShown_ > 0)
        ShowRecord(lastShown_);
    return QString();
}

} // namespace varnok
