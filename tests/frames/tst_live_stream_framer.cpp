/*
 * Checks that LiveStreamFramer::Feed cuts a KISS byte stream into complete frames, each returned
 * with its opening and closing FEND and its escapes as received. The same frames and counters must
 * come out however the stream is split into reads. Bytes before the first FEND count as garbage,
 * FENDs in a row yield no frame, and a run longer than the limit is discarded and counted. An
 * unterminated tail stays pending until a FEND ends it, and Reset drops it and returns the framer
 * to waiting for a first FEND.
 */
#include "frames/LiveStreamFramer.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <string>
#include <vector>

using varnok::LiveStreamFramer;

namespace {

using Frames = std::vector<std::string>;

// Turns a hex string into raw bytes; QByteArray::fromHex skips characters that are not hex digits.
std::string Bytes(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(QByteArray(hex));
    return std::string(raw.constData(), static_cast<std::size_t>(raw.size()));
}

// Turns a list of hex frames into the byte strings Feed is expected to return.
Frames FramesOf(std::initializer_list<const char*> hexFrames) {
    Frames frames;
    for (const char* hex : hexFrames)
        frames.push_back(Bytes(hex));
    return frames;
}

// Moves each frame Feed returned onto the list gathered over all reads.
void Append(Frames& all, Frames more) {
    for (auto& frame : more)
        all.push_back(std::move(frame));
}

} // namespace

// Registers Frames with Qt's meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Frames)

class TestKissStreamGatherer : public QObject {
    Q_OBJECT

private slots:
    void streamGivesEveryFrameWhateverTheChunks_data();
    void streamGivesEveryFrameWhateverTheChunks();
    void incompleteTrailingFrameStaysBuffered();
    void overLongRunKeepsMemoryFlat();
    void resetForgetsThePartialFrame();
};

// Each row gives the stream as hex, the frames expected in order, the framer's size limit, and the
// garbage-byte and discarded-run counts expected at the end.
void TestKissStreamGatherer::streamGivesEveryFrameWhateverTheChunks_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Frames>("expected");
    QTest::addColumn<int>("maxFrameBytes");
    QTest::addColumn<int>("garbageBytes");
    QTest::addColumn<int>("discardedRuns");

    // The default limit, used by every row that does not probe the limit.
    const int big = static_cast<int>(LiveStreamFramer::DefaultMaxFrameBytes);
    auto row = [](const char* name, const char* hex, std::initializer_list<const char*> frames,
                  int maxBytes, int garbage, int discarded) {
        QTest::newRow(name) << QByteArray::fromHex(hex) << FramesOf(frames) << maxBytes << garbage
                            << discarded;
    };
    row("one frame", "c000010203040506070809c0", {"c000010203040506070809c0"}, big, 0, 0);
    row("garbage before the first FEND", "414243c00001c0", {"c00001c0"}, big, 3, 0);
    row("two frames sharing a FEND", "c00001c00002c0", {"c00001c0", "c00002c0"}, big, 0, 0);
    row("two frames with their own FENDs", "c00001c0c00002c0", {"c00001c0", "c00002c0"}, big, 0, 0);
    row("three frames joined", "c00001c0c00002c0c00003c0", {"c00001c0", "c00002c0", "c00003c0"},
        big, 0, 0);
    row("FENDs in a row are empty frames", "c0c0c00001c0c0c0", {"c00001c0"}, big, 0, 0);
    row("escapes stay as received", "c000dbdcdbddc0", {"c000dbdcdbddc0"}, big, 0, 0);
    row("command byte alone", "c000c0", {"c000c0"}, big, 0, 0);
    row("no FEND at all", "010203", {}, big, 3, 0);
    row("lone FEND", "c0", {}, big, 0, 0);
    row("bytes after the last FEND stay pending", "c00001c00002", {"c00001c0"}, big, 0, 0);
    // The limit counts the bytes between the FENDs, command byte included. With a limit of 8, 00
    // to 07 (8 bytes) is kept and 00 to 08 (9 bytes) is discarded, and the FEND closing a
    // discarded run still opens the next frame.
    row("run exactly at the limit is kept", "c00001020304050607c0", {"c00001020304050607c0"}, 8, 0,
        0);
    row("run one over the limit is discarded", "c0000102030405060708c00009c0", {"c00009c0"}, 8, 0,
        1);
    // The FEND after 00 09 opens the second 9-byte run, so the two over-long runs are counted
    // apart around the frame between them.
    row("two over-long runs counted apart", "c0000102030405060708c00009c0000102030405060708c0",
        {"c00009c0"}, 8, 0, 2);
}

