// Redraw of the trend chart: a chart routine rebuilds the chart from the store and replots it
// into a shown widget of the main window's chart size. Run with QT_QPA_PLATFORM=offscreen.
#include "QtBenchmarkMain.h"
#include "ui/Charts.h"
#include "ui/TrendChart.h"

#include <qcustomplot.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace varnok;

namespace {

// The chart's size in the main window, in pixels.
constexpr int ChartWidth = 681;
constexpr int ChartHeight = 305;

// Full stores of slowly varying values with noise and spikes, so that every pixel column
// holds a real spread of values.
const TelemetryState& FullState() {
    static const std::unique_ptr<TelemetryState> state = [] {
        auto s = std::make_unique<TelemetryState>();
        unsigned noise = 12345;
        for (StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
            for (int r = 1; r <= StoreCapacity; ++r) {
                TelemetryRecord& record = s->Store(kind).At(r);
                for (int c = 0; c < ChannelCount; ++c) {
                    noise = noise * 1103515245u + 12345u;
                    double jitter = ((noise >> 16) % 1000) / 250.0;
                    record.ChannelValues[c] = 20.0 + c + 10.0 * std::sin(r / 400.0 + c) + jitter +
                                              (r % 211 == 0 ? 15 : 0);
                }
                char text[40];
                std::snprintf(text, sizeof text, "2021-01-07 %02d:%02d:%02d.%03d UTC",
                              (r / 3600) % 24, (r / 60) % 60, r % 60, r % 1000);
                record.RxTimestamp = text;
            }
        }
        return s;
    }();
    return *state;
}

struct ShownChart {
    ShownChart() {
        chart.resize(ChartWidth, ChartHeight);
        chart.show();
        QApplication::processEvents();
    }
    TrendChart chart;
};

void RunRedraws(benchmark::State& bench, int channel, bool group) {
    auto state = std::make_unique<TelemetryState>(FullState());
    const int rows = static_cast<int>(bench.range(0));
    const bool bars = bench.range(1) != 0;
    state->BasicCount = state->HousekeepingCount = state->ExtraCount = rows;
    state->SelectedChannel = channel;
    ShownChart shown;
    TrendChart& chart = shown.chart;
    // The chart type comes from the last single chart.
    DrawSingleChart(*state, chart, channel, bars, {});
    const ChannelGroup* channels = GroupOfChannel(channel);
    int recordOneShown = 0;
    auto showRecordOne = [&] { ++recordOneShown; };

    double replotMs = 0.0;
    for (auto _ : bench) {
        bool drawn = group ? DrawGroupChart(*state, chart, *channels, showRecordOne)
                           : DrawSingleChart(*state, chart, channel, bars, showRecordOne);
        benchmark::DoNotOptimize(drawn);
        // Put the replotted picture on the (offscreen) window.
        QApplication::processEvents();
        replotMs += chart.Plot()->replotTime();
    }
    bench.counters["replot_ms"] = benchmark::Counter(replotMs, benchmark::Counter::kAvgIterations);
    bench.counters["series"] = chart.SeriesCount();
    bench.SetItemsProcessed(bench.iterations() * int64_t(rows) * chart.SeriesCount());
}

// A single channel (housekeeping battery voltage).
void BM_RedrawSingleChannel(benchmark::State& bench) {
    RunRedraws(bench, 20, false);
}

// The nine panel temperatures in one chart.
void BM_RedrawNineSeriesGroup(benchmark::State& bench) {
    RunRedraws(bench, 44, true);
}

void ChartArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "bars"});
    for (int rows : {100, 1000, 10000})
        for (int bars : {1, 0})
            b->Args({rows, bars});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_RedrawSingleChannel)->Apply(ChartArguments);
BENCHMARK(BM_RedrawNineSeriesGroup)->Apply(ChartArguments);

int main(int argc, char** argv) {
    return RunQtBenchmarks(argc, argv);
}
