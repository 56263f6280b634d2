// The channels' limits in the real window: the value boxes' colours, tooltips and
// descriptions, the summary beside the header line, the alarm list and its event log, and a
// window without a limits file that looks as it always did.
#include "ui/chart/TrendChart.h"
#include "ui/window/AlarmListView.h"
#include "ui/window/Form1.h"
#include "ui/window/Info.h"
#include "ui/window/LimitsController.h"
#include "ui/window/LimitsDialog.h"
#include "ui/window/RecordNavigator.h"
#include "ui/window/StaleMarker.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace varnok;

namespace {

const QString KissFixture = QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss");

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

double Luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A window started from `folder` (its conf.ini, and limits.ini when `limits` is not empty)
// that imported the SDR capture: two basic records (battery 8.384 V, gyro X 0.56 deg/s), one
// housekeeping (battery 8.235 V) and one extra record (height NaN).
struct LimitsWindow {
    QTemporaryDir Folder;
    Form1 Window;

    bool Start(const QByteArray& limits, const QByteArray& conf = "TCP_PORT = 8001\n") {
        if (!Folder.isValid() || !WriteFile(Folder.filePath("conf.ini"), conf))
            return false;
        if (!limits.isEmpty() && !WriteFile(Folder.filePath("limits.ini"), limits))
            return false;
        if (Window.Form_Load(Folder.path()))
            return false;
        Window.SetFileChooser([](QWidget*, const QString&) { return QStringList{KissFixture}; });
        Window.MnuOpenKISSFile->trigger();
        return Window.State().BasicCount == 2;
    }
};

const QByteArray Limits = "# test limits\n"
                          "battery_voltage_v = 6.8 7.0 8.3 8.45\n"
                          "basic.gyro_x_deg_s = - - - 0.1\n"
                          "height_m = - - - 1000\n"
                          "batery_voltage = 1 2 3 4\n";

} // namespace

class WindowLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void withoutLimitsTheWindowIsAsBefore();
    void boxesShowTheStateReadably();
    void summaryCountsAndOpensTheAlarmList();
    void badLinesAreReportedAndTheGoodOnesUsed();
    void alarmListLatchesUntilAcknowledged();
    void eventLogExportsAsCsv();
    void setLimitsWritesTheFileAndRecolours();
    void staleMarksOnlyTheNewestLiveRecord();
};

void WindowLimitsTest::withoutLimitsTheWindowIsAsBefore() {
    Form1 plain;
    const int tabs = plain.SSTab1->count();
    LimitsWindow w;
    QVERIFY(w.Start({}));
    QVERIFY(!w.Window.Limits().Active());
    QCOMPARE(w.Window.SSTab1->count(), tabs);
    QVERIFY(w.Window.LimitsSummary->isHidden());
    QCOMPARE(w.Window.Text1[0]->palette().color(QPalette::Base), QColor(255, 255, 192));
    QCOMPARE(w.Window.Text1[20]->palette().color(QPalette::Base), QColor(255, 255, 255));
    QCOMPARE(w.Window.Text1[0]->toolTip(), QString());
    QCOMPARE(w.Window.Text1[0]->contextMenuPolicy(), plain.Text1[0]->contextMenuPolicy());
}

