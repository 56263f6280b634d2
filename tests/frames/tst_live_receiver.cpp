/*
 * Drives LiveReceiver through HandleRead with KISS byte chunks. For each completed frame it checks
 * four results: a line in the sink's log, a decode chosen by the frame's data length, a receive
 * time taken from the injected clock, and an entry in the day's capture file. That entry is a time
 * record followed by the frame's bytes as received. Each test builds a Rig over a fresh
 * TelemetryState and RecordingSink, and init gives every test and data row an empty capture
 * folder. Capture-write failures, a full store, over-long runs and split reads are covered, and
 * ImportKissFile is run over a capture to show it gives back the same frames and times.
 */
#include "OutputTestSupport.h"
#include "LiveTestSupport.h"

#include "frames/CaptureFile.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"
#include "telemetry/FrameDecoders.h"
#include "telemetry/ByteTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace std::chrono;
using livetest::DataFrame;
using livetest::PlainBytes;
using livetest::RecordingSink;
using varnok::LiveReceiver;
using varnok::StoreKind;
using varnok::TelemetryState;

namespace {

// 2021-01-07 06:13:20.123 UTC
const system_clock::time_point FirstReading =
    system_clock::time_point(milliseconds(1610000000123LL));

// Reads the whole file as raw bytes so capture contents can be compared byte for byte; a file that
// cannot be opened reads as an empty string.
std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Builds the time entry the receiver writes ahead of each captured frame: FEND, command byte 0x09,
// the time text unescaped, FEND. A time text of date, time to the millisecond and " UTC" is 27
// characters, so the entry is 30 bytes, the figure fullStoreKeepsTheReceivePathGoing relies on.
std::string TimestampRecord(const std::string& text) {
    return std::string(1, varnok::FEND) + '\x09' + text + varnok::FEND;
}

// A receiver over a fresh state, a recording sink and a clock that the test moves.
struct Rig {
    // The clock lambda captures this and reads now on every call, so a test moves the receiver's
    // time by assigning rig.now between reads. The receiver is given state, sink and now, which
    // are declared before it and so are built first.
    explicit Rig(const std::filesystem::path& folder)
        : receiver(state, sink, folder, [this] { return now; }) {}
    TelemetryState state;
    RecordingSink sink;
    system_clock::time_point now = FirstReading;
    LiveReceiver receiver;
};

} // namespace

class TestLiveReceiver : public QObject {
    Q_OBJECT

private slots:
    void init();
    void basicBeaconIsLoggedDecodedAndCaptured();
    void frameGoesToTheDecoderOfItsLength_data();
    void frameGoesToTheDecoderOfItsLength();
    void housekeepingDecoderGetsBytesFiveOn();
    void escapedFendAndFescArriveAsDataBytes();
    void joinedFramesGetTheirOwnTimesAndCaptureEntries();
    void captureReimportGivesTheSameFramesAndTimes();
    void framesEitherSideOfMidnightGoToTwoFiles();
    void lostCapturesAreCountedLoggedAndReportedUntilWritingWorks_data();
    void lostCapturesAreCountedLoggedAndReportedUntilWritingWorks();
    void commandByteOfAFrameSurvivesTheCapture_data();
    void commandByteOfAFrameSurvivesTheCapture();
    void fullStoreKeepsTheReceivePathGoing();
    void overLongRunIsReportedAndTheStreamRecovers();
    void readWithoutCompleteFrameChangesNothing();

private:
    // Replaced in init before each test, which destroys the previous QTemporaryDir and, with Qt's
    // default auto-remove, deletes that folder and its captures.
    std::unique_ptr<QTemporaryDir> dir_;
    std::filesystem::path folder_;
};

// QTest calls init before every test function and every data row, so each row starts with an empty
// folder; the checks on whether the day's capture exists and on its exact bytes depend on that.
void TestLiveReceiver::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    folder_ = std::filesystem::path(dir_->path().toStdString());
}

