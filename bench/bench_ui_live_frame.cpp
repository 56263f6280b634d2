// A live frame from its arrival on the connection to the end of the display refresh: the
// frame is gathered, logged, decoded into record 10000 of a full basic store, appended to the
// capture file, and the window redraws the chart of the selected channel over 10000 records
// and shows the newest record.
#include "QtBenchmarkMain.h"
#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"
#include "ui/window/Form1.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace varnok;

namespace {

void FillStores(TelemetryState& state) {
    unsigned noise = 12345;
    for (StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        for (int r = 1; r <= StoreCapacity; ++r) {
            TelemetryRecord& record = state.Store(kind).At(r);
            for (int c = 0; c < ChannelCount; ++c) {
                noise = noise * 1103515245u + 12345u;
                record.ChannelValues[static_cast<std::size_t>(c)] =
                    20.0 + c + 10.0 * std::sin(r / 400.0 + c) + ((noise >> 16) % 1000) / 250.0;
            }
            char text[40];
            std::snprintf(text, sizeof text, "2021-01-07 %02d:%02d:%02d.%03d UTC", (r / 3600) % 24,
                          (r / 60) % 60, r % 60, r % 1000);
            record.RxTimestamp = text;
        }
        state.Count(kind) = StoreCapacity;
    }
}

void BM_LiveFrameToRedrawnChart(benchmark::State& bench) {
    QTemporaryDir folder;
    Form1 window;
    window.InitChannelTable();
    window.show();
    QApplication::processEvents();
    TelemetryState& state = window.State();
    FillStores(state);
    state.SelectedChannel = static_cast<int>(bench.range(0));
    // The window is the receiver's sink, so each read ends with the window's own refresh.
    LiveReceiver receiver(state, window.Sink(), folder.path().toStdString());

    std::string body(69, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(1 + (i * 7) % 0xB0);
    const std::string frame = KissFrame('\0', body);

    for (auto _ : bench) {
        bench.PauseTiming();
        state.BasicCount = StoreCapacity - 1; // the frame becomes record 10000
        bench.ResumeTiming();
        receiver.HandleRead(frame);
        // Put the redrawn window on the (offscreen) screen.
        QApplication::processEvents();
    }
    if (state.BasicCount != StoreCapacity || receiver.Statistics().CaptureFailures != 0)
        bench.SkipWithError("the frame was not decoded and captured");
}

} // namespace

// Channel 0 (a basic channel, whose store the frame goes to) and channel 20 (housekeeping).
BENCHMARK(BM_LiveFrameToRedrawnChart)
    ->ArgName("channel")
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunQtBenchmarks(argc, argv);
}
