// The window's live client, TLM report and CSV report, wired end to end.
#include "sources/KissCodec.h"
#include "telemetry/TimeConversions.h"
#include "ui/Form1.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

namespace {

// A basic beacon whose battery voltage field holds `millivolts`; no byte needs escaping.
std::string BasicBeacon(int millivolts) {
    // The voltage is stored high byte first at indices 19 and 20: 8220 gives 0x20, 0x1C, and 7950
    // gives 0x1F, 0x0E; the other bytes are all 0x01.
    std::string body(69, '\x01');
    body[19] = static_cast<char>(millivolts >> 8);
    body[20] = static_cast<char>(millivolts & 0xFF);
    return body;
}

void WriteConf(const QTemporaryDir& folder, const QByteArray& content) {
    QFile file(QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
    // On failure QVERIFY returns only from this helper, so the calling test still runs on and then
    // fails its own checks.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// conf.ini naming `server` as the live client's peer.
QByteArray ServerConf(const QTcpServer& server) {
    // The server listens on port 0, so the system picks a free port and the configuration names
    // it, with CR LF line ends.
    return "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n";
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class WindowLiveAndReportsTest : public QObject {
    Q_OBJECT

private slots:
    void liveFramesAreDecodedCapturedAndTheNewestRecordShown();
    void connectionStateFollowsTheSocket();
    void tlmReportCopiesTheGridBesideTheInput();
    void csvReportNeverReplacesItsInput();
};

void WindowLiveAndReportsTest::liveFramesAreDecodedCapturedAndTheNewestRecordShown() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir folder;
    WriteConf(folder, ServerConf(server));
    Form1 window;
    // A false result from Form_Load is what these tests take as a successful load.
    QVERIFY(!window.Form_Load(folder.path()));

    // Clicking the box starts the client; the server must already listen, or waitForNewConnection
    // times out.
    window.Check5->click();
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();

    // Two frames joined in one write, then one split over two writes.
    const std::string joined =
        KissFrame('\0', BasicBeacon(8220)) + KissFrame('\0', BasicBeacon(8100));
    const std::string last = KissFrame('\0', BasicBeacon(7950));
    peer->write(joined.data(), static_cast<qint64>(joined.size()));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(window.State().BasicCount, 2, 5000);
    // Only the first 30 bytes are sent, and after 50 ms the count must still be 2: an incomplete
    // frame is held and not decoded.
    peer->write(last.data(), 30);
    peer->flush();
    QTest::qWait(50);
    QCOMPARE(window.State().BasicCount, 2);
    peer->write(last.data() + 30, static_cast<qint64>(last.size()) - 30);
    peer->flush();
    // The rest of the bytes complete the held frame, so exactly one more record is decoded.
    QTRY_COMPARE_WITH_TIMEOUT(window.State().BasicCount, 3, 5000);

    // The grid shows the newest basic record, the chart all three.
    QCOMPARE(window.Text1[0]->text(), QLocale().toString(7.95));
    QCOMPARE(window.HScroll1->maximum(), 3);
    QVERIFY(window.Label4->text().endsWith(QStringLiteral(" UTC")));
    // The log holds one line per frame, each containing the body length 69 between bars.
    QCOMPARE(window.Text5->toPlainText().count(QStringLiteral(" | 69 | ")), 3);

    // One capture entry per frame, in today's file in the program's folder.
    const QString status = window.Text4->text();
    QVERIFY2(status.startsWith(QStringLiteral("72 bytes has been added to ")), qPrintable(status));
    // The capture path is whatever follows the fixed status prefix.
    const QString capturePath = status.mid(QStringLiteral("72 bytes has been added to ").size());
    QCOMPARE(QFileInfo(capturePath).absolutePath(), QDir(folder.path()).absolutePath());
    const QByteArray capture = FileBytes(capturePath);
    // Each capture entry's timestamp ends in "UTC" directly followed by the frame's opening 0xC0,
    // so three matches mean one entry per frame.
    QCOMPARE(capture.count("UTC\xC0"), 3);
    QVERIFY(capture.endsWith(QByteArray::fromStdString(last)));
}

void WindowLiveAndReportsTest::connectionStateFollowsTheSocket() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir folder;
    // Without reconnecting, a closed connection stays on display until the box is cleared.
    WriteConf(folder, ServerConf(server) + "RECONNECT=NO\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    window.Check5->click();
    QVERIFY(server.waitForNewConnection(5000));
    QTRY_COMPARE_WITH_TIMEOUT(window.Winsock_State(), QStringLiteral("Connected"), 5000);
    // A connected socket shows a pure green lamp.
    QCOMPARE(window.Shape10->palette().color(window.Shape10->backgroundRole()), QColor(0, 255, 0));

    server.nextPendingConnection()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(window.Winsock_State(),
                              QStringLiteral("Peer is closing the connection"), 5000);

    // Clearing the box closes the socket at once, without waiting for the peer.
    window.Check5->click(); // cleared: closed at once, silver lamp
    QCOMPARE(window.Label2->text(), QStringLiteral("Closed"));
    QCOMPARE(window.Shape10->palette().color(window.Shape10->backgroundRole()),
             QColor(192, 192, 192));
}

void WindowLiveAndReportsTest::tlmReportCopiesTheGridBesideTheInput() {
    QTemporaryDir folder;
    WriteConf(folder, "# defaults\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    // The report path follows TlmReportPath's rules: "pass.2021.kss" becomes "pass.tlm" in the
    // same folder.
    window.CurrentInputPath = QDir(folder.path()).filePath(QStringLiteral("pass.2021.kss"));
    window.Text1[0]->setText(QStringLiteral("8.22"));
    window.Text1[1]->setText(QStringLiteral("typed text")); // the grid as shown, typing included

    window.WriteTLMFile->trigger();
    const QString report = QDir(folder.path()).filePath(QStringLiteral("pass.tlm"));
    QCOMPARE(window.Text4->text(), report + QStringLiteral(" has been written"));
    const QList<QByteArray> lines = FileBytes(report).split('\n');
    QCOMPARE(lines.size(), 41); // 40 lines ended by CR LF
    QCOMPARE(
        lines[3],
        QByteArray("Battery Voltage     8.22    V    |  Battery Curr Out    typed textmA  \r"));

    // A folder that cannot be written: the status line says so and the window runs on.
    window.CurrentInputPath = QDir(folder.path()).filePath(QStringLiteral("missing/x.kss"));
    window.WriteTLMFile->trigger();
    QVERIFY(window.Text4->text().contains(QStringLiteral("could not be written")));
}

void WindowLiveAndReportsTest::csvReportNeverReplacesItsInput() {
    QTemporaryDir folder;
    WriteConf(folder, "# defaults\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    const QString input = QDir(folder.path()).filePath(QStringLiteral("x.csv"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The input is written before the report runs, so its bytes can be compared afterwards to show
    // it was left untouched.
    file.write("2021-01-07 06:13:20|00\r\n");
    file.close();
    const QByteArray before = FileBytes(input);
    window.CurrentInputPath = input;
    TelemetryRecord& record = window.State().BasicStore.At(1);
    record.ChannelValues[0] = 8.22;
    record.RxTimestamp = "2021-01-07 06:13:20.000 UTC";
    // Setting the count to 1 makes exactly this record a CSV line.
    window.State().BasicCount = 1;

    window.WriteCSVFile->trigger();
    const QString output = QDir(folder.path()).filePath(QStringLiteral("x_export.csv"));
    QCOMPARE(window.Text4->text(), output + QStringLiteral(" has been written"));
    QCOMPARE(FileBytes(input), before);
    const QList<QByteArray> lines = FileBytes(output).split('\n');
    QVERIFY(lines[0].startsWith("time;Battery Voltage;Battery Curr Out;"));
    // The decimal separator follows the default locale, so the expected value is formatted with
    // QLocale; channel 1's zero value is written as "0".
    QVERIFY(lines[1].startsWith("2021-01-07 06:13:20.000 UTC;" +
                                QLocale().toString(8.22).toLatin1() + ";0;"));
}

QTEST_MAIN(WindowLiveAndReportsTest)
#include "tst_window_live_and_reports.moc"
