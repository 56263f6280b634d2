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
    Text4->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Form1::RefreshAfterLive() {
    FlushLog();
    const int basicCount = state_->BasicCount;
    Text2->setText(QStringLiteral("#%1 / %2").arg(HScroll1->value()).arg(basicCount));
    SetNavigatorMaximum(basicCount);
    Option1_Click(state_->SelectedChannel);
    // The chart drawing ends on record 1; the newest basic record is what a live user wants.
    ShowRecord(basicCount);
}

void Form1::Command1_Click() {
    TakeScreenshot(*this, Check1, Command1, ImagePath, CurrentInputPath,
                   [this](const QString& text) { Text4->setText(text); });
}

void Form1::WriteTLMFile_Click() {
    if (CurrentInputPath.isEmpty())
        CurrentInputPath = QString::fromLatin1(DefaultTlmInputPath);
    ReportPath = TlmReportPath(CurrentInputPath);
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
    const QString path = CsvReportPath(CurrentInputPath);
    if (CurrentInputPath.isEmpty())
        CurrentInputPath = QString::fromLatin1(DefaultCsvInputPath);
    SetBusyPointer(true);
    const ReportResult result = WriteCsvReport(path, *state_, LocaleDecimalSeparator().Byte);
    SetBusyPointer(false);
    if (result.Ok)
        Text4->setText(result.StatusText());
    else
        ReportProblem(result.StatusText());
}

} // namespace varnok
