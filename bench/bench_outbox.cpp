// The cost of queueing live frames in the durable outbox: a read of one or of ten basic beacons
// handled with and without the outbox (the capture-only figure is the baseline), and the
// sender's side, taking the oldest entry and removing it once delivered. A burst of 20000
// frames taken in at the outbox's bound (the same burst into an outbox far from it is the
// baseline), and the bytes on disk per frame of 70, 300 and 2040 bytes (the frame's own bytes
// are the baseline). Wall-clock time, since each commit waits for the disk.
#include "BenchSupport.h"
#include "forward/ForwardingService.h"
#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"
#include "outbox/Outbox.h"

#include <QFileInfo>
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

// A burst of 20000 frames in reads of `range(0)` frames, into an outbox that is full to its
// bound (`range(1)` 1: the oldest frames are dropped as the burst comes in) or far from it (0,
// the baseline).
void BM_BurstAtBound(benchmark::State& bench) {
    constexpr int Burst = 20000;
    const auto perRead = static_cast<int>(bench.range(0));
    const bool atBound = bench.range(1) == 1;
    int seed = 0;
    const auto frame = [&seed] {
        ++seed;
        return OutboxFrame{"2021-01-07 06:13:" + std::to_string(10 + seed % 50) + "." +
                               std::to_string(100 + seed % 900) + " UTC",
                           Body(69, seed)};
    };
    for (auto _ : bench) {
        bench.PauseTiming();
        QTemporaryDir folder;
        std::string error;
        auto outbox = Outbox::Open(folder.filePath(Outbox::FileName).toStdString(), error);
        outbox->AddSender("sids");
        outbox->AddSender("influx");
        // Filled with 100000 frames; at the bound, the bound is what they hold.
        std::vector<OutboxFrame> fill;
        for (int i = 0; i < 100000; ++i)
            fill.push_back(frame());
        outbox->Add(fill);
        outbox->SetMaxBytes(atBound ? outbox->HeldBytes() : Outbox::DefaultMaxBytes);
        std::vector<std::vector<OutboxFrame>> reads;
        for (int i = 0; i < Burst; i += perRead) {
            reads.emplace_back();
            for (int j = 0; j < perRead; ++j)
                reads.back().push_back(frame());
        }
        bench.ResumeTiming();
        for (const auto& read : reads)
            outbox->Add(read);
        bench.PauseTiming();
        // The oldest frames went in slices: what is held never passed the bound and its slack.
        const std::int64_t bound = outbox->MaxBytes();
        if (atBound && (outbox->DroppedFrames() == 0 ||
                        outbox->HeldBytes() > bound + Outbox::DropSlack(bound)))
            bench.SkipWithError("the bound did not hold");
        bench.ResumeTiming();
    }
    bench.SetItemsProcessed(bench.iterations() * Burst);
    bench.SetLabel(std::to_string(perRead) + " frames a read, " +
                   (atBound ? "at the bound" : "far from the bound (baseline)"));
}

// The bytes on disk per frame of `range(0)` bytes, with two senders; "frame_bytes" is the
// frame's own size (the baseline), "file_bytes_per_frame" what the outbox file grows by.
void BM_BytesPerFrame(benchmark::State& bench) {
    constexpr int Frames = 20000;
    const auto size = static_cast<std::size_t>(bench.range(0));
    double perFrame = 0;
    for (auto _ : bench) {
        QTemporaryDir folder;
        std::string error;
        const QString path = folder.filePath(Outbox::FileName);
        {
            auto outbox = Outbox::Open(path.toStdString(), error);
            outbox->AddSender("sids");
            outbox->AddSender("influx");
            std::vector<OutboxFrame> frames;
            for (int i = 0; i < Frames; ++i)
                frames.push_back({"2021-01-07 06:13:20." + std::to_string(100 + i % 900) + " UTC",
                                  Body(size, i)});
            outbox->Add(frames);
        } // closed: the write-ahead log is folded into the file
        perFrame = static_cast<double>(QFileInfo(path).size()) / Frames;
    }
    bench.counters["frame_bytes"] = static_cast<double>(size);
    bench.counters["file_bytes_per_frame"] = perFrame;
    bench.counters["counted_against_bound"] =
        static_cast<double>(Outbox::EntryBytes({"2021-01-07 06:13:20.100 UTC", Body(size, 0)}));
}

} // namespace

BENCHMARK(BM_BurstAtBound)
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_BytesPerFrame)
    ->Arg(70)
    ->Arg(300)
    ->Arg(2040)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LiveRead)
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_NextAndDeliver)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK_MAIN();
