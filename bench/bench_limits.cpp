// What evaluating limits costs: the live path's decoding of a frame and the batch import of a
// capture, each measured without limits (the baseline, argument 0) and with limits on all 75
// channels (argument 1) in the same run.

#include "cli/BatchDecoder.h"
#include "limits/AlarmState.h"
#include "limits/LimitsFile.h"
#include "telemetry/FrameDecoders.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace varnok;

namespace {

// Frame bytes that are never FEND or FESC, different from frame to frame.
std::string FrameBytes(std::size_t length, int seed) {
    std::string frame(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        frame[i] = static_cast<char>((static_cast<int>(i) * 7 + seed) % 0xB0);
    return frame;
}

// A limits file with a line for every channel: wide limits, so that most values stay green
// and some cross, persistence 2 on every other line.
std::string AllChannelLimits() {
    std::string text = "# every channel\n";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        text += LimitsKeyOfChannel(channel) + " = -1e6 -1000 1000 1e6";
        if (channel % 2 == 1)
            text += " persistence 2";
        text += '\n';
    }
    return text;
}

// The live path's work per frame: decode it into the store, and with limits run every channel
// of its kind through its state machine.
void BM_LiveFrame(benchmark::State& bench) {
    const bool withLimits = bench.range(0) != 0;
    const LimitSet limits = ParseLimitsText(AllChannelLimits()).Limits;
    std::array<ChannelAlarm, ChannelCount> alarms{};
    auto telemetry = std::make_unique<TelemetryState>();
    telemetry->CurrentRxTimestamp = "2021-01-07 06:13:20.123 UTC";
    NullDecodeSink sink;
    const std::string basic = FrameBytes(BasicFrameLength, 1);
    const std::string housekeeping = FrameBytes(HousekeepingFrameLength, 2);
    int frame = 0;
    for (auto _ : bench) {
        const bool isBasic = (++frame & 1) != 0;
        const StoreKind kind = isBasic ? StoreKind::Basic : StoreKind::Housekeeping;
        if (telemetry->Count(kind) == StoreCapacity)
            telemetry->Count(kind) = 0;
        if (isBasic)
            DecodeBasicFrame(*telemetry, sink, basic);
        else
            DecodeHousekeepingFrame(*telemetry, sink, housekeeping);
        if (withLimits) {
            const TelemetryRecord& record = telemetry->Store(kind).At(telemetry->Count(kind));
            for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
                const auto index = static_cast<std::size_t>(channel);
                benchmark::DoNotOptimize(
                    StepAlarm(alarms[index], *limits[index], record.ChannelValues[index], 0));
            }
        }
        benchmark::ClobberMemory();
    }
    bench.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveFrame)->Arg(0)->Arg(1);

// The batch import of a capture of 30 000 frames (basic and housekeeping in turn) to JSON
// lines, without and with --limits.
void BM_BatchImport(benchmark::State& bench) {
    const bool withLimits = bench.range(0) != 0;
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path capture = folder / "varnok-bench-limits.kss";
    const std::filesystem::path limitsFile = folder / "varnok-bench-limits.ini";
    {
        std::ofstream out(capture, std::ios::binary);
        for (int n = 0; n < 30000; ++n) {
            out << '\xC0' << '\x09' << "2021-01-07 06:13:20.000 UTC" << '\xC0';
            out << '\xC0' << '\x00'
                << FrameBytes(n % 2 == 0 ? BasicFrameLength : HousekeepingKissFrameLength, n)
                << '\xC0';
        }
        std::ofstream limits(limitsFile, std::ios::binary);
        limits << AllChannelLimits();
    }
    std::vector<std::string> arguments;
    if (withLimits)
        arguments = {"--limits", limitsFile.string()};
    arguments.push_back(capture.string());
    for (auto _ : bench) {
        std::ostringstream out;
        std::ostringstream err;
        benchmark::DoNotOptimize(RunBatchDecode(arguments, out, err));
    }
    bench.counters["frames/s"] = benchmark::Counter(static_cast<double>(bench.iterations()) * 30000,
                                                    benchmark::Counter::kIsRate);
    std::filesystem::remove(capture);
    std::filesystem::remove(limitsFile);
}
BENCHMARK(BM_BatchImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
