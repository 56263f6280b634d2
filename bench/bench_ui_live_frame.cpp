// A live frame from its arrival on the connection to the end of the display refresh: the
// frame is gathered, logged, decoded into record 10000 of a full basic store, appended to the
// capture file, and the window redraws the chart of the selected channel over 10000 records
// and shows the newest record. The refresh is the one the window runs after a live read.
#include "sources/KissCodec.h"
#include "sources/LiveReceiver.h"
#include "ui/Form1.h"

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

// The window as the live receiver's sink, refreshing as after a live read.
class WindowSink : public LiveSink {
public:
    explicit WindowSink(Form1 &window) : window_(window) {}
    void SetNavigatorMaximum(int maximum) override { window_.SetNavigatorMaximum(maximum); }
    void SetHeaderTexts(std::string_view a, std::string_view b) override {
        window_.SetHeaderTexts(a, b);
    }
    void StoreFull(StoreKind kind, int dropped) override { window_.StoreFull(kind, dropped); }
    void AppendLog(std::string_view line) override { window_.AppendLog(line); }
    void ShowProgress(int number) override { window_.ShowProgress(number); }
    void YieldToEvents() override { window_.YieldToEvents(); }
    void SetBusyPointer(bool busy) override { window_.SetBusyPointer(busy); }
    void RefreshDisplay() override { window_.RefreshDisplay(); }
    void FileFailed(std::string_view path, std::string_view reason) override {
        window_.FileFailed(path, reason);
    }
    void SetStatusText(std::string_view text) override {
        window_.Text4->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    void RefreshAfterLive() override {
        window_.FlushLog();
        const TelemetryState &state = window_.State();
        window_.Text2->setText(
            QStringLiteral("#%1 / %2").arg(window_.HScroll1->value()).arg(state.BasicCount));
        window_.SetNavigatorMaximum(state.BasicCount);
        window_.Option1_Click(state.SelectedChannel);
        window_.ShowRecord(state.BasicCount);
    }

private:
    Form1 &window_;
};

void FillStores(TelemetryState &state) {
    unsigned noise = 12345;
    for (StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        for (int r = 1; r <= StoreCapacity; ++r) {
            TelemetryRecord &record = state.Store(kind).At(r);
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

void BM_LiveFrameToRedrawnChart(benchmark::State &bench) {
    QTemporaryDir folder;
    Form1 window;
    window.InitChannelTable();
    window.show();
    QApplication::processEvents();
    TelemetryState &state = window.State();
    FillStores(state);
    state.SelectedChannel = static_cast<int>(bench.range(0));
    WindowSink sink(window);
    LiveReceiver receiver(state, sink, folder.path().toStdString());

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

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
