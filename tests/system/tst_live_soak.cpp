// A long live session through the real window: a local KISS server on loopback sends frames of
// all three kinds, split and joined at random, with escaped bytes in the data and garbage
// between frames, and ends by closing the connection. Every complete frame must be decoded once
// and in order, the capture file must give the same records and receive times again, memory
// must stay flat once the stores are full, and the event loop must never be blocked for long.
//
// VARNOK_SOAK_FRAMES sets the number of frames (make test runs a short session, make soak a
// long one); VARNOK_SOAK_SEED picks another stream.
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "link/TcpKissClient.h"
#include "telemetry/FrameDecoders.h"
#include "ui/window/Form1.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of heap bytes in use (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace varnok;

namespace {

// Enough frames that every store fills up (about 32000) and as many again arrive after that.
constexpr int DefaultFrames = 80000;
constexpr unsigned DefaultSeed = 20210107;
// The longest the program may keep the event loop from running a 10 ms timer. A build with
// the sanitizers runs two to three times slower, and is allowed as much more.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 MaxBlockedMs = 150;
#else
constexpr qint64 MaxBlockedMs = 50;
#endif
constexpr int TickMs = 10;
// The virtual machine this was written on stalls even a plain arithmetic loop, or a thread
// that only sleeps, for 50 to 140 ms now and then (up to several times a second when its host
// is busy), with no wait for a CPU that the thread could see and no steal time that would
// account for it. So a session whose loop was kept busy for more than MaxBlockedMs, but never
// for more than StallCeilingMs, is followed by short sessions of RetryFrames frames, up to
// MaxRetries of them: the loop's responsiveness holds when one of them keeps every gap within
// MaxBlockedMs. A design that blocks the loop does so in every session, such as handling a
// whole backlog in one go (it blocked for over a second) or redrawing after every read.
constexpr qint64 StallCeilingMs = 5 * MaxBlockedMs;
constexpr int RetryFrames = 20000;
constexpr int MaxRetries = 5;
// How much the memory in use may grow once every store is full. Two buffers are bounded but
// not constant: the debug log keeps its newest lines and drops the oldest in steps, and the log
// lines waiting for the window fill up to their own cap of 30000 when the machine is busy (the
// log is written in time slices). Together they saw by up to about 30 MB; growth without bound
// goes far past that within the session.
constexpr long long MemoryGrowthBound = 40ll << 20;

int EnvironmentNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The memory that the process uses: its resident memory from /proc/self/statm, or, under
// AddressSanitizer (whose quarantine of freed blocks makes resident memory grow by design), the
// heap that its allocator counts.
long long MemoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    std::ifstream statm("/proc/self/statm");
    long long total = 0;
    long long resident = 0;
    statm >> total >> resident;
    return resident * static_cast<long long>(sysconf(_SC_PAGESIZE));
#endif
}

// How long the calling thread has waited for a CPU while it could run, in milliseconds, from
// /proc/thread-self/schedstat (time on a CPU, time waiting on a run queue, time slices).
double RunQueueWaitMs() {
    std::ifstream schedstat("/proc/thread-self/schedstat");
    long long onCpu = 0;
    long long waiting = 0;
    schedstat >> onCpu >> waiting;
    return static_cast<double>(waiting) / 1e6;
}

void PutU16(std::string& body, std::size_t offset, unsigned value) {
    body[offset] = static_cast<char>((value >> 8) & 0xFF);
    body[offset + 1] = static_cast<char>(value & 0xFF);
}

void PutU32(std::string& body, std::size_t offset, unsigned value) {
    PutU16(body, offset, value >> 16);
    PutU16(body, offset + 2, value & 0xFFFF);
}

// One frame of the stream: its kind, its number within its kind (1, 2, ...) and its body, the
// bytes after the command byte as the decoders of the live path see them.
struct SentFrame {
    StoreKind Kind;
    int Number;
    std::string Body;
};

// The stream that the server sends and what the window should make of it.
struct SoakStream {
    std::string Bytes;
    std::vector<SentFrame> Frames;
    std::array<int, 3> Sent{}; // frames of each kind
    int LoggedFrames = 0;      // frames and garbage runs of 10 bytes or more after the command
};

std::size_t KindIndex(StoreKind kind) {
    return static_cast<std::size_t>(kind);
}

