// The live receive path without the window: gathering a stream of joined frames, and the
// per-frame work (log line, decoding, capture entry).
#include "BenchSupport.h"
#include "frames/KissCodec.h"
#include "frames/LiveStreamFramer.h"
#include "frames/LiveReceiver.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace varnok;
using namespace varnok::bench;

namespace {

std::string Body(std::size_t length) {
    std::string body(length, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(1 + (i * 7) % 0xFF); // FEND and FESC among them
    return body;
}

// Reads of 1460 bytes (one TCP segment) cut from a stream of frames of the three kinds.
void BM_GatherStream(benchmark::State& bench) {
    std::string stream;
    while (stream.size() < 1 << 20)
        stream +=
            KissFrame('\0', Body(69)) + KissFrame('\0', Body(150)) + KissFrame('\0', Body(156));
    std::size_t frames = 0;
    for (auto _ : bench) {
        LiveStreamFramer gatherer;
        for (std::size_t pos = 0; pos < stream.size(); pos += 1460)
            frames += gatherer.Feed(std::string_view(stream).substr(pos, 1460)).size();
    }
    benchmark::DoNotOptimize(frames);
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * stream.size()));
}

// One basic beacon handled: log line, decode, capture entry (the file is opened and closed
// for each frame).
void BM_HandleBasicFrame(benchmark::State& bench) {
    QTemporaryDir folder;
    TelemetryState state;
    NullLiveSink sink;
    LiveReceiver receiver(state, sink, folder.path().toStdString());
    const std::string frame = KissFrame('\0', Body(69));
    for (auto _ : bench) {
        state.BasicCount = 0;
        receiver.HandleRead(frame);
    }
    bench.SetItemsProcessed(bench.iterations());
}

} // namespace

BENCHMARK(BM_GatherStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleBasicFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
