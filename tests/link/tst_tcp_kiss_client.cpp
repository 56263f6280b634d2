/*
 * Runs a TcpKissClient against a QTcpServer on the loopback interface, with the test writing
 * KISS-framed bytes through the accepted server socket. The client passes what it reads to a
 * LiveReceiver, which counts frames into a TelemetryState, writes a daily capture file into a
 * temporary folder and reports to a RecordingSink; the tests read those counts, logs and files
 * back. Waiting is done with QSignalSpy on the client's ReadHandled, StateNumberChanged and
 * ReconnectScheduled signals, each spy made before the action it waits for so that no signal is
 * missed. Other tests cover the state texts and lamp colours, error states and reconnection with
 * growing waits.
 */
#include "LiveTestSupport.h"

#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"
#include "link/TcpKissClient.h"
#include "telemetry/ByteTexts.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using livetest::DataFrame;
using livetest::PlainBytes;
using livetest::RecordingSink;
using varnok::LiveReceiver;
using varnok::TcpKissClient;
using varnok::TelemetryState;

namespace {

// Any single wait gives up after five seconds, turning a hang into a failed check.
constexpr int WaitMs = 5000;

// Takes the size from the string, so zero bytes and FEND bytes inside it are copied too.
QByteArray Q(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A client connected over loopback to a server socket that the test writes to.
struct Loopback {
    // The receiver writes its capture files here; the folder is removed together with the
    // Loopback.
    QTemporaryDir dir;
    TelemetryState state;
    RecordingSink sink;
    // Members are built in declaration order, so the folder, state and sink exist before the
    // receiver, and the receiver exists before the client; destruction runs the other way.
    LiveReceiver receiver{state, sink, dir.path().toStdString()};
    TcpKissClient client{receiver};
    QTcpServer server;
    // Set by Open; the socket returned by nextPendingConnection is a child of the server.
    QTcpSocket* peer = nullptr;

    std::filesystem::path Folder() const { return dir.path().toStdString(); }

    // Short frames are counted here although they are not logged, so a stream holding one short
    // frame still counts as one frame seen.
    int FramesSeen() const {
        return receiver.Statistics().FramesLogged + receiver.Statistics().ShortFrames;
    }

    // Listens on a free loopback port and connects the client to it.
    bool Open() {
        // Port 0 lets the system pick a free port, which is read back with serverPort.
        if (!dir.isValid() || !server.listen(QHostAddress::LocalHost, 0))
            return false;
        // Made before Connect, so the newConnection signal cannot come before the spy exists.
        QSignalSpy accepted(&server, &QTcpServer::newConnection);
        if (!client.Connect(QStringLiteral("127.0.0.1"), server.serverPort()))
            return false;
        if (!accepted.wait(WaitMs))
            return false;
        peer = server.nextPendingConnection();
        // The client may pass through several states before Connected; each loop turn waits for
        // one change, and a client that is already Connected skips the wait.
        QSignalSpy changed(&client, &TcpKissClient::StateNumberChanged);
        while (client.StateNumber() != varnok::SocketConnected)
            if (!changed.wait(WaitMs))
                return false;
        return true;
    }

    // Writes `bytes` and waits until the client has handled one read.
    bool WriteAndWaitForRead(const QByteArray& bytes) {
        // Made before the write; one ReadHandled may cover only part of the bytes, so callers that
        // need whole frames also use WaitForFrames.
        QSignalSpy reads(&client, &TcpKissClient::ReadHandled);
        peer->write(bytes);
        peer->flush();
        return reads.wait(WaitMs);
    }

    // Waits until the client has completed `frames` frames in all.
    bool WaitForFrames(int frames) {
        // The count is checked before each wait, so frames already handled by earlier reads need
        // no further signal.
        QSignalSpy reads(&client, &TcpKissClient::ReadHandled);
        while (FramesSeen() < frames)
            if (!reads.wait(WaitMs))
                return false;
        // Seeing more frames than asked for also fails, which catches a frame handled twice.
        return FramesSeen() == frames;
    }
};

// Reads the whole file as raw bytes.
std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

class TestTcpKissClient : public QObject {
    Q_OBJECT

private slots:
    void stateTextsAndLampColours_data();
    void stateTextsAndLampColours();
    void everyFrameOfTheStreamIsHandledOnce_data();
    void everyFrameOfTheStreamIsHandledOnce();
    void frameSplitOverSeveralWritesIsDecodedWhenComplete();
    void escapedFendAndFescInDataSurviveTheConnection();
    void captureOfReceivedFramesReimportsTheSame();
    void peerClosingIsShownUntilClose();
    void refusedConnectionShowsError();
    void connectWithoutHostShowsErrorAtOnce_data();
    void connectWithoutHostShowsErrorAtOnce();
    void closeWhileConnectedShowsClosedAtOnce();
    void aLostConnectionIsMadeAgainAndACutFrameDropped_data();
    void aLostConnectionIsMadeAgainAndACutFrameDropped();
    void refusedConnectsAreRetriedWithGrowingWaitsUntilClose();
    void aConnectionThatStaysUpStartsTheWaitsAgain();
};

// States 0 to 9 each have a text and a lamp colour: silver for Closed, green for Connected, red
// for Error and yellow for every other state.
void TestTcpKissClient::stateTextsAndLampColours_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasColour");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");

