// Inputs far larger than any real pass: a KISS capture of 200 MB and a SatNOGS export of a
// million lines, generated at test time and imported headless. Every frame must be logged,
// and the stores must hold the first 10000 frames of each kind and count the rest as dropped.
// The time and the peak memory of each import are printed (about a second, and little more
// than the file itself), not asserted.
//
// Under the sanitizers (several times slower) the inputs are a tenth of the size: that run is
// about memory errors, not about scale.
#include "ProcessMemory.h"
#include "TestFrames.h"
#include "frames/CaptureFile.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <memory>

using namespace varnok;
using namespace varnok::testing;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long long Scale = 10;
#else
constexpr long long Scale = 1;
#endif
constexpr long long CaptureBytes = (200ll << 20) / Scale;
constexpr long long ExportLines = 1000000 / Scale;

// Counts what the importers report; keeps no log lines, which would hold the input again.
class CountingSink : public NullImportSink {
public:
    long long LogLines = 0;
    long long LogBytes = 0;
    int Yields = 0;
    int Refreshes = 0;
    int StoreFullNotices = 0;
    std::vector<std::string> Failures;
    std::string FirstLogLines;
    void AppendLog(std::string_view line) override {
        if (++LogLines <= 3)
            FirstLogLines += std::string(line) + "\n";
        LogBytes += static_cast<long long>(line.size());
    }
    void YieldToEvents() override { ++Yields; }
    void FileImported() override { ++Refreshes; }
    void FileFailed(std::string_view path, std::string_view reason) override {
        Failures.push_back(std::string(path) + ": " + std::string(reason));
    }
    void StoreFull(StoreKind, int) override { ++StoreFullNotices; }
};

std::string Hex(const std::string& bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char byte : bytes) {
        hex.push_back(Digits[static_cast<unsigned char>(byte) >> 4]);
        hex.push_back(Digits[static_cast<unsigned char>(byte) & 0x0F]);
    }
    return hex;
}

} // namespace

class TestLargeInputs : public QObject {
    Q_OBJECT

private slots:
    void kissCaptureOf200MegabytesIsImportedWhole();
    void satnogsExportOfAMillionLinesIsImportedWhole();
};

void TestLargeInputs::kissCaptureOf200MegabytesIsImportedWhole() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath("large.kss").toStdString();

    // One block of entries as the live client writes them: a timestamp record, then a frame of
    // each kind whose data needs escaping; the block is written again and again.
    std::string block;
    block += TimestampRecordBytes("2021-01-07 06:13:20.123 UTC");
    block += KissFrame('\x00', BasicFrame(0xC0DB));
    block += KissFrame('\x00', KissHousekeepingBody(0xDBC0));
    block += KissFrame('\x00', ExtraFrame(0xC0DBC0DB));
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += block;
    const long long blocks = CaptureBytes / static_cast<long long>(block.size());
    const long long blocksPerChunk = static_cast<long long>(chunk.size() / block.size());
    {
        std::ofstream file(path, std::ios::binary);
        long long written = 0;
        while (written + blocksPerChunk <= blocks) {
            file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written += blocksPerChunk;
        }
        for (; written < blocks; ++written)
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        QVERIFY(file.good());
    }

    auto state = std::make_unique<TelemetryState>();
    CountingSink sink;
    ResetPeakResident();
    QElapsedTimer timer;
    timer.start();
    ImportKissFile(*state, sink, path);
    const qint64 elapsed = timer.elapsed();
    qInfo("%lld MB, %lld frames imported in %lld ms; peak resident memory %lld MB",
          CaptureBytes >> 20, 3 * blocks, elapsed, StatusBytes("VmHWM") >> 20);

    QVERIFY(sink.Failures.empty());
    QCOMPARE(sink.LogLines, 3 * blocks); // every data frame logged, timestamp records not
    QCOMPARE(sink.Refreshes, 1);
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra})
        QCOMPARE(state->Count(kind), StoreCapacity);
    QCOMPARE(state->DroppedFrames, static_cast<int>(3 * blocks - 3 * StoreCapacity));
    QCOMPARE(state->BasicStore.At(StoreCapacity).ChannelValues[0], 0xC0DB / 1000.0);
    QCOMPARE(state->HousekeepingStore.At(StoreCapacity).ChannelValues[20], 0xDBC0 / 1000.0);
    QCOMPARE(state->ExtraStore.At(StoreCapacity).ChannelValues[73], double{0xC0DBC0DB});
    QCOMPARE(state->ExtraStore.At(1).RxTimestamp, std::string("2021-01-07 06:13:20.123 UTC"));
}

void TestLargeInputs::satnogsExportOfAMillionLinesIsImportedWhole() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath("large.csv").toStdString();

    // Newest line first, as SatNOGS exports them; every line differs from the one before it.
    const std::string kinds[3] = {Hex(BasicFrame(8220)), Hex(HousekeepingFrame(8220)),
                                  Hex(ExtraFrame(0))};
    {
        std::ofstream file(path, std::ios::binary);
        std::string lines;
        for (long long i = ExportLines - 1; i >= 0; --i) {
            char time[32];
            std::snprintf(time, sizeof time, "2021-01-07 %02lld:%02lld:%02lld|", (i / 3600) % 24,
                          (i / 60) % 60, i % 60);
            lines += time;
            lines += kinds[i % 3];
            lines += "\r\n";
            if (lines.size() > (1u << 20)) {
                file.write(lines.data(), static_cast<std::streamsize>(lines.size()));
                lines.clear();
            }
        }
        file.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        QVERIFY(file.good());
    }

    auto state = std::make_unique<TelemetryState>();
    CountingSink sink;
    ResetPeakResident();
    QElapsedTimer timer;
    timer.start();
    ImportSatnogsCsv(*state, sink, path);
    const qint64 elapsed = timer.elapsed();
    qInfo("%lld lines imported in %lld ms; peak resident memory %lld MB", ExportLines, elapsed,
          StatusBytes("VmHWM") >> 20);

    QVERIFY(sink.Failures.empty());
    QCOMPARE(sink.LogLines, ExportLines + 2);
    QVERIFY(sink.FirstLogLines.starts_with(
        "records from SatNOGS: " + std::to_string(ExportLines) +
        "\nafter removing duplicates: " + std::to_string(ExportLines) + "\n"));
    QCOMPARE(sink.Yields, static_cast<int>((ExportLines + 99) / 100));
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra})
        QCOMPARE(state->Count(kind), StoreCapacity);
    QCOMPARE(state->DroppedFrames, static_cast<int>(ExportLines - 3 * StoreCapacity));
    // Oldest first: record 1 of the basic store is the last line of the file.
    QCOMPARE(state->BasicStore.At(1).RxTimestamp, std::string("2021-01-07 00:00:00"));
}

QTEST_GUILESS_MAIN(TestLargeInputs)
#include "tst_large_inputs.moc"
