// The window and the station side by side on one real Dire Wolf: both reconnect by themselves
// when it restarts, and their captures of the same reception import to the same records.
// Then the window's view of forwarding to a SatNOGS DB stand-in on a loopback port.

#include "DirewolfServer.h"
#include "HttpTestServer.h"
#include "LiveTestSupport.h"
#include "RecordingImportSink.h"

#include "forward/ForwardingService.h"
#include "frames/Importers.h"
#include "link/TcpKissClient.h"
#include "telemetry/ByteTexts.h"
#include "telemetry/TimeConversions.h"
#include "ui/window/Form1.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using livetest::DataFrame;
using livetest::DirewolfServer;
using livetest::PlainBytes;
using namespace varnok;

namespace {

// Upper bound for every socket, process and QTRY wait in these tests.
constexpr int WaitMs = 15000;

// Copies by explicit length, so zero bytes inside a frame are kept rather than ending the copy.
QByteArray Q(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void WriteConf(const QString& folder, const QByteArray& content) {
    QFile file(QDir(folder).filePath(QStringLiteral("conf.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// What an import of every capture file in `folder` gives: the stores and the log lines.
struct Imported {
    std::unique_ptr<TelemetryState> State = std::make_unique<TelemetryState>();
    testing::RecordingImportSink Sink;
};

std::unique_ptr<Imported> ImportCaptures(const QString& folder) {
    auto imported = std::make_unique<Imported>();
    // Capture files are imported in file-name order into one shared state, so record numbers
    // follow that order. Each call starts from a fresh Imported, so the QTRY polls below re-import
    // everything each time.
    for (const QString& file :
         QDir(folder).entryList({QStringLiteral("*_varnok.kss")}, QDir::Files, QDir::Name))
        ImportKissFile(*imported->State, imported->Sink, QDir(folder).filePath(file).toStdString());
    return imported;
}

// Keeps the first 23 characters, so "2021-01-07 06:13:20.000 UTC" parses as "2021-01-07
// 06:13:20.000". Both sides of each comparison go through this same parse, so only their
// difference counts.
qint64 Milliseconds(const std::string& rxTimestamp) {
    return QDateTime::fromString(QString::fromStdString(rxTimestamp.substr(0, 23)),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        .toMSecsSinceEpoch();
}

} // namespace

class WindowStationTest : public QObject {
    Q_OBJECT

private slots:
    void windowAndStationReconnectAndCaptureTheSameReception();
    void theWindowShowsTheForwardingState();
    void malformedForwardingKeysLeaveItOffAndTheWindowStarts();
};

void WindowStationTest::windowAndStationReconnectAndCaptureTheSameReception() {
    DirewolfServer direwolf;
    QVERIFY2(direwolf.Start(), direwolf.Problem.constData());
    QTemporaryDir stationFolder;
    QTemporaryDir windowFolder;

    QProcess station;
    // The station's output goes to the test's console.
    station.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    station.start(QStringLiteral(VARNOK_STATION_PATH),
                  {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(direwolf.Port()),
                   QStringLiteral("--capture-dir"), stationFolder.path()});
    QVERIFY(direwolf.WaitForClient(0));

    WriteConf(windowFolder.path(),
              "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(direwolf.Port()) + "\r\n");
    Form1 window;
    // Form_Load returns an empty optional on success. Clicking Check5 is what makes the window
    // connect; the wait after it expects the window's client.
    QVERIFY(!window.Form_Load(windowFolder.path()));
    window.Check5->click();
    QVERIFY(direwolf.WaitForClient(1));

    std::vector<std::string> sent;
    // Two rounds with a Dire Wolf restart on the same port between them. The second round breaks
    // out before any restart.
    for (int round = 0; round < 2; ++round) {
        QTcpSocket sender;
        sender.connectToHost(QStringLiteral("127.0.0.1"), direwolf.Port());
        QVERIFY(sender.waitForConnected(WaitMs));
        QVERIFY(direwolf.WaitForClient(2));
        for (int n = 0; n < 6; ++n) {
            // Every third frame (n = 2, 5) is 150 bytes and the rest are 69. The seeds are 0–5 in
            // round 0 and 10–15 in round 1. Over both rounds that makes 12 frames, 8 of them 69
            // bytes, matching the BasicCount of 8 checked below.
            const std::string body = PlainBytes(n % 3 == 2 ? 150 : 69, round * 10 + n);
            sender.write(Q(DataFrame(body)));
            QVERIFY(sender.waitForBytesWritten(WaitMs));
            sent.push_back(HexText(body));
            QTest::qWait(10);
        }
        // `sent` accumulates over rounds, so these polls wait for 6 imported frames after round 0
        // and 12 after round 1, in each capture folder.
        QTRY_COMPARE_WITH_TIMEOUT(ImportCaptures(stationFolder.path())->Sink.LogLines.size(),
                                  sent.size(), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(ImportCaptures(windowFolder.path())->Sink.LogLines.size(),
                                  sent.size(), WaitMs);
        if (round == 1)
            break;

        // Dire Wolf restarts: the window says that it waits, why, and reconnects by itself.
        direwolf.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(
            window.Label2->text().startsWith(QStringLiteral("Reconnecting in ")), WaitMs);
        QVERIFY(window.Label2->text().endsWith(QStringLiteral(" s")));
        QVERIFY(!window.Label2->toolTip().isEmpty());
        QVERIFY(window.Check5->isChecked());
        // Restarting on the old port keeps the window's configured TCP_PORT valid, so it can
        // reconnect without new settings.
        QVERIFY2(direwolf.Start(direwolf.Port()), direwolf.Problem.constData());
        QVERIFY(direwolf.WaitForClient(1));
        QTRY_COMPARE_WITH_TIMEOUT(window.Label2->text(), QStringLiteral("Connected"), WaitMs);
    }

    // Both captures hold every frame, in order, and import to the same records with receive
    // times within a second of each other.
    const auto fromStation = ImportCaptures(stationFolder.path());
    const auto fromWindow = ImportCaptures(windowFolder.path());
    std::vector<std::string> stationHex;
    for (const std::string& line : fromStation->Sink.LogLines)
        stationHex.push_back(line.substr(line.rfind(" | ") + 3));
    QCOMPARE(stationHex, sent);
    QCOMPARE(fromWindow->State->BasicCount, 8);
    QCOMPARE(fromStation->State->BasicCount, fromWindow->State->BasicCount);
    QCOMPARE(fromStation->State->ExtraCount, fromWindow->State->ExtraCount);
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Extra}) {
        // Records are numbered from 1. Channel values must match exactly, while receive times may
        // differ by under a second because the two programs stamp them separately.
        for (int n = 1; n <= fromWindow->State->Count(kind); ++n) {
            const TelemetryRecord& a = fromStation->State->Store(kind).At(n);
            const TelemetryRecord& b = fromWindow->State->Store(kind).At(n);
            QVERIFY(a.ChannelValues == b.ChannelValues);
            QVERIFY(std::abs(Milliseconds(a.RxTimestamp) - Milliseconds(b.RxTimestamp)) < 1000);
        }
    }

    // The station is expected to exit with code 0 when terminated.
    station.terminate();
    QVERIFY(station.waitForFinished(WaitMs));
    QCOMPARE(station.exitCode(), 0);
}

void WindowStationTest::theWindowShowsTheForwardingState() {
    // Port 0 lets the system pick a free port. This server plays the KISS side, and the window is
    // configured with its port.
    QTcpServer kiss;
    QVERIFY(kiss.listen(QHostAddress::LocalHost, 0));
    httptest::HttpTestServer db;
    QVERIFY(db.Listen());
    // The database refuses connections at first, so the first uploads fail and stay queued, as the
    // tooltip check below shows.
    db.Refuse();
    QTemporaryDir folder;
    // All forwarding keys are present and valid, so Form_Load must create an active forwarding
    // service.
    WriteConf(folder.path(),
              "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(kiss.serverPort()) +
                  "\r\nSIDS_URL=" + db.Url().toUtf8() +
                  "\r\nNORAD_ID=99999\r\nCALLSIGN=DL0abc\r\nLATITUDE=49.7\r\n"
                  "LONGITUDE=8.9\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    QVERIFY(window.ActiveForwarding());
    // Short retry delays let the queued uploads be retried well within WaitMs once the database
    // listens again.
    window.ActiveForwarding()->SetRetryDelays(std::chrono::milliseconds(50),
                                               std::chrono::milliseconds(200));
    auto* label = window.SSTab1->findChild<QLabel*>(QStringLiteral("ForwardingLabel"));
    QVERIFY(label);
    QVERIFY(label->isVisibleTo(&window));
    QCOMPARE(label->text(), QStringLiteral("SatNOGS DB: 0 queued, 0 sent"));

    window.Check5->click();
    QVERIFY(kiss.waitForNewConnection(WaitMs));
    QTcpSocket* peer = kiss.nextPendingConnection();
    // One 69-byte and one 150-byte frame in a single write; both must end up queued.
    peer->write(Q(DataFrame(PlainBytes(69, 1)) + DataFrame(PlainBytes(150, 2))));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("SatNOGS DB: 2 queued, 0 sent"),
                              WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(label->toolTip().contains(QStringLiteral("Connection refused")),
                             WaitMs);

    // With the database listening again and answering with status 400, the totals end at "0
    // queued, 1 sent, 1 rejected", and exactly two requests must have reached it.
    db.Statuses = {400};
    QVERIFY(db.Listen());
    QTRY_COMPARE_WITH_TIMEOUT(label->text(),
                              QStringLiteral("SatNOGS DB: 0 queued, 1 sent, 1 rejected"), WaitMs);
    QCOMPARE(db.Requests.size(), 2);
    QCOMPARE(db.Requests[1].Form().value("version"),
             QStringLiteral("varnok-telemetry " VARNOK_VERSION));
}

void WindowStationTest::malformedForwardingKeysLeaveItOffAndTheWindowStarts() {
    QTemporaryDir folder;
    WriteConf(folder.path(), "NORAD_ID=99999\r\nCALLSIGN=DL0abc\r\nLATITUDE=95\r\n");
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    QVERIFY(!window.ActiveForwarding());
    auto* label = window.SSTab1->findChild<QLabel*>(QStringLiteral("ForwardingLabel"));
    QVERIFY(label->isVisibleTo(&window));
    QVERIFY(label->text().contains(QStringLiteral("off")));
    QVERIFY(label->toolTip().contains(QStringLiteral("conf.ini:3: LATITUDE is not")));
    QVERIFY(label->toolTip().contains(QStringLiteral("LONGITUDE is missing")));
    // With forwarding off, no outbox file is created in the folder.
    QVERIFY(!QFile::exists(QDir(folder.path()).filePath(Outbox::FileName)));
}

QTEST_MAIN(WindowStationTest)
#include "tst_window_station.moc"