    QTest::newRow("0 closed, silver") << 0 << "Closed" << true << 192 << 192 << 192;
    QTest::newRow("1 open") << 1 << "Open" << true << 255 << 255 << 0;
    QTest::newRow("2 listening") << 2 << "Listening" << true << 255 << 255 << 0;
    QTest::newRow("3 pending") << 3 << "Connection pending" << true << 255 << 255 << 0;
    QTest::newRow("4 resolving") << 4 << "Resolving host" << true << 255 << 255 << 0;
    QTest::newRow("5 resolved") << 5 << "Host resolved" << true << 255 << 255 << 0;
    QTest::newRow("6 connecting") << 6 << "Connecting" << true << 255 << 255 << 0;
    QTest::newRow("7 connected, green") << 7 << "Connected" << true << 0 << 255 << 0;
    QTest::newRow("8 peer closing, yellow")
        << 8 << "Peer is closing the connection" << true << 255 << 255 << 0;
    QTest::newRow("9 error, red") << 9 << "Error" << true << 255 << 0 << 0;
    // Numbers outside 0 to 9 get an empty text and no colour.
    QTest::newRow("-1 outside the table") << -1 << "" << false << 0 << 0 << 0;
    QTest::newRow("10 outside the table") << 10 << "" << false << 0 << 0 << 0;
}

void TestTcpKissClient::stateTextsAndLampColours() {
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(bool, hasColour);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QCOMPARE(QString::fromStdString(varnok::SocketStateText(state)), text);
    // The colour is optional, so the channel values are read only when one is given.
    const auto colour = varnok::SocketLampColor(state);
    QCOMPARE(colour.has_value(), hasColour);
    if (colour) {
        QCOMPARE(int(colour->Red), red);
        QCOMPARE(int(colour->Green), green);
        QCOMPARE(int(colour->Blue), blue);
    }
}

