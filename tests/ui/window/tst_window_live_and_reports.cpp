// The window's live client, TLM report and CSV report, wired end to end.
#include "cli/BatchDecoder.h"
#include "formats/RecordFormats.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "telemetry/TimeConversions.h"
#include "ui/window/Form1.h"
#include "ui/window/RecordNavigator.h"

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

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace varnok;

namespace {

// A basic beacon whose battery voltage field holds `millivolts`; no byte needs escaping.
std::string BasicBeacon(int millivolts) {
    // The 69 filler bytes of 0x01 set the frame length that the log later shows as " | 69 | ".
    // Bytes 19 and 20 hold the voltage high byte first: 7950 mV is 0x1F then 0x0E, which the grid
    // shows as 7.95.
    std::string body(69, '\x01');
    body[19] = static_cast<char>(millivolts >> 8);
    body[20] = static_cast<char>(millivolts & 0xFF);
    return body;
}

// QVERIFY can be used here because the helper returns void. A failed check records the failure and
// leaves this helper only.
void WriteConf(const QTemporaryDir& folder, const QByteArray& content) {
    QFile file(QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// conf.ini naming `server` as the live client's peer.
QByteArray ServerConf(const QTcpServer& server) {
    // Lines end in CR LF. serverPort() is the port the system picked when the server listened on
    // port 0.
    return "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n";
}

// A file that cannot be opened reads as an empty array, so a report that was never written fails
// the byte comparison instead of stopping the test.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest runs each private slot as a test function, and failedConnectionNamesItsReason once per row
// of its _data slot.
class WindowLiveAndReportsTest : public QObject {
    Q_OBJECT

private slots:
    void liveFramesAreDecodedCapturedAndTheNewestRecordShown();
    void connectionStateFollowsTheSocket();
    void failedConnectionNamesItsReason_data();
    void failedConnectionNamesItsReason();
    void tlmReportCopiesTheGridBesideTheInput();
    void csvReportNeverReplacesItsInput();
    void csvReportIsTheBatchDecodersCsvAndKeepsItsName();
};

void WindowLiveAndReportsTest::liveFramesAreDecodedCapturedAndTheNewestRecordShown() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir folder;
    WriteConf(folder, ServerConf(server));
    Form1 window;
    // Form_Load returns false when loading succeeds, which is why every test checks for its
    // negation.
    QVERIFY(!window.Form_Load(folder.path()));

    // Ticking the box starts the live client, which connects to the TCP_SERVER and TCP_PORT named
    // in conf.ini.
    window.Check5->click();
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();

    // Two frames joined in one write, then one split over two writes.
    const std::string joined =
        KissFrame('\0', BasicBeacon(8220)) + KissFrame('\0', BasicBeacon(8100));
    const std::string last = KissFrame('\0', BasicBeacon(7950));
    // Both frames arrive in one read, so the client must split the stream at frame boundaries.
    // QTRY polls while the event loop runs.
    peer->write(joined.data(), static_cast<qint64>(joined.size()));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(window.State().BasicCount, 2, 5000);
    // Only the first 30 bytes of the third frame are sent. After 50 ms of event processing the
    // count must still be 2, because half a frame yields no record.
    peer->write(last.data(), 30);
    peer->flush();
    QTest::qWait(50);
    QCOMPARE(window.State().BasicCount, 2);
    // The rest of the frame completes it, and only then does a third record appear.
    peer->write(last.data() + 30, static_cast<qint64>(last.size()) - 30);
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(window.State().BasicCount, 3, 5000);

    // The grid shows the newest basic record, the chart all three.
    QCOMPARE(window.Text1[0]->text(), QLocale().toString(7.95));
    // The scroll bar's range ends at the record count, and its value follows the newest record.
    QCOMPARE(window.HScroll1->maximum(), 3);
    QCOMPARE(window.HScroll1->value(), 3);
    QCOMPARE(window.Text2->text(), QStringLiteral("#3 / 3")); // the counter names it
    QVERIFY(window.Label4->text().endsWith(QStringLiteral(" UTC")));
    window.Sink().FlushLog();
    // The log is flushed first so the view holds an entry for each of the three 69-byte frames.
    QCOMPARE(window.Text5->toPlainText().count(QStringLiteral(" | 69 | ")), 3);

    // One capture entry per frame, in today's file in the program's folder.
    const QString status = window.Text4->text();
    // 72 is the size of one stored frame: a FEND, the command byte, the 69 body bytes and a
    // closing FEND. The status line names the file, which the next line cuts out.
    QVERIFY2(status.startsWith(QStringLiteral("72 bytes has been added to ")), qPrintable(status));
    const QString capturePath = status.mid(QStringLiteral("72 bytes has been added to ").size());
    QCOMPARE(QFileInfo(capturePath).absolutePath(), QDir(folder.path()).absolutePath());
    const QByteArray capture = FileBytes(capturePath);
    // Each capture entry is a timestamp ending in "UTC" followed at once by the frame's opening
    // 0xC0, so three entries give three matches.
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
    // The status lamp is pure green while the socket is connected.
    QCOMPARE(window.Shape10->palette().color(window.Shape10->backgroundRole()), QColor(0, 255, 0));

    // The server side closes its end, and the client reports the peer as closing.
    server.nextPendingConnection()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(window.Winsock_State(),
                              QStringLiteral("Peer is closing the connection"), 5000);

    window.Check5->click(); // cleared: closed at once, silver lamp
    QCOMPARE(window.Label2->text(), QStringLiteral("Closed"));
    QCOMPARE(window.Shape10->palette().color(window.Shape10->backgroundRole()),
             QColor(192, 192, 192));
}

// Each row is one run of failedConnectionNamesItsReason: a refused port, no server at all, and a
// refused port with retrying on.
void WindowLiveAndReportsTest::failedConnectionNamesItsReason_data() {
    QTest::addColumn<bool>("configured"); // conf.ini names a server
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("reconnect"); // RECONNECT=YES: the window waits and tries again
    QTest::newRow("refused: nothing listens on the port") << true << "Connection refused" << false;
    QTest::newRow("no server configured") << false << "No host to connect to" << false;
    QTest::newRow("refused, then waiting to try again") << true << "Connection refused" << true;
}

void WindowLiveAndReportsTest::failedConnectionNamesItsReason() {
    QFETCH(bool, configured);
    QFETCH(QString, reason);
    QFETCH(bool, reconnect);
    quint16 closedPort = 0;
    {
        // The braces destroy the probe, which frees its port, so a connection to that port is
        // refused.
        QTcpServer probe; // a loopback port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    QTemporaryDir folder;
    // Without TCP_SERVER the client has no host, so the reason is "No host to connect to" instead
    // of a refusal.
    WriteConf(folder,
              (configured
                   ? "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(closedPort) + "\r\n"
                   : QByteArray("# defaults\r\n")) +
                  (reconnect ? "RECONNECT=YES\r\n" : "RECONNECT=NO\r\n"));
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    window.Check5->click();
    // With retrying on, the label counts down to the next try instead of showing Error and the red
    // lamp.
    if (reconnect) {
        QTRY_VERIFY_WITH_TIMEOUT(
            window.Label2->text().startsWith(QStringLiteral("Reconnecting in")), 5000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(window.Label2->text(), QStringLiteral("Error"), 5000);
        QCOMPARE(window.Shape10->palette().color(window.Shape10->backgroundRole()),
                 QColor(255, 0, 0));
    }
    // The reason must appear both in the label's tooltip and in the status line.
    QVERIFY2(window.Label2->toolTip().contains(reason), qPrintable(window.Label2->toolTip()));
    QVERIFY2(window.Text4->text().contains(reason), qPrintable(window.Text4->text()));

    // The state text is readable: a contrast of at least 4.5:1 on its background.
    const auto luminance = [](const QColor& color) {
        // Each sRGB channel is turned into linear light and weighted into relative luminance.
        // White gives 1 and black gives 0, so black on white has a contrast of 1.05 / 0.05 = 21.
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double text = luminance(window.Label2->palette().color(QPalette::WindowText));
    const double background = luminance(window.Label2->palette().color(QPalette::Window));
    const double contrast =
        (std::max(text, background) + 0.05) / (std::min(text, background) + 0.05);
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));

    // The tooltip must be empty as well, so that no reason from the failed attempt stays attached
    // to the Closed label.
    window.Check5->click(); // cleared: no reason stays on show
    QCOMPARE(window.Label2->text(), QStringLiteral("Closed"));
    QVERIFY(window.Label2->toolTip().isEmpty());
}

void WindowLiveAndReportsTest::tlmReportCopiesTheGridBesideTheInput() {
    QTemporaryDir folder;
    WriteConf(folder, "# defaults\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    // The report is named from the input's name up to its first dot and is placed in the input's
    // folder, so "pass.2021.kss" gives "pass.tlm".
    window.CurrentInputPath = QDir(folder.path()).filePath(QStringLiteral("pass.2021.kss"));
    // The record is set up by hand instead of imported; its timestamp must appear in the report's
    // first line.
    window.State().BasicCount = 2;
    window.State().BasicStore.At(2).RxTimestamp = "2021-01-07 06:13:22.000 UTC";
    window.Navigator().ShowRecord(2);
    window.Text1[0]->setText(QStringLiteral("8.22"));
    // The report copies the boxes' current text, so typed text replaces the record's value.
    window.Text1[1]->setText(QStringLiteral("typed text")); // the grid as shown, typing included

    window.WriteTLMFile->trigger();
    const QString report = QDir(folder.path()).filePath(QStringLiteral("pass.tlm"));
    QCOMPARE(window.Text4->text(), report + QStringLiteral(" has been written"));
    const QList<QByteArray> lines = FileBytes(report).split('\n');
    // Splitting 40 lines that end in CR LF on '\n' gives 41 parts: each keeps its '\r', and the
    // last part is empty.
    QCOMPARE(lines.size(), 41); // 40 lines ended by CR LF
    // The first line says which record the report holds.
    QCOMPARE(lines[0], QByteArray("VARNOK-1 Telemetry Decoder (QX7ZZ)  Record #2  "
                                  "RX Timestamp: 2021-01-07 06:13:22.000 UTC\r"));
    // Each row holds two channels, each as a name, a value and a unit, written as the boxes show
    // them.
    QCOMPARE(
        lines[3],
        QByteArray("Battery Voltage     8.22    V    |  Battery Curr Out    typed textmA  \r"));

    // A folder that cannot be written: the status line says so and the window runs on.
    window.CurrentInputPath = QDir(folder.path()).filePath(QStringLiteral("missing/x.kss"));
    window.WriteTLMFile->trigger();
    QVERIFY(window.Text4->text().contains(QStringLiteral("could not be written")));
}

// The input is itself a .csv file. The report goes to x_export.csv, and the input's bytes must
// stay as they were.
void WindowLiveAndReportsTest::csvReportNeverReplacesItsInput() {
    QTemporaryDir folder;
    WriteConf(folder, "# defaults\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    const QString input = QDir(folder.path()).filePath(QStringLiteral("x.csv"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("2021-01-07 06:13:20|00\r\n");
    file.close();
    const QByteArray before = FileBytes(input);
    window.CurrentInputPath = input;
    TelemetryRecord& record = window.State().BasicStore.At(1);
    record.ChannelValues[0] = 8.22;
    record.RxTimestamp = "2021-01-07 06:13:20.000 UTC";
    window.State().BasicCount = 1;

    window.WriteCSVFile->trigger();
    const QString output = QDir(folder.path()).filePath(QStringLiteral("x_export.csv"));
    QCOMPARE(window.Text4->text(), output + QStringLiteral(" has been written"));
    QCOMPARE(FileBytes(input), before);
    const QList<QByteArray> lines = FileBytes(output).split('\n');
    // split() removed the '\n', so it is added back to compare with the full header row.
    QCOMPARE(lines[0] + '\n', QByteArray::fromStdString(CsvHeaderRow()));
    // The row gives the kind, the record number and the timestamp, then three empty fields, then
    // the battery value 8.22.
    QVERIFY(lines[1].startsWith("basic,1,2021-01-07 06:13:20.000 UTC,,,,8.22,0,"));
}

// "Write CSV File" after an import writes what varnok-decode --format csv writes for the same
// capture, its rows ordered kind by kind; written again, it keeps its name.
void WindowLiveAndReportsTest::csvReportIsTheBatchDecodersCsvAndKeepsItsName() {
    QTemporaryDir folder;
    WriteConf(folder, "# defaults\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    const QString input = QDir(folder.path()).filePath(QStringLiteral("pass.kss"));
    QVERIFY(QFile::copy(QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss"), input));
    // The capture is imported directly instead of through the menu, and CurrentInputPath is set to
    // match.
    ImportKissFile(window.State(), window.Sink(), input.toStdString());
    window.CurrentInputPath = input;

    std::ostringstream batch;
    std::ostringstream errors;
    // RunBatchDecode returns 0 on success and writes the CSV into the string stream.
    QCOMPARE(RunBatchDecode({"--format", "csv", input.toStdString()}, batch, errors), 0);
    QList<QByteArray> rows = QByteArray::fromStdString(batch.str()).split('\n');
    const QByteArray header = rows.takeFirst();
    // The text ends in '\n', so split() leaves an empty last part that is dropped here.
    rows.removeLast(); // after the last line end
    // The stable sort groups the rows as basic, then housekeeping, then the rest, and keeps the
    // decoder's order within each kind. The capture gives 2, 1 and 1 rows.
    std::stable_sort(rows.begin(), rows.end(), [](const QByteArray& a, const QByteArray& b) {
        const auto rank = [](const QByteArray& row) {
            return row.startsWith("basic,") ? 0 : (row.startsWith("housekeeping,") ? 1 : 2);
        };
        return rank(a) < rank(b);
    });
    QCOMPARE(rows.size(), 4);
    const QByteArray expected = header + '\n' + rows.join('\n') + '\n';

    // The input ends in .kss, so the report can take the plain name pass.csv.
    const QString output = QDir(folder.path()).filePath(QStringLiteral("pass.csv"));
    // The second write must replace pass.csv with the same bytes instead of choosing a new name.
    for (int write = 1; write <= 2; ++write) {
        window.WriteCSVFile->trigger();
        QCOMPARE(window.Text4->text(), output + QStringLiteral(" has been written"));
        QCOMPARE(FileBytes(output), expected);
    }

    // With nothing imported the report is tolvane.csv in the working folder, both times.
    Form1 fresh;
    QVERIFY(!fresh.Form_Load(folder.path()));
    // The working folder is restored before any comparison, because a failed QCOMPARE returns at
    // once and would leave it changed.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    fresh.WriteCSVFile->trigger();
    const QString first = fresh.Text4->text();
    fresh.WriteCSVFile->trigger();
    QDir::setCurrent(previous);
    QCOMPARE(first, QStringLiteral("tolvane.csv has been written"));
    QCOMPARE(fresh.Text4->text(), first);
    // The name-sorted list holds exactly two CSV files, so the second write to tolvane.csv made no
    // extra file.
    QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.csv")}),
             QStringList({QStringLiteral("pass.csv"), QStringLiteral("tolvane.csv")}));
}

// QTEST_MAIN creates the application and runs the slots. The .moc file is included because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowLiveAndReportsTest)
#include "tst_window_live_and_reports.moc"