// A 69-byte frame is the basic beacon: it gives one log line, one decode and one capture entry.
void TestLiveReceiver::basicBeaconIsLoggedDecodedAndCaptured() {
    Rig rig(folder_);
    const std::string body = PlainBytes(69);
    const std::string chunk = DataFrame(body);
    // FEND, command byte, 69 data bytes, FEND.
    QCOMPARE(chunk.size(), std::size_t{72});

    rig.receiver.HandleRead(chunk);

    QCOMPARE(rig.sink.Log.size(), std::size_t{1});
    // The log line carries the time without the zone, the unescaped data length (69) and the data
    // as hex; the stored and current receive times below carry " UTC".
    QCOMPARE(rig.sink.Log[0], "2021-01-07 06:13:20.123 | 69 | " + varnok::HexText(body));
    QCOMPARE(rig.state.BasicCount, 1);
    QCOMPARE(rig.state.BasicStore.At(1).RxTimestamp, std::string("2021-01-07 06:13:20.123 UTC"));
    QCOMPARE(rig.state.CurrentRxTimestamp, std::string("2021-01-07 06:13:20.123 UTC"));

    // The capture file is named for the UTC day of the frame's clock reading.
    const auto capture = folder_ / "2021-01-07_varnok.kss";
    QCOMPARE(ReadFileBytes(capture), TimestampRecord("2021-01-07 06:13:20.123 UTC") + chunk);
    // The status counts the 72 bytes of the frame as received, not the 30-byte time record written
    // with it.
    QCOMPARE(rig.sink.Status.back(), "72 bytes has been added to " + capture.string());
    // One refresh per read that completes a frame, not per frame, as
    // joinedFramesGetTheirOwnTimesAndCaptureEntries shows with three frames in one read.
    QCOMPARE(rig.sink.Refreshes, 1);
}

// Rows sit on and either side of each data length that has a decoder (69 basic, 150 extra, 156
// housekeeping) and on the 9/10 boundary. A 9-byte frame is dropped without log or capture, while
// a 10-byte one is logged and captured although no decoder takes it.
void TestLiveReceiver::frameGoesToTheDecoderOfItsLength_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("basic");
    QTest::addColumn<int>("housekeeping");
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("logged");

    QTest::newRow("9 bytes: ignored") << 9 << 0 << 0 << 0 << false;
    QTest::newRow("10 bytes: logged only") << 10 << 0 << 0 << 0 << true;
    QTest::newRow("68 bytes: logged only") << 68 << 0 << 0 << 0 << true;
    QTest::newRow("69 bytes: basic beacon") << 69 << 1 << 0 << 0 << true;
    QTest::newRow("70 bytes: logged only") << 70 << 0 << 0 << 0 << true;
    QTest::newRow("144 bytes: logged only") << 144 << 0 << 0 << 0 << true;
    QTest::newRow("150 bytes: extra frame") << 150 << 0 << 0 << 1 << true;
    QTest::newRow("152 bytes: logged only") << 152 << 0 << 0 << 0 << true;
    QTest::newRow("156 bytes: housekeeping") << 156 << 0 << 1 << 0 << true;
    QTest::newRow("157 bytes: logged only") << 157 << 0 << 0 << 0 << true;
}

void TestLiveReceiver::frameGoesToTheDecoderOfItsLength() {
    QFETCH(int, length);
    QFETCH(int, basic);
    QFETCH(int, housekeeping);
    QFETCH(int, extra);
    QFETCH(bool, logged);
    Rig rig(folder_);
    const std::string chunk = DataFrame(PlainBytes(static_cast<std::size_t>(length)));

    rig.receiver.HandleRead(chunk);

    QCOMPARE(rig.state.BasicCount, basic);
    QCOMPARE(rig.state.HousekeepingCount, housekeeping);
    QCOMPARE(rig.state.ExtraCount, extra);
    QCOMPARE(rig.sink.Log.size(), std::size_t{logged ? 1u : 0u});
    const auto capture = folder_ / "2021-01-07_varnok.kss";
    // Only a logged frame creates the capture file, so the ignored 9-byte frame leaves none.
    QCOMPARE(std::filesystem::exists(capture), logged);
    if (logged) {
        // Each log line starts with the reading's time and the data length, e.g. "… 06:13:20.123 |
        // 150 | " for the extra frame.
        QVERIFY(rig.sink.Log[0].starts_with("2021-01-07 06:13:20.123 | " + std::to_string(length) +
                                            " | "));
        QCOMPARE(ReadFileBytes(capture), TimestampRecord("2021-01-07 06:13:20.123 UTC") + chunk);
    } else {
        QVERIFY(rig.sink.Status.empty());
        // An ignored frame posts no status and does not set the current receive time.
        QVERIFY(rig.state.CurrentRxTimestamp.empty());
    }
    // Short or not, a completed frame refreshes the display.
    QCOMPARE(rig.sink.Refreshes, 1);
}

