// varnok-station run as a process against a real Dire Wolf KISS server and a SatNOGS DB
// stand-in on loopback ports: its options, forwarding through an outage and a kill -9, and
// reconnecting when Dire Wolf restarts.

#include "DirewolfServer.h"
#include "HttpTestServer.h"
#include "LiveTestSupport.h"
#include "RecordingImportSink.h"

#include "frames/Importers.h"
#include "outbox/Outbox.h"
#include "telemetry/ByteTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using livetest::DataFrame;
using livetest::DirewolfServer;
using livetest::PlainBytes;

namespace {

constexpr int WaitMs = 15000;

QByteArray Q(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The frames of a test, told apart by their seed: basic beacons, with an extra frame and an
// unknown length among them.
std::string Body(int n) {
    const std::size_t lengths[] = {69, 69, 150, 69, 100};
    return PlainBytes(lengths[n % 5], 10 + n);
}

// The built station, run with fast waits, its log gathered.
class StationProcess {
public:
    explicit StationProcess(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VARNOK_STATION_DELAY_SCALE"), QStringLiteral("0.01"));
        environment.remove(QStringLiteral("JOURNAL_STREAM"));
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(VARNOK_STATION_PATH), arguments);
    }
    ~StationProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(WaitMs);
        }
    }
    // Waits until the log holds `text` `count` times.
    bool WaitForLog(const QByteArray& text, int count = 1) {
        return QTest::qWaitFor(
            [&] {
                log_ += process_.readAllStandardError();
                return log_.count(text) >= count;
            },
            WaitMs);
    }
    QByteArray Log() {
        log_ += process_.readAllStandardError();
        return log_;
    }
    QProcess& Process() { return process_; }

private:
    QProcess process_;
    QByteArray log_;
};

// The frames of every capture file in `folder` as "receive time | hex", in order of the files.
std::vector<std::string> CapturedFrames(const QString& folder) {
    varnok::TelemetryState state;
    varnok::testing::RecordingImportSink sink;
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*_varnok.kss")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        varnok::ImportKissFile(state, sink, QDir(folder).filePath(file).toStdString());
    return sink.LogLines;
}

std::vector<std::string> HexOnly(const std::vector<std::string>& lines) {
    std::vector<std::string> hex;
    for (const std::string& line : lines)
        hex.push_back(line.substr(line.rfind(" | ") + 3));
    return hex;
}

} // namespace

class TestStation : public QObject {
    Q_OBJECT

private slots:
    void badOptionsAndSettingsExitWithStatus2_data();
    void badOptionsAndSettingsExitWithStatus2();
    void nothingQueuedIsLostToAKillOrAnOutage();
    void theStationReconnectsWhenTheServerRestarts();

private:
    // Sends the frames `first` to `last` through Dire Wolf from a second client.
    void Send(QTcpSocket& sender, int first, int last);
};

void TestStation::badOptionsAndSettingsExitWithStatus2_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("message");
    const QByteArray server = "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\n";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QByteArray()
                                    << QByteArray("unknown option \"--frobnicate\"");
    QTest::newRow("server without port")
        << QStringList{"--server", "localhost"} << QByteArray() << QByteArray("is not HOST:PORT");
    QTest::newRow("option without its value")
        << QStringList{"--jsonl"} << QByteArray() << QByteArray("--jsonl needs a value");
    QTest::newRow("value after an equals sign")
        << QStringList{"--server=localhost"} << QByteArray()
        << QByteArray("--server \"localhost\" is not HOST:PORT");
    QTest::newRow("empty value after an equals sign")
        << QStringList{"--jsonl="} << QByteArray() << QByteArray("--jsonl needs a value");
    QTest::newRow("no server anywhere")
        << QStringList{} << QByteArray("# nothing\n") << QByteArray("no KISS server");
    QTest::newRow("port not a number: file and line")
        << QStringList{} << QByteArray("TCP_SERVER=a\nTCP_PORT=eighty\n")
        << QByteArray("station.ini:2: TCP_PORT \"eighty\" is not a number");
    QTest::newRow("malformed latitude: file, line and key")
        << QStringList{}
        << server + "NORAD_ID=99999\nCALLSIGN=DL0abc\nLATITUDE=95.1\nLONGITUDE=8.9\n"
        << QByteArray("station.ini:5: LATITUDE is not a latitude");
    QTest::newRow("forwarding without call sign")
        << QStringList{} << server + "NORAD_ID=99999\nLATITUDE=49.7\nLONGITUDE=8.9\n"
        << QByteArray("station.ini: CALLSIGN is missing");
    QTest::newRow("address that is not http")
        << QStringList{}
        << server + "SIDS_URL=ftp://db.example/\nNORAD_ID=1\nCALLSIGN=X\nLATITUDE=1\n"
                    "LONGITUDE=1\n"
        << QByteArray("station.ini:3: SIDS_URL is not an https:// or http:// address");
    QTest::newRow("limits file missing") << QStringList{} << server + "LIMITS_FILE=absent.ini\n"
                                         << QByteArray("absent.ini: ");
    QTest::newRow("bad limits line: file, line and the nearest name")
        << QStringList{} << server + "LIMITS_FILE=station.ini\n"
        << QByteArray("station.ini:1: unknown channel \"TCP_SERVER\"");
}

