/*
 * Checks how a KISS capture is split at FENDs into frames, then logged and decoded. Byte strings
 * go through ImportKissContent and files through ImportKissFile. Each result is read from a
 * RecordingImportSink, which holds the log lines and an outline of decoded, full, arrow and
 * refresh events, and from the TelemetryState stores. Timestamp records set the receive time that
 * later log lines and records carry. A file that cannot be read still ends with arrow and refresh.
 */
#include "RecordingImportSink.h"
#include "TestFrames.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace varnok;
using namespace varnok::testing;

namespace {

// A text-form time of 27 characters. Log lines start with it and " | ", 30 characters in all.
const std::string Time1 = "2021-01-07 06:13:20.123 UTC";

// A timestamp record: command byte 9 and the time text, between FENDs.
std::string Record(const std::string& time) {
    return KissFrame('\x09', time);
}

QByteArray Bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Upper-case hex without spaces, the form log lines use after the receive time.
std::string UpperHex(const std::string& bytes) {
    return Bytes(bytes).toHex().toUpper().toStdString();
}

// Latin-1 keeps each byte as one character, so outline texts compare byte for byte.
QStringList ToStringList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return list;
}

} // namespace

class TestKissImport : public QObject {
    Q_OBJECT

private slots:
    void piecesBetweenFendsAreFrames_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("logLines");
        QTest::addColumn<QStringList>("decoded");

        // basic is a whole frame with its FENDs. basicBody is the same command byte and data
        // without FENDs, for rows that place their own.
        const std::string basic = KissFrame('\x00', BasicFrame(8220));
        const std::string basicBody = std::string(1, '\x00') + BasicFrame(8220);
        const QStringList one{"decoded basic 1"};
        const QStringList none;