// The receiver hands the housekeeping decoder the 156 data bytes from index 4 on, 152 bytes;
// decoding that same slice directly into a separate state must give equal channel values.
void TestLiveReceiver::housekeepingDecoderGetsBytesFiveOn() {
    Rig rig(folder_);
    const std::string body = PlainBytes(156, 3);
    rig.receiver.HandleRead(DataFrame(body));
    QCOMPARE(rig.state.HousekeepingCount, 1);

    TelemetryState direct;
    // Copied so that the direct decode runs with the receive time the live one had.
    direct.CurrentRxTimestamp = rig.state.CurrentRxTimestamp;
    // The decoder's output to a sink goes to a NullDecodeSink; only the stored channel values are
    // compared.
    varnok::NullDecodeSink nullSink;
    varnok::DecodeHousekeepingFrame(direct, nullSink, std::string_view(body).substr(4));
    QCOMPARE(rig.state.HousekeepingStore.At(1).ChannelValues,
             direct.HousekeepingStore.At(1).ChannelValues);
}

void TestLiveReceiver::escapedFendAndFescArriveAsDataBytes() {
    Rig rig(folder_);
    std::string body = PlainBytes(69);
    body[10] = varnok::FEND;
    body[11] = varnok::FESC;
    body[12] = varnok::FESC;
    body[13] = varnok::TFEND; // the data bytes FESC TFEND, escaped as FESC TFESC TFEND
    const std::string chunk = DataFrame(body);
    // Data bytes 10 to 13 are FEND, FESC, FESC and TFEND; the first three are each escaped to two
    // bytes and TFEND passes as is, so the frame grows by 3 from 72 to 75 bytes.
    QCOMPARE(chunk.size(), std::size_t{72 + 3});

    rig.receiver.HandleRead(chunk);

    QCOMPARE(rig.state.BasicCount, 1);
    // The log and the decoder see the data unescaped: length 69 and the hex of body as built.
    QCOMPARE(rig.sink.Log[0], "2021-01-07 06:13:20.123 | 69 | " + varnok::HexText(body));
    // LiveFrameBytes strips the FENDs and command byte of the received frame and undoes the
    // escapes, giving back body.
    QCOMPARE(varnok::LiveFrameBytes(chunk), body);
    // The capture keeps the bytes as received, escapes included.
    QCOMPARE(ReadFileBytes(folder_ / "2021-01-07_varnok.kss"),
             TimestampRecord("2021-01-07 06:13:20.123 UTC") + chunk);
    // The status counts the escaped, received size: 75.
    QCOMPARE(rig.sink.Status.back().substr(0, 3), std::string("75 "));
}

void TestLiveReceiver::joinedFramesGetTheirOwnTimesAndCaptureEntries() {
    // Only the rig's state, sink and start time are used; the receiver built below has a clock
    // that moves on every reading, and rig.receiver stays idle.
    Rig rig(folder_);
    // Each clock reading moves the clock on by 5 ms.
    LiveReceiver receiver(rig.state, rig.sink, folder_, [&rig] {
        // Returning the reading before advancing gives the first frame the start time and each
        // later frame 5 ms more: .123, .128, .133. Any further reading per frame would shift these
        // values.
        const auto reading = rig.now;
        rig.now += milliseconds(5);
        return reading;
    });
    const std::string a = DataFrame(PlainBytes(69, 1));
    const std::string b = DataFrame(PlainBytes(150, 2));
    const std::string c = DataFrame(PlainBytes(69, 3));
    // b and c share one FEND, as KISS allows.
    const std::string read = a + b + c.substr(1);

    receiver.HandleRead(read);

    QCOMPARE(rig.state.BasicCount, 2);
    QCOMPARE(rig.state.ExtraCount, 1);
    QCOMPARE(rig.state.BasicStore.At(1).RxTimestamp, std::string("2021-01-07 06:13:20.123 UTC"));
    QCOMPARE(rig.state.ExtraStore.At(1).RxTimestamp, std::string("2021-01-07 06:13:20.128 UTC"));
    QCOMPARE(rig.state.BasicStore.At(2).RxTimestamp, std::string("2021-01-07 06:13:20.133 UTC"));
    QCOMPARE(rig.sink.Log.size(), std::size_t{3});
    // Three frames, one read, one refresh.
    QCOMPARE(rig.sink.Refreshes, 1);
    // The capture holds c whole, with the leading FEND it shared with b in the stream, so each
    // entry is a complete frame of its own.
    QCOMPARE(ReadFileBytes(folder_ / "2021-01-07_varnok.kss"),
             TimestampRecord("2021-01-07 06:13:20.123 UTC") + a +
                 TimestampRecord("2021-01-07 06:13:20.128 UTC") + b +
                 TimestampRecord("2021-01-07 06:13:20.133 UTC") + c);
    QCOMPARE(rig.sink.Status.size(), std::size_t{3});
    // The extra frame's status counts 150 data bytes plus the command byte and two FENDs: 153.
    QVERIFY(rig.sink.Status[1].starts_with("153 bytes has been added to "));
}

