#pragma once

#include "frames/LiveReceiver.h"
#include "config/ProgramFolders.h"
#include "config/StartupConfig.h"
#include "telemetry/TelemetryState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QTimer;

namespace varnok {

class ForwardingService;
class ForwardingDisplay;
class Info;
class RecordNavigator;
class TcpKissClient;
class TrendChart;
struct ChannelGroup;

// The main window: the tabbed grid of 75 channels, the chart, the status line, the record
// navigator and the menus. It owns the telemetry stores and is the sink of the importers and
// of the live receiver.
class Form1 : public QMainWindow, public LiveSink {
    Q_OBJECT
public:
    // Asks the user for input files; gets the dialog's filter, gives the chosen paths (none
    // when cancelled). Tests replace the file dialog with one of these.
    using FileChooser = std::function<QStringList(QWidget* parent, const QString& filter)>;

    // The two import commands.
    enum class ImportCommand { None, Kiss, Satnogs };

    // While live bytes arrive faster than the window handles them, the chart and the grid are
    // redrawn at most this often; after the last bytes of a burst they are redrawn at once.
    static constexpr qint64 LiveRefreshIntervalMs = 200;

    // The debug log keeps this many of its newest lines, a line for every record that the
    // three stores can hold: a live session that runs for days must not grow without bound.
    static constexpr int MaxLogLines = 3 * StoreCapacity;
    // The index of the "debug" tab in SSTab1, the tab of the debug log.
    static constexpr int DebugTab = 3;

    // Progress numbers closer together than this are shown at the next yield instead.
    static constexpr qint64 ProgressIntervalMs = 20;

    // A long import lets pending events run once it has worked this long without doing so,
    // so that the window answers within a tenth of a second.
    static constexpr qint64 ImportSliceMs = 25;
    // Debug-log lines that come faster than the text edit takes them are added in slices of
    // about this long, between which the window answers.
    static constexpr qint64 LogSliceMs = 15;

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up: the channel captions, the screenshot and capture folder and the settings of
    // `folders` (in installed mode the user's conf.ini is first made from the default when
    // missing). On failure nothing is applied and the error says which file, which line and
    // what is wrong.
    std::optional<ConfigError> Form_Load(const ProgramFolders& folders);
    // Start-up in portable mode from conf.ini in `folder`.
    std::optional<ConfigError> Form_Load(const QString& folder) {
        return Form_Load(PortableFolders(folder));
    }
    // Start-up from the program's own folder, found byte for byte: portable or installed.
    std::optional<ConfigError> Form_Load() {
        return Form_Load(FindProgramFolders(ProgramFolderPath()));
    }
    // The folder that the day's capture files go to.
    const std::filesystem::path& CaptureFolder() const { return receiver_->CaptureFolder(); }

    // Sets the captions of the 75 option buttons and unit labels from the channel catalogue.
    void InitChannelTable();

    // The outbox and senders of forwarding, null while forwarding is off.
    ForwardingService* ActiveForwarding() const { return forwarding_.get(); }

    // Fills the grid, the "extra" texts and the two timestamp captions from record n of the
    // three stores. A store without record n leaves its boxes (and, for the basic store, the
    // timestamp captions) empty. An n outside 1 to 10000 changes nothing.
    void ShowRecord(int n);
    // The navigator moved: the counter text and the records at its position.
    void HScroll1_Change();
    // The record navigator: moves to a record and shows it with the counter.
    RecordNavigator& Navigator() { return *navigator_; }
    // Selects channel `index`: frame title, counter, highlight and its chart (its group's chart
    // in group mode).
    void Option1_Click(int index, bool groupMode = false);

    // "Open KISS File" and "Open SatNOGS CSV".
    void MnuOpenKISSFile_Click();
    void MnuOpenServerLog_Click();
    // Replaces the file dialog of the import commands.
    void SetFileChooser(FileChooser chooser);
    // True while an import command is running (it yields to events between files).
    bool ImportRunning() const { return importRunning_; }

    // The fill colour of the connection lamp Shape10.
    void SetLampColor(const QColor& color);

    // The telemetry stores and counters that the window shows.
    TelemetryState& State() { return *state_; }
    const TelemetryState& State() const { return *state_; }

    // The about dialog, once it was opened.
    Info* InfoDialog() const { return info_; }

