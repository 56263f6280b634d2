// Headless imports: a 10000-frame KISS capture and a 10000-line SatNOGS export, read from
// disk, logged and decoded; and varnok-decode on a 100000-frame capture (frames per second).

#include "BenchSupport.h"
#include "cli/BatchDecoder.h"
#include "frames/CaptureFile.h"
#include "frames/ImportSink.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <streambuf>
#include <string>

using namespace varnok;
using namespace varnok::bench;

namespace {

// Frame bodies of the three kinds, as they follow the KISS command byte, with random bytes so
// that escapes occur about as often as in real data.
std::string RandomBytes(std::mt19937& random, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(random));
    return bytes;
}

// The frame bytes of frame i: basic, basic, housekeeping, extra in turn.
std::string FrameBytes(std::mt19937& random, int i, bool kissForm) {
    switch (i % 4) {
    case 2:
        return RandomBytes(random, kissForm ? 156 : 144);
    case 3:
        return RandomBytes(random, 150);
    default:
        return RandomBytes(random, 69);
    }
}

// A capture as the live client writes it: a text timestamp record before each frame.
std::string CaptureContent(int frames) {
    std::mt19937 random(1);
    std::string content;
    content.reserve(static_cast<std::size_t>(frames) * 150);
    for (int i = 0; i < frames; ++i) {
        const int second = i % 60;
        const std::string time = "2021-01-07 06:" + std::to_string(10 + (i / 60) % 50) + ":" +
                                 (second < 10 ? "0" : "") + std::to_string(second) + ".123 UTC";
        content += TimestampRecordBytes(time);
        content += KissFrame('\x00', FrameBytes(random, i, true));
    }
    return content;
}

std::string ExportContent(int lines) {
    std::mt19937 random(2);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string content;
    content.reserve(static_cast<std::size_t>(lines) * 260);
    for (int i = 0; i < lines; ++i) {
        content += "2021-01-07 06:13:20|";
        for (const char byte : FrameBytes(random, i, false)) {
            const auto value = static_cast<unsigned char>(byte);
            content.push_back(Hex[value >> 4]);
            content.push_back(Hex[value & 0x0F]);
        }
        content += "\r\n";
    }
    return content;
}

std::filesystem::path WriteTemporary(const std::string& name, const std::string& content) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// Discards what is written, as a redirect to /dev/null would.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

template <typename Import>
void ImportFile(benchmark::State& bench, const std::filesystem::path& path, int frames,
                Import import) {
    auto state = std::make_unique<TelemetryState>();
    for (auto _ : bench) {
        bench.PauseTiming();
        EmptyStores(*state); // what the import command does before it reads files
        HeadlessSink sink;
        bench.ResumeTiming();
        import(*state, sink, path);
        benchmark::DoNotOptimize(sink.Log.data());
    }
    bench.SetItemsProcessed(bench.iterations() * frames);
    bench.SetBytesProcessed(bench.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_ImportKissFile10000(benchmark::State& bench) {
    const auto path = WriteTemporary("varnok-bench-10000.kss", CaptureContent(10000));
    ImportFile(bench, path, 10000, [](TelemetryState& state, ImportSink& sink, const auto& p) {
        ImportKissFile(state, sink, p);
    });
    std::filesystem::remove(path);
}
BENCHMARK(BM_ImportKissFile10000)->Unit(benchmark::kMillisecond);

void BM_ImportSatnogsCsv10000(benchmark::State& bench) {
    const auto path = WriteTemporary("varnok-bench-10000.csv", ExportContent(10000));
    ImportFile(bench, path, 10000, [](TelemetryState& state, ImportSink& sink, const auto& p) {
        ImportSatnogsCsv(state, sink, p);
    });
    std::filesystem::remove(path);
}
BENCHMARK(BM_ImportSatnogsCsv10000)->Unit(benchmark::kMillisecond);

// varnok-decode on a 100000-frame capture, output discarded; argument 0 JSON lines, 1 CSV.
void BM_VarnokDecode100000(benchmark::State& bench) {
    const auto path = WriteTemporary("varnok-bench-100000.kss", CaptureContent(100000));
    const std::vector<std::string> arguments =
        bench.range(0) == 0 ? std::vector<std::string>{path.string()}
                            : std::vector<std::string>{"--format", "csv", path.string()};
    NullBuffer discard;
    std::ostream out(&discard);
    std::ostream err(&discard);
    for (auto _ : bench)
        benchmark::DoNotOptimize(RunBatchDecode(arguments, out, err));
    bench.SetItemsProcessed(bench.iterations() * 100000);
    bench.SetLabel(bench.range(0) == 0 ? "jsonl" : "csv");
    std::filesystem::remove(path);
}
BENCHMARK(BM_VarnokDecode100000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