// Six frames go through in 37-byte reads with a 250 ms clock step; the capture is then imported
// and must give the same decoded frames, receive times and logged bytes.
void TestLiveReceiver::captureReimportGivesTheSameFramesAndTimes() {
    Rig rig(folder_);
    LiveReceiver receiver(rig.state, rig.sink, folder_, [&rig] {
        const auto reading = rig.now;
        rig.now += milliseconds(250);
        return reading;
    });
    // FEND and FESC at indices 20 and 21 put escapes into the extra frame's capture entry, which
    // the import must undo.
    std::string escapedBody = PlainBytes(150, 9);
    escapedBody[20] = varnok::FEND;
    escapedBody[21] = varnok::FESC;
    // Data lengths 69, 150, 156, 12, 5 and 69. The 12-byte frame is logged without a decoder and
    // the 5-byte one is dropped, which gives 5 log lines, 2 basic, 1 extra and 1 housekeeping
    // decode.
    const std::string stream = DataFrame(PlainBytes(69, 1)) + DataFrame(escapedBody) +
                               DataFrame(PlainBytes(156, 4)) + DataFrame(PlainBytes(12, 5)) +
                               DataFrame(PlainBytes(5, 6)) + DataFrame(PlainBytes(69, 7));
    // Delivered in reads of 37 bytes, so that frames are cut and joined.
    for (std::size_t pos = 0; pos < stream.size(); pos += 37)
        receiver.HandleRead(std::string_view(stream).substr(pos, 37));
    QCOMPARE(rig.state.BasicCount, 2);
    QCOMPARE(rig.state.ExtraCount, 1);
    QCOMPARE(rig.state.HousekeepingCount, 1);
    QCOMPARE(rig.sink.Log.size(), std::size_t{5});

    TelemetryState imported;
    RecordingSink importSink;
    // The import reads the time records back, so its receive times must match the live ones
    // exactly.
    varnok::ImportKissFile(imported, importSink, folder_ / "2021-01-07_varnok.kss");
    QCOMPARE(imported.BasicCount, 2);
    QCOMPARE(imported.ExtraCount, 1);
    QCOMPARE(imported.HousekeepingCount, 1);
    // Five entries in the capture, as the 5-byte frame never reached it.
    QCOMPARE(importSink.Log.size(), std::size_t{5});
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        // Store slots are numbered from 1.
        for (int n = 1; n <= rig.state.Count(kind); ++n) {
            const auto& live = rig.state.Store(kind).At(n);
            const auto& again = imported.Store(kind).At(n);
            QCOMPARE(again.RxTimestamp, live.RxTimestamp);
            QCOMPARE(again.ChannelValues, live.ChannelValues);
            QCOMPARE(again.ConfigPathText, live.ConfigPathText);
        }
    }
    // The import logs each frame with its receive time and the same bytes.
    for (std::size_t i = 0; i < rig.sink.Log.size(); ++i) {
        const std::string& live = rig.sink.Log[i];
        // The live log starts with a 23-character time (date, space, HH:MM:SS.mmm), and its hex
        // follows the last " | ". The import log shows the same time with " UTC" and has no length
        // field.
        const std::string time = live.substr(0, 23);
        const std::string hex = live.substr(live.rfind(" | ") + 3);
        QCOMPARE(importSink.Log[i], time + " UTC | " + hex);
    }
}