// Every split of the stream must give the same frames, garbage count and discarded-run count, each
// with a new framer.
void TestKissStreamGatherer::streamGivesEveryFrameWhateverTheChunks() {
    QFETCH(QByteArray, stream);
    QFETCH(Frames, expected);
    QFETCH(int, maxFrameBytes);
    QFETCH(int, garbageBytes);
    QFETCH(int, discardedRuns);
    const std::string bytes(stream.constData(), static_cast<std::size_t>(stream.size()));

    // Whole, one byte at a time, and in random splits of a few seeds.
    std::vector<std::vector<std::size_t>> splits;
    splits.push_back({bytes.size()});
    splits.push_back(std::vector<std::size_t>(bytes.size(), 1));
    // Twenty fixed seeds keep the random splits the same from run to run, so a failure repeats.
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QRandomGenerator random(seed);
        std::vector<std::size_t> sizes;
        std::size_t left = bytes.size();
        while (left > 0) {
            // bounded(0, 6) gives 0 to 5, cut to the bytes left. A zero does not shrink left, but
            // the loop ends once the nonzero sizes add up to the stream.
            const std::size_t size = std::min<std::size_t>(left, random.bounded(0, 6));
            sizes.push_back(size); // a size of 0 is an empty read
            left -= size;
        }
        splits.push_back(sizes);
    }

    for (const auto& sizes : splits) {
        LiveStreamFramer gatherer(static_cast<std::size_t>(maxFrameBytes));
        Frames got;
        std::size_t pos = 0;
        for (std::size_t size : sizes) {
            Append(got, gatherer.Feed(std::string_view(bytes).substr(pos, size)));
            pos += size;
        }
        QCOMPARE(got, expected);
        QCOMPARE(gatherer.GarbageBytes(), static_cast<std::size_t>(garbageBytes));
        QCOMPARE(gatherer.DiscardedRuns(), discardedRuns);
    }
}

// Pending counts the bytes after the opening FEND. c0 00 01 02 03 leaves 4 and "0405" makes 6. The
// FEND in "06c00007" closes that frame and opens the next, leaving 00 07, 2 bytes.
void TestKissStreamGatherer::incompleteTrailingFrameStaysBuffered() {
    LiveStreamFramer gatherer;
    QVERIFY(gatherer.Feed(Bytes("c000010203")).empty());
    QCOMPARE(gatherer.PendingBytes(), std::size_t{4});
    QVERIFY(gatherer.Feed(Bytes("0405")).empty());
    QCOMPARE(gatherer.Feed(Bytes("06c00007")), FramesOf({"c000010203040506c0"}));
    QCOMPARE(gatherer.PendingBytes(), std::size_t{2});
    QCOMPARE(gatherer.Feed(Bytes("c0")), FramesOf({"c00007c0"}));
    QCOMPARE(gatherer.PendingBytes(), std::size_t{0});
}

// After an opening FEND, 64 reads of 64 KiB with no FEND form one run. Pending never exceeds the
// default limit, and the run counts as one discard however many reads it spans.
void TestKissStreamGatherer::overLongRunKeepsMemoryFlat() {
    LiveStreamFramer gatherer;
    QVERIFY(gatherer.Feed(Bytes("c000")).empty());
    const std::string noise(64 * 1024, '\x41');
    for (int i = 0; i < 64; ++i) {
        QVERIFY(gatherer.Feed(noise).empty());
        QVERIFY(gatherer.PendingBytes() <= LiveStreamFramer::DefaultMaxFrameBytes);
    }
    QCOMPARE(gatherer.DiscardedRuns(), 1);
    // The stream recovers at the next FEND.
    QCOMPARE(gatherer.Feed(Bytes("c00001c0")), FramesOf({"c00001c0"}));
}

// Reset clears the partial frame 00 01 02. Those dropped bytes are not counted as garbage; only
// the 2 bytes before the next FEND are.
void TestKissStreamGatherer::resetForgetsThePartialFrame() {
    LiveStreamFramer gatherer;
    QVERIFY(gatherer.Feed(Bytes("c0000102")).empty());
    gatherer.Reset();
    QCOMPARE(gatherer.PendingBytes(), std::size_t{0});
    // After a reset the stream starts again: bytes before a FEND are garbage.
    QCOMPARE(gatherer.Feed(Bytes("0304c00005c0")), FramesOf({"c00005c0"}));
    QCOMPARE(gatherer.GarbageBytes(), std::size_t{2});
}

// Qt test main without a GUI application; the .moc include supplies the meta-object code for the
// Q_OBJECT class in this file.
QTEST_GUILESS_MAIN(TestKissStreamGatherer)
#include "tst_live_stream_framer.moc"
