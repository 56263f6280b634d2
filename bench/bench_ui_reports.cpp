// The CSV report of full stores (10000 records of each kind, 75 channels in all per record
// index), beside a baseline loop that only writes the same values with std::to_chars; and the
// general number text of the grid and the TLM report over 10000 x 75 values, beside the
// snprintf rounding that it replaced (checked to give the same texts).
#include "telemetry/NumberText.h"
#include "ui/window/Reports.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
        const QByteArray text = CsvReportText(*state);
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
        if (!WriteCsvReport(path, *state).Ok)
            bench.SkipWithError("the report could not be written");
}

// The floor of the CSV report: every value of the stores written with std::to_chars, a comma
// after each, a line end after each record; no texts, no quoting.
void BM_CsvReportBaseline(benchmark::State& bench) {
    const auto state = FullState();
    for (auto _ : bench) {
        std::string text;
        text.reserve(30000 * 400);
        for (StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
            for (int r = 1; r <= StoreCapacity; ++r) {
                const TelemetryRecord& record = state->Store(kind).At(r);
                for (int c = FirstChannelOf(kind); c <= LastChannelOf(kind); ++c) {
                    char digits[32];
                    const double value = record.ChannelValues[static_cast<std::size_t>(c)];
                    text.append(digits, std::to_chars(digits, digits + 32, value).ptr);
                    text.push_back(',');
                }
                text += "\r\n";
            }
        }
        benchmark::DoNotOptimize(text.data());
    }
}

// The rounding that the general number text used before: snprintf's "%.14e", digits and
// exponent picked from its text. Plain decimal form only, which all values here take.
std::string SnprintfNumberText(double value) {
    if (value == 0)
        return "0";
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string digits;
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    const int exponent = std::atoi(p + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = value < 0 ? "-" : "";
    if (exponent < 0)
        return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole)
        return text + digits + std::string(whole - digits.size(), '0');
    return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

// 10000 x 75 values through the general number text (argument 0) or the snprintf baseline (1).
void BM_GeneralNumberText10000x75(benchmark::State& bench) {
    const auto state = FullState();
    const bool baseline = bench.range(0) == 1;
    for (auto _ : bench) {
        std::size_t length = 0;
        for (int r = 1; r <= StoreCapacity; ++r) {
            for (int c = 0; c < ChannelCount; ++c) {
                const double value = state->Store(StoreOfChannel(c))
                                         .At(r)
                                         .ChannelValues[static_cast<std::size_t>(c)];
                length +=
                    baseline ? SnprintfNumberText(value).size() : GeneralNumberText(value).size();
            }
        }
        benchmark::DoNotOptimize(length);
    }
    for (int r = 1; r <= 200; ++r) {
        const double value = state->BasicStore.At(r).ChannelValues[3];
        if (GeneralNumberText(value) != SnprintfNumberText(value))
            bench.SkipWithError("the two number texts differ");
    }
    bench.SetLabel(baseline ? "snprintf baseline" : "general number text");
}

} // namespace

BENCHMARK(BM_CsvReportText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvReportBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralNumberText10000x75)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvReportWritten)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
