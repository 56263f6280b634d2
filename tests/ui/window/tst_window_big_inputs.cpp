// Inputs far larger than any pass, through the real window: a KISS capture of tens of
// megabytes, a SatNOGS export with lines of megabytes, and live frames of an unknown length of
// 2040 bytes at full speed. The window must go on answering (a 10 ms timer must keep running),
// the debug log must keep its line cap and cut long frames, and memory must stay within a few
// times the input. Closing the window stops an import in the middle.
#include "ProcessMemory.h"
#include "BlastServer.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/LoggedHex.h"
#include "link/TcpKissClient.h"
#include "ui/window/Form1.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>

using namespace varnok;
using varnok::testing::BlastServer;
using varnok::testing::ResetPeakResident;
using varnok::testing::StatusBytes;

namespace {

// Under the sanitizers (several times slower) the inputs are a tenth of the size, and the loop
// may be kept busy three times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long Scale = 10;
constexpr double MaxBusyMs = 300;
#else
constexpr long long Scale = 1;
constexpr double MaxBusyMs = 100;
#endif
constexpr long long CaptureBytes = (48ll << 20) / Scale;
constexpr std::size_t LongLineDigits = (16u << 20) / Scale;
constexpr int LiveFrames = static_cast<int>(20000 / Scale);
constexpr std::size_t UnknownLength = 2040;
// This machine stalls a thread for up to a few tenths of a second now and then, without any
// wait for a CPU that the thread could see (see tst_live_soak). A session that was kept busy
// longer than MaxBusyMs runs again, up to MaxSessions in all; one within the bound passes. A
// design that blocks the loop for a whole input does so in every session.
constexpr int MaxSessions = 4;
constexpr double StallCeilingMs = 5 * MaxBusyMs;

// How long the calling thread waited for a CPU while it could run, in milliseconds.
double RunQueueWaitMs() {
    std::ifstream schedstat("/proc/thread-self/schedstat");
    long long onCpu = 0;
    long long waiting = 0;
    schedstat >> onCpu >> waiting;
    return static_cast<double>(waiting) / 1e6;
}

// A 10 ms timer: the longest time the program kept the event loop from running it (the gap
// less the time the thread waited for a CPU), and the most lines the debug log held.
class LoopWatch {
public:
    explicit LoopWatch(const QPlainTextEdit* log) : log_(log) {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(10);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
        sinceTick_.start();
        waitAtTick_ = RunQueueWaitMs();
        ticker_.start();
    }
    // Ends the watch; the time since the last tick counts as a gap too.
    void Stop() {
        Tick();
        ticker_.stop();
    }
    double LongestBusyMs = 0;
    int MostLogLines = 0;

private:
    void Tick() {
        const auto gap = static_cast<double>(sinceTick_.restart());
        const double waitNow = RunQueueWaitMs();
        LongestBusyMs = std::max(LongestBusyMs, gap - (waitNow - waitAtTick_));
        waitAtTick_ = waitNow;
        MostLogLines = std::max(MostLogLines, log_->blockCount());
    }
    const QPlainTextEdit* log_;
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    double waitAtTick_ = 0;
};

// A capture of about `bytes` bytes: a timestamp record and a basic beacon, housekeeping or
// extra frame in turn. Returns the number of frames.
long long WriteCapture(const QString& path, long long bytes) {
    std::ofstream file(path.toStdString(), std::ios::binary);
    std::string block;
    long long frames = 0;
    long long written = 0;
    while (written < bytes) {
        block.clear();
        while (block.size() < (1u << 20)) {
            char stamp[40];
            std::snprintf(stamp, sizeof stamp, "2021-01-07 06:%02lld:%02lld.%03lld UTC",
                          (frames / 60) % 60, frames % 60, frames % 1000);
            block += KissFrame(TimestampCommand, stamp);
            const std::size_t length = frames % 3 == 0 ? 69 : frames % 3 == 1 ? 156 : 150;
            block += KissFrame('\0', std::string(length, static_cast<char>(frames % 200)));
            ++frames;
        }
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += static_cast<long long>(block.size());
    }
    return frames;
}

// What one session through the window showed.
struct Session {
    double LongestBusyMs = 0;
    long long PeakOverBytes = 0;
    long long InputBytes = 0;
    int MostLogLines = 0;
};

} // namespace

class WindowBigInputsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bigInputKeepsTheWindowAnswering_data();
    void bigInputKeepsTheWindowAnswering();
    void closingTheWindowStopsABigImport();

private:
    // Shows `window` with the debug log on show, where its lines are written as they come,
    // runs `command` and records its peak memory, longest busy stretch and log lines.
    static void MeasureImport(Form1& window, QAction* command, Session& session);
    void RunKissImport(Session& session);
    void RunSatnogsImport(Session& session);
    void RunLiveBlast(Session& session);

    QTemporaryDir folder_;
    QString capturePath_;
    long long captureFrames_ = 0;
};

void WindowBigInputsTest::initTestCase() {
    QVERIFY(folder_.isValid());
    capturePath_ = QDir(folder_.path()).filePath(QStringLiteral("big.kss"));
    captureFrames_ = WriteCapture(capturePath_, CaptureBytes);
}

void WindowBigInputsTest::bigInputKeepsTheWindowAnswering_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("KISS capture of 48 MB") << "kiss";
    QTest::newRow("SatNOGS export with lines of 16 MB") << "satnogs";
    QTest::newRow("live frames of 2040 bytes at full speed") << "live";
}

void WindowBigInputsTest::bigInputKeepsTheWindowAnswering() {
    QFETCH(QString, input);
    Session session;
    for (int attempt = 1; attempt <= MaxSessions; ++attempt) {
        session = Session();
        if (input == QStringLiteral("kiss"))
            RunKissImport(session);
        else if (input == QStringLiteral("satnogs"))
            RunSatnogsImport(session);
        else
            RunLiveBlast(session);
        if (QTest::currentTestFailed())
            return;
        qInfo("session %d: kept busy for up to %.1f ms; peak memory %lld MB over the resting "
              "level for %lld MB of input; at most %d log lines",
              attempt, session.LongestBusyMs, session.PeakOverBytes >> 20, session.InputBytes >> 20,
              session.MostLogLines);

        // The debug log keeps its cap while the input is handled, not only at the end.
        QVERIFY2(session.MostLogLines <= Form1::MaxLogLines + Form1::MaxLogLines / 10 + 1,
                 qPrintable(QString::number(session.MostLogLines)));
#if !defined(__SANITIZE_ADDRESS__)
        // Resident memory means little under AddressSanitizer, whose quarantine keeps freed
        // blocks by design.
        const long long bound =
            input == QStringLiteral("live") ? 200ll << 20 : 3 * session.InputBytes;
        QVERIFY2(session.PeakOverBytes <= bound,
                 qPrintable(QStringLiteral("%1 MB").arg(session.PeakOverBytes >> 20)));
#endif
        QVERIFY2(session.LongestBusyMs <= StallCeilingMs,
                 qPrintable(QStringLiteral("the window did not answer for %1 ms")
                                .arg(session.LongestBusyMs, 0, 'f', 1)));
        if (session.LongestBusyMs <= MaxBusyMs)
            return;
    }
    QFAIL(qPrintable(QStringLiteral("the window did not answer for more than %1 ms in every "
                                    "session (last: %2 ms)")
                         .arg(MaxBusyMs)
                         .arg(session.LongestBusyMs, 0, 'f', 1)));
}

void WindowBigInputsTest::MeasureImport(Form1& window, QAction* command, Session& session) {
    window.SSTab1->setCurrentIndex(Form1::DebugTab);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const long long before = StatusBytes("VmRSS");
    ResetPeakResident();
    LoopWatch watch(window.Text5);
    command->trigger();
    watch.Stop();
    session.PeakOverBytes = StatusBytes("VmHWM") - before;
    session.LongestBusyMs = watch.LongestBusyMs;
    session.MostLogLines = watch.MostLogLines;
}

void WindowBigInputsTest::RunKissImport(Session& session) {
    Form1 window;
    window.SetFileChooser([this](QWidget*, const QString&) { return QStringList{capturePath_}; });
    session.InputBytes = QFileInfo(capturePath_).size();
    MeasureImport(window, window.MnuOpenKISSFile, session);
    if (QTest::currentTestFailed())
        return;

    const TelemetryState& state = window.State();
    QCOMPARE(state.BasicCount + state.HousekeepingCount + state.ExtraCount + state.DroppedFrames,
             static_cast<int>(captureFrames_));
    // The newest lines stay: the last one is the last frame's.
    const QString lastLine = window.Text5->document()->lastBlock().text();
    const long long last = captureFrames_ - 1;
    QVERIFY2(lastLine.startsWith(QStringLiteral("2021-01-07 06:%1:%2.%3 UTC | ")
                                     .arg((last / 60) % 60, 2, 10, QLatin1Char('0'))
                                     .arg(last % 60, 2, 10, QLatin1Char('0'))
                                     .arg(last % 1000, 3, 10, QLatin1Char('0'))),
             qPrintable(lastLine.left(60)));
}

