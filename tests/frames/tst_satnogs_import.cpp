/*
 * Checks the SatNOGS import. The content is split at CR LF into "time|hex" lines, a line that
 * repeats the one just before it is dropped, and the lines are decoded from last to first. The
 * number of hex digits chooses the basic, housekeeping or extra decoder. Every line is logged
 * after two count lines, decoded or not, and RecordingImportSink records log lines, events,
 * progress values and yields for the checks. ImportSatnogsCsv runs the same steps on a file, and
 * NormaliseLineEnds, RemoveAdjacentDuplicates and HexPairValue are tested on their own.
 */
#include "RecordingImportSink.h"
#include "TestFrames.h"
#include "frames/Importers.h"
#include "telemetry/ByteTexts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace varnok;
using namespace varnok::testing;

namespace {

// Upper-case hex, the form the test lines are written in and the log then repeats.
std::string Hex(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toUpper()
        .toStdString();
}

// A SatNOGS line: the 19-character time, a bar, then the frame's hex from index 20.
std::string Line(const std::string& time, const std::string& frame) {
    return time + "|" + Hex(frame);
}

// Thirty seconds apart, T1 the oldest.
const std::string T1 = "2021-01-07 06:13:20";
const std::string T2 = "2021-01-07 06:13:50";
const std::string T3 = "2021-01-07 06:14:20";

// Gives each import a fresh state and sink, so each check starts with empty stores and an empty
// record.
struct Imported {
    std::unique_ptr<TelemetryState> State = std::make_unique<TelemetryState>();
    RecordingImportSink Sink;
};

std::unique_ptr<Imported> Import(const std::string& content) {
    auto imported = std::make_unique<Imported>();
    ImportSatnogsContent(*imported->State, imported->Sink, content);
    return imported;
}

// Empty when the file cannot be opened.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// On failure, QVERIFY returns only from this helper, and the calling test goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSatnogsImport : public QObject {
    Q_OBJECT

private slots:
    // The content lists T3 first; decoding from last to first puts T1 in slot 1 and leaves the
    // current receive time at T3. Channel 0 of BasicFrame(n) reads n / 1000, so 8100 gives 8.1.
    void linesAreCountedAndDecodedFromLastToFirst() {
        const std::string first = Line(T3, BasicFrame(8300));
        const std::string second = Line(T2, BasicFrame(8200));
        const std::string third = Line(T1, BasicFrame(8100));
        const auto imported = Import(first + "\r\n" + second + "\r\n" + third + "\r\n");
        QCOMPARE(imported->Sink.LogLines,
                 (std::vector<std::string>{
                     "records from SatNOGS: 3", "after removing duplicates: 3",
                     T1 + " | " + Hex(BasicFrame(8100)), T2 + " | " + Hex(BasicFrame(8200)),
                     T3 + " | " + Hex(BasicFrame(8300))}));
        QCOMPARE(imported->State->BasicCount, 3);
        QCOMPARE(imported->State->BasicStore.At(1).RxTimestamp, T1);
        QCOMPARE(imported->State->BasicStore.At(1).ChannelValues[0], 8.1);
        QCOMPARE(imported->State->BasicStore.At(3).ChannelValues[0], 8.3);
        QCOMPARE(imported->State->CurrentRxTimestamp, T3);
    }