void TestStation::badOptionsAndSettingsExitWithStatus2() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    if (!settings.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("station.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
        file.close();
        arguments << QStringLiteral("--config") << file.fileName();
    }
    StationProcess station(arguments);
    QVERIFY(station.Process().waitForFinished(WaitMs));
    QCOMPARE(station.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.Process().exitCode(), 2);
    const QByteArray log = station.Log();
    QVERIFY2(log.contains(message), log.constData());
    // Nothing is created where the station would have worked.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(),
             settings.isEmpty() ? 0 : 1);
}

void TestStation::Send(QTcpSocket& sender, int first, int last) {
    for (int n = first; n <= last; ++n) {
        sender.write(Q(DataFrame(Body(n))));
        QVERIFY(sender.waitForBytesWritten(WaitMs));
        QTest::qWait(10);
    }
}

void TestStation::nothingQueuedIsLostToAKillOrAnOutage() {
    DirewolfServer direwolf;
    QVERIFY2(direwolf.Start(), direwolf.Problem.constData());
    httptest::HttpTestServer db;
    QVERIFY(db.Listen());
    db.Refuse(); // the database is down at first
    QTemporaryDir dir;
    QFile settings(dir.filePath(QStringLiteral("station.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(direwolf.Port()) +
                   "\nSIDS_URL=" + db.Url().toUtf8() +
                   "\nNORAD_ID=99999\nCALLSIGN=DL0abc\nLATITUDE=49.73145\nLONGITUDE=8.95564\n");
    settings.close();
    const QStringList arguments = {QStringLiteral("--config"), settings.fileName(),
                                   QStringLiteral("--jsonl"), dir.filePath("frames.jsonl")};

    constexpr int Frames = 12;
    {
        StationProcess station(arguments);
        QVERIFY2(station.WaitForLog("Connected to"), station.Log().constData());
        QVERIFY(direwolf.WaitForClient(0));
        QTcpSocket sender;
        sender.connectToHost(QStringLiteral("127.0.0.1"), direwolf.Port());
        QVERIFY(sender.waitForConnected(WaitMs));
        QVERIFY(direwolf.WaitForClient(1));
        Send(sender, 0, Frames - 1);
        std::string error;
        const auto outbox =
            varnok::Outbox::Open(dir.filePath(varnok::Outbox::FileName).toStdString(), error);
        QVERIFY2(outbox, error.c_str());
        QVERIFY(QTest::qWaitFor([&] { return outbox->FrameCount() == Frames; }, WaitMs));
        QVERIFY(station.WaitForLog("Connection refused"));
        // kill -9 with a full outbox.
        station.Process().kill();
        QVERIFY(station.Process().waitForFinished(WaitMs));
    }

    QVERIFY(db.Listen());
    db.Statuses = {500, 201, 201, 400};
    StationProcess restarted(arguments);
    QVERIFY2(restarted.WaitForLog("Forwarding to"), restarted.Log().constData());
    QVERIFY(restarted.WaitForLog(QByteArray::number(Frames) + " frames queued from earlier"));
    std::string error;
    const auto outbox =
        varnok::Outbox::Open(dir.filePath(varnok::Outbox::FileName).toStdString(), error);
    QVERIFY(QTest::qWaitFor([&] { return outbox->QueuedCount("sids") == 0; }, WaitMs));

    // Every frame arrived once and in order, apart from the one the 500 made the station
    // repeat; the 400 moved its frame to the rejected list.
    QStringList sent;
    for (const auto& request : std::as_const(db.Requests))
        sent.append(request.Form().value("frame"));
    QStringList expected;
    for (int n = 0; n < Frames; ++n)
        expected.append(QString::fromStdString(varnok::HexText(Body(n))));
    expected.prepend(expected.front());
    QCOMPARE(sent, expected);
    QCOMPARE(outbox->RejectedCount("sids"), 1);
    QCOMPARE(outbox->Rejected("sids").front().Frame, Body(2));

    // The receive times sent are those of the capture, in ISO form.
    const std::vector<std::string> captured = CapturedFrames(dir.path());
    QCOMPARE(captured.size(), std::size_t(Frames));
    for (int n = 0; n < Frames; ++n) {
        QString rx = QString::fromStdString(captured[static_cast<std::size_t>(n)].substr(0, 23));
        rx[10] = u'T';
        QCOMPARE(db.Requests[n + 1].Form().value("timestamp"), rx + u'Z');
    }

    // The decoded frames of the first run are in the JSON lines, with their receive times:
    // the very objects that varnok-decode gives for the station's capture.
    QFile jsonl(dir.filePath("frames.jsonl"));
    QVERIFY(jsonl.open(QIODevice::ReadOnly));
    const QByteArray lines = jsonl.readAll();
    QCOMPARE(lines.count('\n'), Frames - Frames / 5); // the unknown lengths are not decoded
    QVERIFY(lines.startsWith("{\"file\":"));
    QVERIFY(
        lines.contains("\"rx_time\":\"" + QByteArray::fromStdString(captured[0].substr(0, 27))));
    const QStringList captures =
        QDir(dir.path()).entryList({QStringLiteral("*_varnok.kss")}, QDir::Files, QDir::Name);
    QCOMPARE(captures.size(), 1);
    QProcess decode;
    decode.start(QStringLiteral(VARNOK_DECODE_PATH),
                 {QFileInfo(dir.filePath(captures.front())).absoluteFilePath()});
    QVERIFY(decode.waitForFinished(WaitMs));
    QCOMPARE(decode.exitCode(), 0);
    QCOMPARE(lines, decode.readAllStandardOutput());

    // SIGTERM ends it cleanly.
    restarted.Process().terminate();
    QVERIFY(restarted.Process().waitForFinished(WaitMs));
    QCOMPARE(restarted.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(restarted.Process().exitCode(), 0);
    QVERIFY(restarted.Log().contains("Stopped; sids: 0 queued, 11 sent, 1 rejected"));
}

void TestStation::theStationReconnectsWhenTheServerRestarts() {
    DirewolfServer direwolf;
    QVERIFY2(direwolf.Start(), direwolf.Problem.constData());
    QTemporaryDir dir;
    StationProcess station({QStringLiteral("--server"),
                            QStringLiteral("127.0.0.1:%1").arg(direwolf.Port()),
                            QStringLiteral("--capture-dir"), dir.path()});
    QVERIFY2(station.WaitForLog("Connected to"), station.Log().constData());

    std::vector<std::string> sentWhileConnected;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(direwolf.WaitForClient(0));
        QTcpSocket sender;
        sender.connectToHost(QStringLiteral("127.0.0.1"), direwolf.Port());
        QVERIFY(sender.waitForConnected(WaitMs));
        QVERIFY(direwolf.WaitForClient(1));
        Send(sender, round * 10, round * 10 + 4);
        for (int n = round * 10; n <= round * 10 + 4; ++n)
            sentWhileConnected.push_back(varnok::HexText(Body(n)));
        QVERIFY(QTest::qWaitFor(
            [&] { return CapturedFrames(dir.path()).size() == sentWhileConnected.size(); },
            WaitMs));
        if (round == 0) {
            direwolf.Stop();
            QVERIFY(station.WaitForLog("Reconnecting in"));
            QVERIFY2(direwolf.Start(direwolf.Port()), direwolf.Problem.constData());
            QVERIFY2(station.WaitForLog("Connected to", 2), station.Log().constData());
        }
    }
    QCOMPARE(HexOnly(CapturedFrames(dir.path())), sentWhileConnected);
    QVERIFY(station.Log().contains("ended: The remote host closed the connection"));
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