// Builds the stream: garbage before the first FEND, then frames of random kind whose bodies are
// random bytes rich in FEND, FESC, TFEND and TFESC, carrying their number in a channel (basic:
// battery voltage, housekeeping: its battery voltage, extra: collect ID). Between frames there
// may be garbage, a shared FEND or extra FENDs; the stream ends inside a frame.
SoakStream BuildStream(int frames, unsigned seed) {
    std::mt19937 random(seed);
    auto below = [&](unsigned limit) { return static_cast<unsigned>(random() % limit); };
    static constexpr std::array<char, 4> Special = {FEND, FESC, TFEND, TFESC};
    auto randomBytes = [&](std::size_t length, bool withFend) {
        std::string bytes(length, '\0');
        for (char& byte : bytes) {
            if (below(6) == 0)
                byte = Special[below(4)];
            else
                byte = static_cast<char>(below(256));
            if (!withFend && byte == FEND)
                byte = FESC;
        }
        return bytes;
    };

    SoakStream stream;
    stream.Bytes = randomBytes(1 + below(50), false); // before the first FEND: no frame
    stream.Frames.reserve(static_cast<std::size_t>(frames));
    bool open = false; // the stream ends with a FEND that the next frame may share
    for (int i = 0; i < frames; ++i) {
        const auto kind = static_cast<StoreKind>(below(3));
        const int number = ++stream.Sent[KindIndex(kind)];
        std::string body;
        // The texts that the window shows are plain text, as the satellite sends them.
        auto putText = [&](std::size_t offset, std::string_view text) {
            body.replace(offset, text.size(), text);
        };
        switch (kind) {
        case StoreKind::Basic:
            body = randomBytes(BasicFrameLength, true);
            putText(4, "VRNK-1BASIC-BCN");
            PutU16(body, 19, static_cast<unsigned>(number));
            body[21] = FEND; // the next field: always escaped
            body[22] = FESC;
            break;
        case StoreKind::Housekeeping:
            body = randomBytes(LiveHousekeepingFrameLength, true);
            putText(4 + 13, "VRNK-1HK-FRAME ");
            PutU16(body, 4 + 28, static_cast<unsigned>(number));
            body[4 + 30] = FESC; // a FESC TFEND data pair: escaped as FESC TFESC TFEND
            body[4 + 31] = TFEND;
            break;
        case StoreKind::Extra:
            body = randomBytes(ExtraFrameLength, true);
            putText(17, "VRNK-1EXTRA-GPS");
            putText(55, "/config/adcs/mode-" + std::to_string(number % 7) +
                            ".cfg                               ");
            putText(122, "QX7ZZ hello " + std::to_string(number % 10) + "       ");
            PutU32(body, 109, static_cast<unsigned>(number));
            body[0] = FEND;
            body[149] = FESC;
            break;
        }
        std::string frame = KissFrame(static_cast<char>(below(16) == 0 ? 0x10 : 0x00), body);
        if (open && below(4) == 0)
            frame.erase(0, 1); // shares the FEND that closed the frame before it
        stream.Bytes += frame;
        stream.Frames.push_back({kind, number, std::move(body)});
        ++stream.LoggedFrames;
        open = true;

        switch (below(8)) {
        case 0: { // garbage between two frames: a frame of its own, logged when long enough
            std::string garbage = randomBytes(1 + below(40), false);
            if (garbage[0] == TimestampCommand) // would read as a timestamp record on import
                garbage[0] = '\x08';
            stream.Bytes += garbage;
            stream.Bytes += FEND;
            const std::size_t length = KissUnescape(garbage).size() - 1;
            if (length > LiveShortFrameLength)
                ++stream.LoggedFrames;
            break;
        }
        case 1: // empty frames
            stream.Bytes.append(1 + below(3), FEND);
            break;
        default:
            break;
        }
    }
    // A last frame that never ends: the peer closes in the middle of it.
    stream.Bytes += KissFrame('\0', randomBytes(BasicFrameLength, true)).substr(0, 40);
    return stream;
}

// The KISS server: listens on loopback, accepts one client, sends the stream in pieces of
// random size (several frames joined, or a frame split), pausing now and then so that the
// client's reads split as well, then closes the connection.
class SoakServer : public QThread {
public:
    explicit SoakServer(const std::string& bytes, unsigned seed) : bytes_(bytes), seed_(seed) {}