void WindowLimitsTest::boxesShowTheStateReadably() {
    LimitsWindow w;
    QVERIFY(w.Start(Limits));
    const auto base = [&](int channel) {
        return w.Window.Text1[static_cast<std::size_t>(channel)]->palette().color(QPalette::Base);
    };
    QCOMPARE(base(0), LimitsController::Background(LimitState::Yellow));
    QCOMPARE(base(16), LimitsController::Background(LimitState::Red));
    QCOMPARE(base(20), LimitsController::Background(LimitState::Green));
    // A channel without limits keeps the design's look.
    QCOMPARE(base(1), QColor(255, 255, 255));
    QCOMPARE(base(17), QColor(255, 255, 255));
    for (LimitState state :
         {LimitState::Green, LimitState::Yellow, LimitState::Red, LimitState::Invalid})
        QVERIFY(Contrast(LimitsController::Background(state),
                         LimitsController::Foreground(state)) >= 4.5);
    QCOMPARE(w.Window.Text1[16]->palette().color(QPalette::Text), QColor(255, 255, 255));

    QLineEdit* battery = w.Window.Text1[0];
    QVERIFY2(
        battery->toolTip().contains(QStringLiteral("yellow; limits: red \u2264 6.8, yellow "
                                                   "\u2264 7, yellow \u2265 8.3, red \u2265 8.45")),
        qPrintable(battery->toolTip()));
    QVERIFY(battery->accessibleDescription().contains(QStringLiteral("yellow; limits:")));
    QVERIFY(w.Window.Text1[1]->toolTip().isEmpty());

    // Record 2 of the basic store is shown beside no housekeeping or extra record: those
    // boxes are empty and look as without limits.
    w.Window.Navigator().ShowRecord(2);
    QCOMPARE(base(20), QColor(255, 255, 255));
    QVERIFY(w.Window.Text1[20]->toolTip().startsWith(QStringLiteral("no value; limits:")));
    QCOMPARE(base(16), LimitsController::Background(LimitState::Green)); // -7.5 deg/s
    // Selecting another channel keeps the states on show.
    w.Window.Option1_Click(1);
    QCOMPARE(base(16), LimitsController::Background(LimitState::Green));
    QCOMPARE(base(20), QColor(255, 255, 255));

    // The chart of a channel with limits carries them; one without, or a group chart, none.
    QVERIFY(!w.Window.MSChart1->Limits().has_value());
    w.Window.Option1_Click(0);
    QVERIFY(w.Window.MSChart1->Limits().has_value());
    QCOMPARE(*w.Window.MSChart1->Limits()->RedHigh, 8.45);
    w.Window.Option1_Click(16, true);
    QVERIFY(!w.Window.MSChart1->Limits().has_value());
}

void WindowLimitsTest::summaryCountsAndOpensTheAlarmList() {
    LimitsWindow w;
    QVERIFY(w.Start(Limits));
    QVERIFY(!w.Window.LimitsSummary->isHidden());
    QCOMPARE(w.Window.LimitsSummary->text(), QStringLiteral("1 red · 1 yellow · 1 invalid"));
    QVERIFY(w.Window.SSTab1->currentWidget() != w.Window.Limits().AlarmList());
    w.Window.LimitsSummary->click();
    QCOMPARE(w.Window.SSTab1->currentWidget(), w.Window.Limits().AlarmList());
    QCOMPARE(w.Window.SSTab1->tabText(w.Window.SSTab1->currentIndex()), QStringLiteral("alarms"));
}

void WindowLimitsTest::badLinesAreReportedAndTheGoodOnesUsed() {
    LimitsWindow w;
    QVERIFY(w.Folder.isValid());
    QVERIFY(WriteFile(w.Folder.filePath("conf.ini"), "LIMITS_FILE = mine.ini\n"));
    QVERIFY(WriteFile(w.Folder.filePath("mine.ini"), Limits));
    QVERIFY(!w.Window.Form_Load(w.Folder.path()));
    const QStringList problems = w.Window.Limits().Problems();
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0].endsWith(QStringLiteral("mine.ini:5: unknown channel \"batery_voltage\"; "
                                                 "did you mean \"battery_voltage_v\"?")),
             qPrintable(problems[0]));
    QVERIFY(w.Window.Text4->text().contains(QStringLiteral("mine.ini:5")));
    QVERIFY(w.Window.Limits().Limits()[0].has_value());
    // Info lists them as well.
    w.Window.MnuInfo_Click();
    QVERIFY2(w.Window.InfoDialog()->LimitsText().contains(problems[0]),
             qPrintable(w.Window.InfoDialog()->LimitsText()));
    w.Window.InfoDialog()->close();

    // A named file that is missing is reported too; limits.ini that is missing is not.
    Form1 other;
    QTemporaryDir folder;
    QVERIFY(WriteFile(folder.filePath("conf.ini"), "LIMITS_FILE = absent.ini\n"));
    QVERIFY(!other.Form_Load(folder.path()));
    QCOMPARE(other.Limits().Problems().size(), 1);
    QVERIFY(other.Text4->text().contains(QStringLiteral("absent.ini")));
}