// Each row lists the pieces written one after another, the frames then seen, the count per record
// kind and the number of log lines.
void TestTcpKissClient::everyFrameOfTheStreamIsHandledOnce_data() {
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("basic");
    QTest::addColumn<int>("housekeeping");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("logged");

    // The body length picks the kind: 69 bytes counts as basic, 150 as extra and 156 as
    // housekeeping, as the rows' counts show.
    const QByteArray basic = Q(DataFrame(PlainBytes(69, 1)));
    const QByteArray extra = Q(DataFrame(PlainBytes(150, 2)));
    const QByteArray housekeeping = Q(DataFrame(PlainBytes(156, 3)));
    QTest::newRow("one frame in one write") << QByteArrayList{basic} << 1 << 1 << 0 << 0 << 1;
    QTest::newRow("frame split over three writes")
        << QByteArrayList{basic.left(2), basic.mid(2, 40), basic.mid(42)} << 1 << 1 << 0 << 0 << 1;
    QTest::newRow("two frames in one write")
        << QByteArrayList{basic + extra} << 2 << 1 << 0 << 1 << 2;
    QTest::newRow("three frames in one write")
        << QByteArrayList{basic + housekeeping + extra} << 3 << 1 << 1 << 1 << 3;
    // chopped(1) drops each frame's closing FEND, so one FEND ends a frame and opens the next.
    QTest::newRow("three frames sharing FENDs")
        << QByteArrayList{basic.chopped(1) + housekeeping.chopped(1) + extra} << 3 << 1 << 1 << 1
        << 3;
    QTest::newRow("second frame split across writes")
        << QByteArrayList{basic + extra.left(60), extra.mid(60)} << 2 << 1 << 0 << 1 << 2;
    // A 9-byte body is seen as a frame but counted as no kind and not logged.
    QTest::newRow("short frame") << QByteArrayList{Q(DataFrame(PlainBytes(9)))} << 1 << 0 << 0 << 0
                                 << 0;
    // A 100-byte body matches no kind, yet it is still logged.
    QTest::newRow("frame of unknown length")
        << QByteArrayList{Q(DataFrame(PlainBytes(100)))} << 1 << 0 << 0 << 0 << 1;
    // Bytes before the first FEND are dropped without making a frame.
    QTest::newRow("garbage before the first FEND")
        << QByteArrayList{"noise" + basic} << 1 << 1 << 0 << 0 << 1;
}

void TestTcpKissClient::everyFrameOfTheStreamIsHandledOnce() {
    QFETCH(QByteArrayList, writes);
    QFETCH(int, frames);
    QFETCH(int, basic);
    QFETCH(int, housekeeping);
    QFETCH(int, extra);
    QFETCH(int, logged);
    Loopback link;
    QVERIFY(link.Open());

    // Each piece is written only after the previous one was read, so the pieces reach the client
    // in separate reads.
    for (const QByteArray& bytes : writes)
        QVERIFY(link.WriteAndWaitForRead(bytes));
    QVERIFY(link.WaitForFrames(frames));

    QCOMPARE(link.state.BasicCount, basic);
    QCOMPARE(link.state.HousekeepingCount, housekeeping);
    QCOMPARE(link.state.ExtraCount, extra);
    QCOMPARE(int(link.sink.Log.size()), logged);
    // None of these streams makes the client leave the Connected state.
    QCOMPARE(link.client.StateNumber(), varnok::SocketConnected);
}

void TestTcpKissClient::frameSplitOverSeveralWritesIsDecodedWhenComplete() {
    Loopback link;
    QVERIFY(link.Open());
    // 60 of the frame's bytes go in three 20-byte pieces, then the rest follows.
    const QByteArray frame = Q(DataFrame(PlainBytes(69)));
    for (int part = 0; part < 3; ++part) {
        QVERIFY(link.WriteAndWaitForRead(frame.mid(part * 20, 20)));
        // Nothing is decoded or refreshed while the frame is incomplete.
        QCOMPARE(link.state.BasicCount, 0);
        QCOMPARE(link.sink.Refreshes, 0);
    }
    QVERIFY(link.WriteAndWaitForRead(frame.mid(60)));
    QCOMPARE(link.state.BasicCount, 1);
    QCOMPARE(link.sink.Refreshes, 1);
    // The status names the capture file for the day of the receive time: the time's first ten
    // characters followed by "_varnok.kss", in the receiver's folder.
    QCOMPARE(link.sink.Status.back(),
             "72 bytes has been added to " +
                 (link.Folder() / (link.state.CurrentRxTimestamp.substr(0, 10) + "_varnok.kss"))
                     .string());
}

