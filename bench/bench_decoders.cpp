// Frames per second of each frame decoder on one core, the store never full.

#include "telemetry/FrameDecoders.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

using namespace varnok;

namespace {

// A frame of `length` bytes with a fixed pseudo-random pattern, so that every field has some
// value and the header texts are not empty.
std::string PatternFrame(std::size_t length) {
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string frame(length, '\0');
    for (auto& c : frame)
        c = static_cast<char>(byte(generator));
    return frame;
}

using Decoder = DecodeOutcome (*)(TelemetryState&, DecodeSink&, std::string_view);

void DecodeFrames(benchmark::State& bench, Decoder decode, StoreKind kind, std::size_t length) {
    auto telemetry = std::make_unique<TelemetryState>();
    telemetry->CurrentRxTimestamp = "2021-01-07 06:13:20.123 UTC";
    NullDecodeSink sink;
    const std::string frame = PatternFrame(length);
    for (auto _ : bench) {
        // Start over before the store fills, so that every frame is decoded and stored.
        if (telemetry->Count(kind) == StoreCapacity)
            telemetry->Count(kind) = 0;
        benchmark::DoNotOptimize(decode(*telemetry, sink, frame));
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(length));
    bench.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeBasicFrame(benchmark::State& bench) {
    DecodeFrames(bench, DecodeBasicFrame, StoreKind::Basic, BasicFrameLength);
}
void BM_DecodeHousekeepingFrame144(benchmark::State& bench) {
    DecodeFrames(bench, DecodeHousekeepingFrame, StoreKind::Housekeeping, HousekeepingFrameLength);
}
void BM_DecodeHousekeepingFrame152(benchmark::State& bench) {
    DecodeFrames(bench, DecodeHousekeepingFrame, StoreKind::Housekeeping,
                 HousekeepingKissFrameLength);
}
void BM_DecodeExtraFrame(benchmark::State& bench) {
    DecodeFrames(bench, DecodeExtraFrame, StoreKind::Extra, ExtraFrameLength);
}

// The refusal path: a full store drops the frame and reports it.
void BM_DropFrameOfFullStore(benchmark::State& bench) {
    auto telemetry = std::make_unique<TelemetryState>();
    telemetry->BasicCount = StoreCapacity;
    NullDecodeSink sink;
    const std::string frame = PatternFrame(BasicFrameLength);
    for (auto _ : bench)
        benchmark::DoNotOptimize(DecodeBasicFrame(*telemetry, sink, frame));
    bench.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_DecodeBasicFrame);
BENCHMARK(BM_DecodeHousekeepingFrame144);
BENCHMARK(BM_DecodeHousekeepingFrame152);
BENCHMARK(BM_DecodeExtraFrame);
BENCHMARK(BM_DropFrameOfFullStore);

BENCHMARK_MAIN();