void WindowLimitsTest::alarmListLatchesUntilAcknowledged() {
    LimitsWindow w;
    QVERIFY(w.Start(Limits));
    LimitsController& limits = w.Window.Limits();
    limits.RefreshList();
    QTableWidget* table = limits.AlarmList()->Table();
    const auto rowOf = [table](int channel) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->data(Qt::UserRole).toInt() == channel)
                return row;
        return -1;
    };
    // Record 1: battery (basic) yellow, gyro X red, height invalid; record 2 brings the
    // battery and the gyro back to green. The housekeeping battery never left green.
    QCOMPARE(table->rowCount(), 3);
    QVERIFY(rowOf(20) < 0);
    const int gyro = rowOf(16);
    QVERIFY(gyro >= 0);
    QCOMPARE(table->item(gyro, 1)->text(), QStringLiteral("green"));
    QCOMPARE(table->item(gyro, 2)->text(), QStringLiteral("returned, unacknowledged"));
    QCOMPARE(table->item(gyro, 3)->text(), QStringLiteral("red"));
    QCOMPARE(table->item(gyro, 4)->text(), QStringLiteral("2021-01-07 06:13:20.000 UTC"));
    QCOMPARE(table->item(gyro, 5)->text(), QStringLiteral("-7.52097974"));
    QCOMPARE(table->item(gyro, 6)->text(), QStringLiteral("2"));
    QCOMPARE(table->item(rowOf(70), 2)->text(), QStringLiteral("unacknowledged"));

    // The key A acknowledges the selected line: a returned alarm goes, one still out of
    // limits stays listed as acknowledged.
    limits.AlarmList()->SelectChannel(16);
    QTest::keyClick(table, Qt::Key_A);
    QCOMPARE(rowOf(16), -1);
    limits.AlarmList()->SelectChannel(70);
    QTest::keyClick(table, Qt::Key_A);
    QCOMPARE(table->item(rowOf(70), 2)->text(), QStringLiteral("acknowledged"));

    // Shelving hides the channel's alarm for the chosen time.
    limits.AlarmList()->SelectChannel(0);
    limits.AlarmList()->ShelveTime()->setCurrentIndex(1);
    limits.AlarmList()->ShelveButton()->click();
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    QVERIFY(IsShelved(limits.Alarm(0), now + 3500));
    QVERIFY(!IsShelved(limits.Alarm(0), now + 3700));
    QVERIFY(table->item(rowOf(0), 2)->text().startsWith(QStringLiteral("shelved until")));

    // Live frames: the height back in limits clears its acknowledged alarm; the gyro out
    // again raises a new one.
    TelemetryState& state = w.Window.State();
    state.BasicCount = 3;
    state.BasicStore.At(3) = state.BasicStore.At(2);
    state.BasicStore.At(3).ChannelValues[16] = 5;
    state.ExtraCount = 2;
    state.ExtraStore.At(2).ChannelValues[70] = 500;
    limits.FrameDecoded(StoreKind::Basic, 3, QStringLiteral("live"));
    limits.FrameDecoded(StoreKind::Extra, 2, QStringLiteral("live"));
    limits.RefreshList();
    QCOMPARE(rowOf(70), -1);
    QCOMPARE(table->item(rowOf(16), 2)->text(), QStringLiteral("unacknowledged"));
    QCOMPARE(AlarmEventAt(limits.Events(), limits.Events().Entries.size() - 1).Source,
             std::string("live"));
    limits.AlarmList()->AcknowledgeAllButton()->click();
    QCOMPARE(table->item(rowOf(16), 2)->text(), QStringLiteral("acknowledged"));
}

