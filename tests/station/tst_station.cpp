// varnok-station run as a process against a real Dire Wolf KISS server and a SatNOGS DB
// stand-in on loopback ports: its options, forwarding through an outage and a kill -9, and
// reconnecting when Dire Wolf restarts.

#include "BlastServer.h"
#include "DirewolfServer.h"
#include "HttpTestServer.h"
#include "LiveTestSupport.h"
#include "RecordingImportSink.h"
#include "StationProcess.h"

#include "frames/Importers.h"
#include "outbox/Outbox.h"
#include "telemetry/ByteTexts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <functional>

#include <signal.h>

using livetest::DataFrame;
using livetest::DirewolfServer;
using livetest::PlainBytes;
using varnok::testing::StationProcess;

namespace {

// The bound on every wait in these tests, for processes, sockets and polled conditions alike; a
// condition not met within 15 seconds fails the test.
constexpr int WaitMs = 15000;

// Copies by length rather than stopping at a zero byte, so frames that hold zero bytes reach the
// socket whole.
QByteArray Q(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The frames of a test, told apart by their seed: basic beacons, with an extra frame and an
// unknown length among them.
std::string Body(int n) {
    // The length repeats every five seeds. For n = 2 or 7 the frame is 150 bytes, and for n = 4 or
    // 9 it is 100, the length the tests count as undecoded. So seeds 0 to 11 give ten decodable
    // frames and seeds 0 to 9 give eight. The second argument makes each seed's content differ.
    const std::size_t lengths[] = {69, 69, 150, 69, 100};
    return PlainBytes(lengths[n % 5], 10 + n);
}

// The frames of every capture file in `folder` as "receive time | hex", in order of the files.
std::vector<std::string> CapturedFrames(const QString& folder) {
    // A fresh state and sink on each call, so polls that call this again and again read the whole
    // folder anew instead of adding to earlier results.
    varnok::TelemetryState state;
    varnok::testing::RecordingImportSink sink;
    // Sorted by name, which fixes the order of the files; each file's frames follow in the order
    // the importer logs them.
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*_varnok.kss")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        varnok::ImportKissFile(state, sink, QDir(folder).filePath(file).toStdString());
    return sink.LogLines;
}

// Drops the receive time from each captured line and keeps what follows the last " | ", so frames
// can be compared apart from when they arrived.
std::vector<std::string> HexOnly(const std::vector<std::string>& lines) {
    std::vector<std::string> hex;
    for (const std::string& line : lines)
        hex.push_back(line.substr(line.rfind(" | ") + 3));
    return hex;
}

} // namespace

// Each slot starts varnok-station as a separate process through StationProcess and checks it from
// outside: its exit status, its log text and the files it leaves in its folders.
class TestStation : public QObject {
    Q_OBJECT

private slots:
    void badOptionsAndSettingsExitWithStatus2_data();
    void badOptionsAndSettingsExitWithStatus2();
    void nothingQueuedIsLostToAKillOrAnOutage();
    void theStationReconnectsWhenTheServerRestarts();
    void oneStationPerCaptureFolder();
    void signalsStopCleanlyAndAClosedOutputIsNoStop_data();
    void signalsStopCleanlyAndAClosedOutputIsNoStop();
    void aFloodOfDiscardsIsLoggedOnceASecond();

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
    // Without the shared prefix, TCP_PORT is the second line of the file.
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
    // Only the file name and its separator are checked, so the test does not depend on the wording
    // of the reason that follows.
    QTest::newRow("limits file missing") << QStringList{} << server + "LIMITS_FILE=absent.ini\n"
                                         << QByteArray("absent.ini: ");
    // The settings file serves as its own limits file, so its first line, TCP_SERVER, is read as a
    // channel name and rejected.
    QTest::newRow("bad limits line: file, line and the nearest name")
        << QStringList{} << server + "LIMITS_FILE=station.ini\n"
        << QByteArray("station.ini:1: unknown channel \"TCP_SERVER\"");
    // Lines that would be ignored in silence stop the start, each naming file and line.
    QTest::newRow("unknown key close to a known one")
        << QStringList{} << server + "MQTT_HOTS=127.0.0.1\n"
        << QByteArray("station.ini:3: unknown key \"MQTT_HOTS\"; did you mean MQTT_HOST?");
    QTest::newRow("a key cut short names the whole key")
        << QStringList{} << server + "INFLUX_TOKEN=/etc/token\n"
        << QByteArray("station.ini:3: unknown key \"INFLUX_TOKEN\"; did you mean "
                      "INFLUX_TOKEN_FILE?");
    // A second TCP_PORT after the prefix: the message gives both the line of the repeat and the
    // line of the first.
    QTest::newRow("duplicate key") << QStringList{} << server + "TCP_PORT=8002\n"
                                   << QByteArray("station.ini:3: TCP_PORT is given twice "
                                                 "(first on line 2)");
    // A bound of zero is reported with the same message as a value that is no number at all.
    QTest::newRow("outbox bound out of range")
        << QStringList{} << server + "OUTBOX_MAX_MB=0\n"
        << QByteArray("station.ini:3: OUTBOX_MAX_MB \"0\" is not a whole number");
    QTest::newRow("topic with a tab")
        << QStringList{} << server + "MQTT_HOST=127.0.0.1\nMQTT_TOPIC=var\tnok\n"
        << QByteArray("station.ini:4: MQTT_TOPIC: not a topic to publish under");
    QTest::newRow("topic under the broker's $SYS")
        << QStringList{} << server + "MQTT_HOST=127.0.0.1\nMQTT_TOPIC=$SYS/varnok\n"
        << QByteArray("station.ini:4: MQTT_TOPIC: not a topic to publish under");
    QTest::newRow("all missing forwarding keys at once")
        << QStringList{} << server + "LATITUDE=49.7\n"
        << QByteArray("station.ini: NORAD_ID, CALLSIGN and LONGITUDE are missing");
    QTest::newRow("InfluxDB login without its password")
        << QStringList{} << server + "INFLUX_URL=http://127.0.0.1:1/write?db=v\nINFLUX_USERNAME=op\n"
        << QByteArray("station.ini:4: INFLUX_USERNAME: needs INFLUX_PASSWORD_FILE");
    QTest::newRow("credential name without systemd's credentials")
        << QStringList{}
        << server + "INFLUX_URL=http://127.0.0.1:1/write?db=v\nINFLUX_TOKEN_FILE=influx-token\n"
        << QByteArray("station.ini:4: INFLUX_TOKEN_FILE: influx-token: a credential name, but "
                      "no credentials were passed");
    // The settings are valid here, so the failure can only come from opening the JSON lines path
    // named on the command line.
    QTest::newRow("unwritable JSON lines file")
        << QStringList{"--jsonl", "/nonexistent-folder/frames.jsonl"} << server
        << QByteArray("/nonexistent-folder/frames.jsonl cannot be opened");
    QTest::newRow("requeue of an unknown sender")
        << QStringList{"--requeue-rejected", "ftp"} << QByteArray()
        << QByteArray("--requeue-rejected \"ftp\" is none of sids, mqtt, influx");
}

// The settings file is written only for rows that have one, and --config is appended to that row's
// arguments to point at it. The station must end on its own with exit code 2, not by a signal, and
// its log must hold the row's message.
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
    // The whole log is printed on failure, so a changed message can be seen at once.
    QVERIFY2(log.contains(message), log.constData());
    // Nothing is created where the station would have worked.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(),
             settings.isEmpty() ? 0 : 1);
}