void WindowBigInputsTest::RunSatnogsImport(Session& session) {
    const QString path = QDir(folder_.path()).filePath(QStringLiteral("long-lines.csv"));
    {
        std::ofstream file(path.toStdString(), std::ios::binary);
        const std::string basic = "2021-01-07 06:13:20|" + std::string(138, 'A') + "\r\n";
        const std::string longLine =
            "2021-01-07 06:13:21|" + std::string(LongLineDigits, 'b') + "\r\n";
        for (int i = 0; i < 300; ++i) {
            const std::string& line = i % 100 == 50 ? longLine : basic;
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
    }
    Form1 window;
    window.SetFileChooser([&](QWidget*, const QString&) { return QStringList{path}; });
    session.InputBytes = QFileInfo(path).size();
    MeasureImport(window, window.MnuOpenServerLog, session);
    if (QTest::currentTestFailed())
        return;

    // Adjacent repeats of the basic line go; the three long lines each keep one basic line
    // before and after them.
    QCOMPARE(window.State().BasicCount, 4);
    const QString log = window.Text5->toPlainText();
    const QString cut = QStringLiteral("2021-01-07 06:13:21 | ") +
                        QString(static_cast<qsizetype>(MaxLoggedHexDigits), u'b') +
                        QStringLiteral("... (%1 bytes)").arg((LongLineDigits + 1) / 2);
    QCOMPARE(log.count(cut), 3);
}

void WindowBigInputsTest::RunLiveBlast(Session& session) {
    std::string stream;
    for (int i = 0; i < LiveFrames; ++i)
        stream += KissFrame('\0', std::string(UnknownLength, static_cast<char>(0x20 + i % 90)));
    session.InputBytes = static_cast<long long>(stream.size());
    BlastServer server(stream);
    server.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.Listening, 5000);
    QVERIFY(server.Port != 0);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    {
        QFile conf(QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.Port.load()) +
                   "\r\n");
    }
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int handled = 0;
    connect(window.Winsock1, &TcpKissClient::ReadHandled, this,
            [&handled](int frames) { handled += frames; });

    const long long before = StatusBytes("VmRSS");
    ResetPeakResident();
    window.SSTab1->setCurrentIndex(Form1::DebugTab); // its log is written as lines come
    LoopWatch watch(window.Text5);
    window.Check5->click();
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop events;
    QTimer check;
    connect(&check, &QTimer::timeout, this, [&] {
        if ((handled >= LiveFrames && server.Finished) || elapsed.elapsed() > 120000)
            events.quit();
    });
    check.start(20);
    events.exec();
    watch.Stop();
    session.PeakOverBytes = StatusBytes("VmHWM") - before;
    session.LongestBusyMs = watch.LongestBusyMs;
    session.MostLogLines = watch.MostLogLines;
    window.Check5->click();
    server.wait(30000);

    QCOMPARE(handled, LiveFrames);
    window.Sink().FlushLog();
    const QString lastLine = window.Text5->document()->lastBlock().text();
    QVERIFY2(lastLine.contains(QStringLiteral(" | 2040 | ")), qPrintable(lastLine.left(60)));
    QVERIFY2(lastLine.endsWith(QStringLiteral("... (2040 bytes)")), qPrintable(lastLine.right(40)));
}

void WindowBigInputsTest::closingTheWindowStopsABigImport() {
    Form1 window;
    window.SetFileChooser([this](QWidget*, const QString&) { return QStringList{capturePath_}; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTimer::singleShot(50, &window, [&] { window.close(); });
    window.MnuOpenKISSFile->trigger();
    QVERIFY(!window.ImportRunning());
    const TelemetryState& state = window.State();
    QVERIFY(state.BasicCount + state.HousekeepingCount + state.ExtraCount + state.DroppedFrames <
            captureFrames_);
}

QTEST_MAIN(WindowBigInputsTest)
#include "tst_window_big_inputs.moc"