// The clock is set to the last millisecond of a UTC day and then moved 1 ms; each frame's capture
// goes to the file named for the day of its own reading.
void TestLiveReceiver::framesEitherSideOfMidnightGoToTwoFiles() {
    Rig rig(folder_);
    rig.now = system_clock::time_point(sys_days(2021y / 1 / 7) + hours(23) + minutes(59) +
                                       seconds(59) + milliseconds(999));
    rig.receiver.HandleRead(DataFrame(PlainBytes(69, 1)));
    rig.now += milliseconds(1);
    rig.receiver.HandleRead(DataFrame(PlainBytes(69, 2)));

    QCOMPARE(rig.state.BasicStore.At(1).RxTimestamp, std::string("2021-01-07 23:59:59.999 UTC"));
    QCOMPARE(rig.state.BasicStore.At(2).RxTimestamp, std::string("2021-01-08 00:00:00.000 UTC"));
    QVERIFY(ReadFileBytes(folder_ / "2021-01-07_varnok.kss")
                .starts_with(TimestampRecord("2021-01-07 23:59:59.999 UTC")));
    QVERIFY(ReadFileBytes(folder_ / "2021-01-08_varnok.kss")
                .starts_with(TimestampRecord("2021-01-08 00:00:00.000 UTC")));
}

// Each row names a way the capture append can fail and the reason text the receiver must report
// for it.
void TestLiveReceiver::lostCapturesAreCountedLoggedAndReportedUntilWritingWorks_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("capture folder missing") << "missing folder"
                                            << "No such file or directory";
    QTest::newRow("day's file is a named pipe") << "named pipe"
                                                << "is a named pipe";
    QTest::newRow("day's file is a folder") << "folder"
                                            << "is a folder";
    QTest::newRow("disk full") << "full disk"
                               << "No space left on device";
}

