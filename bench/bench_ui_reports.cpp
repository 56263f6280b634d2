// The CSV report of full stores (10000 lines of 75 fields) and the TLM report text.
#include "ui/Reports.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace varnok;

namespace {

std::unique_ptr<TelemetryState> FullState() {
    auto state = std::make_unique<TelemetryState>();
    for (StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        for (int r = 1; r <= StoreCapacity; ++r) {
            TelemetryRecord& record = state->Store(kind).At(r);
            for (int c = 0; c < ChannelCount; ++c)
                record.ChannelValues[static_cast<std::size_t>(c)] =
                    c == 74 ? r % 3 : 1000.0 * std::sin(r * 0.37 + c);
            record.RxTimestamp = "2021-01-07 06:13:20.123 UTC";
        }
        state->Count(kind) = StoreCapacity;
    }
    return state;
}

void BM_CsvReportText(benchmark::State& bench) {
    const auto state = FullState();
    std::size_t bytes = 0;
    for (auto _ : bench) {
        const QByteArray text = CsvReportText(*state, ',');
        bytes = static_cast<std::size_t>(text.size());
        benchmark::DoNotOptimize(text.constData());
    }
    bench.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_CsvReportWritten(benchmark::State& bench) {
    const auto state = FullState();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pass.csv"));
    for (auto _ : bench)
        if (!WriteCsvReport(path, *state, '.').Ok)
            bench.SkipWithError("the report could not be written");
}

} // namespace

BENCHMARK(BM_CsvReportText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvReportWritten)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