// Each frame is written and flushed before the next, with a 10 ms pause that also runs the event
// loop. The seeds first to last pick the frames, so the same n always gives the same bytes for the
// tests to compare against.
void TestStation::Send(QTcpSocket& sender, int first, int last) {
    for (int n = first; n <= last; ++n) {
        sender.write(Q(DataFrame(Body(n))));
        QVERIFY(sender.waitForBytesWritten(WaitMs));
        QTest::qWait(10);
    }
}

// The database refuses connections while the first station runs, so all frames stay in the outbox.
// That station is killed, and a second one started on the same settings must send what the first
// left queued.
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
        // Scoped so that this StationProcess is gone, its process already killed below, before the
        // restart begins.
        StationProcess station(arguments);
        QVERIFY2(station.WaitForLog("Connected to"), station.Log().constData());
        // The station's own connection is awaited first, then the sender's, so no frame is sent
        // before both clients are attached.
        QVERIFY(direwolf.WaitForClient(0));
        QTcpSocket sender;
        sender.connectToHost(QStringLiteral("127.0.0.1"), direwolf.Port());
        QVERIFY(sender.waitForConnected(WaitMs));
        QVERIFY(direwolf.WaitForClient(1));
        Send(sender, 0, Frames - 1);
        std::string error;
        // The test opens the outbox file the station writes in the settings folder and polls its
        // frame count until all twelve frames are queued.
        const auto outbox =
            varnok::Outbox::Open(dir.filePath(varnok::Outbox::FileName).toStdString(), error);
        QVERIFY2(outbox, error.c_str());
        QVERIFY(QTest::qWaitFor([&] { return outbox->FrameCount() == Frames; }, WaitMs));
        // Waiting for a refused send makes sure the station tried the database before the kill,
        // with the frames still queued.
        QVERIFY(station.WaitForLog("Connection refused"));
        // kill -9 with a full outbox.
        station.Process().kill();
        QVERIFY(station.Process().waitForFinished(WaitMs));
    }

    QVERIFY(db.Listen());
    db.Statuses = {500, 201, 201, 400};
    StationProcess restarted(arguments);
    QVERIFY2(restarted.WaitForLog("Forwarding to"), restarted.Log().constData());
    // The restarted station must report the twelve frames left by the killed run.
    QVERIFY(restarted.WaitForLog(QByteArray::number(Frames) + " frames queued from earlier"));
    std::string error;
    const auto outbox =
        varnok::Outbox::Open(dir.filePath(varnok::Outbox::FileName).toStdString(), error);
    // The wait ends once nothing is left queued for the sids sender.
    QVERIFY(QTest::qWaitFor([&] { return outbox->QueuedCount("sids") == 0; }, WaitMs));

    // Every frame arrived once and in order, apart from the one the 500 made the station
    // repeat; the 400 moved its frame to the rejected list.
    QStringList sent;
    for (const auto& request : std::as_const(db.Requests))
        sent.append(request.Form().value("frame"));
    QStringList expected;
    for (int n = 0; n < Frames; ++n)
        expected.append(QString::fromStdString(varnok::HexText(Body(n))));
    // Frame 0 appears twice at the front, once for the 500 and once for its repeat, which gives
    // thirteen requests for twelve frames.
    expected.prepend(expected.front());
    QCOMPARE(sent, expected);
    QCOMPARE(outbox->RejectedCount("sids"), 1);
    // The rejected entry holds the raw bytes of frame 2, the 150-byte one.
    QCOMPARE(outbox->Rejected("sids").front().Frame, Body(2));

    // The receive times sent are those of the capture, in ISO form.
    const std::vector<std::string> captured = CapturedFrames(dir.path());
    // All twelve frames were captured in the first run, before the kill.
    QCOMPARE(captured.size(), std::size_t(Frames));
    // Requests are offset by one because of the repeated first frame, so frame n is compared with
    // request n + 1. The first 23 characters of a captured line are its receive time. The
    // character at index 10 becomes T, and a Z is added to match the form field.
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
    // Twelve frames, two of them at the 100-byte length (seeds 4 and 9), leave ten lines.
    QCOMPARE(lines.count('\n'), Frames - Frames / 5); // the unknown lengths are not decoded
    QVERIFY(lines.startsWith("{\"file\":"));
    QVERIFY(
        lines.contains("\"rx_time\":\"" + QByteArray::fromStdString(captured[0].substr(0, 27))));
    const QStringList captures =
        QDir(dir.path()).entryList({QStringLiteral("*_varnok.kss")}, QDir::Files, QDir::Name);
    // The decoder is run on the single capture file found in the folder.
    QCOMPARE(captures.size(), 1);
    QProcess decode;
    // VARNOK_DECODE_PATH comes from the build, and the absolute path keeps the decoder's working
    // folder from mattering.
    decode.start(QStringLiteral(VARNOK_DECODE_PATH),
                 {QFileInfo(dir.filePath(captures.front())).absoluteFilePath()});
    QVERIFY(decode.waitForFinished(WaitMs));
    QCOMPARE(decode.exitCode(), 0);
    // The JSON lines must match the decoder's output byte for byte.
    QCOMPARE(lines, decode.readAllStandardOutput());

    // SIGTERM ends it cleanly.
    restarted.Process().terminate();
    QVERIFY(restarted.Process().waitForFinished(WaitMs));
    // A normal exit with code 0 shows that SIGTERM was handled rather than left to end the
    // process. The summary then matches the answers given: eleven frames sent and frame 2
    // rejected.
    QCOMPARE(restarted.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(restarted.Process().exitCode(), 0);
    QVERIFY(restarted.Log().contains("Stopped; sids: 0 queued now; this run 11 sent, 1 rejected"));
}

