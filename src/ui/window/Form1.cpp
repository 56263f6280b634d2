/*
 * The main window owns the telemetry state and a set of controllers, each handed the widgets it
 * drives and references to the controllers made before it. The constructor builds the widgets,
 * then the controllers, then the callbacks between them; most of the design's handlers only pass
 * on to a controller. Form_Load prepares the folders, reads the settings file and hands the
 * settings to the controllers, returning a ConfigError only when the folders cannot be set up or
 * the file cannot be read. Closing the window ends the program.
 */
#include "ui/window/Form1.h"

#include "forward/ForwardingService.h"
#include "link/TcpKissClient.h"
#include "ui/chart/TrendChart.h"
#include "ui/window/ChannelSelector.h"
#include "ui/window/ForwardingController.h"
#include "ui/window/Info.h"
#include "ui/window/LimitsController.h"
#include "ui/window/RecordNavigator.h"
#include "ui/window/RecordView.h"
#include "ui/window/StaleMarker.h"
#include "ui/window/ReportCommands.h"
#include "ui/window/StatusLine.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

namespace varnok {

// The widgets are built before MakeControllers, which takes them, and the controllers before
// ConnectHandlers, whose lambdas capture them.
Form1::Form1(QWidget* parent) : QMainWindow(parent), state_(std::make_unique<TelemetryState>()) {
    BuildWindow();
    BuildGrid();
    BuildMenus();
    MakeControllers();
    ConnectHandlers();
    InitChannelTable();
    resize(DefaultWindowSize());
}

// The controllers go in the reverse order of their making: the forwarding first, then the live
// controller (its socket before its receiver), then the sink and the views it writes to.
Form1::~Form1() = default;

// The order follows the references each controller takes: the log before the status line, the
// navigator before the channel selector, the sink after both, the live controller after the sink,
// the forwarding after the live receiver, and the reports and the fetch after the imports.
void Form1::MakeControllers() {
    TelemetryState& state = *state_;
    log_ = std::make_unique<DebugLogView>(Text5, SSTab1);
    status_ = std::make_unique<StatusLine>(Text4, *log_);
    view_ = std::make_unique<RecordView>(
        state, RecordView::Widgets{Text1, Text8, Text9, Label3, Label4, Label5, MSChart1});
    limits_ = std::make_unique<LimitsController>(
        state, LimitsController::Widgets{Text1, SSTab1, LimitsSummary, MSChart1}, *status_);
    stale_ = std::make_unique<StaleMarker>(state, Text1, SSTab1, *status_);
    // One function serves the navigator and the channel selector, so both update the record view,
    // the limits and the stale marker for record n in the same order.
    const auto showRecord = [view = view_.get(), limits = limits_.get(),
                             stale = stale_.get()](int n) {
        view->ShowRecord(n);
        limits->ShowRecord(n);
        stale->Apply(n);
    };
    navigator_ = std::make_unique<RecordNavigator>(HScroll1, Text2, showRecord);
    channels_ = std::make_unique<ChannelSelector>(
        state, ChannelSelector::Widgets{Option1, Text1, Label1, MSChart1, Check1}, *navigator_,
        showRecord);
    sink_ = std::make_unique<WindowSink>(state, WindowSink::Widgets{Text2, Text6, Text7, Label5},
                                         *navigator_, *channels_, *status_, *log_);
    live_ = std::make_unique<LiveController>(
        state, *sink_, LiveController::Widgets{Check5, Shape10, Label2, Timer1}, *status_);
    // Winsock1 is the live controller's client, not an object of the window's own.
    Winsock1 = live_->Client();
    forwarding_ = std::make_unique<ForwardingController>(live_->Receiver(), SSTab1, *log_);
    imports_ = std::make_unique<ImportCommands>(
        state, ImportCommands::Parts{*sink_, *status_, *log_, *view_, *channels_},
        ImportCommands::Files{CurrentInputPath, List3}, MnuOpenKISSFile, MnuOpenServerLog, this);
    reports_ = std::make_unique<ReportCommands>(
        state,
        ReportCommands::Widgets{Option1, Text1, Label1, Check1, Command1, WriteCSVFile,
                                WriteTLMFile},
        ReportCommands::Files{CurrentInputPath, ReportPath, ImagePath, imports_->InputsRead()},
        *navigator_, *status_, *sink_, *this);
    fetch_ = std::make_unique<FetchController>(*imports_, *status_, MnuFetchSatnogsDb, this);
}

void Form1::ConnectHandlers() {
    // Whether an import runs and whether a burst of live bytes holds the display back.
    ImportCommands* imports = imports_.get();
    // The log and the sink share this lambda, which asks the import commands anew at each call.
    const auto importRunning = [imports] { return imports->ImportRunning(); };
    log_->SetImportRunning(importRunning);
    sink_->SetImportRunning(importRunning);
    LiveController* live = live_.get();
    sink_->SetBytesWaiting([live] { return live->HasUnreadBytes(); });
    WindowSink* sink = sink_.get();
    // The log and the status line share the sink's test, so both wait out the same burst of live
    // bytes.
    const auto holdBack = [sink] { return sink->LiveBurstHoldsDisplay(); };
    log_->SetHoldBack(holdBack);
    status_->SetHoldBack(holdBack);
    sink_->SetFrameDecoded([this, limits = limits_.get(), stale = stale_.get()](StoreKind kind,
                                                                               int record) {
        static const QString liveSource = QStringLiteral("live");
        // A frame from an import marks the stale marker as imported, while a live frame renews its
        // store kind; limits are checked only while a limits file is active, with the input file
        // or "live" as the source.
        const bool importing = ImportRunning();
        if (importing)
            stale->Imported();
        else
            stale->LiveFrame(kind);
        if (limits->Active())
            limits->FrameDecoded(kind, record, importing ? CurrentInputPath : liveSource);
    });

    connect(MenuFileExit, &QAction::triggered, this, &Form1::MenuFileExit_Click);
    connect(MnuInfo, &QAction::triggered, this, &Form1::MnuInfo_Click);
    // The chart's title goes to Frame1's group box, and the text of a finished export goes to the
    // status box Text4.
    connect(MSChart1, &TrendChart::TitleChanged, Frame1, &QGroupBox::setTitle);
    connect(MSChart1, &TrendChart::ExportFinished, Text4, &QLineEdit::setText);
    // A click on a bar or point shows its record.
    connect(MSChart1, &TrendChart::RecordPicked, navigator_.get(), &RecordNavigator::ShowRecord);
}

void Form1::InitChannelTable() {
    // Called from the constructor and again at the start of Form_Load.
    channels_->InitChannelTable();
}

std::optional<ConfigError> Form1::Form_Load(const ProgramFolders& folders) {
    InitChannelTable();
    Folders = folders;
    const QString& folder = folders.DataFolder;
    // The default image folder is the data folder as an absolute path with a closing separator, in
    // native form: "C:/data" becomes "C:\data\"; an IMAGE path in the settings replaces it.
    ImagePath = QDir::toNativeSeparators(QDir(folder).absolutePath() + QLatin1Char('/'));
    live_->Receiver().SetCaptureFolder(folders.DataPath);

    const FolderSetup setup = PrepareProgramFolders(folders);
    if (!setup.FailedPath.isEmpty())
        return ConfigError{setup.FailedPath, 0, setup.Problem};
    // The settings are read from the folder that holds the settings file.
    const ConfigResult result = ReadConfigInFolder(folders.ConfigPath.parent_path());
    if (const auto* error = std::get_if<ConfigError>(&result))
        return *error;
    // The notes collect into one status line, joined by "; ", so each appears once at start.
    QStringList notes;
    if (setup.ConfigCreated)
        notes << QStringLiteral("Settings file %1 was made from %2")
                     .arg(QDir::toNativeSeparators(folders.ConfigFile),
                          QDir::toNativeSeparators(folders.DefaultConfig));
    if (!setup.DataFolderProblem.isEmpty())
        notes << setup.DataFolderProblem;
    // Settings the program does not follow are kept as text for the Info dialog as well as the
    // status line.
    const auto& settings = std::get<StartupSettings>(result);
    // The window starts with what it can read; what it does not follow is listed once.
    SettingProblems.clear();
    for (const ConfigError& problem : settings.SettingProblems)
        SettingProblems.append(problem.OneLine());
    if (!SettingProblems.isEmpty())
        notes << QStringLiteral("Settings not followed: %1").arg(SettingProblems.join(u"; "));
    if (!notes.isEmpty())
        status_->Show(notes.join(QStringLiteral("; ")));
    if (settings.ImagePath)
        ImagePath = *settings.ImagePath;
    live_->ApplySettings(settings);
    stale_->SetStaleAfter(settings.StaleAfterSeconds);
    fetch_->ApplySettings(settings, folders.DataFolder);
    Command1->setVisible(settings.ScreenshotButtonVisible);
    // Forwarding drains the outbox beside the captures: only the folder's one writer may.
    const std::optional<QString> refused =
        settings.Sids || settings.Mqtt || settings.Influx ? live_->HoldCaptureFolder()
                                                          : std::nullopt;
    if (refused)
        status_->Show(QStringLiteral("Forwarding stays off: %1").arg(*refused));
    else
        forwarding_->SetUpForwarding(settings);
    // The limits: LIMITS_FILE (relative to the settings folder), else limits.ini beside the
    // settings file when there is one.
    const std::filesystem::path settingsFolder = folders.ConfigPath.parent_path();
    // An explicit LIMITS_FILE and the default limits.ini differ in Load's second argument.
    if (settings.LimitsFile)
        limits_->Load(settingsFolder / settings.LimitsFile->toStdString(), true);
    else
        limits_->Load(settingsFolder / "limits.ini", false);
    // Null means the window loaded; settings it did not follow are notes, not errors.
    return std::nullopt;
}

void Form1::ConnectOnStart() {
    live_->ConnectOnStart();
}

const std::filesystem::path& Form1::CaptureFolder() const {
    return live_->Receiver().CaptureFolder();
}

ForwardingService* Form1::ActiveForwarding() const {
    return forwarding_->ActiveForwarding();
}

// ---- The design's handlers ---------------------------------------------------------------

void Form1::ShowRecord(int n) {
    view_->ShowRecord(n);
}

void Form1::HScroll1_Change() {
    // The scroll bar has already moved, so the navigator's current record is the one to show.
    navigator_->ShowRecord(navigator_->Current());
}

void Form1::Option1_Click(int index, bool groupMode) {
    channels_->Option1_Click(index, groupMode);
}

void Form1::Check1_Click() {
    channels_->Check1_Click();
}

void Form1::MnuOpenKISSFile_Click() {
    imports_->MnuOpenKISSFile_Click();
}

void Form1::MnuOpenServerLog_Click() {
    imports_->MnuOpenServerLog_Click();
}

void Form1::SetFileChooser(FileChooser chooser) {
    imports_->SetFileChooser(std::move(chooser));
}

bool Form1::ImportRunning() const {
    return imports_->ImportRunning();
}

void Form1::Check5_Click() {
    live_->Check5_Click();
}

void Form1::Timer1_Timer() {
    live_->Timer1_Timer();
}

QString Form1::Winsock_State() {
    return live_->Winsock_State();
}

void Form1::Command1_Click() {
    reports_->Command1_Click();
}

void Form1::WriteCSVFile_Click() {
    reports_->WriteCSVFile_Click();
}

void Form1::WriteTLMFile_Click() {
    reports_->WriteTLMFile_Click();
}

void Form1::MnuInfo_Click() {
    // The Info dialog is made on first use and kept; its folders, setting problems and limits are
    // filled in anew each time it opens.
    if (info_ == nullptr)
        info_ = new Info(this);
    info_->ShowFolders(Folders.ConfigFile, Folders.DataFolder);
    info_->ShowSettingProblems(SettingProblems);
    info_->ShowLimits(QString::fromStdString(limits_->LimitsPath().string()), limits_->Problems());
    info_->show();
    info_->raise();
    info_->activateWindow();
}

void Form1::MenuFileExit_Click() {
    close();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, with the Info dialog and any import.
    sink_->WindowClosing();
    // The Info dialog is closed along with the window so it cannot stay on screen by itself.
    if (info_ != nullptr)
        info_->close();
    event->accept();
    // Any other window of the program must not keep it alive.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}

} // namespace varnok