void TestTcpKissClient::escapedFendAndFescInDataSurviveTheConnection() {
    Loopback link;
    QVERIFY(link.Open());
    std::string body = PlainBytes(69);
    // FEND and FESC bytes in the body, including its last byte, make DataFrame escape them, and
    // the client must undo the escapes.
    body[0] = varnok::FEND;
    body[1] = varnok::FESC;
    body[68] = varnok::FEND;
    QVERIFY(link.WriteAndWaitForRead(Q(DataFrame(body))));
    QVERIFY(link.WaitForFrames(1));
    QCOMPARE(link.state.BasicCount, 1);
    // The log line shows the length and the hex of the unescaped body.
    QVERIFY(link.sink.Log[0].ends_with(" | 69 | " + varnok::HexText(body)));
    // FrameBytes holds the body from index 1, so body[0] is FrameBytes[1] and body[68] is
    // FrameBytes[69]; 0xC0 and 0xDB are the KISS FEND and FESC values.
    QCOMPARE(int(link.state.FrameBytes[1]), 0xC0);
    QCOMPARE(int(link.state.FrameBytes[2]), 0xDB);
    QCOMPARE(int(link.state.FrameBytes[69]), 0xC0);
}

void TestTcpKissClient::captureOfReceivedFramesReimportsTheSame() {
    Loopback link;
    QVERIFY(link.Open());
    const std::string a = DataFrame(PlainBytes(69, 1));
    const std::string b = DataFrame(PlainBytes(150, 2));
    const std::string c = DataFrame(PlainBytes(156, 3));
    // All three frames go in one write; the capture holds them in the order basic, extra,
    // housekeeping.
    QVERIFY(link.WriteAndWaitForRead(Q(a + b + c)));
    QVERIFY(link.WaitForFrames(3));

    // The capture file is named after the day of the first frame.
    const std::string day = link.state.BasicStore.At(1).RxTimestamp.substr(0, 10);
    const auto capture = link.Folder() / (day + "_varnok.kss");
    // Each frame in the capture is preceded by FEND, the byte 0x09, the receive time text and
    // FEND.
    auto record = [](const std::string& time) {
        return std::string(1, varnok::FEND) + '\x09' + time + varnok::FEND;
    };
    const std::string expected = record(link.state.BasicStore.At(1).RxTimestamp) + a +
                                 record(link.state.ExtraStore.At(1).RxTimestamp) + b +
                                 record(link.state.HousekeepingStore.At(1).RxTimestamp) + c;
    // The bytes are compared only when all three frames fell on the same day; otherwise they would
    // be split over two capture files.
    if (link.state.ExtraStore.At(1).RxTimestamp.substr(0, 10) == day &&
        link.state.HousekeepingStore.At(1).RxTimestamp.substr(0, 10) == day)
        QCOMPARE(ReadFileBytes(capture), expected);

    TelemetryState imported;
    RecordingSink importSink;
    // Importing the capture must give back the same frames with their receive times and values.
    varnok::ImportKissFile(imported, importSink, capture);
    QCOMPARE(imported.BasicCount, 1);
    QCOMPARE(imported.ExtraCount, 1);
    QCOMPARE(imported.HousekeepingCount, 1);
    QCOMPARE(imported.BasicStore.At(1).RxTimestamp, link.state.BasicStore.At(1).RxTimestamp);
    QCOMPARE(imported.ExtraStore.At(1).RxTimestamp, link.state.ExtraStore.At(1).RxTimestamp);
    QCOMPARE(imported.HousekeepingStore.At(1).ChannelValues,
             link.state.HousekeepingStore.At(1).ChannelValues);
}