// Dire Wolf is stopped after five frames and started again on the same port. The station must
// reconnect and capture five more, losing none and keeping none twice.
void TestStation::theStationReconnectsWhenTheServerRestarts() {
    DirewolfServer direwolf;
    QVERIFY2(direwolf.Start(), direwolf.Problem.constData());
    QTemporaryDir dir;
    StationProcess station({QStringLiteral("--server"),
                            QStringLiteral("127.0.0.1:%1").arg(direwolf.Port()),
                            QStringLiteral("--capture-dir"), dir.path()});
    QVERIFY2(station.WaitForLog("Connected to"), station.Log().constData());

    // Hex texts of every frame sent, in order, to compare with what the capture files hold at the
    // end.
    std::vector<std::string> sentWhileConnected;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(direwolf.WaitForClient(0));
        QTcpSocket sender;
        sender.connectToHost(QStringLiteral("127.0.0.1"), direwolf.Port());
        QVERIFY(sender.waitForConnected(WaitMs));
        QVERIFY(direwolf.WaitForClient(1));
        // Seeds 0 to 4 in the first round and 10 to 14 in the second, so the two rounds never send
        // the same frame.
        Send(sender, round * 10, round * 10 + 4);
        for (int n = round * 10; n <= round * 10 + 4; ++n)
            sentWhileConnected.push_back(varnok::HexText(Body(n)));
        // The folder is read again on each poll until it holds as many frames as all rounds have
        // sent so far.
        QVERIFY(QTest::qWaitFor(
            [&] { return CapturedFrames(dir.path()).size() == sentWhileConnected.size(); },
            WaitMs));
        if (round == 0) {
            // Only after the first round: the stop must show up as a retry in the log before Dire
            // Wolf comes back.
            direwolf.Stop();
            QVERIFY(station.WaitForLog("Reconnecting in"));
            QVERIFY2(direwolf.Start(direwolf.Port()), direwolf.Problem.constData());
            QVERIFY2(station.WaitForLog("Connected to", 2), station.Log().constData());
        }
    }
    // Receive times are dropped, since only which frames arrived and in what order is checked.
    QCOMPARE(HexOnly(CapturedFrames(dir.path())), sentWhileConnected);
    // The stop of Dire Wolf must appear in the log as the end of the connection.
    QVERIFY(station.Log().contains("ended: The remote host closed the connection"));
}