    std::atomic<quint16> Port{0};
    std::atomic<bool> Listening{false};
    std::atomic<bool> Finished{false};
    std::atomic<bool> Failed{false};
    std::atomic<long long> BytesSent{0};

protected:
    void run() override {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            Failed = true;
            Listening = true;
            return;
        }
        Port = server.serverPort();
        Listening = true;
        if (!server.waitForNewConnection(30000)) {
            Failed = true;
            return;
        }
        QTcpSocket* peer = server.nextPendingConnection();
        std::mt19937 random(seed_ + 1);
        std::size_t position = 0;
        int pieces = 0;
        while (position < bytes_.size()) {
            const unsigned sizeClass = random() % 100;
            std::size_t size = sizeClass < 70   ? 1 + random() % 200
                               : sizeClass < 95 ? 200 + random() % 1800
                                                : 2000 + random() % 18000;
            size = std::min(size, bytes_.size() - position);
            peer->write(bytes_.data() + position, static_cast<qint64>(size));
            while (peer->bytesToWrite() > 0)
                if (!peer->waitForBytesWritten(30000)) {
                    Failed = true;
                    return;
                }
            position += size;
            BytesSent = static_cast<long long>(position);
            if (++pieces % 16 == 0)
                QThread::usleep(200 + random() % 1500);
        }
        peer->disconnectFromHost();
        if (peer->state() != QAbstractSocket::UnconnectedState)
            peer->waitForDisconnected(30000);
        Finished = true;
    }

private:
    const std::string& bytes_;
    unsigned seed_;
};

// An import sink that only counts: the re-import of a long capture keeps no log in memory.
class CountingSink : public NullImportSink {
public:
    int LogLines = 0;
    std::vector<std::string> Failures;
    void AppendLog(std::string_view) override { ++LogLines; }
    void FileFailed(std::string_view path, std::string_view reason) override {
        Failures.push_back(std::string(path) + ": " + std::string(reason));
    }
};

bool SameBits(const TelemetryRecord& a, const TelemetryRecord& b) {
    return std::memcmp(a.ChannelValues.data(), b.ChannelValues.data(),
                       sizeof(double) * a.ChannelValues.size()) == 0;
}

// How the event loop kept up: the longest gap between two ticks of a 10 ms timer, and the
// longest gap less the time the thread spent waiting for a CPU that other processes held.
// That wait is the machine's doing; for the rest of a gap the program kept its loop busy.
struct Responsiveness {
    qint64 LongestGapMs = 0;
    double LongestBusyMs = 0;
    int Ticks = 0;
    int LongGaps = 0;
};

// What one session showed beyond the checks it makes itself.
struct SessionResult {
    Responsiveness Loop;
    qint64 DurationMs = 0;
};

void Report(const QString& name, const SessionResult& result) {
    qInfo("%s: %lld ms, %d ticks; longest gap %lld ms; longest time the loop was kept busy "
          "%.1f ms; %d gaps of more than %lld ms",
          qPrintable(name), result.DurationMs, result.Loop.Ticks, result.Loop.LongestGapMs,
          result.Loop.LongestBusyMs, result.Loop.LongGaps, MaxBlockedMs);
}

// What the stores must hold: the frames decoded in the order sent, up to each store's end.
std::unique_ptr<TelemetryState> ExpectedStores(const SoakStream& stream) {
    auto expected = std::make_unique<TelemetryState>();
    NullDecodeSink nullSink;
    for (const SentFrame& frame : stream.Frames) {
        switch (frame.Kind) {
        case StoreKind::Basic:
            DecodeBasicFrame(*expected, nullSink, frame.Body);
            break;
        case StoreKind::Housekeeping:
            DecodeHousekeepingFrame(*expected, nullSink, std::string_view(frame.Body).substr(4));
            break;
        case StoreKind::Extra:
            DecodeExtraFrame(*expected, nullSink, frame.Body);
            break;
        }
    }
    return expected;
}

} // namespace

class LiveSoakTest : public QObject {
    Q_OBJECT

private slots:
    void longLiveSessionLosesNothingAndStaysResponsive();

private:
    void RunSession(const SoakStream& stream, const TelemetryState& expected, int frames,
                    unsigned seed, SessionResult& result);
};