void TestTcpKissClient::peerClosingIsShownUntilClose() {
    Loopback link;
    QVERIFY(link.Open());
    // Made before the write and the close, so no state change is missed.
    QSignalSpy changed(&link.client, &TcpKissClient::StateNumberChanged);
    // The last frame comes with the close; it is still handled.
    link.peer->write(Q(DataFrame(PlainBytes(69))));
    // A graceful close: the frame written just before it still arrives ahead of the end of the
    // stream.
    link.peer->disconnectFromHost();
    // Waits through any intermediate states until PeerClosing is shown.
    while (link.client.StateNumber() != varnok::SocketPeerClosing)
        QVERIFY(changed.wait(WaitMs));
    QCOMPARE(link.state.BasicCount, 1);
    QCOMPARE(link.sink.Refreshes, 1);

    // It stays until the box is cleared, also when nothing more happens.
    QTest::qWait(50);
    // After 50 ms with no events the state is still PeerClosing; only Close moves it on.
    QCOMPARE(link.client.StateNumber(), varnok::SocketPeerClosing);
    // Close sets Closed at once, with no wait.
    link.client.Close();
    QCOMPARE(link.client.StateNumber(), varnok::SocketClosed);
}

void TestTcpKissClient::refusedConnectionShowsError() {
    quint16 port = 0;
    {
        // A server listening briefly gives a free port; it closes when the block ends, so a
        // connect to that port is expected to be refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QTemporaryDir dir;
    TelemetryState state;
    RecordingSink sink;
    LiveReceiver receiver(state, sink, dir.path().toStdString());
    TcpKissClient client(receiver);
    QSignalSpy changed(&client, &TcpKissClient::StateNumberChanged);
    // Connect returns true because the attempt starts; the refusal arrives later as the Error
    // state.
    QVERIFY(client.Connect(QStringLiteral("127.0.0.1"), port));
    while (client.StateNumber() != varnok::SocketError)
        QVERIFY(changed.wait(WaitMs));
    QVERIFY(!client.LastErrorText().isEmpty());
    // The error stays until a new request.
    QTest::qWait(50);
    QCOMPARE(client.StateNumber(), varnok::SocketError);
    client.Close();
    QCOMPARE(client.StateNumber(), varnok::SocketClosed);
}

void TestTcpKissClient::connectWithoutHostShowsErrorAtOnce_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // Empty and blank hosts, and ports outside 1 to 65535, are refused before any attempt.
    QTest::newRow("empty host") << "" << 8001;
    QTest::newRow("blank host") << "  " << 8001;
    QTest::newRow("port 0") << "127.0.0.1" << 0;
    QTest::newRow("port 65536") << "127.0.0.1" << 65536;
}

void TestTcpKissClient::connectWithoutHostShowsErrorAtOnce() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QTemporaryDir dir;
    TelemetryState state;
    RecordingSink sink;
    LiveReceiver receiver(state, sink, dir.path().toStdString());
    TcpKissClient client(receiver);
    // Connect returns false, and the Error state and its text are set at once, with no event loop
    // needed.
    QVERIFY(!client.Connect(host, port));
    QCOMPARE(client.StateNumber(), varnok::SocketError);
    QVERIFY(!client.LastErrorText().isEmpty());
    client.Close();
    QCOMPARE(client.StateNumber(), varnok::SocketClosed);
}

void TestTcpKissClient::closeWhileConnectedShowsClosedAtOnce() {
    Loopback link;
    QVERIFY(link.Open());
    // Close from Connected sets Closed at once.
    link.client.Close();
    QCOMPARE(link.client.StateNumber(), varnok::SocketClosed);
    // A new connection after a close works, and starts with a fresh stream.
    QSignalSpy accepted(&link.server, &QTcpServer::newConnection);
    QVERIFY(link.client.Connect(QStringLiteral("127.0.0.1"), link.server.serverPort()));
    QVERIFY(accepted.wait(WaitMs));
    // The old peer socket stays a child of the server.
    link.peer = link.server.nextPendingConnection();
    QVERIFY(link.WriteAndWaitForRead(Q(DataFrame(PlainBytes(69)))));
    QVERIFY(link.WaitForFrames(1));
    // One frame and one basic count show that no bytes from before the close were left in the
    // stream.
    QCOMPARE(link.state.BasicCount, 1);
}

