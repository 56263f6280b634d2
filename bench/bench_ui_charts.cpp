// Redraw of the trend chart: a chart routine rebuilds the chart from the store and replots it
// into a shown widget of the main window's chart size; zoom and pan steps; and, as the
// baseline of the line chart, a stock QCustomPlot QCPGraph drawing the same data at the same
// size in the same run. Run with QT_QPA_PLATFORM=offscreen.
#include "QtBenchmarkMain.h"
#include "ui/chart/ChannelCharts.h"
#include "ui/chart/TrendChart.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QWheelEvent>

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

// Baseline: stock QCPGraph line graphs of the same values (one per series, in the chart's
// colours), replotted into a shown QCustomPlot of the chart's size. The graph keeps its
// default one-pixel pen, its fastest; at the chart's two pixels Qt strokes it many times
// slower.
enum class StockVariant {
    // A default plot that only replots: axis ranges and data set once.
    ReplotOnly,
    // As a refresh from the store would: the axes scaled to the data before each replot (our
    // redraw keeps its value range until the data change).
    RescaledEachTime,
    // Set up as our chart: one paint buffer (the overlay layer, which a default plot buffers on
    // its own, shares the main buffer), no vertical grid lines and no sub-ticks.
    AsChart,
    // Set up as our chart and drawing the same line: its pen as wide as the chart's line,
    // smoothed, with square caps.
    AsChartSamePen,
};

// The width in pixels of the line that a line chart of the store draws.
int ChartLinePixels() {
    auto state = std::make_unique<TelemetryState>(FullState());
    state->BasicCount = state->HousekeepingCount = state->ExtraCount = 10;
    TrendChart chart;
    DrawSingleChart(*state, chart, 20, false, {});
    return TrendChart::LineWidthPixels(chart.LineWidth(1));
}

void RunStockGraphLines(benchmark::State& bench, StockVariant variant) {
    const int rows = static_cast<int>(bench.range(0));
    const int series = static_cast<int>(bench.range(1));
    const int firstChannel = series == 1 ? 20 : 40;
    const TelemetryState& state = FullState();
    QCustomPlot plot;
    plot.resize(ChartWidth, ChartHeight);
    plot.show();
    QApplication::processEvents();
    plot.legend->setVisible(true);
    const bool asChart =
        variant == StockVariant::AsChart || variant == StockVariant::AsChartSamePen;
    if (asChart) {
        plot.layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
        plot.xAxis->grid()->setVisible(false);
        plot.xAxis->setSubTicks(false);
        plot.yAxis->setSubTicks(false);
    }
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < series; ++k) {
        QVector<double> keys(rows), values(rows);
        for (int r = 1; r <= rows; ++r) {
            keys[r - 1] = r;
            values[r - 1] = state.HousekeepingStore.At(r).ChannelValues[firstChannel + k];
            lo = std::min(lo, values[r - 1]);
            hi = std::max(hi, values[r - 1]);
        }
        QCPGraph* graph = plot.addGraph();
        graph->setData(keys, values, true);
        QPen pen(TrendChart::DefaultSeriesColor(k + 1));
        if (variant == StockVariant::AsChartSamePen) {
            pen.setWidth(ChartLinePixels());
            pen.setCapStyle(Qt::SquareCap);
            graph->setAntialiased(true);
        }
        graph->setPen(pen);
    }
    plot.xAxis->setRange(0.5, rows + 0.5);
    plot.yAxis->setRange(lo, hi);
    for (auto _ : bench) {
        if (variant == StockVariant::RescaledEachTime)
            plot.rescaleAxes();
        plot.replot();
        QApplication::processEvents();
    }
    bench.SetItemsProcessed(bench.iterations() * int64_t(rows) * series);
}

void BM_StockGraphLines(benchmark::State& bench) {
    RunStockGraphLines(bench, StockVariant::ReplotOnly);
}

