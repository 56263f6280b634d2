// varnok-decode on a capture of one million frames, each run side by side with its baseline:
// a minimal loop that reads the same file in the same chunks and only splits it at FEND and
// unescapes the pieces. The two run in turn within each repetition, so that a busy machine
// slows both alike; the counters give the medians over the repetitions (CPU time of this
// thread) and their ratio. A second benchmark runs the built program on captures of two
// sizes and reports its peak memory (maximum resident set) beside the file's size.

#include "cli/BatchDecoder.h"
#include "frames/CaptureFile.h"
#include "frames/KissCodec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace varnok;

namespace {

constexpr int Frames = 1000000;
constexpr std::size_t ChunkSize = 1 << 20;

// A capture as the live client writes it: a text timestamp record before each frame, and the
// frames basic, basic, housekeeping, extra in turn with random bytes, so that escapes occur
// about as often as in real data.
void WriteCapture(const std::filesystem::path& path, int frames) {
    std::mt19937 random(1);
    std::ofstream file(path, std::ios::binary);
    std::string content;
    for (int i = 0; i < frames; ++i) {
        const int second = i % 60;
        const std::string time = "2021-01-07 06:" + std::to_string(10 + (i / 60) % 50) + ":" +
                                 (second < 10 ? "0" : "") + std::to_string(second) + ".123 UTC";
        content += TimestampRecordBytes(time);
        std::string body(i % 4 == 2 ? 156 : (i % 4 == 3 ? 150 : 69), '\0');
        for (char& c : body)
            c = static_cast<char>(random() & 0xFF);
        content += KissFrame('\x00', body);
        if (content.size() > ChunkSize) {
            file.write(content.data(), static_cast<std::streamsize>(content.size()));
            content.clear();
        }
    }
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

const std::filesystem::path& Capture() {
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / "varnok-bench-1000000.kss";
        WriteCapture(p, Frames);
        return p;
    }();
    return path;
}

// The baseline: read in chunks, split at FEND, unescape each piece; nothing else.
std::size_t SplitAndUnescape(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> chunk(ChunkSize);
    std::string piece;
    std::string frame;
    std::size_t total = 0;
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(file.gcount()));
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find(FEND, start)) != std::string_view::npos;
             start = end + 1) {
            piece.append(bytes.substr(start, end - start));
            frame.resize(piece.size());
            std::size_t out = 0;
            for (std::size_t in = 0; in < piece.size(); ++in) {
                char c = piece[in];
                if (c == FESC && in + 1 < piece.size()) {
                    if (piece[in + 1] == TFEND)
                        c = FEND, ++in;
                    else if (piece[in + 1] == TFESC)
                        ++in;
                }
                frame[out++] = c;
            }
            frame.resize(out);
            total += frame.size();
            piece.clear();
        }
        piece.append(bytes.substr(start));
    }
    return total;
}

// Discards what is written, as a redirect to /dev/null would.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

double ThreadCpuSeconds() {
#if defined(__unix__)
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Argument 0: JSON lines, 1: CSV.
void BM_VarnokDecodeVsSplitAndUnescape(benchmark::State& bench) {
    const std::filesystem::path& path = Capture();
    std::vector<std::string> arguments{path.string()};
    if (bench.range(0) == 1)
        arguments.insert(arguments.begin(), {"--format", "csv"});
    NullBuffer discard;
    std::ostream out(&discard);
    std::ostream err(&discard);
    std::vector<double> baseline;
    std::vector<double> decode;
    for (auto _ : bench) {
        double start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(SplitAndUnescape(path));
        baseline.push_back(ThreadCpuSeconds() - start);
        start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(RunBatchDecode(arguments, out, err));
        decode.push_back(ThreadCpuSeconds() - start);
    }
    const double baselineSeconds = Median(baseline);
    const double decodeSeconds = Median(decode);
    bench.counters["baseline_ms"] = baselineSeconds * 1e3;
    bench.counters["decode_ms"] = decodeSeconds * 1e3;
    bench.counters["times_baseline"] = decodeSeconds / baselineSeconds;
    bench.counters["M_frames_per_s"] = Frames / decodeSeconds / 1e6;
    bench.SetLabel(bench.range(0) == 0 ? "jsonl" : "csv");
}
BENCHMARK(BM_VarnokDecodeVsSplitAndUnescape)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

#if defined(__unix__) && defined(VARNOK_DECODE_PATH)
// Peak memory of the built program on captures of 1 and 4 million frames (argument), output to
// /dev/null; the baseline is the file's size, which a program that reads it whole exceeds.
void BM_VarnokDecodePeakMemory(benchmark::State& bench) {
    const auto frames = static_cast<int>(bench.range(0));
    const auto path = std::filesystem::temp_directory_path() /
                      ("varnok-bench-peak-" + std::to_string(frames) + ".kss");
    WriteCapture(path, frames);
    long peakKiB = 0;
    for (auto _ : bench) {
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(VARNOK_DECODE_PATH, "varnok-decode", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            bench.SkipWithError("varnok-decode failed");
        peakKiB = std::max(peakKiB, usage.ru_maxrss);
    }
    bench.counters["peak_MB"] = static_cast<double>(peakKiB) / 1024;
    bench.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(BM_VarnokDecodePeakMemory)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::temp_directory_path() / "varnok-bench-1000000.kss",
                            ignored);
    return 0;
}
