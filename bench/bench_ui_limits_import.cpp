// "Open KISS File" through the main window (offscreen) on a capture of 30 000 frames (basic,
// housekeeping and extra in turn), without limits (the baseline, argument 0) and with limits
// on all 75 channels (argument 1) in the same run: the cost of the state machines, the event
// log, the alarm list and the coloured boxes on an import.
#include "BenchSupport.h"
#include "QtBenchmarkMain.h"
#include "limits/LimitsFile.h"
#include "ui/window/Form1.h"
#include "ui/window/LimitsController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace varnok;

namespace {

constexpr int CaptureFrames = 30000;

// Limits on every channel around zero, so that the random values cross them often.
LimitSet AllChannelLimits() {
    std::string text;
    for (int channel = 0; channel < ChannelCount; ++channel)
        text += LimitsKeyOfChannel(channel) + " = -1000 -10 10 1000\n";
    return ParseLimitsText(text).Limits;
}

void BM_KissImportThroughWindow_Limits(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("pass.kss"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the capture");
            return;
        }
        const std::string capture = bench::MakeCapture(CaptureFrames);
        file.write(capture.data(), static_cast<qint64>(capture.size()));
    }
    auto window = std::make_unique<Form1>();
    if (state.range(0) != 0)
        window->Limits().SetLimits(AllChannelLimits());
    window->SetFileChooser([&](QWidget*, const QString&) { return QStringList{path}; });
    window->show();
    QCoreApplication::processEvents();

    for (auto _ : state) {
        window->MnuOpenKISSFile_Click();
        window->Limits().RefreshList();
        QCoreApplication::processEvents();
    }
    state.counters["events"] = static_cast<double>(window->Limits().Events().Entries.size());
    state.counters["frames/s"] =
        benchmark::Counter(CaptureFrames, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_KissImportThroughWindow_Limits)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
    return RunQtBenchmarks(argc, argv);
}