    // The counts column holds the two numbers the first log lines must show: records, and records
    // after removing repeats. Each is one less than the entries the content splits into, as the
    // text after the last line end is no record. For example, a, b, b, c with line ends are 5
    // entries, 4 records, and 3 once the repeated b goes; the empty-content row expects -1 for
    // both.
    void countsAndDecodedLines_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<int>("decoded");
        const std::string a = Line(T1, BasicFrame(8100));
        const std::string b = Line(T2, BasicFrame(8200));
        const std::string c = Line(T3, BasicFrame(8300));
        auto row = [](const char* name, const std::string& content, const char* counts,
                      int decoded) {
            QTest::newRow(name) << QByteArray::fromStdString(content) << counts << decoded;
        };
        row("a line repeated right after itself is dropped",
            a + "\r\n" + b + "\r\n" + b + "\r\n" + c + "\r\n", "4 3", 3);
        row("a repeat of a line further back stays", a + "\r\n" + b + "\r\n" + a + "\r\n", "3 3",
            3);
        row("repeats compare case-sensitively",
            a + "\r\n" + QString::fromStdString(a).toLower().toStdString() + "\r\n", "2 2", 2);
        row("the last line without a line end is not imported", a + "\r\n" + b, "1 1", 1);
        row("one line without a line end", a, "0 0", 0);
        row("LF line ends are made CR LF in memory", a + "\n" + b + "\n", "2 2", 2);
        // With a CR LF present the LF is left alone, so a and b form one record that does not
        // decode.
        row("with one CR LF, LF alone joins lines", a + "\n" + b + "\r\n", "1 1", 0);
        row("empty content", "", "-1 -1", 0);
        // A lone line end splits into two equal empty entries: 1 record, then 0 after the repeat
        // is removed.
        row("only a line end gives two equal empty entries", "\r\n", "1 0", 0);
    }
    void countsAndDecodedLines() {
        QFETCH(QByteArray, content);
        QFETCH(QString, counts);
        QFETCH(int, decoded);
        const auto imported = Import(content.toStdString());
        const QStringList numbers = counts.split(' ');
        QCOMPARE(imported->Sink.LogLines.at(0),
                 "records from SatNOGS: " + numbers[0].toStdString());
        QCOMPARE(imported->Sink.LogLines.at(1),
                 "after removing duplicates: " + numbers[1].toStdString());
        QCOMPARE(imported->Sink.Decoded, decoded);
        // Every imported line is logged, decoded or not.
        QCOMPARE(int(imported->Sink.LogLines.size()) - 2, std::max(numbers[1].toInt(), 0));
    }

    void lastLineRepeatedWithoutLineEndIsImportedOnce() {
        // The text after the last line end is no line, but here it repeats the line before it:
        // the repeat is dropped and that line still decoded.
        const std::string a = Line(T1, BasicFrame(8100));
        const std::string b = Line(T2, BasicFrame(8200));
        const auto imported = Import(a + "\r\n" + b + "\r\n" + b);
        QCOMPARE(imported->Sink.LogLines,
                 (std::vector<std::string>{
                     "records from SatNOGS: 2", "after removing duplicates: 1",
                     T2 + " | " + Hex(BasicFrame(8200)), T1 + " | " + Hex(BasicFrame(8100))}));
        // Both lines reach the store, T2 decoded first, although the count after removing repeats
        // reads 1.
        QCOMPARE(imported->State->BasicCount, 2);
        QCOMPARE(imported->State->BasicStore.At(1).RxTimestamp, T2);
    }

    // Only the hex length picks a decoder: 138 digits (69 bytes), 288 (144) and 300 (150). The
    // 152-byte slice of the KISS housekeeping form and a 70-byte frame get a log line only.
    void frameLengthChoosesTheDecoder_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("decoded");
        auto row = [](const char* name, const std::string& frame, const char* decoded) {
            QTest::newRow(name) << QByteArray::fromStdString(frame) << decoded;
        };
        row("138 digits are a basic beacon", BasicFrame(8220), "decoded basic 1");
        row("288 digits are housekeeping", HousekeepingFrame(8220), "decoded housekeeping 1");
        row("300 digits are an extra frame", ExtraFrame(9), "decoded extra 1");
        row("152 bytes of the KISS housekeeping form are not", KissHousekeepingBody(8220).substr(4),
            "");
        row("70 bytes are not", BasicFrame(8220) + "x", "");
    }
    void frameLengthChoosesTheDecoder() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, decoded);
        // Each row imports one line plus a line end, so the frame is the only record.
        const auto imported = Import(Line(T1, frame.toStdString()) + "\r\n");
        QCOMPARE(imported->Sink.Decoded, decoded.isEmpty() ? 0 : 1);
        if (!decoded.isEmpty())
            QCOMPARE(QString::fromStdString(imported->Sink.Events.back()), decoded);
        QCOMPARE(imported->Sink.LogLines.back(), T1 + " | " + Hex(frame.toStdString()));
    }

    // The same housekeeping frame in lower and upper case. Decoded last to first, the upper-case
    // line fills slot 1 and the lower-case one slot 2, with equal values. 0x20AB is 8363, read on
    // channel 20 as 8.363.
    void lowerCaseHexDecodesAlikeAndIsLoggedAsItStands() {
        const std::string upper = Line(T1, HousekeepingFrame(0x20AB));
        // substr(20) is the hex after the 19-character time and the bar.
        const std::string lower =
            T1 + "|" + QByteArray::fromStdString(upper.substr(20)).toLower().toStdString();
        const auto imported = Import(lower + "\r\n" + upper + "\r\n");
        QCOMPARE(imported->State->HousekeepingCount, 2);
        QCOMPARE(imported->State->HousekeepingStore.At(2).ChannelValues[20], 8.363);
        QCOMPARE(imported->State->HousekeepingStore.At(1).ChannelValues,
                 imported->State->HousekeepingStore.At(2).ChannelValues);
        // LogLines[3] is the second decoded line, the lower-case one, logged with its hex as
        // written.
        QCOMPARE(imported->Sink.LogLines[3], T1 + " | " + lower.substr(20));
    }

    // The log line is the first 19 characters, then " | ", then the text from index 20 on; the
    // character at 19 is taken as the bar. So the heading keeps "timestamp,frame,obs", loses the
    // "e" and shows "rver".
    void shortAndForeignLinesAreLoggedOnly_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("shorter than 21 characters")
            << QByteArray("2021-01-07 06:13:20|") << QByteArray("2021-01-07 06:13:20 | ");
        QTest::newRow("shorter than the timestamp")
            << QByteArray("2021-01-07") << QByteArray("2021-01-07 | ");
        QTest::newRow("a heading")
            << QByteArray("timestamp,frame,observer") << QByteArray("timestamp,frame,obs | rver");
        QTest::newRow("odd number of digits")
            << QByteArray("2021-01-07 06:13:20|ABC") << QByteArray("2021-01-07 06:13:20 | ABC");
    }
    void shortAndForeignLinesAreLoggedOnly() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, logged);
        const auto imported = Import(line.toStdString() + "\r\n");
        QCOMPARE(imported->Sink.Decoded, 0);
        QCOMPARE(imported->Sink.LogLines.at(2), logged.toStdString());
        // The current receive time is set from the first 19 characters even when nothing decodes.
        QCOMPARE(imported->State->CurrentRxTimestamp, line.left(19).toStdString());
    }

    // 250 lines; decoding from the last one reports progress at each zero-based position divisible
    // by 100 (200, 100, 0) and yields at each of them.
    void everyHundredthLineShowsProgressAndYields() {
        std::string content;
        for (int i = 0; i < 250; ++i)
            content += Line(T1, BasicFrame(8000 + i)) + "\r\n";
        const auto imported = Import(content);
        // Duplicate removal counts 1 to 250 first, without a yield.
        std::vector<int> expected;
        for (int i = 1; i <= 250; ++i)
            expected.push_back(i);
        expected.insert(expected.end(), {200, 100, 0});
        QCOMPARE(imported->Sink.Progress, expected);
        QCOMPARE(imported->Sink.Yields, 3);
        // The yield comes before the line of its number is decoded.
        const auto& events = imported->Sink.Events;
        // find returns the first "yield", the one for 200, since decoding runs from 249 down.
        const auto at200 = std::find(events.begin(), events.end(), "yield");
        QCOMPARE(*(at200 - 1), std::string("progress 200"));
        QCOMPARE(imported->State->BasicCount, 250);
        // Slot 1 holds the last line, 8000 + 249, read as 8.249.
        QCOMPARE(imported->State->BasicStore.At(1).ChannelValues[0], 8.249);
    }

    // The fixture's 5 records lose one repeat, and its 4 lines are logged oldest first. The file
    // import puts a busy event before the decodes and the arrow and refresh events after them.
    void theExportFixtureDecodesOldestFirst() {
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportSatnogsCsv(*state, sink, VARNOK_TEST_DATA "/satnogs-export.csv");
        QCOMPARE(sink.LogLines.at(0), std::string("records from SatNOGS: 5"));
        QCOMPARE(sink.LogLines.at(1), std::string("after removing duplicates: 4"));
        QCOMPARE(sink.LogLines.size(), std::size_t{6});
        QVERIFY(sink.LogLines[2].starts_with("2021-01-07 07:13:20 | "));
        QVERIFY(sink.LogLines[5].starts_with("2021-01-07 07:14:50 | "));
        QCOMPARE(sink.Outline(), (std::vector<std::string>{
                                     "busy", "decoded basic 1", "decoded housekeeping 1",
                                     "decoded extra 1", "decoded basic 2", "arrow", "refresh"}));
    }

    // The export's line ends are made CR LF in memory; the file itself is never written.
    void anLfExportIsImportedAndLeftUnchanged() {
        QTemporaryDir folder;
        const QString path = folder.filePath("lf-export.csv");
        const QByteArray content = QByteArray::fromStdString(Line(T2, BasicFrame(8200)) + "\n" +
                                                             Line(T1, ExtraFrame(5)) + "\n");
        WriteBytes(path, content);
        const auto before = QFileInfo(path).lastModified();
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportSatnogsCsv(*state, sink, path.toStdString());
        // Both LF-ended lines decode, so the line ends were converted in memory.
        QCOMPARE(sink.Decoded, 2);
        QCOMPARE(ReadBytes(path), content);
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    // A missing file gives a failure event with the path and the system message. It still falls
    // between the busy and arrow events and is followed by a refresh.
    void aFileThatCannotBeReadIsReportedAndStillRefreshes() {
        QTemporaryDir folder;
        const std::string path = folder.filePath("missing.csv").toStdString();
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportSatnogsCsv(*state, sink, path);
        QCOMPARE(sink.Events,
                 (std::vector<std::string>{"busy", "failed " + path + ": No such file or directory",
                                           "arrow", "refresh"}));
    }

    // An empty list gives no progress. Otherwise each line after the first is compared with the
    // line kept before it and reports progress once, so 7 lines give values 1 to 6. Only a line
    // equal to the one just before it is dropped, so a comes back after b and one empty line
    // stays.
    void removeAdjacentDuplicatesKeepsOrderAndShowsProgress() {
        RecordingImportSink sink;
        QCOMPARE(RemoveAdjacentDuplicates({}, sink), std::vector<std::string>{});
        QVERIFY(sink.Progress.empty());
        const std::vector<std::string> lines{"a", "a", "b", "a", "a", "", ""};
        QCOMPARE(RemoveAdjacentDuplicates(lines, sink),
                 (std::vector<std::string>{"a", "b", "a", ""}));
        QCOMPARE(sink.Progress, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }

    // LF ends become CR LF only when the text holds no CR LF at all; a CR alone stays as is.
    void normaliseLineEnds_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("LF only") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("CR LF stays") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("one CR LF keeps the lone LF")
            << QByteArray("a\nb\r\n") << QByteArray("a\nb\r\n");
        QTest::newRow("no line end") << QByteArray("ab") << QByteArray("ab");
        QTest::newRow("CR alone stays") << QByteArray("a\rb") << QByteArray("a\rb");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void normaliseLineEnds() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(NormaliseLineEnds(text.toStdString())), expected);
    }

    // The importer reads byte values itself; they must agree with ParseHexText on every piece
    // a line can hold.
    void hexPairValueAgreesWithParseHexText() {
        // 32 characters: hex digits in both cases, plus letters, signs and a space that are not
        // hex. Each character alone and all 1024 ordered pairs are checked.
        const std::string characters = "0123456789abcdefABCDEFgGxX&hH |-";
        for (const char a : characters) {
            QCOMPARE(HexPairValue(std::string(1, a)), ParseHexText(std::string(1, a)));
            for (const char b : characters) {
                const std::string piece{a, b};
                QCOMPARE(HexPairValue(piece), ParseHexText(piece));
            }
        }
    }
};

// Qt test main without a GUI application; the .moc include supplies the meta-object code for the
// Q_OBJECT class in this file.
QTEST_GUILESS_MAIN(TestSatnogsImport)
#include "tst_satnogs_import.moc"
