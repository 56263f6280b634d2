// Handlers of the live client, the screenshot button and the two report commands.
#include "Form1.h"

#include "Charts.h"
#include "Reports.h"
#include "Screenshot.h"
#include "UiSupport.h"
#include "sources/TcpKissClient.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <vector>

namespace varnok {

void Form1::Check5_Click() {
    if (Check5->isChecked()) {
        // A connect that cannot even start (no host configured) shows "Error" at once.
        if (!Winsock1->Connect(RemoteHost, RemotePort))
            Label2->setText(Winsock_State());
        Timer1->start();
    } else {
        Winsock1->Close();
        Label2->setText(Winsock_State());
        Timer1->stop();
    }
}

void Form1::Timer1_Timer() {
    Label2->setText(Winsock_State());
}

QString Form1::Winsock_State() {
    const int number = Winsock1->StateNumber();
    if (const auto color = SocketLampColor(number))
        SetLampColor(QColor(color->Red, color->Green, color->Blue));
    return QString::fromStdString(SocketStateText(number));
}

void Form1::SetStatusText(std::string_view text) {
    // The live path writes a status for every frame, but only the last one of a read can ever
    // be seen, and each text set costs a layout of the line: the text waits for the refresh.
    DeferStatus(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Form1::DeferStatus(const QString& text) {
    pendingStatus_ = text;
    if (!statusFlushScheduled_) {
        statusFlushScheduled_ = true;
        QTimer::singleShot(0, this, &Form1::FlushStatus);
    }
}

void Form1::FlushStatus() {
    statusFlushScheduled_ = false;
    if (!pendingStatus_)
        return;
    Text4->setText(*pendingStatus_);
    pendingStatus_.reset();
}

void Form1::RefreshAfterLive() {
    FlushStatus();
    FlushLog();
    // In a burst the next slice of bytes is already waiting, and redrawing the chart and the
    // grid after every slice would leave the window little time to paint and react: during a
    // burst the display follows at most every LiveRefreshIntervalMs, and at once at its end.
    if (Winsock1 != nullptr && Winsock1->HasUnreadBytes() && sinceLiveRefresh_.isValid() &&
        sinceLiveRefresh_.elapsed() < LiveRefreshIntervalMs) {
        if (!liveRefreshTimer_->isActive())
            liveRefreshTimer_->start(
                static_cast<int>(LiveRefreshIntervalMs - sinceLiveRefresh_.elapsed()));
        return;
    }
    RunLiveRefresh();
}

void Form1::RunLiveRefresh() {
    liveRefreshTimer_->stop();
    sinceLiveRefresh_.start();
    const int basicCount = state_->BasicCount;
    Text2->setText(QStringLiteral("#%1 / %2").arg(HScroll1->value()).arg(basicCount));
    SetNavigatorMaximum(basicCount);
    Option1_Click(state_->SelectedChannel, shownGroup_ != nullptr);
    // The chart drawing ends on record 1; the newest basic record is what a live user wants.
    ShowRecord(basicCount);
}

void Form1::Command1_Click() {
    const ScreenshotResult result = TakeScreenshot(
        *this, Check1, Command1, ImagePath, CurrentInputPath,
        [this](const QString& text) { Text4->setText(text); }, inputsRead_);
    if (!result.BitmapSaved || !result.PngSaved)
        ReportProblem(Text4->text());
}

void Form1::WriteTLMFile_Click() {
    if (CurrentInputPath.isEmpty())
        CurrentInputPath = QString::fromLatin1(DefaultTlmInputPath);
    ReportPath = TlmReportPath(CurrentInputPath, inputsRead_);
    std::vector<ChannelRowTexts> rows;
    rows.reserve(ChannelCount);
    for (int i = 0; i < ChannelCount; ++i)
        rows.push_back({Option1[i]->text(), Text1[i]->text(), Label1[i]->text()});
    const ReportResult result = WriteTlmReport(ReportPath, rows);
    if (result.Ok)
        Text4->setText(result.StatusText());
    else
        ReportProblem(result.StatusText());
}

void Form1::WriteCSVFile_Click() {
    const QString path = CsvReportPath(CurrentInputPath, inputsRead_);
    if (CurrentInputPath.isEmpty())
        CurrentInputPath = QString::fromLatin1(DefaultCsvInputPath);
    SetBusyPointer(true);
    const ReportResult result = WriteCsvReport(path, *state_);
    SetBusyPointer(false);
    if (result.Ok)
        Text4->setText(result.StatusText());
    else
        ReportProblem(result.StatusText());
}

} // namespace varnok