void BM_StockGraphLinesRescaled(benchmark::State& bench) {
    RunStockGraphLines(bench, StockVariant::RescaledEachTime);
}

void BM_StockGraphLinesAsChart(benchmark::State& bench) {
    RunStockGraphLines(bench, StockVariant::AsChart);
}

void BM_StockGraphLinesAsChartSamePen(benchmark::State& bench) {
    RunStockGraphLines(bench, StockVariant::AsChartSamePen);
}

// The chart's lines with the same values at the same size: a chart routine redraws the store
// after which nothing changed (what a redraw without new records costs).
void BM_ChartLines(benchmark::State& bench) {
    const int rows = static_cast<int>(bench.range(0));
    const int series = static_cast<int>(bench.range(1));
    auto state = std::make_unique<TelemetryState>(FullState());
    state->BasicCount = state->HousekeepingCount = state->ExtraCount = rows;
    const int channel = series == 1 ? 20 : 44;
    state->SelectedChannel = channel;
    ShownChart shown;
    TrendChart& chart = shown.chart;
    DrawSingleChart(*state, chart, channel, false, {});
    const ChannelGroup* group = GroupOfChannel(channel);
    for (auto _ : bench) {
        bool drawn = series == 1 ? DrawSingleChart(*state, chart, channel, false, {})
                                 : DrawGroupChart(*state, chart, *group, {});
        benchmark::DoNotOptimize(drawn);
        QApplication::processEvents();
    }
    bench.SetItemsProcessed(bench.iterations() * int64_t(rows) * chart.SeriesCount());
}

// 400 rows stand fewer than one to a pixel (the line is drawn as smoothed segments), 1000 and
// 10000 more (drawn per pixel column).
void LineArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "series"});
    for (int rows : {400, 1000, 10000})
        for (int series : {1, 9})
            b->Args({rows, series});
    b->Unit(benchmark::kMillisecond);
}

// Zoom and pan of the nine panel temperatures at 10000 rows: each step is a wheel event or a
// drag move on the plot and the redraw it brings.
void BM_ZoomPanStep(benchmark::State& bench) {
    const bool bars = bench.range(0) != 0;
    auto state = std::make_unique<TelemetryState>(FullState());
    state->BasicCount = state->HousekeepingCount = state->ExtraCount = StoreCapacity;
    state->SelectedChannel = 44;
    ShownChart shown;
    TrendChart& chart = shown.chart;
    DrawSingleChart(*state, chart, 44, bars, {});
    DrawGroupChart(*state, chart, *GroupOfChannel(44), {});
    QApplication::processEvents();
    QWidget* plot = chart.Plot();
    const QPointF at(plot->width() / 2.0, plot->height() / 2.0);
    // Steps cycle through the zoom levels from full range to ten rows and back, panning a
    // little at each.
    int step = 0;
    for (auto _ : bench) {
        const int phase = step++ % 24;
        if (phase % 2 == 0) {
            const int delta = phase < 12 ? 120 : -120;
            QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(plot, &wheel);
        } else {
            QMouseEvent press(QEvent::MouseButtonPress, at, plot->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &press);
            const QPointF to = at + QPointF(phase % 4 == 1 ? 15 : -15, 0);
            QMouseEvent move(QEvent::MouseMove, to, plot->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, to, plot->mapToGlobal(to),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &release);
        }
        QApplication::processEvents();
    }
    bench.counters["replot_ms"] = chart.Plot()->replotTime();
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
BENCHMARK(BM_StockGraphLines)->Apply(LineArguments);
BENCHMARK(BM_StockGraphLinesRescaled)->Apply(LineArguments);
BENCHMARK(BM_StockGraphLinesAsChart)->Apply(LineArguments);
BENCHMARK(BM_StockGraphLinesAsChartSamePen)->Apply(LineArguments);
BENCHMARK(BM_ChartLines)->Apply(LineArguments);
BENCHMARK(BM_ZoomPanStep)->ArgName("bars")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunQtBenchmarks(argc, argv);
}
