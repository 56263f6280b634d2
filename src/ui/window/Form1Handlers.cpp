// Handlers of the live client, the screenshot button and the two report commands.
#include "ui/window/Form1.h"

#include "ui/chart/Charts.h"
#include "ui/window/RecordNavigator.h"
#include "ui/window/Reports.h"
#include "ui/window/Screenshot.h"
#include "ui/chart/LocaleTexts.h"
#include "link/TcpKissClient.h"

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

void Form1::ConnectionStateChanged(int stateNumber) {
    // Winsock_State also sets the tooltip, by the one rule for it.
    Label2->setText(Winsock_State());
    const bool failed = stateNumber == SocketError || stateNumber == SocketPeerClosing;
    const QString reason = failed ? Winsock1->LastErrorText() : QString();
    if (failed && stateNumber != shownStateNumber_ && !reason.isEmpty()) {
        const QString peer = RemoteHost.isEmpty()
                                 ? QStringLiteral("TCP client")
                                 : QStringLiteral("%1:%2").arg(RemoteHost).arg(RemotePort);
        Text4->setText(QStringLiteral("%1: %2").arg(peer, reason));
    }
    shownStateNumber_ = stateNumber;
}

QString Form1::Winsock_State() {
    const int number = Winsock1->StateNumber();
    if (const auto color = SocketLampColor(number))
        SetLampColor(QColor(color->Red, color->Green, color->Blue));
    // While a reconnect waits, the lamp keeps the colour of what ended the connection.
    // The reason of a failure stays in the tooltip while it is on show or a reconnect waits;
    // a closed or working connection shows none.
    const bool waiting = Winsock1->ReconnectPending();
    const bool failed = waiting || number == SocketError || number == SocketPeerClosing;
    const QString reason = failed ? Winsock1->LastErrorText() : QString();
    Label2->setToolTip(reason);
    Label2->setAccessibleDescription(reason);
    if (waiting)
        return QStringLiteral("Reconnecting in %1 s").arg(Winsock1->ReconnectSecondsLeft());
    return QString::fromStdString(SocketStateText(number));
}

void Form1::SetStatusText(std::string_view text) {
    // The live path writes a status for every frame, but only the last one of a read can ever
    // be seen, and each text set costs a layout of the line: the text waits for the refresh.
    // It is kept as it came and converted only when shown.
    pendingStatus_.reset();
    pendingStatusUtf8_.assign(text);
    statusUtf8Pending_ = true;
    ScheduleStatusFlush();
}

void Form1::DeferStatus(const QString& text) {
    pendingStatus_ = text;
    statusUtf8Pending_ = false;
    ScheduleStatusFlush();
}

bool Form1::LiveBurstHoldsDisplay() const {
    return Winsock1 != nullptr && Winsock1->HasUnreadBytes() && sinceLiveRefresh_.isValid() &&
           sinceLiveRefresh_.elapsed() < LiveRefreshIntervalMs;
}

void Form1::ScheduledFlushStatus() {
    statusFlushScheduled_ = false;
    if (!LiveBurstHoldsDisplay())
        FlushStatus();
}

void Form1::ScheduledFlushLog() {
    logFlushScheduled_ = false;
    if (!LiveBurstHoldsDisplay())
        FlushLogSlice();
}

void Form1::ScheduledFlushDisplay() {
    displayFlushScheduled_ = false;
    if (!LiveBurstHoldsDisplay())
        FlushDisplay();
}

void Form1::FlushStatus() {
    statusFlushScheduled_ = false;
    if (statusUtf8Pending_) {
        statusUtf8Pending_ = false;
        Text4->setText(QString::fromUtf8(pendingStatusUtf8_.data(),
                                         static_cast<qsizetype>(pendingStatusUtf8_.size())));
        return;
    }
    if (!pendingStatus_)
        return;
    Text4->setText(*pendingStatus_);
    pendingStatus_.reset();
}

void Form1::RefreshAfterLive() {
    // In a burst the next slice of bytes is already waiting, and showing the status, the log,
    // the header, the chart and the grid after every slice would leave the window little time
    // to do anything but lay out and paint them: during a burst they follow at most every
    // LiveRefreshIntervalMs, and at once at its end.
    if (LiveBurstHoldsDisplay()) {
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
    FlushStatus();
    FlushLogSlice();
    FlushDisplay();
    const int basicCount = state_->BasicCount;
    ApplyNavigatorMaximum(basicCount);
    Option1_Click(state_->SelectedChannel, shownGroup_ != nullptr);
    // The newest basic record is what a live user wants (the newest record of any store while
    // no basic frame came); the navigator moves there, so the counter names it.
    navigator_->ShowRecord(basicCount > 0 ? basicCount : RecordNavigator::LastRecord(*state_));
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
    // The first line names the record on display and its basic receive time.
    const int record = navigator_->Current();
    const bool basicExists = RecordStore::Holds(record) && record <= state_->BasicCount;
    const QString received =
        basicExists ? QString::fromStdString(state_->BasicStore.At(record).RxTimestamp) : QString();
    const ReportResult result =
        WriteTlmReport(ReportPath, rows, TlmReportHeading(record, received));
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
