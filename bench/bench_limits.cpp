// What evaluating limits costs: the live path's decoding of a frame and the batch import of a
// capture, each measured without limits (the baseline, argument 0) and with limits on all 75
// channels (argument 1) in the same run.

#include "cli/BatchDecoder.h"
#include "limits/AlarmTable.h"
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

// A limits file with a line for every channel, persistence 2 on every other line. Wide limits
// leave most values of these frames green and some cross; narrow ones put most channels out
// of limits, so that each record's output carries a dozen states.
std::string AllChannelLimits(bool narrow = false) {
    std::string text = "# every channel\n";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        text += LimitsKeyOfChannel(channel) +
                (narrow ? " = -1e6 -1000 1000 1e6" : " = -1e10 -1e9 1e9 1e10");
        if (channel % 2 == 1)
            text += " persistence 2";
        text += '\n';
    }
    return text;
}

// An output that counts its bytes and keeps none, as a file or a pipe would take them: an
// in-memory stream would add the page faults of its growth to every run.
class CountingBuffer : public std::streambuf {
public:
    std::size_t Bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        Bytes += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type c) override {
        ++Bytes;
        return traits_type::not_eof(c);
    }
};

// The live path's work per frame: decode it into the store, and with limits run every channel
// of its kind with limits through the table of state machines, as the station does.
void BM_LiveFrame(benchmark::State& bench) {
    const bool withLimits = bench.range(0) != 0;
    AlarmTable table = MakeAlarmTable(ParseLimitsText(AllChannelLimits()).Limits);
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
            StepRecord(table, kind, record.ChannelValues, 0,
                       [](const ChannelStep& step) { benchmark::DoNotOptimize(step); });
        }
        benchmark::ClobberMemory();
    }
    bench.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveFrame)->Arg(0)->Arg(1);

// The batch import of a capture of 30 000 frames (basic and housekeeping in turn) to JSON
// lines: without --limits (0), with wide limits (1), and with narrow ones (2), where the output
// grows by the states it carries (the counter "output MB").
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
        limits << AllChannelLimits(bench.range(0) == 2);
    }
    std::vector<std::string> arguments;
    if (withLimits)
        arguments = {"--limits", limitsFile.string()};
    arguments.push_back(capture.string());
    std::size_t outputBytes = 0;
    for (auto _ : bench) {
        CountingBuffer counted;
        std::ostream out(&counted);
        std::ostringstream err;
        benchmark::DoNotOptimize(RunBatchDecode(arguments, out, err));
        outputBytes = counted.Bytes;
    }
    bench.counters["output MB"] = static_cast<double>(outputBytes) / 1e6;
    bench.counters["frames/s"] = benchmark::Counter(static_cast<double>(bench.iterations()) * 30000,
                                                    benchmark::Counter::kIsRate);
    std::filesystem::remove(capture);
    std::filesystem::remove(limitsFile);
}
BENCHMARK(BM_BatchImport)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