// Two stations share one capture folder. The second station and a requeue run must refuse to start
// while the first holds it, and a third may start once the first has stopped.
void TestStation::oneStationPerCaptureFolder() {
    QTemporaryDir dir;
    // The capture folder is made when missing, for the station's account alone.
    const QString folder = dir.filePath(QStringLiteral("new/captures"));
    // Nothing listens on the port of a closed server: the first station keeps retrying.
    QTcpServer closed;
    // Listening and then closing gives a local port that nothing serves, so the first station
    // stays in its connect loop and keeps holding the folder.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const QStringList arguments = {QStringLiteral("--server"), server,
                                   QStringLiteral("--capture-dir"), folder};
    StationProcess first(arguments);
    QVERIFY2(first.WaitForLog("Connecting to"), first.Log().constData());
    // owner_all is read, write and search for the owner alone, with nothing for group or others.
    QVERIFY(std::filesystem::status(folder.toStdString()).permissions() ==
            std::filesystem::perms::owner_all);

    StationProcess second(arguments);
    QVERIFY(second.Process().waitForFinished(WaitMs));
    QCOMPARE(second.Process().exitCode(), 2);
    // The message names the absolute folder and the first station's process ID.
    const QByteArray expected = "the capture folder " + QFileInfo(folder).absoluteFilePath().toUtf8() +
                                " is in use by process " +
                                QByteArray::number(first.Process().processId());
    QVERIFY2(second.Log().contains(expected), second.Log().constData());
    // The second station must stop before it connects anywhere.
    QVERIFY(!second.Log().contains("Connecting to"));
    // The requeue of rejected entries writes to the outbox: the same lock.
    StationProcess requeue({QStringLiteral("--requeue-rejected"), QStringLiteral("--capture-dir"),
                            folder});
    QVERIFY(requeue.Process().waitForFinished(WaitMs));
    QCOMPARE(requeue.Process().exitCode(), 2);

    // Once the first has stopped, the folder is free again.
    first.Process().terminate();
    QVERIFY(first.Process().waitForFinished(WaitMs));
    QCOMPARE(first.Process().exitCode(), 0);
    StationProcess third(arguments);
    QVERIFY2(third.WaitForLog("Connecting to"), third.Log().constData());
}

