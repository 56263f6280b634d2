/*
 * Tests for writing the capture files that hold live KISS data, one file per day, and for reading
 * them back. Each append writes a timestamp record for the receive time and then the chunk's
 * bytes, into a file named after that time's date inside the given folder. The tests check where
 * an entry lands (same day means same file, a new day means a new file, a missing date means
 * today's file) and the exact bytes on disk. They also check that a folder that cannot hold the
 * file gives a failure with a reason. The last test imports a written file with ImportKissFile and
 * compares the decoded records and their receive times with what was written.
 */
#include "RecordingImportSink.h"
#include "TestFrames.h"
#include "frames/CaptureFile.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace varnok;
using namespace varnok::testing;

namespace {

// Reads in binary mode, so line ends and KISS bytes such as 0xC0 come back exactly as written for
// byte-for-byte comparison.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Goes through toStdString, so the path is built from the UTF-8 form of the Qt string.
std::filesystem::path ToPath(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

} // namespace

class TestCaptureFile : public QObject {
    Q_OBJECT

private slots:
    // Only the path is built here, so the folder need not exist. A time without a " UTC" suffix
    // still gives the day's name.
    void dailyCaptureFileIsNamedAfterTheUtcDate() {
        const std::filesystem::path folder("/data/varnok");
        QCOMPARE(DailyCaptureFile(folder, "2021-01-07 14:03:09.742").generic_string(),
                 std::string("/data/varnok/2021-01-07_varnok.kss"));
    }

    void chunksOfOneDayAreAppendedBehindEachOther() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string first = KissFrame('\x00', BasicFrame(8220));
        const std::string second = KissFrame('\x00', BasicFrame(8100));

        const CaptureAppendResult a =
            AppendCaptureChunk(ToPath(folder.path()), "2021-01-07 06:13:20.123 UTC", first);
        QVERIFY2(a.Ok, a.Reason.c_str());
        QCOMPARE(a.Path.filename().string(), std::string("2021-01-07_varnok.kss"));
        const std::string afterFirst = FileBytes(a.Path);
        // The file starts with the timestamp record for the receive time, followed by the chunk
        // unchanged.
        QCOMPARE(afterFirst, TimestampRecordBytes("2021-01-07 06:13:20.123 UTC") + first);

        const CaptureAppendResult b =
            AppendCaptureChunk(ToPath(folder.path()), "2021-01-07 23:59:59.999 UTC", second);
        QVERIFY(b.Ok);
        // Both times fall on 2021-01-07, so the second entry goes to the same file, even at
        // 23:59:59.999.
        QCOMPARE(b.Path, a.Path);
        const std::string afterSecond = FileBytes(b.Path);
        // The second append only extends the file and leaves the earlier bytes as they were.
        QCOMPARE(afterSecond.substr(0, afterFirst.size()), afterFirst); // first entry untouched
        QCOMPARE(afterSecond.substr(afterFirst.size()),
                 TimestampRecordBytes("2021-01-07 23:59:59.999 UTC") + second);
    }

    void chunksOfTwoDaysGoToTwoFiles() {
        QTemporaryDir folder;
        const auto a = AppendCaptureChunk(ToPath(folder.path()), "2021-01-07 23:59:59.999 UTC",
                                          KissFrame('\x00', BasicFrame(8220)));
        const auto b = AppendCaptureChunk(ToPath(folder.path()), "2021-01-08 00:00:00.000 UTC",
                                          KissFrame('\x00', BasicFrame(8220)));
        QVERIFY(a.Ok && b.Ok);
        QCOMPARE(a.Path.filename().string(), std::string("2021-01-07_varnok.kss"));
        QCOMPARE(b.Path.filename().string(), std::string("2021-01-08_varnok.kss"));
        // Both chunks hold the same frame, and both times have the same length, so equal sizes
        // show that each file got exactly one entry.
        QCOMPARE(FileBytes(a.Path).size(), FileBytes(b.Path).size());
    }

    // The entries of one read are appended together: each to the file of its own day, in
    // order, exactly as one entry at a time would have been.
    void entriesOfOneReadGoToTheFilesOfTheirDays() {
        QTemporaryDir folder;
        const std::vector<CaptureEntry> entries = {
            {"2021-01-07 23:59:59.998 UTC", KissFrame('\x00', BasicFrame(8220))},
            {"2021-01-07 23:59:59.999 UTC", KissFrame('\x00', BasicFrame(8100))},
            {"2021-01-08 00:00:00.000 UTC", KissFrame('\x00', BasicFrame(7950))},
        };
        const std::vector<CaptureAppendResult> results =
            AppendCaptureEntries(ToPath(folder.path()), entries);
        QCOMPARE(results.size(), entries.size());
        for (const CaptureAppendResult& result : results)
            QVERIFY2(result.Ok, result.Reason.c_str());
        // The first two entries share 2021-01-07 and one file, while the third crosses midnight
        // into its own file.
        QCOMPARE(results[0].Path, results[1].Path);
        QCOMPARE(results[2].Path.filename().string(), std::string("2021-01-08_varnok.kss"));
        QCOMPARE(FileBytes(results[0].Path),
                 TimestampRecordBytes(entries[0].RxTimestamp) + entries[0].Chunk +
                     TimestampRecordBytes(entries[1].RxTimestamp) + entries[1].Chunk);
        QCOMPARE(FileBytes(results[2].Path),
                 TimestampRecordBytes(entries[2].RxTimestamp) + entries[2].Chunk);

        // Where the folder cannot take the file, every entry fails with the reason.
        const auto failed = AppendCaptureEntries(ToPath(folder.filePath("missing")), entries);
        // Failure does not shorten the result: there is still one result per entry, in entry
        // order.
        QCOMPARE(failed.size(), entries.size());
        for (const CaptureAppendResult& result : failed)
            QVERIFY(!result.Ok && !result.Reason.empty());
    }

