// The live client against a real KISS TCP server: Dire Wolf with KISSCOPY passes every frame
// that one client sends on to the other clients. A second socket sends frames; the client under
// test must handle each of them exactly once.

#include "DirewolfServer.h"
#include "LiveTestSupport.h"

#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"
#include "link/TcpKissClient.h"
#include "telemetry/ByteTexts.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using livetest::DataFrame;
using livetest::DirewolfServer;
using livetest::PlainBytes;
using livetest::RecordingSink;

namespace {

constexpr int WaitMs = DirewolfServer::WaitMs;

QByteArray Q(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

class TestDirewolfKiss : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyFrameSentThroughDirewolfIsDecodedOnce();

private:
    QTemporaryDir dir_; // the capture files
    DirewolfServer direwolf_;
    quint16 port_ = 0;
};

void TestDirewolfKiss::initTestCase() {
    QVERIFY(dir_.isValid());
    // Dire Wolf reads its audio from stdin and ends when stdin closes: it runs until
    // cleanupTestCase.
    QVERIFY2(direwolf_.Start(), direwolf_.Problem.constData());
    port_ = direwolf_.Port();
    QVERIFY(port_ != 0);
}

void TestDirewolfKiss::cleanupTestCase() {
    direwolf_.Stop();
}

void TestDirewolfKiss::everyFrameSentThroughDirewolfIsDecodedOnce() {
    varnok::TelemetryState state;
    RecordingSink sink;
    varnok::LiveReceiver receiver(state, sink, dir_.path().toStdString());
    varnok::TcpKissClient client(receiver);
    QSignalSpy changed(&client, &varnok::TcpKissClient::StateNumberChanged);
    QVERIFY(client.Connect(QStringLiteral("127.0.0.1"), port_));
    while (client.StateNumber() != varnok::SocketConnected)
        QVERIFY2(changed.wait(WaitMs), qPrintable(client.LastErrorText()));
    // Dire Wolf copies a frame only to clients it has attached; wait until it has.
    QVERIFY2(direwolf_.WaitForClient(0), direwolf_.Output().constData());

    QTcpSocket sender;
    sender.connectToHost(QStringLiteral("127.0.0.1"), port_);
    QVERIFY(sender.waitForConnected(WaitMs));
    QVERIFY2(direwolf_.WaitForClient(1), direwolf_.Output().constData());

    // The frames, in the order sent: the three known lengths, an unknown length, a short
    // frame, and data bytes that need escaping.
    std::string escaped = PlainBytes(69, 5);
    escaped[3] = varnok::FEND;
    escaped[4] = varnok::FESC;
    const std::vector<std::string> bodies = {
        PlainBytes(69, 1),  PlainBytes(150, 2), PlainBytes(156, 3),
        PlainBytes(100, 4), PlainBytes(3, 0),   escaped,
        PlainBytes(69, 6),  PlainBytes(69, 7),  PlainBytes(150, 8)};
    std::vector<std::string> frames;
    for (const auto& body : bodies)
        frames.push_back(DataFrame(body));

    // Some frames written alone, some joined in one write, one split over two writes.
    const QByteArrayList writes = {
        Q(frames[0]),
        Q(frames[1] + frames[2]),
        Q(frames[3] + frames[4] + frames[5].substr(0, 30)),
        Q(frames[5].substr(30)),
        Q(frames[6] + frames[7] + frames[8]),
    };
    for (const QByteArray& bytes : writes) {
        sender.write(bytes);
        QVERIFY(sender.waitForBytesWritten(WaitMs));
        QTest::qWait(20);
    }

    const int expected = static_cast<int>(bodies.size());
    QSignalSpy reads(&client, &varnok::TcpKissClient::ReadHandled);
    auto seen = [&] {
        return receiver.Statistics().FramesLogged + receiver.Statistics().ShortFrames;
    };
    while (seen() < expected)
        QVERIFY2(reads.wait(WaitMs), qPrintable(QString::number(seen()) + " frames arrived"));
    // Nothing arrives twice.
    QTest::qWait(300);
    QCOMPARE(seen(), expected);

    QCOMPARE(state.BasicCount, 4);
    QCOMPARE(state.ExtraCount, 2);
    QCOMPARE(state.HousekeepingCount, 1);
    QCOMPARE(receiver.Statistics().ShortFrames, 1);
    std::vector<std::string> logged;
    for (const auto& line : sink.Log)
        logged.push_back(line.substr(line.rfind(" | ") + 3));
    std::vector<std::string> sent;
    for (const auto& body : bodies)
        if (body.size() > varnok::LiveShortFrameLength)
            sent.push_back(varnok::HexText(body));
    QCOMPARE(logged, sent);
    QCOMPARE(receiver.Statistics().CaptureFailures, 0);

    client.Close();
    QCOMPARE(client.StateNumber(), varnok::SocketClosed);
}

QTEST_GUILESS_MAIN(TestDirewolfKiss)
#include "tst_direwolf_kiss.moc"