// The last row sends the JSON lines to standard output through a pipe into head, which quits after
// one byte.
void TestStation::signalsStopCleanlyAndAClosedOutputIsNoStop_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("readerGoesAway");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP, a closed terminal") << int(SIGHUP) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("--jsonl - | head -c 1, then SIGHUP") << int(SIGHUP) << true;
}

void TestStation::signalsStopCleanlyAndAClosedOutputIsNoStop() {
    QFETCH(int, signalNumber);
    QFETCH(bool, readerGoesAway);
    DirewolfServer direwolf;
    QVERIFY2(direwolf.Start(), direwolf.Problem.constData());
    QTemporaryDir dir;
    QProcess reader; // takes one byte of the JSON lines and ends, closing the pipe
    // head's own output is thrown away; only its end, which closes the pipe, matters.
    reader.setStandardOutputFile(QProcess::nullDevice());
    const QString jsonlFile = dir.filePath(QStringLiteral("frames.jsonl"));
    // The lambda sets up the station's standard output: either into the reader's pipe, or into a
    // file that is read at the end.
    StationProcess station({QStringLiteral("--server"),
                            QStringLiteral("127.0.0.1:%1").arg(direwolf.Port()),
                            QStringLiteral("--capture-dir"), dir.path(), QStringLiteral("--jsonl"),
                            QStringLiteral("-")},
                           [&](QProcess& process) {
                               if (readerGoesAway)
                                   process.setStandardOutputProcess(&reader);
                               else
                                   process.setStandardOutputFile(jsonlFile);
                           });
    // head is started only for the pipe row.
    if (readerGoesAway)
        reader.start(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("1")});
    QVERIFY2(station.WaitForLog("Connected to"), station.Log().constData());
    QVERIFY(direwolf.WaitForClient(0));
    QTcpSocket sender;
    sender.connectToHost(QStringLiteral("127.0.0.1"), direwolf.Port());
    QVERIFY(sender.waitForConnected(WaitMs));
    QVERIFY(direwolf.WaitForClient(1));
    Send(sender, 0, 9);
    // All ten frames must be captured before anything else happens.
    QVERIFY(QTest::qWaitFor([&] { return CapturedFrames(dir.path()).size() == 10; }, WaitMs));
    if (readerGoesAway) {
        // waitForFinished() is false for a reader that ended already, while the test waited.
        QVERIFY(reader.state() == QProcess::NotRunning || reader.waitForFinished(WaitMs));
        Send(sender, 10, 19); // written into the closed pipe: EPIPE, no SIGPIPE
        // Twenty frames captured despite the broken pipe shows that capturing went on after the
        // failed write.
        QVERIFY(QTest::qWaitFor([&] { return CapturedFrames(dir.path()).size() == 20; },
                                WaitMs));
        QVERIFY2(station.WaitForLog("The JSON lines output cannot be written (Broken pipe)"),
                 station.Log().constData());
        Send(sender, 20, 24); // capturing goes on, and the failure is told once
        QVERIFY(QTest::qWaitFor([&] { return CapturedFrames(dir.path()).size() == 25; },
                                WaitMs));
        // Even after five more frames, the failure must have been logged exactly once.
        QCOMPARE(station.Log().count("The JSON lines output cannot be written"), 1);
    }
    // The signal is sent directly with kill(2), since QProcess only offers SIGTERM and SIGKILL; a
    // return of 0 means the call succeeded.
    QCOMPARE(::kill(static_cast<pid_t>(station.Process().processId()), signalNumber), 0);
    QVERIFY(station.Process().waitForFinished(WaitMs));
    // NormalExit with code 0 shows that the station caught the signal and stopped itself; a
    // process ended by the signal's default action would count as a CrashExit.
    QCOMPARE(station.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.Process().exitCode(), 0);
    QVERIFY2(station.Log().contains("Stopped"), station.Log().constData());
    if (!readerGoesAway) {
        // Every decoded frame's line was written before the stop (two are of unknown lengths).
        QFile jsonl(jsonlFile);
        QVERIFY(jsonl.open(QIODevice::ReadOnly));
        // Seeds 0 to 9 include the 100-byte frames 4 and 9, so ten frames give eight lines.
        QCOMPARE(jsonl.readAll().count('\n'), 8);
    }
}