// Frames that cannot be captured are still decoded, counted and logged. The failure, the loss
// count and the time of the first loss stay in the status until a write succeeds. The success is
// then logged once and added to that one status.
void TestLiveReceiver::lostCapturesAreCountedLoggedAndReportedUntilWritingWorks() {
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    outputtest::FailIfBlockedFor(60);
    outputtest::SmallDisk disk;
    QVERIFY2(disk.Mounted(), disk.Error().c_str());
    // The captures folder lies under the disk's path, so Fill and Free act on the appends there;
    // it is not created for the missing-folder row.
    const std::filesystem::path folder = disk.Path() / "captures";
    const std::filesystem::path capture = folder / "2021-01-07_varnok.kss";
    if (obstacle != "missing folder")
        std::filesystem::create_directory(folder);

    Rig rig(folder);
    std::string earlier;
    if (obstacle == "full disk") {
        // The day's file ends 50 bytes before the end of a page of the disk, so that the next
        // entry fits only in part: no such part may stay in the file.
        earlier = std::string(4096 - 50, 'x');
        // Written before Fill, so the earlier content is in place before the disk runs out of
        // room.
        std::ofstream(capture, std::ios::binary) << earlier;
        QVERIFY(disk.Fill());
    } else if (obstacle == "named pipe") {
        QVERIFY(outputtest::MakeFifo(capture));
    } else if (obstacle == "folder") {
        std::filesystem::create_directory(capture);
    }
    // A fresh rig, so this is 0; the frames below must add exactly one basic decode.
    const int decodedBefore = rig.state.BasicCount;

    // Two reads while appending fails: both frames are decoded, counted and logged.
    rig.receiver.HandleRead(DataFrame(PlainBytes(69, 2)));
    // The second read comes one second later, so the two losses carry 20.123 and 21.123.
    rig.now += seconds(1);
    // After the extra frame comes an empty frame (FEND FEND), then a 3000-byte run with no closing
    // FEND. The run is expected to exceed the framer's limit, which gives the single "bytes
    // discarded" line checked below.
    rig.receiver.HandleRead(DataFrame(PlainBytes(150, 3)) + std::string(1, varnok::FEND) +
                            std::string(3000, 'A'));
    QCOMPARE(rig.state.BasicCount, decodedBefore + 1);
    QCOMPARE(rig.state.ExtraCount, 1);
    // Two lost frames, two capture failures.
    QCOMPARE(rig.receiver.Statistics().CaptureFailures, 2);
    const std::string failure = "not captured: " + capture.string() + ": " + reason.toStdString();
    // Counts log lines containing the text; each expected count of 1 means the message is neither
    // missing nor repeated.
    const auto logged = [&](const std::string& text) {
        return std::count_if(rig.sink.Log.begin(), rig.sink.Log.end(), [&](const auto& line) {
            return line.find(text) != std::string::npos;
        });
    };
    // Lost frames are logged with " UTC" on the time and with the received byte count (72, 153),
    // not the data length.
    QCOMPARE(logged("2021-01-07 06:13:20.123 UTC | 72 | " + failure), 1);
    QCOMPARE(logged("2021-01-07 06:13:21.123 UTC | 153 | " + failure), 1);
    // The discarded run goes to the log too, and its status keeps the loss in view.
    QCOMPARE(logged("bytes discarded"), 1);
    // The status names the file, the reason, the number of frames lost and the time of the first
    // loss, and it still mentions the discarded run after these.
    const std::string& status = rig.sink.Status.back();
    QVERIFY2(status.starts_with("Capture file " + capture.string() +
                                " could not be written: " + reason.toStdString() +
                                " (2 frames not captured since 2021-01-07 06:13:20.123 UTC)"),
             status.c_str());
    QVERIFY(status.find("discarded") != std::string::npos);
    // On a full disk the file keeps exactly its earlier bytes: no part of either entry remains.
    if (obstacle == "full disk")
        QCOMPARE(ReadFileBytes(capture), earlier);

    // Writing works again: the next frame is captured and the loss is summed up.
    if (obstacle == "missing folder")
        std::filesystem::create_directory(folder);
    else if (obstacle == "full disk")
        disk.Free();
    else
        std::filesystem::remove(capture);
    // Writing works again one second later, at 22.123.
    rig.now += seconds(1);
    const std::string next = DataFrame(PlainBytes(69, 4));
    rig.receiver.HandleRead(next);
    // The recovery is logged once, with the time of the frame that succeeded and the loss total.
    QCOMPARE(logged("2021-01-07 06:13:22.123 UTC | capture file " + capture.string() +
                    " written again; 2 frames were not captured since 2021-01-07 06:13:20.123 UTC"),
             1);
    // The first status after recovery adds the loss summary to the usual text.
    QCOMPARE(rig.sink.Status.back(),
             "72 bytes has been added to " + capture.string() +
                 "; 2 frames were not captured since 2021-01-07 06:13:20.123 UTC");
    // The new entry is appended after any earlier content.
    QCOMPARE(ReadFileBytes(capture),
             earlier + TimestampRecord("2021-01-07 06:13:22.123 UTC") + next);
    // Once the loss is reported, the status line is the usual one again.
    rig.receiver.HandleRead(next);
    QCOMPARE(rig.sink.Status.back(), "72 bytes has been added to " + capture.string());
}

// Command bytes 0, 9 (the one TimestampRecord uses), 0x10 and 0xFF; one row also writes "UTC" into
// the data at index 40.
void TestLiveReceiver::commandByteOfAFrameSurvivesTheCapture_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("utcInside");
    QTest::newRow("command 0") << 0 << false;
    QTest::newRow("command 9") << 9 << false;
    QTest::newRow("command 9, bytes read like a time") << 9 << true;
    QTest::newRow("command 0x10") << 0x10 << false;
    QTest::newRow("command 0xFF") << 0xFF << false;
}

