// "Open KISS File" through the main window (offscreen) on a capture of 10000 frames: reading,
// unescaping, the debug-log lines, decoding, the navigator and header updates, the final
// chart of channel 0 and the grid, and the repaint that follows.
#include "QtBenchmarkMain.h"
#include "frames/KissCodec.h"
#include "ui/window/Form1.h"
#include "ui/chart/TrendChart.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace varnok;

namespace {

constexpr int CaptureFrames = 10000;

// A capture as the live client writes it: a timestamp record before every frame. `mixed`
// cycles basic, housekeeping and extra frames; otherwise every frame is a basic beacon.
QByteArray MakeCapture(int frames, bool mixed) {
    std::string capture;
    unsigned noise = 2021;
    for (int frame = 0; frame < frames; ++frame) {
        const int second = frame % 60;
        const int minute = (frame / 60) % 60;
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "2021-01-07 %02d:%02d:%02d.%03d UTC", 6 + frame / 3600,
                      minute, second, frame % 1000);
        capture += KissFrame(TimestampCommand, stamp);
        std::size_t length = 69; // basic beacon after the command byte
        if (mixed && frame % 3 == 1)
            length = 156; // housekeeping: four header bytes and 152
        else if (mixed && frame % 3 == 2)
            length = 150; // extra frame
        std::string body;
        for (std::size_t byte = 0; byte < length; ++byte) {
            noise = noise * 1103515245u + 12345u;
            body.push_back(static_cast<char>((noise >> 16) & 0xFF));
        }
        capture += KissFrame('\x00', body);
    }
    return QByteArray(capture.data(), static_cast<qsizetype>(capture.size()));
}

void ImportThroughTheWindow(benchmark::State& state, bool mixed) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("pass.kss"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the capture");
            return;
        }
        file.write(MakeCapture(CaptureFrames, mixed));
    }
    auto window = std::make_unique<Form1>();
    window->SetFileChooser([&](QWidget*, const QString&) { return QStringList{path}; });
    window->show();
    QCoreApplication::processEvents();

    for (auto _ : state) {
        window->MnuOpenKISSFile_Click();
        QCoreApplication::processEvents(); // the repaint after the command
    }
    const TelemetryState& telemetry = window->State();
    state.counters["records"] =
        telemetry.BasicCount + telemetry.HousekeepingCount + telemetry.ExtraCount;
    state.counters["frames/s"] =
        benchmark::Counter(CaptureFrames, benchmark::Counter::kIsIterationInvariantRate);
    if (window->MSChart1->RowCount() != telemetry.BasicCount)
        state.SkipWithError("the chart does not show the basic store");
}

void BM_KissImportThroughWindow_Basic(benchmark::State& state) {
    ImportThroughTheWindow(state, false);
}
void BM_KissImportThroughWindow_Mixed(benchmark::State& state) {
    ImportThroughTheWindow(state, true);
}

} // namespace

BENCHMARK(BM_KissImportThroughWindow_Basic)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KissImportThroughWindow_Mixed)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    return RunQtBenchmarks(argc, argv);
}