void TestTcpKissClient::aLostConnectionIsMadeAgainAndACutFrameDropped_data() {
    // Rows differ in how the peer goes away, by graceful close or by abort, and in whether the
    // first 30 bytes of a second frame were left unfinished.
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("cutBytes");
    QTest::newRow("peer closes after whole frames") << false << 0;
    QTest::newRow("peer closes in the middle of a frame") << false << 30;
    QTest::newRow("connection reset in the middle of a frame") << true << 30;
}

void TestTcpKissClient::aLostConnectionIsMadeAgainAndACutFrameDropped() {
    QFETCH(bool, reset);
    QFETCH(int, cutBytes);
    Loopback link;
    // With reconnect on, the delays here are a first wait of 20 ms and a cap of 200 ms; the third
    // value is how long a connection must stay up to count as stable, as the last test of the file
    // shows.
    link.client.SetReconnect(true);
    link.client.SetReconnectDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                   std::chrono::seconds(60));
    QVERIFY(link.Open());
    QSignalSpy scheduled(&link.client, &TcpKissClient::ReconnectScheduled);
    QSignalSpy discarded(&link.client, &TcpKissClient::PartialFrameDiscarded);
    // The first cutBytes bytes of a second frame; for 0 the string is empty.
    const std::string cut =
        DataFrame(PlainBytes(69, 2)).substr(0, static_cast<std::size_t>(cutBytes));
    QVERIFY(link.WriteAndWaitForRead(Q(DataFrame(PlainBytes(69, 1)) + cut)));
    // Made before the peer goes away, so the reconnection cannot be missed.
    QSignalSpy accepted(&link.server, &QTcpServer::newConnection);
    if (reset)
        link.peer->abort();
    else
        link.peer->disconnectFromHost();
    // The first argument of ReconnectScheduled is the wait in ms and the second a text, which must
    // not be empty.
    QVERIFY(scheduled.wait(WaitMs));
    QVERIFY(!scheduled.front().at(1).toString().isEmpty());

    // The cut frame is dropped with a log line, never decoded or captured.
    QCOMPARE(discarded.size(), cutBytes > 0 ? 1 : 0);
    if (cutBytes > 0) {
        // 30 bytes cut give 29.
        QCOMPARE(discarded.front().at(0).toLongLong(), cutBytes - 1); // its opening FEND aside
        // The drop is also written to the sink's log.
        QVERIFY(QString::fromStdString(link.sink.Log.back()).contains("cut off"));
    }

    // The retry reaches the same server, which is still listening.
    QVERIFY(accepted.wait(WaitMs));
    link.peer = link.server.nextPendingConnection();
    // QTRY polls the state while running the event loop, for up to WaitMs.
    QTRY_COMPARE_WITH_TIMEOUT(link.client.StateNumber(), varnok::SocketConnected, WaitMs);
    QVERIFY(link.WriteAndWaitForRead(Q(DataFrame(PlainBytes(69, 3)))));
    // Two basic frames: the first whole one and the one sent after the reconnection; the cut frame
    // is in neither count.
    QCOMPARE(link.state.BasicCount, 2);
    QCOMPARE(link.receiver.Statistics().FramesLogged, 2);
}