    void appendToAFolderThatCannotHoldTheFileFails_data() {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file in place of the folder") << "plain-file";
    }
    void appendToAFolderThatCannotHoldTheFileFails() {
        QFETCH(QString, folderName);
        QTemporaryDir base;
        // Created in every row, so the "plain-file" row finds a regular file where the folder
        // should be. The "missing" row ignores it.
        std::ofstream(ToPath(base.filePath("plain-file"))) << "x";
        const CaptureAppendResult result = AppendCaptureChunk(
            ToPath(base.filePath(folderName)), "2021-01-07 06:13:20.123 UTC", "\xC0\x00\xC0");
        QVERIFY(!result.Ok);
        QVERIFY(!result.Reason.empty());
        // Even on failure the result carries the path the entry would have gone to.
        QCOMPARE(result.Path.filename().string(), std::string("2021-01-07_varnok.kss"));
    }

    void aReceiveTimeWithoutDateUsesTodaysFile() {
        QTemporaryDir folder;
        // An empty receive time has no date, so the file of the current day is used. Since that
        // date changes, only the name's length and suffix are checked.
        const auto result = AppendCaptureChunk(ToPath(folder.path()), "", "\xC0\x00\xC0");
        QVERIFY(result.Ok);
        const std::string name = result.Path.filename().string();
        QCOMPARE(name.size(), std::string("yyyy-MM-dd_varnok.kss").size());
        QVERIFY(name.ends_with("_varnok.kss"));
    }

    // Chunks written live import back to the same frames with the same receive times, also
    // when one chunk held two frames and another needed escaping.
    void capturedChunksImportBackWithTheirReceiveTimes() {
        QTemporaryDir folder;
        struct Chunk {
            std::string time;
            std::string bytes;
        };
        // The third chunk carries two frames under one receive time. The values in the second and
        // third chunks include the bytes 0xC0 and 0xDB, so their frames hold escapes.
        const std::vector<Chunk> chunks = {
            {"2021-01-07 06:13:20.123 UTC", KissFrame('\x00', BasicFrame(8220))},
            {"2021-01-07 06:13:30.456 UTC", KissFrame('\x00', KissHousekeepingBody(0x20C0))},
            {"2021-01-07 06:13:40.789 UTC",
             KissFrame('\x00', ExtraFrame(0xDBC0DBDD)) + KissFrame('\x00', BasicFrame(8100))},
        };
        // All chunks fall on the same day, so the path of the last append is the one file that
        // holds them all.
        std::filesystem::path path;
        for (const Chunk& chunk : chunks) {
            const auto result = AppendCaptureChunk(ToPath(folder.path()), chunk.time, chunk.bytes);
            QVERIFY(result.Ok);
            path = result.Path;
        }

        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportKissFile(*state, sink, path);

        QCOMPARE(sink.Outline(), (std::vector<std::string>{
                                     "decoded basic 1", "decoded housekeeping 1", "decoded extra 1",
                                     "decoded basic 2", "arrow", "refresh"}));
        // Stores number their records from 1. The second basic record got the third chunk's time,
        // because that timestamp record covers both frames of the chunk.
        QCOMPARE(state->BasicStore.At(1).RxTimestamp, chunks[0].time);
        QCOMPARE(state->BasicStore.At(1).ChannelValues[0], 8.22);
        QCOMPARE(state->HousekeepingStore.At(1).RxTimestamp, chunks[1].time);
        QCOMPARE(state->HousekeepingStore.At(1).ChannelValues[20], 8.384);
        QCOMPARE(state->ExtraStore.At(1).RxTimestamp, chunks[2].time);
        QCOMPARE(state->ExtraStore.At(1).ChannelValues[73], double{0xDBC0DBDD});
        QCOMPARE(state->BasicStore.At(2).RxTimestamp, chunks[2].time);
        QCOMPARE(state->BasicStore.At(2).ChannelValues[0], 8.1);
    }
};

QTEST_GUILESS_MAIN(TestCaptureFile)
#include "tst_capture_file.moc"
