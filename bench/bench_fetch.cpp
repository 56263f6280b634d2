// The cost of varnok-fetch's own work on a large fetch: folding the DB's results into unique
// frames and writing the archive, against writing the same results plainly as export lines
// (the baseline); the merge into an archive a first run left; the archive rewritten after
// every page of 25 (the cost that writing at most once a minute avoids), against one write at
// the end; and a whole fetch from a
// loopback stand-in with the spacing shortened, against bare GETs of the same pages.
#include "SatnogsDbStandIn.h"

#include "common/OutputFile.h"
#include "fetch/DbFetch.h"
#include "fetch/DbFrames.h"
#include "fetch/TelemetryPage.h"
#include "forward/HttpExchange.h"

#include "RunBenchmarks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace varnok;

namespace {

constexpr const char* Observers[] = {"DL0ABC-JN49aa", "OK1XYZ-JO70ab", "M0-ABC-IO91wm",
                                     "W1AW-FN31pr", "JA1YAA-PM95ul"};

// "YYYY-MM-DDTHH:MM:SS.mmm000Z", as the DB writes its timestamps.
std::string DbTime(std::int64_t milliseconds) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03d000Z", static_cast<int>(milliseconds % 1000));
    return QueryTimeText(milliseconds) + fraction;
}

// `count` results newest first, as the DB lists them: a basic frame every 10 s, heard by one
// to three of five stations within 2.4 s, its bytes in either case; every 20th frame repeats
// the bytes of the frame a minute before (a repeat, which stays a frame of its own).
std::vector<DbResult> MakeResults(std::size_t count) {
    std::vector<DbResult> results;
    std::vector<std::string> sent;
    unsigned noise = 2021;
    const std::int64_t start = *IsoMilliseconds("2021-01-07T05:00:00Z");
    for (std::size_t frame = 0; results.size() < count; ++frame) {
        std::string hex;
        if (frame % 20 == 19) {
            hex = sent[frame - 6];
        } else {
            static constexpr char Digits[] = "0123456789ABCDEF";
            for (int i = 0; i < 138; ++i) {
                noise = noise * 1103515245u + 12345u;
                hex += Digits[(noise >> 16) & 0xF];
            }
        }
        sent.push_back(hex);
        noise = noise * 1103515245u + 12345u;
        const unsigned hearers = 1 + (noise >> 16) % 3;
        for (unsigned h = 0; h < hearers && results.size() < count; ++h) {
            DbResult result;
            result.Frame = hex;
            if (h == 1)
                std::transform(hex.begin(), hex.end(), result.Frame->begin(), [](char c) {
                    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
                });
            const std::int64_t time = start + static_cast<std::int64_t>(frame) * 10'000 + h * 1200;
            result.Timestamp = DbTime(time);
            result.Observer = Observers[(frame + h * 2) % 5];
            result.StationId = 1 + static_cast<long long>((frame + h * 2) % 5);
            result.ObservationId = 7000 + static_cast<long long>(frame / 40);
            result.AppSource = "network";
            results.push_back(std::move(result));
        }
    }
    std::reverse(results.begin(), results.end());
    return results;
}

const std::vector<DbResult>& Results100k() {
    static const std::vector<DbResult> results = MakeResults(100'000);
    return results;
}

std::string FoldedArchiveText(const std::vector<DbResult>& results) {
    FrameFolder folder;
    for (const DbResult& result : results)
        folder.Add(result);
    return ExportText(MergeIntoExport({}, folder.Lines()));
}

// Mode 0: the results written plainly, one export line each (baseline). Mode 1: folded into
// unique frames and written as a new archive. Mode 2: a re-run over the same results, merged
// into the archive the first run wrote (read, parsed, merged, rewritten).
void BM_FoldAndWriteArchive(benchmark::State& bench) {
    const std::vector<DbResult>& results = Results100k();
    QTemporaryDir folder;
    const std::filesystem::path archive = folder.filePath("archive.csv").toStdString();
    const auto mode = bench.range(0);
    std::size_t lines = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        if (mode == 2)
            WriteFileAtomically(archive, FoldedArchiveText(results));
        else
            std::filesystem::remove(archive);
        bench.ResumeTiming();
        std::vector<ExportLine> written;
        if (mode == 0) {
            written.reserve(results.size());
            for (const DbResult& result : results)
                written.push_back({*IsoMilliseconds(*result.Timestamp) / 1000, *result.Frame});
        } else {
            std::vector<ExportLine> existing;
            if (mode == 2) {
                std::string reason;
                std::size_t unreadable = 0;
                existing = ParseExportText(*ReadSmallFile(archive, 1 << 30, reason), unreadable);
            }
            FrameFolder folded;
            for (const DbResult& result : results)
                folded.Add(result);
            written = MergeIntoExport(std::move(existing), folded.Lines());
        }
        if (!WriteFileAtomically(archive, ExportText(written)).Ok)
            bench.SkipWithError("the archive could not be written");
        lines = written.size();
    }
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(results.size()));
    bench.counters["lines"] = static_cast<double>(lines);
    bench.SetLabel(mode == 0   ? "plain write, one line per result (baseline)"
                   : mode == 1 ? "folded, new archive"
                               : "folded, merged into the first run's archive");
}