void LiveSoakTest::longLiveSessionLosesNothingAndStaysResponsive() {
    const int frames = EnvironmentNumber("VARNOK_SOAK_FRAMES", DefaultFrames);
    const auto seed = static_cast<unsigned>(EnvironmentNumber("VARNOK_SOAK_SEED", DefaultSeed));
    const SoakStream stream = BuildStream(frames, seed);
    qInfo("%d frames (basic %d, housekeeping %d, extra %d), %zu bytes, seed %u", frames,
          stream.Sent[0], stream.Sent[1], stream.Sent[2], stream.Bytes.size(), seed);

    SessionResult result;
    RunSession(stream, *ExpectedStores(stream), frames, seed, result);
    if (QTest::currentTestFailed())
        return;
    Report(QStringLiteral("session"), result);
    if (result.Loop.LongGaps == 0)
        return;
    QVERIFY2(result.Loop.LongestBusyMs <= StallCeilingMs,
             qPrintable(QStringLiteral("the event loop was blocked for %1 ms")
                            .arg(result.Loop.LongestBusyMs, 0, 'f', 1)));

    // Gaps of more than MaxBlockedMs, all shorter than StallCeilingMs: short sessions follow.
    const SoakStream retryStream = BuildStream(RetryFrames, seed + 1);
    const auto retryExpected = ExpectedStores(retryStream);
    for (int retry = 1; retry <= MaxRetries; ++retry) {
        SessionResult again;
        RunSession(retryStream, *retryExpected, RetryFrames, seed + 1, again);
        if (QTest::currentTestFailed())
            return;
        Report(QStringLiteral("short session %1").arg(retry), again);
        if (again.Loop.LongGaps == 0)
            return;
    }
    QFAIL(qPrintable(QStringLiteral("the event loop was kept busy for more than %1 ms in every "
                                    "session")
                         .arg(MaxBlockedMs)));
}

