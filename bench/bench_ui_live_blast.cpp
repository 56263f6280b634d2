// Live reception in a blast: a KISS server on loopback sends frames as fast as the connection
// takes them, and the window receives, logs, decodes and captures them. Measured against the
// headless receive path (the same receiver with a sink that shows nothing), fed the same bytes
// in the slices that the client reads, in the same run:
// - frames of the three kinds in turn (the stores fill up and later frames are dropped);
// - frames of an unknown length of 2040 bytes: peak memory above the resting level and the
//   longest stretch in which the window did not answer (a 5 ms timer did not run).
#include "BlastServer.h"
#include "BenchSupport.h"
#include "QtBenchmarkMain.h"
#include "frames/LiveReceiver.h"
#include "link/TcpKissClient.h"
#include "ui/window/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace varnok;
using namespace varnok::bench;
using varnok::testing::BlastServer;

namespace {

// Random bytes; with `escapes` false none is a FEND or FESC, so the frame on the wire is no
// longer than its bytes and the command byte.
std::string Body(std::size_t length, unsigned seed, bool escapes) {
    std::string body(length, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        body[i] = static_cast<char>((seed >> 16) & 0xFF);
        if (!escapes && (body[i] == FEND || body[i] == FESC))
            body[i] = '\x55';
    }
    return body;
}

// `frames` frames: the three kinds in turn, or all of `unknownLength` bytes when it is not 0.
std::string Stream(int frames, std::size_t unknownLength) {
    std::string stream;
    for (int i = 0; i < frames; ++i) {
        std::size_t length = unknownLength;
        if (length == 0)
            length = i % 3 == 0 ? 69 : i % 3 == 1 ? 156 : 150;
        stream += KissFrame('\0', Body(length, static_cast<unsigned>(i), unknownLength == 0));
    }
    return stream;
}

// The headless receive path on `stream`, in the client's slices; frames per second.
double HeadlessFramesPerSecond(const std::string& stream, int frames) {
    QTemporaryDir folder;
    auto state = std::make_unique<TelemetryState>();
    NullLiveSink sink;
    LiveReceiver receiver(*state, sink, folder.path().toStdString());
    QElapsedTimer timer;
    timer.start();
    const auto slice = static_cast<std::size_t>(TcpKissClient::MaxBytesPerRead);
    for (std::size_t pos = 0; pos < stream.size(); pos += slice)
        receiver.HandleRead(std::string_view(stream).substr(pos, slice));
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (receiver.Statistics().FramesLogged != frames)
        return 0;
    return frames / seconds;
}

struct WindowBlast {
    double FramesPerSecond = 0;
    qint64 LongestGapMs = 0;
    long long PeakOverBytes = 0;
};

// The window receives `stream` from a loopback server, on its first tab or on the debug tab,
// whose log is written as lines come.
WindowBlast ThroughTheWindow(const std::string& stream, int frames, bool debugTab) {
    WindowBlast result;
    BlastServer server(stream);
    server.start();
    while (!server.Listening)
        QThread::msleep(1);
    QTemporaryDir folder;
    {
        QFile conf(QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
        if (!conf.open(QIODevice::WriteOnly))
            return result;
        conf.write("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.Port.load()) +
                   "\r\n");
    }
    auto window = std::make_unique<Form1>();
    if (window->Form_Load(folder.path()))
        return result;
    if (debugTab)
        window->SSTab1->setCurrentIndex(Form1::DebugTab);
    window->show();
    QCoreApplication::processEvents();

    int handled = 0;
    QObject::connect(window->Winsock1, &TcpKissClient::ReadHandled,
                     [&handled](int count) { handled += count; });
    LoopWatch watch;
    const long long before = StatusBytes("VmRSS");
    ResetPeakResident();
    QElapsedTimer timer;
    timer.start();
    watch.Start();
    window->Check5->click();
    QEventLoop events;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (handled >= frames || timer.elapsed() > 120000)
            events.quit();
    });
    check.start(1);
    events.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    watch.Stop();
    result.PeakOverBytes = StatusBytes("VmHWM") - before;
    result.LongestGapMs = watch.LongestGapMs();
    if (handled >= frames)
        result.FramesPerSecond = frames / seconds;
    window->Check5->click();
    server.wait(30000);
    return result;
}

void Blast(benchmark::State& bench, int frames, std::size_t unknownLength) {
    const bool debugTab = bench.range(0) != 0;
    const std::string stream = Stream(frames, unknownLength);
    std::vector<double> headless;
    std::vector<double> windowRates;
    WindowBlast last;
    for (auto _ : bench) {
        for (int round = 0; round < 3; ++round) {
            headless.push_back(HeadlessFramesPerSecond(stream, frames));
            last = ThroughTheWindow(stream, frames, debugTab);
            windowRates.push_back(last.FramesPerSecond);
        }
    }
    bench.counters["headless_frames/s"] = Median(headless);
    bench.counters["window_frames/s"] = Median(windowRates);
    bench.counters["longest_gap_ms"] = static_cast<double>(last.LongestGapMs);
    bench.counters["peak_over_MB"] = Megabytes(last.PeakOverBytes);
    if (Median(windowRates) == 0 || Median(headless) == 0)
        bench.SkipWithError("frames were lost");
}

void BM_LiveBlastThroughWindow(benchmark::State& bench) {
    Blast(bench, 150000, 0);
}

void BM_LiveBlastUnknownLength2040(benchmark::State& bench) {
    Blast(bench, 20000, 2040);
}

} // namespace

BENCHMARK(BM_LiveBlastThroughWindow)
    ->ArgName("debug_tab")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LiveBlastUnknownLength2040)
    ->ArgName("debug_tab")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return RunQtBenchmarks(argc, argv);
}