        QTest::newRow("FEND at both ends") << Bytes(basic) << 1 << one;
        // The explicit size 9 keeps the leading zero byte, which would otherwise end the string at
        // once.
        QTest::newRow("bytes before the first FEND are no frame")
            << Bytes(std::string("\x00\x01garbage", 9) + basic) << 1 << one;
        // Only a piece closed by a FEND is a frame, so the trailing body is neither logged nor
        // decoded.
        QTest::newRow("last frame without closing FEND is ignored")
            << Bytes(basic + "\xC0" + basicBody) << 1 << one;
        // Pieces between adjacent FENDs are empty, with not even a command byte, and give no log
        // line.
        QTest::newRow("FENDs in a row give empty pieces")
            << Bytes("\xC0\xC0" + basic + "\xC0\xC0") << 1 << one;
        QTest::newRow("two frames share one FEND")
            << Bytes("\xC0" + basicBody + "\xC0" + basicBody + "\xC0") << 2
            << QStringList{"decoded basic 1", "decoded basic 2"};
        // Without a second FEND no piece is closed, so nothing is logged.
        QTest::newRow("no FEND at all") << Bytes(basicBody) << 0 << none;
        QTest::newRow("one FEND only") << Bytes("\xC0" + basicBody) << 0 << none;
        QTest::newRow("empty content") << QByteArray() << 0 << none;
        QTest::newRow("timestamp records are neither logged nor decoded")
            << Bytes(Record(Time1) + Record(Time1)) << 0 << none;
        QTest::newRow("any command byte but 9 marks data")
            << Bytes(KissFrame('\x10', BasicFrame(8220))) << 1 << one;
        QTest::newRow("housekeeping of 157 bytes")
            << Bytes(KissFrame('\x00', KissHousekeepingBody(8220))) << 1
            << QStringList{"decoded housekeeping 1"};
        // The same data without its four leading header bytes is logged but not decoded.
        QTest::newRow("housekeeping without its radio header is not decoded")
            << Bytes(KissFrame('\x00', HousekeepingFrame(8220))) << 1 << none;
        QTest::newRow("extra of 151 bytes")
            << Bytes(KissFrame('\x00', ExtraFrame(7))) << 1 << QStringList{"decoded extra 1"};
        // 0xC0DB puts FEND and FESC bytes in the data. The length is taken after unescaping, so
        // the frame still decodes.
        QTest::newRow("escaped bytes count once for the length")
            << Bytes(KissFrame('\x00', BasicFrame(0xC0DB))) << 1 << one;
        // One extra byte matches no frame length, so the frame is logged but no store takes a
        // record.
        QTest::newRow("a frame one byte too long is only logged")
            << Bytes(KissFrame('\x00', BasicFrame(8220) + "x")) << 1 << none;
    }
    void piecesBetweenFendsAreFrames() {
        QFETCH(QByteArray, content);
        QFETCH(int, logLines);
        QFETCH(QStringList, decoded);
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportKissContent(
            *state, sink,
            std::string_view(content.data(), static_cast<std::size_t>(content.size())));
        // Every closed data piece is logged whether or not it decodes, so the log count and the
        // outline differ in some rows.
        QCOMPARE(int(sink.LogLines.size()), logLines);
        QCOMPARE(ToStringList(sink.Outline()), decoded);
    }

    void logLineIsReceiveTimeAndHexWithoutCommandByte() {
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        // The record sets the time for all four frames after it and is not logged itself, so there
        // are four log lines.
        const std::string content =
            Record(Time1) + KissFrame('\x00', std::string("\x0a\xff", 2)) + KissFrame('\x00', "") +
            KissFrame('\x00', KissHousekeepingBody(8220)) + KissFrame('\x00', BasicFrame(8220));
        ImportKissContent(*state, sink, content);
        QCOMPARE(sink.LogLines.size(), std::size_t{4});
        QCOMPARE(sink.LogLines[0], Time1 + " | 0AFF");
        QCOMPARE(sink.LogLines[1], Time1 + " | "); // a command byte alone
        // The four bytes after the command byte belong to the logged housekeeping text.
        QCOMPARE(sink.LogLines[2].size(), Time1.size() + 3 + 312);
        QVERIFY(sink.LogLines[2].starts_with(Time1 + " | 01020304000000"));
        // A basic frame logs 138 digits, 69 bytes. The housekeeping frame above logs 312 digits,
        // 156 bytes.
        QCOMPARE(sink.LogLines[3].size(), Time1.size() + 3 + 138);
        // Both helpers were given 8220, which comes back as 8.22 in housekeeping channel 20 and in
        // basic channel 0.
        QCOMPARE(state->HousekeepingStore.At(1).ChannelValues[20], 8.22);
        QCOMPARE(state->BasicStore.At(1).ChannelValues[0], 8.22);
    }

    void framesBeforeTheFirstRecordKeepTheEarlierReceiveTime() {
        auto state = std::make_unique<TelemetryState>();
        // Frames before the first timestamp record of this content keep the time already held in
        // the state.
        state->CurrentRxTimestamp = "from the previous file";
        RecordingImportSink sink;
        // The record without a readable time leaves Time1 in place and is not decoded as a basic
        // record, so three basic records result.
        const std::string content = KissFrame('\x00', BasicFrame(8000)) + Record(Time1) +
                                    KissFrame('\x00', BasicFrame(8100)) +
                                    Record("no time in here") + KissFrame('\x00', BasicFrame(8200));
        ImportKissContent(*state, sink, content);
        QCOMPARE(state->BasicCount, 3);
        QCOMPARE(state->BasicStore.At(1).RxTimestamp, std::string("from the previous file"));
        QCOMPARE(state->BasicStore.At(2).RxTimestamp, Time1);
        QCOMPARE(state->BasicStore.At(3).RxTimestamp, Time1);
        QCOMPARE(sink.LogLines[0], "from the previous file | " + UpperHex(BasicFrame(8000)));
    }

    // Command byte 9 marks a timestamp record only when a time can be read from it: a frame of
    // a known length without one is data, as the live path takes it.
    void aFrameWithTheTimestampCommandButNoTimeIsData() {
        auto state = std::make_unique<TelemetryState>();
        state->CurrentRxTimestamp = Time1;
        RecordingImportSink sink;
        ImportKissContent(*state, sink, KissFrame('\x09', BasicFrame(8300)));
        QCOMPARE(state->BasicCount, 1);
        // No time was read from the frame, so it keeps the receive time that was already set.
        QCOMPARE(state->BasicStore.At(1).RxTimestamp, Time1);
        QCOMPARE(sink.LogLines.size(), std::size_t{1});
    }

    void theSdrFixtureDecodesEveryFrameWithItsNumericTime() {
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        // VARNOK_TEST_DATA is joined to the file name as a string literal.
        ImportKissFile(*state, sink, VARNOK_TEST_DATA "/sdr-capture.kss");
        // Five data frames are logged. The timestamp records between them are not.
        QCOMPARE(sink.LogLines.size(), std::size_t{5});
        // Each pair is a numeric receive time and the hex digit count of a frame: 138, 312, 300,
        // 40 and 138 digits are 69, 156, 150, 20 and 69 bytes. The .600, .999, .001 and .042 show
        // that milliseconds survive the numeric form.
        const std::vector<std::pair<std::string, std::size_t>> expected = {
            {"2021-01-07 06:13:20.000 UTC", 138},
            {"2021-01-07 06:13:30.600 UTC", 312},
            {"2021-01-07 06:13:40.999 UTC", 300},
            {"2021-01-07 06:13:50.001 UTC", 40},
            {"2021-01-07 06:14:00.042 UTC", 138}};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(sink.LogLines[i].substr(0, 30), expected[i].first + " | ");
            QCOMPARE(sink.LogLines[i].size(), 30 + expected[i].second);
        }
        // The 20-byte frame is logged in full but decoded into no store, so five frames give four
        // decoded entries.
        QCOMPARE(sink.LogLines[3], std::string("2021-01-07 06:13:50.001 UTC | "
                                               "404142434445464748494A4B4C4D4E4F50515253"));
        // arrow and refresh come once, after the last frame.
        QCOMPARE(sink.Outline(), (std::vector<std::string>{
                                     "decoded basic 1", "decoded housekeeping 1", "decoded extra 1",
                                     "decoded basic 2", "arrow", "refresh"}));
        // The first frame carries a FEND data byte in its battery voltage.
        QCOMPARE(state->BasicStore.At(1).ChannelValues[0], 8.384);
        QCOMPARE(state->BasicStore.At(1).ObcTimestamp, std::string("2021-01-01"));
    }

    void aFileThatCannotBeReadIsReportedAndStillRefreshes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "missing.kss"
                                      << "No such file or directory";
        QTest::newRow("a folder") << "folder.kss"
                                  << "is a folder";
    }
    void aFileThatCannotBeReadIsReportedAndStillRefreshes() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir base;
        // The folder is made for every row. Only the folder row names it, and the missing row
        // names a file that is never created.
        QDir(base.path()).mkdir("folder.kss");
        const std::string path = base.filePath(name).toStdString();
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportKissFile(*state, sink, path);
        // The failure comes first, with the path and the reason, then arrow and refresh as after a
        // good import.
        QCOMPARE(sink.Events,
                 (std::vector<std::string>{"failed " + path + ": " + reason.toStdString(), "arrow",
                                           "refresh"}));
    }

    void anEmptyFileDecodesNothingAndRefreshes() {
        QTemporaryDir base;
        QFile file(base.filePath("empty.kss"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportKissFile(*state, sink, base.filePath("empty.kss").toStdString());
        // An empty file reads without failure and gives no frame and no log line, only arrow and
        // refresh.
        QCOMPARE(sink.Events, (std::vector<std::string>{"arrow", "refresh"}));
    }

    void aFullStoreDropsTheFrameAndTheImportGoesOn() {
        auto state = std::make_unique<TelemetryState>();
        // Setting the basic count to StoreCapacity leaves no room for another basic record.
        state->BasicCount = StoreCapacity;
        RecordingImportSink sink;
        ImportKissContent(*state, sink,
                          KissFrame('\x00', BasicFrame(8220)) +
                              KissFrame('\x00', KissHousekeepingBody(8220)));
        // The dropped frame is still logged, so both frames give a log line.
        QCOMPARE(sink.LogLines.size(), std::size_t{2});
        // The basic frame gives a full entry instead of a decoded one, and the housekeeping store,
        // which still has room, takes its frame.
        QCOMPARE(sink.Outline(),
                 (std::vector<std::string>{"full basic 1", "decoded housekeeping 1"}));
        QCOMPARE(state->BasicCount, StoreCapacity);
    }
};

QTEST_GUILESS_MAIN(TestKissImport)
#include "tst_kiss_import.moc"