    // Writes every waiting debug-log line into Text5 at once, whether the debug tab is on show
    // or not: for whoever reads the log's text.
    void FlushLog();
    // While the debug tab is on show, writes waiting debug-log lines into Text5 for about
    // LogSliceMs; the rest follows on a later pass of the event loop. While another tab is on
    // show the lines wait, the newest MaxLogLines of them, until the debug tab is opened.
    void FlushLogSlice();
    // Writes what decoding left waiting: the header texts, the navigator's maximum and the
    // debug-log lines.
    void FlushPending();
    // Writes the status text that the live path left waiting into Text4.
    void FlushStatus();

    // ImportSink and DecodeSink.
    void RecordCountChanged(int maximum) override;
    void FrameHeaderRead(std::string_view text6, std::string_view text7) override;
    void StoreFull(StoreKind kind, int droppedFrames) override;
    void AppendLog(std::string_view line) override;
    void ShowProgress(int number) override;
    void YieldToEvents() override;
    void SetBusyPointer(bool busy) override;
    void FileImported() override;
    void FileFailed(std::string_view path, std::string_view reason) override;
    bool KeepResponsive() override;
    // LiveSink.
    void SetStatusText(std::string_view text) override;
    void RefreshAfterLive() override;

    // The client area's size in the design, its minimum; the window opens at it (with the menu
    // bar) when the screen has room, else at the screen's available size.
    static QSize DesignClientSize();
    QSize DefaultWindowSize() const;
    // The client area, inside the scroll area that is the central widget.
    QWidget* ClientArea() const { return client_; }

    // The connection state text of the live client; sets the lamp's colour to match.
    QString Winsock_State();
    // Shows the live client's new state; a failed or lost connection names its reason in the
    // status line and the state's tooltip.
    void ConnectionStateChanged(int stateNumber);

    // Shared state of the window.
    QString ImagePath;        // prefix of screenshot file names
    QString CurrentInputPath; // the input file last imported
    QString RemoteHost;       // the live client's server (conf.ini)
    int RemotePort = 0;       // and its port; 0 when not configured
    QStringList List3;        // the files of the last confirmed selection, sorted
    QString ReportPath;       // the TLM report last written
    ProgramFolders Folders;   // the settings file read and the folder for captures and shots

    // Widgets, named as in the window design.
    QCheckBox* Check5 = nullptr;
    QFrame* Shape10 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;
    QTabWidget* SSTab1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QGroupBox* Frame1 = nullptr;
    TrendChart* MSChart1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command1 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text2 = nullptr;
    QScrollBar* HScroll1 = nullptr;
    QPlainTextEdit* Text5 = nullptr;
    QLineEdit* Text6 = nullptr;
    QLineEdit* Text7 = nullptr;
    QLineEdit* Text8 = nullptr;
    QLineEdit* Text9 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    std::array<QRadioButton*, ChannelCount> Option1{};
    std::array<QLineEdit*, ChannelCount> Text1{};
    std::array<QLabel*, ChannelCount> Label1{};
    QTimer* Timer1 = nullptr;
    TcpKissClient* Winsock1 = nullptr;

    QMenu* MnuFile = nullptr;
    QAction* MnuOpenKISSFile = nullptr;
    QAction* MnuOpenServerLog = nullptr;
    QAction* MenuFileExit = nullptr;
    QMenu* MnuSettings = nullptr;
    QAction* WriteCSVFile = nullptr;
    QAction* WriteTLMFile = nullptr;
    QAction* MnuInfo = nullptr;

public slots:
    void Check1_Click();
    void MnuInfo_Click();
    void MenuFileExit_Click();
    // The live client, the screenshot and the reports.
    void Check5_Click();
    void Timer1_Timer();
    void Command1_Click();
    void WriteCSVFile_Click();
    void WriteTLMFile_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    void BuildGrid();
    void BuildMenus();
    void ConnectHandlers();
    // Places `widget` at `twips`, given relative to the tab control's top-left corner.
    void PlaceOnTab(QWidget* widget, const QRect& twips);
    void ApplyTabPlaces();
    // Gives the client area's room beyond the design size to the chart.
    void ApplyStretch();
    void SetHighlighted(int index);
    // An arrow key on option button `from`: moves to the nearest button in its direction on
    // the same, visible page. True when the key was handled.
    bool MoveAmongVisibleOptions(QRadioButton* from, int key);
    void UncheckOption(int index);
    void RunImportCommand(ImportCommand command);
    void ClearShownRecord();
    void ReportProblem(const QString& text);
    // Leaves `text` for the status line until the end of the live read (or the next pass of
    // the event loop).
    void DeferStatus(const QString& text);
    // Shows the progress number that ShowProgress left waiting.
    void FlushProgress();
    // Status, log, header, counter, navigator, chart and grid after live frames.
    void RunLiveRefresh();
    // Opens the outbox beside the captures and starts the configured senders, or shows why
    // forwarding stays off.
    void SetUpForwarding(const StartupSettings& settings);
    void ShowForwarding();

