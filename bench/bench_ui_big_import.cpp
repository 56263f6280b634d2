// Imports through the window against the headless import of the same file, in the same run:
// - a 30000-frame capture: the time of "Open KISS File" (display included) and of the headless
//   import, medians of interleaved runs;
// - the peak resident memory of the window once a capture has filled all three stores;
//   both on the window's first tab and on the debug tab, where the log is written as it comes;
// - captures of 10 and 100 MB (1000 MB with VARNOK_BENCH_GB=1): the peak memory above the
//   window's resting level against the file's size, the longest stretch in which the window
//   did not answer (a 5 ms timer did not run), wall and CPU time against the headless import;
// - a SatNOGS export with lines of tens of megabytes, the same figures.
// The big inputs run with the debug tab on show, the costlier case.
#include "BenchSupport.h"
#include "QtBenchmarkMain.h"
#include "frames/Importers.h"
#include "ui/window/Form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace varnok;
using namespace varnok::bench;

namespace {

// An import sink that keeps nothing: the headless baseline of memory.
class CountingSink : public NullImportSink {
public:
    long long Lines = 0;
    void AppendLog(std::string_view) override { ++Lines; }
};

// The window shown, on its first tab or on the debug tab, whose log is written as lines come
// (on other tabs the lines wait, capped, until the debug tab is opened).
std::unique_ptr<Form1> ShownWindow(const QString& path, bool debugTab) {
    auto window = std::make_unique<Form1>();
    window->SetFileChooser([path](QWidget*, const QString&) { return QStringList{path}; });
    if (debugTab)
        window->SSTab1->setCurrentIndex(Form1::DebugTab);
    window->show();
    QCoreApplication::processEvents();
    return window;
}

void WriteFile(const QString& path, const std::string& content) {
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

qint64 ElapsedMs(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1000000;
}

// "Open KISS File" on a 30000-frame capture against the headless import of the same file, in
// CPU time of the thread.
void BM_WindowImportAgainstHeadless(benchmark::State& bench) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("pass.kss"));
    WriteFile(path, MakeCapture(30000));
    auto window = ShownWindow(path, bench.range(0) != 0);
    auto headless = std::make_unique<TelemetryState>();
    std::vector<double> windowMs;
    std::vector<double> headlessMs;
    for (auto _ : bench) {
        for (int round = 0; round < 7; ++round) {
            // The headless import starts from emptied stores, as the window's command does.
            HeadlessSink sink;
            double start = ThreadCpuMs();
            EmptyStores(*headless);
            ImportKissFile(*headless, sink, path.toStdString());
            headlessMs.push_back(ThreadCpuMs() - start);
            benchmark::DoNotOptimize(sink.Log.data());

            start = ThreadCpuMs();
            window->MnuOpenKISSFile_Click();
            QCoreApplication::processEvents(); // the repaint after the command
            windowMs.push_back(ThreadCpuMs() - start);
        }
    }
    bench.counters["headless_ms"] = Median(headlessMs);
    bench.counters["window_ms"] = Median(windowMs);
    bench.counters["ratio"] = Median(windowMs) / Median(headlessMs);
    if (window->State().BasicCount != 10000 || headless->BasicCount != 10000)
        bench.SkipWithError("the capture did not fill the basic store");
}

// The process's peak resident memory while the window imports a capture that fills all three
// stores, and its resident memory before (the window shown, stores empty).
void BM_WindowPeakMemoryWithFullStores(benchmark::State& bench) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("full.kss"));
    WriteFile(path, MakeCapture(31000));
    auto window = ShownWindow(path, bench.range(0) != 0);
    long long before = 0;
    long long peak = 0;
    for (auto _ : bench) {
        before = StatusBytes("VmRSS");
        ResetPeakResident();
        window->MnuOpenKISSFile_Click();
        QCoreApplication::processEvents();
        peak = StatusBytes("VmHWM");
    }
    bench.counters["rss_before_MB"] = Megabytes(before);
    bench.counters["peak_MB"] = Megabytes(peak);
    const TelemetryState& state = window->State();
    if (state.BasicCount + state.HousekeepingCount + state.ExtraCount != 3 * StoreCapacity)
        bench.SkipWithError("the stores are not full");
}

