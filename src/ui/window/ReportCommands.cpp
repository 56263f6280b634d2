/*
 * Links the "Write TLM File" and "Write CSV File" actions and the screenshot button to handlers.
 * Each handler reads the telemetry state, the grid widgets or the window, writes a file and
 * reports the outcome in the status line. Files holds references, so the paths assigned here
 * (CurrentInputPath when empty, ReportPath) are the ones other commands sharing those strings see.
 */
#include "ui/window/ReportCommands.h"

#include "telemetry/TelemetryState.h"
#include "ui/window/RecordNavigator.h"
#include "ui/window/Reports.h"
#include "ui/window/Screenshot.h"
#include "ui/window/StatusLine.h"
#include "ui/window/WindowSink.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

#include <vector>

namespace varnok {

ReportCommands::ReportCommands(const TelemetryState& state, const Widgets& widgets,
                               const Files& files, RecordNavigator& navigator, StatusLine& status,
                               WindowSink& sink, QMainWindow& window, QObject* parent)
    : QObject(parent), state_(state), w_(widgets), files_(files), navigator_(navigator),
      status_(status), sink_(sink), window_(window) {
    connect(w_.WriteCSVFile, &QAction::triggered, this, &ReportCommands::WriteCSVFile_Click);
    connect(w_.WriteTLMFile, &QAction::triggered, this, &ReportCommands::WriteTLMFile_Click);
    connect(w_.Command1, &QPushButton::clicked, this, &ReportCommands::Command1_Click);
}

void ReportCommands::Command1_Click() {
    const ScreenshotResult result = TakeScreenshot(
        window_, w_.Check1, w_.Command1, files_.ImagePath, files_.CurrentInputPath,
        [this](const QString& text) { status_.Show(text); }, files_.InputsRead);
    // The callback has already shown TakeScreenshot's last text, and a failed save raises that
    // same text as a problem.
    if (!result.BitmapSaved || !result.PngSaved)
        status_.ReportProblem(status_.Text());
}

void ReportCommands::WriteTLMFile_Click() {
    // The default name becomes the current input, so later outputs are derived from it too.
    if (files_.CurrentInputPath.isEmpty())
        files_.CurrentInputPath = QString::fromLatin1(DefaultTlmInputPath);
    files_.ReportPath = TlmReportPath(files_.CurrentInputPath, files_.InputsRead);
    std::vector<ChannelRowTexts> rows;
    rows.reserve(ChannelCount);
    // Rows are gathered in channel order because TlmReportText looks them up by channel number.
    for (std::size_t i = 0; i < static_cast<std::size_t>(ChannelCount); ++i)
        rows.push_back({w_.Option1[i]->text(), w_.Text1[i]->text(), w_.Label1[i]->text()});
    // The first line names the record on display and its basic receive time.
    const int record = navigator_.Current();
    // Holds is checked before At. With record 5 and a BasicCount of 3, received stays empty and
    // the heading ends at "Record #5".
    const bool basicExists = RecordStore::Holds(record) && record <= state_.BasicCount;
    const QString received =
        basicExists ? QString::fromStdString(state_.BasicStore.At(record).RxTimestamp) : QString();
    const ReportResult result =
        WriteTlmReport(files_.ReportPath, rows, TlmReportHeading(record, received));
    if (result.Ok)
        status_.Show(result.StatusText());
    else
        status_.ReportProblem(result.StatusText());
}

void ReportCommands::WriteCSVFile_Click() {
    // The path is derived before the default is assigned, so an empty input reaches CsvReportPath
    // as empty and is mapped there.
    const QString path = CsvReportPath(files_.CurrentInputPath, files_.InputsRead);
    if (files_.CurrentInputPath.isEmpty())
        files_.CurrentInputPath = QString::fromLatin1(DefaultCsvInputPath);
    // The busy pointer is on while every held record is formatted and written.
    sink_.BusyChanged(true);
    const ReportResult result = WriteCsvReport(path, state_);
    sink_.BusyChanged(false);
    if (result.Ok)
        status_.Show(result.StatusText());
    else
        status_.ReportProblem(result.StatusText());
}

} // namespace varnok