void LiveSoakTest::RunSession(const SoakStream& stream, const TelemetryState& expected, int frames,
                              unsigned seed, SessionResult& result) {
    SoakServer server(stream.Bytes, seed);
    server.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.Listening, 5000);
    QVERIFY(!server.Failed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    {
        QFile conf(QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The session ends with the server's close, which must stay on display.
        conf.write("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.Port.load()) +
                   "\r\nRECONNECT=NO\r\n");
    }
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    // The debug log on show, the costlier case: its lines are written as they come.
    window.SSTab1->setCurrentIndex(Form1::DebugTab);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The store-full notices that reach the status line, and the last of them.
    int storeFullTexts = 0;
    QString lastStoreFullText;
    connect(window.Text4, &QLineEdit::textChanged, this, [&](const QString& text) {
        if (text.contains(QStringLiteral("store is full"))) {
            ++storeFullTexts;
            lastStoreFullText = text;
        }
    });

    // A 10 ms timer measures how long the event loop goes without running it; once every store
    // is full, it samples the memory in use every 50 ms.
    Responsiveness& loop = result.Loop;
    std::vector<long long> memoryAfterFull;
    QElapsedTimer sinceTick;
    double waitAtTick = RunQueueWaitMs();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(TickMs);
    const TelemetryState& state = window.State();
    auto storesFull = [&] {
        return state.BasicCount == StoreCapacity && state.HousekeepingCount == StoreCapacity &&
               state.ExtraCount == StoreCapacity;
    };
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 gap = sinceTick.restart();
        const double waitNow = RunQueueWaitMs();
        const double busy = static_cast<double>(gap) - (waitNow - waitAtTick);
        waitAtTick = waitNow;
        loop.LongestGapMs = std::max(loop.LongestGapMs, gap);
        loop.LongestBusyMs = std::max(loop.LongestBusyMs, busy);
        if (busy > MaxBlockedMs)
            ++loop.LongGaps;
        if (++loop.Ticks % 5 == 0 && storesFull())
            memoryAfterFull.push_back(MemoryInUse());
    });

    int expectedDecodedOrDropped = 0;
    for (const int sent : stream.Sent)
        expectedDecodedOrDropped += sent;
    auto handled = [&] {
        return state.BasicCount + state.HousekeepingCount + state.ExtraCount + state.DroppedFrames;
    };

    QElapsedTimer session;
    session.start();
    sinceTick.start();
    ticker.start();
    window.Check5->click();

    // The event loop runs until the server has closed and every frame is handled, bounded in
    // time as well as in frames (a generous allowance per frame). QTest::qWait would sleep
    // between its passes, which the ticker would take for a blocked loop.
    const qint64 deadlineMs = 20000 + static_cast<qint64>(frames) * 2;
    QEventLoop events;
    QTimer check;
    connect(&check, &QTimer::timeout, this, [&] {
        const bool done = server.Finished && window.Winsock1->StateNumber() == SocketPeerClosing &&
                          handled() >= expectedDecodedOrDropped;
        if (done || session.elapsed() > deadlineMs)
            events.quit();
    });
    check.start(20);
    events.exec();
    // Nothing more may arrive afterwards.
    QTimer::singleShot(100, &events, &QEventLoop::quit);
    events.exec();
    ticker.stop();
    result.DurationMs = session.elapsed();
    server.wait(5000);

    QVERIFY2(server.Finished && !server.Failed,
             qPrintable(QStringLiteral("the server did not finish: %1 of %2 bytes sent")
                            .arg(server.BytesSent.load())
                            .arg(stream.Bytes.size())));
    QCOMPARE(window.Winsock_State(), QStringLiteral("Peer is closing the connection"));

    // Every complete frame exactly once: the counts, the drops, then every stored record.
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra})
        QCOMPARE(state.Count(kind), std::min(StoreCapacity, stream.Sent[KindIndex(kind)]));
    QCOMPARE(handled(), expectedDecodedOrDropped);
    QCOMPARE(state.DroppedFrames, expected.DroppedFrames);
    if (state.DroppedFrames > 0) {
        QVERIFY(storeFullTexts > 0);
        QVERIFY2(lastStoreFullText.endsWith(
                     QStringLiteral(": %1 frame(s) dropped").arg(state.DroppedFrames)),
                 qPrintable(lastStoreFullText));
    }
    const std::array<int, 3> numberChannel = {0, 20, 73};
    const std::array<double, 3> numberScale = {1000, 1000, 1};
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        const std::size_t k = KindIndex(kind);
        for (int n = 1; n <= state.Count(kind); ++n) {
            const TelemetryRecord& got = state.Store(kind).At(n);
            const TelemetryRecord& want = expected.Store(kind).At(n);
            const double number = got.ChannelValues[static_cast<std::size_t>(numberChannel[k])];
            if (std::lround(number * numberScale[k]) != n || !SameBits(got, want) ||
                got.ObcTimestamp != want.ObcTimestamp ||
                got.ConfigPathText != want.ConfigPathText ||
                got.CustomMessageText != want.CustomMessageText)
                QFAIL(qPrintable(QStringLiteral("%1 record %2 holds frame %3, or other values "
                                                "than the frame sent")
                                     .arg(QString::fromLatin1(KindName(kind)))
                                     .arg(n)
                                     .arg(number * numberScale[k])));
            if (!got.RxTimestamp.ends_with(" UTC") || got.RxTimestamp.size() != 27)
                QFAIL(qPrintable(QStringLiteral("receive time \"%1\"")
                                     .arg(QString::fromStdString(got.RxTimestamp))));
        }
    }

    // The capture files (one per UTC day) import to the same records with the same times.
    const QStringList captures =
        QDir(folder.path()).entryList({QStringLiteral("*_varnok.kss")}, QDir::Files, QDir::Name);
    QVERIFY(!captures.isEmpty());
    auto imported = std::make_unique<TelemetryState>();
    CountingSink importSink;
    for (const QString& name : captures)
        ImportKissFile(*imported, importSink, QDir(folder.path()).filePath(name).toStdString());
    QVERIFY(importSink.Failures.empty());
    QCOMPARE(importSink.LogLines, stream.LoggedFrames);
    QCOMPARE(imported->DroppedFrames, state.DroppedFrames);
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        QCOMPARE(imported->Count(kind), state.Count(kind));
        for (int n = 1; n <= state.Count(kind); ++n) {
            const TelemetryRecord& again = imported->Store(kind).At(n);
            const TelemetryRecord& live = state.Store(kind).At(n);
            if (!SameBits(again, live) || again.RxTimestamp != live.RxTimestamp)
                QFAIL(qPrintable(QStringLiteral("re-imported %1 record %2 differs (%3 / %4)")
                                     .arg(QString::fromLatin1(KindName(kind)))
                                     .arg(n)
                                     .arg(QString::fromStdString(again.RxTimestamp),
                                          QString::fromStdString(live.RxTimestamp))));
        }
    }

    // Flat memory once the stores are full: from the first sample on, within a modest bound.
    if (frames >= DefaultFrames)
        QVERIFY2(memoryAfterFull.size() >= 2,
                 qPrintable(QStringLiteral("the ticker hardly ran once the stores were full (the "
                                           "loop was busy for up to %1 ms)")
                                .arg(loop.LongestBusyMs, 0, 'f', 1)));
    if (memoryAfterFull.size() >= 2) {
        const long long first = memoryAfterFull.front();
        const long long most = *std::max_element(memoryAfterFull.begin(), memoryAfterFull.end());
        qInfo("memory in use once full: %lld MB at first, at most %lld MB (%zu samples)",
              first >> 20, most >> 20, memoryAfterFull.size());
        QVERIFY2(most - first <= MemoryGrowthBound,
                 qPrintable(QStringLiteral("memory in use grew by %1 MB after the stores were full")
                                .arg((most - first) >> 20)));
    }
}

QTEST_MAIN(LiveSoakTest)
#include "tst_live_soak.moc"