    enum class StretchRule { Grow, MoveRight, MoveDown, MoveRightDown, WidenMoveDown };
    struct StretchPlace {
        QWidget* Widget;
        QRect Design;
        StretchRule Rule;
    };
    std::vector<StretchPlace> stretchPlaces_;
    QWidget* client_ = nullptr;

    // True while a burst of live bytes is handled and the display was refreshed less than
    // LiveRefreshIntervalMs ago: the display waits for the next refresh.
    bool LiveBurstHoldsDisplay() const;
    // The flushes scheduled for the next pass of the event loop; held back during a burst.
    void ScheduledFlushStatus();
    void ScheduledFlushLog();
    void ScheduledFlushDisplay();
    // Have ScheduledFlushDisplay, ScheduledFlushLog or ScheduledFlushStatus run at the next
    // pass of the event loop, once.
    void ScheduleDisplayFlush();
    void ScheduleLogFlush();
    void ScheduleStatusFlush();
    // The header texts and the navigator's maximum that decoding left waiting.
    void FlushDisplay();
    void ApplyNavigatorMaximum(int maximum);
    // The status text and the problem entry of a full store.
    void ShowStoreFull(StoreKind kind, int droppedFrames);
    // Writes waiting log lines for about `budgetMs` (all of them when negative); true when
    // lines are left.
    bool WriteLogLines(qint64 budgetMs);

    std::unique_ptr<TelemetryState> state_;
    std::unique_ptr<LiveReceiver> receiver_;
    RecordNavigator* navigator_ = nullptr;
    // Declared after the receiver, so that it goes first: the receiver points at its outbox.
    std::unique_ptr<ForwardingService> forwarding_;
    ForwardingDisplay* forwardingDisplay_ = nullptr;
    QTimer* forwardingTimer_ = nullptr;
    FileChooser chooser_;
    QButtonGroup* optionGroup_ = nullptr;
    QWidget* tabStack_ = nullptr;
    std::vector<std::pair<QWidget*, QRect>> tabPlaces_;
    Info* info_ = nullptr; // created on first use, a child of the window
    Qt::KeyboardModifiers lastModifiers_ = Qt::NoModifier;
    // The group the chart shows, or nullptr for a single channel.
    const ChannelGroup* shownGroup_ = nullptr;
    // True while the tab of the debug log is the one on show.
    bool LogOnShow() const;
    bool importRunning_ = false;
    bool closing_ = false;
    int shownStateNumber_ = 0;
    bool busy_ = false;
    // Debug-log lines (Latin-1) not yet in Text5: the newest MaxLogLines of them.
    std::deque<std::string> pendingLog_;
    bool logFlushScheduled_ = false;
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
    std::optional<QString> pendingStatus_;
    // A status text of the live path (UTF-8), waiting like pendingStatus_; the later one wins.
    std::string pendingStatusUtf8_;
    bool statusUtf8Pending_ = false;
    bool statusFlushScheduled_ = false;
    QElapsedTimer sinceLiveRefresh_;
    QTimer* liveRefreshTimer_ = nullptr;
    std::optional<int> pendingProgress_;
    QElapsedTimer sinceProgress_;
    QStringList problems_;
    // Every file an import command read in this session: no report or screenshot replaces one.
    QStringList inputsRead_;
};

// The chosen files in the order of the import: alphabetical, upper and lower case alike.
QStringList SortedFileList(QStringList paths);

// The accessible name of channel `channel`'s value box: its caption, followed by its tab in
// brackets where another channel has the same caption ("Battery Voltage (HK)").
QString ValueBoxAccessibleName(int channel);

} // namespace varnok