// A server streams oversized runs as fast as it can. The station must discard them while writing
// at most about one discard line per second, summing the rest.
void TestStation::aFloodOfDiscardsIsLoggedOnceASecond() {
    // Runs without a frame end longer than a frame can be, back to back at line rate.
    constexpr int Runs = 3000;
    // The opening 0xC0 closes anything before it, and each 2100-byte run is closed by its own
    // 0xC0: 3000 runs, 6,303,001 bytes in all.
    std::string bytes = "\xC0";
    for (int n = 0; n < Runs; ++n)
        bytes += std::string(2100, 'A') + "\xC0";
    // BlastServer runs on its own thread. Listening and Port are read here while that thread sets
    // them, and wait() at the end joins it.
    varnok::testing::BlastServer blast(bytes);
    blast.start();
    QVERIFY(QTest::qWaitFor([&] { return blast.Listening.load(); }, WaitMs));
    QVERIFY(blast.Port != 0);
    QTemporaryDir dir;
    // Timed from just before the station starts, so the number of log lines can be bounded by how
    // long the run took.
    QElapsedTimer clock;
    clock.start();
    StationProcess station({QStringLiteral("--server"),
                            QStringLiteral("127.0.0.1:%1").arg(blast.Port.load()),
                            QStringLiteral("--capture-dir"), dir.path()});
    // The last count reaches the log, with how many lines it stands for.
    QVERIFY2(station.WaitForLog("(" + QByteArray::number(Runs) + " times since the start)"),
             station.Log().constData());
    // Whole seconds, rounded down, with two lines of slack for partial seconds. A run of 4.7 s
    // gives 4, so at most 6 discard lines may appear.
    const qint64 seconds = clock.elapsed() / 1000;
    const QByteArray log = station.Log();
    const qsizetype lines = log.count("bytes discarded (");
    QVERIFY2(lines <= seconds + 2, log.constData());
    // Lines held back within a second are reported as a sum, not lost.
    QVERIFY2(log.contains("such lines in the last second"), log.constData());
    blast.wait();
}

// Runs the tests under a QCoreApplication, with no GUI; the moc include below is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