void WindowLimitsTest::eventLogExportsAsCsv() {
    LimitsWindow w;
    QVERIFY(w.Start(Limits));
    const QString path = w.Folder.filePath("events.csv");
    QCOMPARE(w.Window.Limits().ExportEvents(path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines[0], QByteArray("time,channel,field,caption,old,new,value,record,source\r"));
    QCOMPARE(lines.size(), 7); // the header, 5 changes and the empty end
    QVERIFY(lines.contains(QByteArray("2021-01-07 06:13:20.000 UTC,16,gyro_x_deg_s,Gyro X,"
                                      "green,red,0.5628114687912087,1,") +
                           KissFixture.toUtf8() + "\r"));
    QVERIFY(lines.contains(QByteArray("2021-01-07 06:14:00.042 UTC,16,gyro_x_deg_s,Gyro X,"
                                      "red,green,-7.52097974,2,") +
                           KissFixture.toUtf8() + "\r"));
    QVERIFY(lines.contains(QByteArray("2021-01-07 06:13:40.999 UTC,70,height_m,Height,green,"
                                      "invalid,NaN,1,") +
                           KissFixture.toUtf8() + "\r"));
}

void WindowLimitsTest::setLimitsWritesTheFileAndRecolours() {
    LimitsWindow w;
    QVERIFY(w.Start(Limits));
    LimitsController& limits = w.Window.Limits();
    QCOMPARE(w.Window.Text1[0]->contextMenuPolicy(), Qt::CustomContextMenu);

    // Out of order: OK is refused with the reason.
    QString refused;
    limits.SetDialogRunner([&refused](LimitsDialog& dialog) {
        dialog.Boxes()[1]->setText(QStringLiteral("9"));
        dialog.accept();
        refused = dialog.Problem();
        return dialog.result() == QDialog::Accepted;
    });
    limits.OpenLimitsDialog(0);
    QVERIFY2(refused.contains(QStringLiteral("out of order")), qPrintable(refused));

    QStringList prefilled;
    QString range;
    limits.SetDialogRunner([&](LimitsDialog& dialog) {
        for (QLineEdit* box : dialog.Boxes())
            prefilled << box->text();
        range = dialog.RangeLabel()->text();
        dialog.Boxes()[2]->setText(QStringLiteral("8"));
        dialog.Boxes()[3]->setText(QStringLiteral("8.3"));
        dialog.Persistence()->setValue(2);
        return true;
    });
    limits.OpenLimitsDialog(0);
    QCOMPARE(prefilled, QStringList({"6.8", "7", "8.3", "8.45"}));
    QCOMPARE(range, QStringLiteral("Stored records (2): minimum 8.026, maximum 8.384"));
    QFile file(w.Folder.filePath("limits.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), Limits + "basic.battery_voltage_v = 6.8 7 8 8.3 persistence 2\n");
    // Read again: the basic battery is red now, the housekeeping one keeps the shared line.
    QCOMPARE(*limits.Limits()[0]->RedHigh, 8.3);
    QCOMPARE(*limits.Limits()[20]->RedHigh, 8.45);
    QCOMPARE(w.Window.Text1[0]->palette().color(QPalette::Base),
             LimitsController::Background(LimitState::Red));
}

void WindowLimitsTest::staleMarksOnlyTheNewestLiveRecord() {
    LimitsWindow w;
    QVERIFY(w.Start(Limits, "TCP_PORT = 8001\nSTALE_AFTER = 1\n"));
    StaleMarker& stale = w.Window.Stale();
    QLineEdit* battery = w.Window.Text1[0]; // basic, yellow in record 2
    QLineEdit* uptime = w.Window.Text1[6];  // basic, without limits
    w.Window.Navigator().ShowRecord(2);
    const QPalette before = battery->palette();
    const QColor uptimeText = uptime->palette().color(QPalette::Text);

    // Imported records are history: never stale, however long nothing arrives.
    QTest::qWait(1100);
    stale.Check();
    QVERIFY(!stale.IsStale(StoreKind::Basic));

    // A live basic frame, then a silence longer than STALE_AFTER: the newest basic record is
    // greyed, its background kept; the other stores heard nothing live and stay as they are.
    stale.LiveFrame(StoreKind::Basic);
    QTest::qWait(1100);
    stale.Check();
    QVERIFY(stale.IsStale(StoreKind::Basic));
    QVERIFY(!stale.IsStale(StoreKind::Housekeeping));
    const QString heard = stale.LastHeardText(StoreKind::Basic);
    QVERIFY2(heard.startsWith(QStringLiteral("Basic: last heard ")) && heard.endsWith(" s ago"),
             qPrintable(heard));
    QCOMPARE(w.Window.Text4->text(), stale.LastHeardText(StoreKind::Basic));
    QCOMPARE(w.Window.SSTab1->tabToolTip(0), stale.LastHeardText(StoreKind::Basic));
    QCOMPARE(battery->palette().color(QPalette::Base), before.color(QPalette::Base));
    QCOMPARE(battery->palette().color(QPalette::Text),
             StaleMarker::StaleText(before.color(QPalette::Text)));
    QCOMPARE(uptime->palette().color(QPalette::Text), StaleMarker::StaleText(uptimeText));
    QCOMPARE(w.Window.Text1[20]->palette().color(QPalette::Text), uptimeText);

    // Browsing back: record 1 is stored history, not stale; the newest is stale again.
    w.Window.Navigator().ShowRecord(1);
    QCOMPARE(uptime->palette().color(QPalette::Text), uptimeText);
    w.Window.Navigator().ShowRecord(2);
    QCOMPARE(uptime->palette().color(QPalette::Text), StaleMarker::StaleText(uptimeText));

    // The next frame of its kind ends it.
    stale.LiveFrame(StoreKind::Basic);
    QVERIFY(!stale.IsStale(StoreKind::Basic));
    QCOMPARE(battery->palette().color(QPalette::Text), before.color(QPalette::Text));
    QCOMPARE(uptime->palette().color(QPalette::Text), uptimeText);
    QCOMPARE(w.Window.SSTab1->tabToolTip(0), QString());
}

QTEST_MAIN(WindowLimitsTest)
#include "tst_window_limits.moc"