// A capture of range(0) MB through the window and headless.
void BM_BigCaptureThroughWindow(benchmark::State& bench) {
    const long long megabytes = bench.range(0);
    if (megabytes >= 1000 && qEnvironmentVariableIntValue("VARNOK_BENCH_GB") != 1) {
        bench.SkipWithError("set VARNOK_BENCH_GB=1 for the 1000 MB capture");
        return;
    }
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("big.kss"));
    const long long frames = WriteCaptureOfSize(path.toStdString(), megabytes << 20);
    const auto fileBytes = static_cast<long long>(std::filesystem::file_size(path.toStdString()));

    auto window = ShownWindow(path, true);
    LoopWatch watch;
    for (auto _ : bench) {
        // The headless import, keeping no log: the baseline of time and memory.
        {
            auto headless = std::make_unique<TelemetryState>();
            CountingSink sink;
            const long long before = StatusBytes("VmRSS");
            ResetPeakResident();
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = ThreadCpuMs();
            ImportKissFile(*headless, sink, path.toStdString());
            bench.counters["headless_cpu_ms"] = ThreadCpuMs() - cpuStart;
            bench.counters["headless_ms"] = static_cast<double>(ElapsedMs(timer));
            bench.counters["headless_peak_over_MB"] = Megabytes(StatusBytes("VmHWM") - before);
            if (sink.Lines != frames)
                bench.SkipWithError("the headless import missed frames");
        }
        const long long before = StatusBytes("VmRSS");
        ResetPeakResident();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = ThreadCpuMs();
        watch.Start();
        window->MnuOpenKISSFile_Click();
        watch.Stop();
        bench.counters["window_cpu_ms"] = ThreadCpuMs() - cpuStart;
        bench.counters["window_ms"] = static_cast<double>(ElapsedMs(timer));
        bench.counters["window_peak_over_MB"] = Megabytes(StatusBytes("VmHWM") - before);
        bench.counters["longest_gap_ms"] = static_cast<double>(watch.LongestGapMs());
    }
    bench.counters["file_MB"] = Megabytes(fileBytes);
    bench.counters["frames"] = static_cast<double>(frames);
}

// A SatNOGS export whose every tenth line holds a frame of range(0) MB of digits.
void BM_SatnogsLongLinesThroughWindow(benchmark::State& bench) {
    const long long lineMegabytes = bench.range(0);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("long-lines.csv"));
    {
        std::ofstream file(path.toStdString(), std::ios::binary);
        const std::string basic = "2021-01-07 06:13:20|" + std::string(138, 'A') + "\r\n";
        const std::string longLine =
            "2021-01-07 06:13:21|" +
            std::string(static_cast<std::size_t>(lineMegabytes << 20), '5') + "\r\n";
        for (int i = 0; i < 100; ++i) {
            const std::string& line = i % 10 == 0 ? longLine : basic;
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
    }
    const auto fileBytes = static_cast<long long>(std::filesystem::file_size(path.toStdString()));
    auto window = ShownWindow(path, true);
    LoopWatch watch;
    for (auto _ : bench) {
        const long long before = StatusBytes("VmRSS");
        ResetPeakResident();
        watch.Start();
        window->MnuOpenServerLog_Click();
        watch.Stop();
        bench.counters["window_peak_over_MB"] = Megabytes(StatusBytes("VmHWM") - before);
        bench.counters["longest_gap_ms"] = static_cast<double>(watch.LongestGapMs());
    }
    bench.counters["file_MB"] = Megabytes(fileBytes);
}

} // namespace

// The peak memory first, before other benchmarks leave freed memory with the process; the
// second row's peak includes what the first left, so run it alone
// (--benchmark_filter=PeakMemory.*tab:1) for its own figure.
BENCHMARK(BM_WindowPeakMemoryWithFullStores)
    ->ArgName("debug_tab")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WindowImportAgainstHeadless)
    ->ArgName("debug_tab")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_BigCaptureThroughWindow)
    ->ArgName("MB")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SatnogsLongLinesThroughWindow)
    ->ArgName("MB_per_long_line")
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    return RunQtBenchmarks(argc, argv);
}