// `range(0)` results in pages of 25: after every page the archive is merged and rewritten
// (mode 1), against folding every page and writing once (mode 0).
void BM_ArchiveAfterEveryPage(benchmark::State& bench) {
    const std::vector<DbResult> results = MakeResults(static_cast<std::size_t>(bench.range(0)));
    QTemporaryDir folder;
    const std::filesystem::path archive = folder.filePath("archive.csv").toStdString();
    const bool everyPage = bench.range(1) == 1;
    for (auto _ : bench) {
        FrameFolder folded;
        for (std::size_t page = 0; page < results.size(); page += 25) {
            for (std::size_t i = page; i < std::min(results.size(), page + 25); ++i)
                folded.Add(results[i]);
            if (everyPage)
                WriteFileAtomically(archive, ExportText(MergeIntoExport({}, folded.Lines())));
        }
        WriteFileAtomically(archive, ExportText(MergeIntoExport({}, folded.Lines())));
    }
    bench.counters["pages"] = static_cast<double>((results.size() + 24) / 25);
    bench.counters["per_page"] = benchmark::Counter(static_cast<double>((results.size() + 24) / 25),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    bench.SetLabel(everyPage ? "rewritten after every page" : "written once (baseline)");
}

// A whole fetch of `range(0)` results in pages of 25 from a loopback stand-in, 1 ms between
// an answer and the next request (mode 1), against bare GETs of the same pages without folding,
// parsing or writing (mode 0, the baseline: the stand-in's own work and the loopback HTTP).
void BM_LoopbackFetch(benchmark::State& bench) {
    dbtest::SatnogsDbStandIn standIn;
    standIn.Listen();
    standIn.PageSize = 25;
    for (const DbResult& result : MakeResults(static_cast<std::size_t>(bench.range(0))))
        standIn.Results.append(dbtest::DbResult(
            QString::fromStdString(*result.Frame), QString::fromStdString(*result.Timestamp),
            QString::fromStdString(result.Observer), QJsonValue(double(*result.StationId))));
    QTemporaryDir folder;
    const bool fetch = bench.range(1) == 1;
    int pages = 0;
    for (auto _ : bench) {
        QEventLoop loop;
        pages = 0;
        if (fetch) {
            FetchSettings settings;
            settings.Api = QUrl(standIn.Api());
            settings.Token = standIn.Token;
            settings.Norad = standIn.Norad;
            settings.SinceMs = *IsoMilliseconds("2021-01-01T00:00:00Z");
            settings.RatePerMinute = 600;
            settings.DelayScale = 0.01; // 1 ms between requests
            settings.OutPath = folder.filePath("archive.csv").toStdString();
            std::filesystem::remove(settings.OutPath);
            DbFetch run(settings);
            QObject::connect(&run, &DbFetch::Progress, &loop,
                             [&](const FetchProgress& progress) { pages = progress.Page; });
            QObject::connect(&run, &DbFetch::Finished, &loop, [&](const FetchOutcome& outcome) {
                if (outcome.Result != FetchOutcome::End::Complete)
                    bench.SkipWithError(qPrintable(outcome.Message));
                ++pages; // the last page reports no progress of its own
                loop.quit();
            });
            run.Start();
            loop.exec();
        } else {
            QNetworkAccessManager network;
            HttpExchange get(network);
            get.SetMaxBodyBytes(DbFetch::MaxPageBytes);
            get.SetRedirectRule(RedirectRule::SameOrigin);
            QTimer spacing;
            spacing.setSingleShot(true);
            QUrl url(standIn.Api() + "/telemetry/?satellite=99999&start=2021-01-01T00:00:00"
                                     "&format=json");
            std::function<void(const HttpAnswer&)> onReply;
            QObject::connect(&spacing, &QTimer::timeout, &loop, [&] {
                QNetworkRequest request(url);
                request.setRawHeader("Authorization", "Token " + standIn.Token);
                get.Get(request, onReply);
            });
            onReply = [&](const HttpAnswer& reply) {
                ++pages;
                // Only the link to the next page is looked for, without reading the JSON.
                const qsizetype at = reply.Body.indexOf("\"next\":\"");
                if (reply.Status != 200 || at < 0) {
                    loop.quit();
                    return;
                }
                const qsizetype end = reply.Body.indexOf('"', at + 8);
                url = QUrl::fromEncoded(reply.Body.mid(at + 8, end - at - 8));
                spacing.start(1);
            };
            spacing.start(0);
            loop.exec();
        }
    }
    bench.counters["pages"] = pages;
    bench.counters["per_page"] = benchmark::Counter(
        pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.SetLabel(fetch ? "varnok-fetch's loop" : "bare GETs of the same pages (baseline)");
}

} // namespace

BENCHMARK(BM_FoldAndWriteArchive)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAfterEveryPage)
    ->ArgsProduct({{2500, 10000, 25000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LoopbackFetch)
    ->ArgsProduct({{5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return RunRegisteredBenchmarks(argc, argv);
}