// Frames are built here with the row's command byte instead of through DataFrame. Importing the
// capture must still decode all three as data with the live receive times. Neither the command
// byte nor "UTC" inside the data may turn a frame into a time record on import.
void TestLiveReceiver::commandByteOfAFrameSurvivesTheCapture() {
    QFETCH(int, command);
    QFETCH(bool, utcInside);
    Rig rig(folder_);
    std::string body = PlainBytes(69, 3);
    if (utcInside)
        body.replace(40, 3, "UTC");
    const auto frame = [&](const std::string& bytes) {
        return std::string(1, varnok::FEND) + static_cast<char>(command) +
               varnok::KissEscape(bytes) + varnok::FEND;
    };
    // Two frames in one read, then one more a second later, so the capture holds two different
    // times.
    rig.receiver.HandleRead(frame(body) + frame(PlainBytes(150, 4)));
    rig.now += seconds(1);
    rig.receiver.HandleRead(frame(PlainBytes(156, 5)));
    QCOMPARE(rig.state.BasicCount, 1);
    QCOMPARE(rig.state.ExtraCount, 1);
    QCOMPARE(rig.state.HousekeepingCount, 1);

    TelemetryState imported;
    RecordingSink importSink;
    varnok::ImportKissFile(imported, importSink, folder_ / "2021-01-07_varnok.kss");
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        QCOMPARE(imported.Count(kind), 1);
        QCOMPARE(imported.Store(kind).At(1).RxTimestamp, rig.state.Store(kind).At(1).RxTimestamp);
        QCOMPARE(imported.Store(kind).At(1).ChannelValues,
                 rig.state.Store(kind).At(1).ChannelValues);
    }
}

// The basic store counts as full from the count alone: BasicCount is raised to StoreCapacity
// without filling any slots.
void TestLiveReceiver::fullStoreKeepsTheReceivePathGoing() {
    Rig rig(folder_);
    rig.state.BasicCount = varnok::StoreCapacity;
    rig.receiver.HandleRead(DataFrame(PlainBytes(69, 1)) + DataFrame(PlainBytes(150, 2)));

    // The basic frame is kept out of the store but still logged, and it counts as a store-full
    // drop, not as decoded; the extra frame decodes normally.
    QCOMPARE(rig.state.BasicCount, varnok::StoreCapacity);
    QCOMPARE(rig.state.ExtraCount, 1);
    QCOMPARE(rig.sink.Log.size(), std::size_t{2});
    QCOMPARE(rig.receiver.Statistics().StoreFullDrops, 1);
    QCOMPARE(rig.receiver.Statistics().FramesDecoded, 1);
    // The dropped frame is still captured, and the full-store notice follows its capture
    // status, so that it stays readable.
    const std::vector<std::string> events = {"status", "storefull", "status", "refresh"};
    QCOMPARE(rig.sink.Events, events);
    // Two 30-byte time records plus the 72- and 153-byte frames as received: 285 bytes.
    QCOMPARE(ReadFileBytes(folder_ / "2021-01-07_varnok.kss").size(),
             2 * 30 + 72 + std::size_t{153});
}

// One FEND, then DefaultMaxFrameBytes + 1 bytes with no closing FEND: the run goes over the limit
// and is discarded while still open.
void TestLiveReceiver::overLongRunIsReportedAndTheStreamRecovers() {
    Rig rig(folder_);
    rig.receiver.HandleRead(std::string(1, varnok::FEND) +
                            std::string(varnok::LiveStreamFramer::DefaultMaxFrameBytes + 1, 'A'));
    QCOMPARE(rig.receiver.Statistics().OverLongRuns, 1);
    QVERIFY(rig.sink.Status.back().find("discarded") != std::string::npos);
    // Nothing stays pending after the discard.
    QVERIFY(rig.receiver.PendingBytes() == 0);
    // A frame with its own leading FEND decodes normally once the run is dropped.
    rig.receiver.HandleRead(DataFrame(PlainBytes(69)));
    QCOMPARE(rig.state.BasicCount, 1);
}

void TestLiveReceiver::readWithoutCompleteFrameChangesNothing() {
    Rig rig(folder_);
    const std::string frame = DataFrame(PlainBytes(69));
    // The 72-byte frame is split at byte 40.
    rig.receiver.HandleRead(std::string_view(frame).substr(0, 40));
    // No refresh, log line or capture file until a read completes a frame.
    QCOMPARE(rig.sink.Refreshes, 0);
    QVERIFY(rig.sink.Log.empty());
    QVERIFY(!std::filesystem::exists(folder_ / "2021-01-07_varnok.kss"));
    rig.receiver.HandleRead(std::string_view(frame).substr(40));
    QCOMPARE(rig.state.BasicCount, 1);
    // The second read completes the frame: one decode and one refresh in total.
    QCOMPARE(rig.sink.Refreshes, 1);
}

// Qt test main without a GUI application; the .moc include supplies the meta-object code for the
// Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestLiveReceiver)
#include "tst_live_receiver.moc"
