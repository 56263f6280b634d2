// The cost of queueing live frames in the durable outbox: a read of one or of ten basic beacons
// handled with and without the outbox (the capture-only figure is the baseline), and the
// sender's side, taking the oldest entry and removing it once delivered. Wall-clock time, since
// each commit waits for the disk.
#include "BenchSupport.h"
#include "forward/ForwardingService.h"
#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"
#include "outbox/Outbox.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace varnok;
using namespace varnok::bench;

namespace {

std::string Body(std::size_t length, int seed) {
    std::string body(length, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(1 + (i * 7 + static_cast<std::size_t>(seed)) % 0xBF);
    return body;
}

// One read of `range(0)` basic beacons, queued in the outbox when `range(1)` is 1.
void BM_LiveRead(benchmark::State& bench) {
    QTemporaryDir folder;
    TelemetryState state;
    NullLiveSink sink;
    LiveReceiver receiver(state, sink, folder.path().toStdString());
    std::string error;
    ForwardingService forwarding;
    if (bench.range(1) == 1) {
        forwarding.Open(folder.path().toStdString(), error);
        forwarding.Queue()->AddSender("sids");
        forwarding.Attach(receiver);
    }
    const auto frames = static_cast<int>(bench.range(0));
    int seed = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        std::string read;
        for (int i = 0; i < frames; ++i)
            read += KissFrame('\0', Body(69, ++seed)); // each frame new: no duplicate
        state.BasicCount = 0;
        bench.ResumeTiming();
        receiver.HandleRead(read);
    }
    bench.SetItemsProcessed(bench.iterations() * frames);
    bench.SetLabel(bench.range(1) == 1 ? "capture and outbox" : "capture only (baseline)");
}

// The sender's side: the oldest entry read and, once delivered, removed.
void BM_NextAndDeliver(benchmark::State& bench) {
    QTemporaryDir folder;
    std::string error;
    auto outbox = Outbox::Open(folder.filePath(Outbox::FileName).toStdString(), error);
    outbox->AddSender("sids");
    std::vector<OutboxFrame> frames;
    for (int i = 0; i < 20000; ++i)
        frames.push_back(
            {"2021-01-07 06:13:20." + std::to_string(100 + i % 900) + " UTC", Body(69, i)});
    outbox->Add(frames);
    for (auto _ : bench) {
        auto entry = outbox->Next("sids");
        if (!entry) {
            bench.SkipWithError("outbox ran empty");
            break;
        }
        outbox->MarkDelivered("sids", entry->Id);
    }
    bench.SetItemsProcessed(bench.iterations());
}

} // namespace

BENCHMARK(BM_LiveRead)
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_NextAndDeliver)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK_MAIN();
