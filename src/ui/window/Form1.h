#pragma once

#include "config/ProgramFolders.h"
#include "config/StartupConfig.h"
#include "telemetry/TelemetryState.h"
#include "ui/window/DebugLogView.h"
#include "ui/window/FetchController.h"
#include "ui/window/ImportCommands.h"
#include "ui/window/LiveController.h"
#include "ui/window/WindowSink.h"

#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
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

class ChannelSelector;
class ForwardingController;
class ForwardingService;
class Info;
class LimitsController;
class StaleMarker;
class RecordNavigator;
class RecordView;
class ReportCommands;
class StatusLine;
class TcpKissClient;
class TrendChart;

// The main window: the tabbed grid of 75 channels, the chart, the status line, the record
// navigator and the menus. It builds the design's widgets, owns the telemetry stores and hands
// each controller the widgets it drives: the channel selector, the record view and navigator,
// the import and report commands, the debug log, the status line, the live client and
// forwarding. Its sink (Sink()) listens to the importers and the live receiver.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    using FileChooser = ImportCommands::FileChooser;
    using ImportCommand = varnok::ImportCommand;

    // The debug log keeps this many of its newest lines.
    static constexpr int MaxLogLines = DebugLogView::MaxLogLines;
    // The index of the "debug" tab in SSTab1, the tab of the debug log.
    static constexpr int DebugTab = 3;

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
    // Connects the live client at start, as the "TCP client" check box does.
    void ConnectOnStart();
    // The folder that the day's capture files go to.
    const std::filesystem::path& CaptureFolder() const;

    // Sets the captions of the 75 option buttons and unit labels from the channel catalogue.
    void InitChannelTable();

    // The outbox and senders of forwarding, null while forwarding is off.
    ForwardingService* ActiveForwarding() const;

    // Fills the grid from record n of the three stores (see RecordView::ShowRecord).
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
    bool ImportRunning() const;

    // The telemetry stores and counters that the window shows.
    TelemetryState& State() { return *state_; }
    const TelemetryState& State() const { return *state_; }

    // The window's sink of the importers, the decoders and the live receiver.
    WindowSink& Sink() { return *sink_; }
    // The live client's controller: connection, lamp, state text and settings.
    LiveController& Live() { return *live_; }

    // "Fetch from SatNOGS DB...": its dialog and the fetch it runs.
    FetchController& Fetch() { return *fetch_; }
    // The channels' limits: box colours, summary, alarm list.
    LimitsController& Limits() { return *limits_; }
    StaleMarker& Stale() { return *stale_; }

    // The about dialog, once it was opened.
    Info* InfoDialog() const { return info_; }

    // The client area's size in the design, its minimum; the window opens at it (with the menu
    // bar) when the screen has room, else at the screen's available size.
    static QSize DesignClientSize();
    QSize DefaultWindowSize() const;
    // The client area, inside the scroll area that is the central widget.
    QWidget* ClientArea() const { return client_; }

    // The connection state text of the live client; sets the lamp's colour to match.
    QString Winsock_State();

    // Shared state of the window: the session's files.
    QString ImagePath;        // prefix of screenshot file names
    QString CurrentInputPath; // the input file last imported
    QStringList List3;        // the files of the last confirmed selection, sorted
    QString ReportPath;       // the TLM report last written
    ProgramFolders Folders;   // the settings file read and the folder for captures and shots
    QStringList SettingProblems; // the settings file's lines that were not followed, for Info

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
    // The limit states of the record on display ("2 red · 3 yellow"); shown only with limits.
    QPushButton* LimitsSummary = nullptr;
    std::array<QRadioButton*, ChannelCount> Option1{};
    std::array<QLineEdit*, ChannelCount> Text1{};
    std::array<QLabel*, ChannelCount> Label1{};
    QTimer* Timer1 = nullptr;
    TcpKissClient* Winsock1 = nullptr;

    QMenu* MnuFile = nullptr;
    QAction* MnuOpenKISSFile = nullptr;
    QAction* MnuOpenServerLog = nullptr;
    QAction* MnuFetchSatnogsDb = nullptr;
    QAction* MenuFileExit = nullptr;
    QMenu* MnuSettings = nullptr;
    QAction* WriteCSVFile = nullptr;
    QAction* WriteTLMFile = nullptr;
    QAction* MnuInfo = nullptr;

public slots:
    // The "B" check box: the chart in bars or lines.
    void Check1_Click();
    // The about dialog, with the folders in use.
    void MnuInfo_Click();
    // Closes the window, which ends the program.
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
    // Form1Layout.cpp: the design's widgets in their places.
    void BuildWindow();
    void BuildGrid();
    void BuildMenus();
    // Places `widget` at `twips`, given relative to the tab control's top-left corner.
    void PlaceOnTab(QWidget* widget, const QRect& twips);
    void ApplyTabPlaces();
    // Gives the client area's room beyond the design size to the chart.
    void ApplyStretch();
    // Makes the controllers and hands each its widgets.
    void MakeControllers();
    void ConnectHandlers();

    enum class StretchRule { Grow, MoveRight, MoveDown, MoveRightDown, WidenMoveDown };
    struct StretchPlace {
        QWidget* Widget;
        QRect Design;
        StretchRule Rule;
    };
    std::vector<StretchPlace> stretchPlaces_;
    QWidget* client_ = nullptr;
    QWidget* tabStack_ = nullptr;
    std::vector<std::pair<QWidget*, QRect>> tabPlaces_;

    std::unique_ptr<TelemetryState> state_;
    // The controllers, in the order they are made; they go in the reverse order.
    std::unique_ptr<DebugLogView> log_;
    std::unique_ptr<StatusLine> status_;
    std::unique_ptr<RecordView> view_;
    std::unique_ptr<LimitsController> limits_;
    std::unique_ptr<StaleMarker> stale_;
    std::unique_ptr<RecordNavigator> navigator_;
    std::unique_ptr<ChannelSelector> channels_;
    std::unique_ptr<WindowSink> sink_;
    std::unique_ptr<LiveController> live_;
    // Made after the live controller, so that it goes first: the receiver points at its outbox.
    std::unique_ptr<ForwardingController> forwarding_;
    std::unique_ptr<ImportCommands> imports_;
    std::unique_ptr<ReportCommands> reports_;
    std::unique_ptr<FetchController> fetch_;
    Info* info_ = nullptr; // created on first use, a child of the window
};

} // namespace varnok
