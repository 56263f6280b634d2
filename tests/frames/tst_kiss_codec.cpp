/*
 * Checks the KISS byte codec and the timestamp records built on it. Raw byte rows go through
 * KissUnescape and are compared as spaced hex, so a failure shows which byte differs. Escaping is
 * checked by round trips over every byte value and over random runs of the four special bytes.
 * Timestamp records are read in their numeric and text forms against a TelemetryState, and a
 * written record is read back through the text reader.
 */
#include "frames/CaptureFile.h"
#include "frames/KissCodec.h"

#include <QTest>

#include <random>
#include <string>

using namespace varnok;

namespace {

// Each value is cast to char, so 0xC0 gives the byte C0 and rows can be written as plain numbers.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Spaced lower-case hex, e.g. the bytes C0 41 give "c0 41", so a failing QCOMPARE prints readable
// bytes instead of raw text.
QByteArray Printable(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex(' ');
}

} // namespace

class TestKissCodec : public QObject {
    Q_OBJECT

private slots:
    void unescapeUndoesEscapesInTwoPasses_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        // The QByteArray sizes are passed so zero bytes inside a list are kept rather than ending
        // the array.
        auto row = [](const char* name, std::initializer_list<int> in,
                      std::initializer_list<int> out) {
            const std::string a = Bytes(in);
            const std::string b = Bytes(out);
            QTest::newRow(name) << QByteArray(a.data(), qsizetype(a.size()))
                                << QByteArray(b.data(), qsizetype(b.size()));
        };
        row("no escape", {0x00, 0x41, 0xFF}, {0x00, 0x41, 0xFF});
        row("empty", {}, {});
        row("FESC TFEND is FEND", {0x01, 0xDB, 0xDC, 0x02}, {0x01, 0xC0, 0x02});
        row("FESC TFESC is FESC", {0x01, 0xDB, 0xDD, 0x02}, {0x01, 0xDB, 0x02});
        // These rows fix the order of the two passes: DB DD DC gives DB DC, and the DB DC left
        // behind is not turned into C0, while DB DB DC gives DB C0 from the pair at its end.
        row("escaped FESC before TFEND stays two bytes", {0xDB, 0xDD, 0xDC}, {0xDB, 0xDC});
        row("FEND first, then a lone TFESC", {0xDB, 0xDC, 0xDD}, {0xC0, 0xDD});
        row("FESC before another byte stays", {0xDB, 0x41}, {0xDB, 0x41});
        row("FESC at the end stays", {0x41, 0xDB}, {0x41, 0xDB});
        row("two FESC then TFEND", {0xDB, 0xDB, 0xDC}, {0xDB, 0xC0});
        row("escaped FESC then escaped FEND", {0xDB, 0xDD, 0xDB, 0xDC}, {0xDB, 0xC0});
        // A numeric record is byte 9 and eight time bytes. One of those bytes is DB, sent as DB
        // DD, so ten bytes in give nine out.
        row("numeric timestamp of the SDR form",
            {0x09, 0x00, 0x00, 0x01, 0x76, 0xDB, 0xDD, 0x7A, 0x64, 0x00},
            {0x09, 0x00, 0x00, 0x01, 0x76, 0xDB, 0x7A, 0x64, 0x00});
    }
    void unescapeUndoesEscapesInTwoPasses() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        const std::string result = KissUnescape(std::string_view(frame.data(), frame.size()));
        QCOMPARE(Printable(result), expected.toHex(' '));
    }

    void escapeThenUnescapeGivesEveryByteValueBack() {
        std::string all;
        for (int value = 0; value < 256; ++value)
            all.push_back(static_cast<char>(value));
        const std::string escaped = KissEscape(all);
        // Of the 256 values only FEND and FESC take two bytes when escaped, so the escaped text is
        // exactly two bytes longer and holds no FEND.
        QCOMPARE(escaped.size(), all.size() + 2);
        QVERIFY(escaped.find(FEND) == std::string::npos);
        QCOMPARE(Printable(KissUnescape(escaped)), Printable(all));

        // Runs of the special bytes are where a two-pass rule could go wrong.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pick(0, 3);
        const char special[] = {FEND, FESC, TFEND, TFESC};
        // The fixed seed 7 makes the 200 rounds of 24 special bytes the same on every run, so a
        // failure can be repeated.
        for (int round = 0; round < 200; ++round) {
            std::string data;
            for (int i = 0; i < 24; ++i)
                data.push_back(special[pick(random)]);
            QCOMPARE(Printable(KissUnescape(KissEscape(data))), Printable(data));
        }
    }

    void kissFrameWrapsTheEscapedBodyInFends() {
        // The command byte comes first and unescaped, then the body with its C0 sent as DB DC, all
        // between two FENDs.
        QCOMPARE(Printable(KissFrame('\x00', Bytes({0xC0, 0x41}))),
                 QByteArray("c0 00 db dc 41 c0"));
    }

    void timestampRecordText_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("expected");
        // Builds a numeric record: byte 9, then the milliseconds in eight bytes, most significant
        // first.
        auto numeric = [](std::uint64_t milliseconds) {
            QByteArray record(1, '\x09');
            for (int shift = 56; shift >= 0; shift -= 8)
                record.append(static_cast<char>((milliseconds >> shift) & 0xFF));
            return record;
        };
        QTest::newRow("numeric 1610000000000 ms")
            << numeric(1610000000000ULL) << true << "2021-01-07 06:13:20.000 UTC";
        QTest::newRow("numeric keeps three millisecond digits")
            << numeric(1610000000600ULL) << true << "2021-01-07 06:13:20.600 UTC";
        QTest::newRow("numeric 50 ms is .050")
            << numeric(1609459200050ULL) << true << "2021-01-01 00:00:00.050 UTC";
        QTest::newRow("numeric at midnight keeps the time")
            << numeric(1609459200000ULL) << true << "2021-01-01 00:00:00.000 UTC";
        // 2147483648000 ms is 2^31 seconds. The record still counts as readable, but the expected
        // text keeps only the milliseconds and UTC.
        QTest::newRow("numeric beyond 32-bit seconds has no date")
            << numeric(2147483648000ULL) << true << ".000 UTC";
        QTest::newRow("text form of 28 bytes") << QByteArray("\x09"
                                                             "2021-01-07 06:13:20.123 UTC")
                                               << true << "2021-01-07 06:13:20.123 UTC";
        QTest::newRow("text form with bytes after UTC")
            << QByteArray("\x09"
                          "2021-01-07 06:13:20.123 UTC and more")
            << true << "2021-01-07 06:13:20.123 UTC";
        QTest::newRow("text without UTC") << QByteArray("\x09"
                                                        "2021-01-07 06:13:20.123 GMT")
                                          << false << "";
        QTest::newRow("lower-case utc") << QByteArray("\x09"
                                                      "2021-01-07 06:13:20.123 utc")
                                        << false << "";
        // The expected text is the 24 characters before the first UTC plus UTC itself, counted
        // from the record's start. Here only 23 characters follow byte 9, so the command byte
        // becomes the text's first character.
        QTest::newRow("UTC after exactly 24 characters starts with the command byte")
            << QByteArray("\x09"
                          "021-01-07 06:13:20.123 UTC")
            << true
            << "\x09"
               "021-01-07 06:13:20.123 UTC";
        // With only 23 characters before UTC, counting the command byte, there is no room for a
        // full time, so nothing is read.
        QTest::newRow("UTC after 23 characters") << QByteArray("\x09"
                                                               "21-01-07 06:13:20.123 UTC")
                                                 << false << "";
        // Only the first UTC is looked at. It has one character before it, so the full time after
        // it is never read.
        QTest::newRow("first UTC counts") << QByteArray("\x09"
                                                        "UTC 2021-01-07 06:13:20.123 UTC")
                                          << false << "";
        // The size 28 is given because the record starts with a zero byte, which would otherwise
        // end the text at once.
        QTest::newRow("not a timestamp record") << QByteArray("\x00"
                                                              "2021-01-07 06:13:20.123 UTC",
                                                              28)
                                                << false << "";
    }
    void timestampRecordText() {
        QFETCH(QByteArray, record);
        QFETCH(bool, readable);
        QFETCH(QString, expected);
        TelemetryState state;
        // A known earlier value shows that an unreadable record leaves CurrentRxTimestamp as it
        // was.
        state.CurrentRxTimestamp = "before";
        const std::string_view bytes(record.data(), static_cast<std::size_t>(record.size()));
        QCOMPARE(ReadTimestampRecord(state, bytes), readable);
        QCOMPARE(QString::fromLatin1(state.CurrentRxTimestamp.c_str()),
                 readable ? expected : QString("before"));
    }

    void timestampRecordBytesAreFendNineTextFend() {
        const std::string bytes = TimestampRecordBytes("2021-01-07 06:13:20.123 UTC");
        // 30 bytes: FEND, command byte 9, the 27 characters of the time and a closing FEND. The
        // time text holds no byte that needs escaping.
        QCOMPARE(bytes.size(), std::size_t{30});
        QCOMPARE(bytes.front(), FEND);
        QCOMPARE(bytes[1], '\x09');
        QCOMPARE(bytes.substr(2, 27), std::string("2021-01-07 06:13:20.123 UTC"));
        QCOMPARE(bytes.back(), FEND);
    }

    void timestampRecordWrittenReadsBack() {
        const std::string text = "2021-01-07 06:13:20.123 UTC";
        const std::string bytes = TimestampRecordBytes(text);
        // Strips the two FENDs and undoes escapes, as a capture reader would, before the time is
        // read back.
        const std::string record = KissUnescape(bytes.substr(1, bytes.size() - 2));
        QCOMPARE(TimestampRecordText(record).value_or("none"), text);
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestKissCodec)
#include "tst_kiss_codec.moc"