void TestTcpKissClient::refusedConnectsAreRetriedWithGrowingWaitsUntilClose() {
    // Listens once to get a free port, then closes, so every connect to it is refused.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    QTemporaryDir dir;
    TelemetryState state;
    RecordingSink sink;
    LiveReceiver receiver(state, sink, dir.path().toStdString());
    TcpKissClient client(receiver);
    client.SetReconnect(true);
    // The first wait is 20 ms and the cap 70 ms; the stable time is long enough never to be
    // reached.
    client.SetReconnectDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(70),
                              std::chrono::seconds(60));
    QSignalSpy scheduled(&client, &TcpKissClient::ReconnectScheduled);
    QVERIFY(client.Connect(QStringLiteral("127.0.0.1"), port));
    // At least four retries, each of them refused.
    QTRY_VERIFY_WITH_TIMEOUT(scheduled.size() >= 4, WaitMs);
    // 20, 40, then the cap of 70 ms, each with up to a quarter more.
    QVERIFY(scheduled[0].at(0).toLongLong() >= 20 && scheduled[0].at(0).toLongLong() <= 25);
    QVERIFY(scheduled[1].at(0).toLongLong() >= 40 && scheduled[1].at(0).toLongLong() <= 50);
    // Exactly 70: the quarter added never lifts a capped wait above the cap.
    QCOMPARE(scheduled[3].at(0).toLongLong(), 70);
    // Between retries the state stays Error.
    QCOMPARE(client.StateNumber(), varnok::SocketError);
    QVERIFY(client.ReconnectPending() || client.StateNumber() == varnok::SocketError);

    // The server comes up: the next retry connects.
    QSignalSpy accepted(&server, &QTcpServer::newConnection);
    // Listening again on the same port lets the next retry succeed.
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    QVERIFY(accepted.wait(WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(client.StateNumber(), varnok::SocketConnected, WaitMs);

    // Unwanted again: no more retries once closed.
    client.Close();
    server.close();
    const qsizetype before = scheduled.size();
    QTest::qWait(150);
    QCOMPARE(scheduled.size(), before);
    QCOMPARE(client.StateNumber(), varnok::SocketClosed);
    QVERIFY(!client.ReconnectPending());
}

void TestTcpKissClient::aConnectionThatStaysUpStartsTheWaitsAgain() {
    Loopback link;
    link.client.SetReconnect(true);
    // First wait 20 ms, cap 1 s, and a connection that is up for 100 ms counts as stable.
    link.client.SetReconnectDelays(std::chrono::milliseconds(20), std::chrono::seconds(1),
                                   std::chrono::milliseconds(100));
    QVERIFY(link.Open());
    QSignalSpy scheduled(&link.client, &TcpKissClient::ReconnectScheduled);
    QSignalSpy accepted(&link.server, &QTcpServer::newConnection);
    // Aborts the peer socket so the client sees a lost connection, then waits for the retry's
    // accept and for Connected.
    const auto dropAndAccept = [&] {
        link.peer->abort();
        QVERIFY(accepted.wait(WaitMs));
        link.peer = link.server.nextPendingConnection();
        QTRY_COMPARE_WITH_TIMEOUT(link.client.StateNumber(), varnok::SocketConnected, WaitMs);
    };
    dropAndAccept();   // a wait of 20 ms
    dropAndAccept();   // up too briefly: 40 ms
    QTest::qWait(250); // up longer than counts as stable
    dropAndAccept();   // 20 ms again
    // One schedule for each of the three drops.
    QCOMPARE(scheduled.size(), 3);
    const auto wait = [&](int i) { return scheduled[i].at(0).toLongLong(); };
    // Each wait may be up to a quarter above its base, so the bounds are 20 to 25 ms and 40 to 50
    // ms.
    QVERIFY2(wait(0) >= 20 && wait(0) <= 25, qPrintable(QString::number(wait(0))));
    QVERIFY2(wait(1) >= 40 && wait(1) <= 50, qPrintable(QString::number(wait(1))));
    QVERIFY2(wait(2) >= 20 && wait(2) <= 25, qPrintable(QString::number(wait(2))));
}

// QTEST_GUILESS_MAIN supplies a QCoreApplication, whose event loop the sockets and the signal
// spies need.
QTEST_GUILESS_MAIN(TestTcpKissClient)
#include "tst_tcp_kiss_client.moc"
