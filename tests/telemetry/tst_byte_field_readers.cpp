// The integer assembler and the byte-field readers of the frame buffer.

#include "telemetry/ByteFieldReaders.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace varnok;

namespace {

using Reader = double (*)(const FrameBuffer&, int);

// A frame buffer holding `bytes` from `position` on, zeros elsewhere.
FrameBuffer BufferWith(int position, const QByteArray& bytes) {
    // Value-initialised, so every byte the row doesn't write reads as zero. Input byte i goes to
    // index position + i, so a reader called with the same position sees the row's first byte
    // first.
    FrameBuffer buffer{};
    for (int i = 0; i < bytes.size(); ++i)
        buffer.at(static_cast<std::size_t>(position + i)) = static_cast<std::uint8_t>(bytes[i]);
    return buffer;
}

// Pairs a reader with the name the data rows use and with its width in bytes. The width sets the
// first position at which that reader must run past the buffer.
struct NamedReader {
    const char* Name;
    Reader Read;
    int Width;
};

// U8 and S8 only route ReadU8 and ReadS8 through the Reader signature, so the single-byte readers
// can sit in IntegerReaders with the others.
double U8(const FrameBuffer& b, int p) {
    return ReadU8(b, p);
}
double S8(const FrameBuffer& b, int p) {
    return ReadS8(b, p);
}

// One entry per tested integer reader, shared by ReaderNamed and by
// integerReadersThrowOutsideTheBuffer_data. An entry added here also gets its three out-of-range
// rows.
const NamedReader IntegerReaders[] = {
    {"ReadU8", U8, 1},           {"ReadS8", S8, 1},           {"ReadU16LE", ReadU16LE, 2},
    {"ReadU16BE", ReadU16BE, 2}, {"ReadS16LE", ReadS16LE, 2}, {"ReadS16BE", ReadS16BE, 2},
    {"ReadU32LE", ReadU32LE, 4}, {"ReadU32BE", ReadU32BE, 4}, {"ReadS32LE", ReadS32LE, 4},
    {"ReadS32BE", ReadS32BE, 4}, {"ReadU64LE", ReadU64LE, 8}, {"ReadU64BE", ReadU64BE, 8},
};

// Linear search by exact name. A row naming no entry ends the whole run through qFatal rather than
// failing that row alone.
Reader ReaderNamed(const QString& name) {
    for (const auto& reader : IntegerReaders)
        if (name == QLatin1String(reader.Name))
            return reader.Read;
    qFatal("no reader %s", qPrintable(name));
}

} // namespace

// Each slot ending in _data builds a table, and QtTest then runs the slot of the same name once
// per row, with the slots taken in their declared order.
class ByteFieldReadersTest : public QObject {
    Q_OBJECT

private slots:
    void assembleInteger_data();
    void assembleInteger();
    void refusedRangeWithoutHandlerStillGivesMinusOne();
    void integerReaders_data();
    void integerReaders();
    void signedSingleBytesOverAllValues();
    void integerReadersThrowOutsideTheBuffer_data();
    void integerReadersThrowOutsideTheBuffer();
    void readBit_data();
    void readBit();
    void floatReaders_data();
    void floatReaders();
    void floatReadersCountMissingBytesAsZero();
};

// Rows for AssembleInteger. first and last are 1-based inclusive positions into scratch, and the
// bytes are assembled with the first one least significant. An unsignedFlag of 0 asks for a signed
// result, and refused marks rows that must report the one message.
void ByteFieldReadersTest::assembleInteger_data() {
    QTest::addColumn<QByteArray>("scratch");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("unsignedFlag");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("refused");
    // The top byte 0x84 has its high bit set, so signed and unsigned reads differ: 01 02 03 84
    // assembles to 0x84030201, and the signed row subtracts 2^32 from it.
    const QByteArray four("\x01\x02\x03\x84", 4);
    QTest::newRow("whole array, unsigned") << four << 1 << 4 << 1 << double(0x84030201u) << false;
    QTest::newRow("whole array, signed top byte")
        << four << 1 << 4 << 0 << (double(0x84030201u) - 4294967296.0) << false;
    QTest::newRow("last 0 means the upper bound")
        << four << 1 << 0 << 1 << double(0x84030201u) << false;
    // A last of -7 counts like 0, the upper bound 4, so the range 2 to 4 gives 0x840302, read
    // unsigned with no subtraction.
    QTest::newRow("negative last means the upper bound")
        << four << 2 << -7 << 1 << double(0x840302) << false;
    QTest::newRow("inner range") << four << 2 << 3 << 0 << double(0x0302) << false;
    // A one-byte range stays unsigned even with flag 0, so 0xFF gives 255, not -1. Two bytes FE FF
    // with flag 0 give 0xFFFE - 65536 = -2.
    QTest::newRow("single element read unsigned even when signed")
        << QByteArray("\xFF", 1) << 1 << 1 << 0 << 255.0 << false;
    QTest::newRow("any non-zero flag is unsigned")
        << QByteArray("\xFE\xFF", 2) << 1 << 2 << -3 << 65534.0 << false;
    QTest::newRow("two bytes signed gives two's complement")
        << QByteArray("\xFE\xFF", 2) << 1 << 2 << 0 << -2.0 << false;
    // Refused ranges give -1 plus the message. first 0 and last 5 lie outside the 1-based array
    // yet give 0 with no message. first 5 with last 0 is refused because last becomes 4, and 5 >
    // 4.
    QTest::newRow("first 3 > last 2 is refused") << four << 3 << 2 << 1 << -1.0 << true;
    QTest::newRow("negative first is refused") << four << -1 << 2 << 1 << -1.0 << true;
    QTest::newRow("first 0 lies outside the 1-based array") << four << 0 << 2 << 1 << 0.0 << false;
    QTest::newRow("last beyond the array gives 0") << four << 1 << 5 << 1 << 0.0 << false;
    QTest::newRow("first beyond the array with last 0 is refused")
        << four << 5 << 0 << 1 << -1.0 << true;
}

// The handler collects every message AssembleInteger reports, so a refused row must report exactly
// the one expected text and any other row none.
void ByteFieldReadersTest::assembleInteger() {
    QFETCH(QByteArray, scratch);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, unsignedFlag);
    QFETCH(double, expected);
    QFETCH(bool, refused);
    // Converting each char to std::uint8_t keeps the raw byte, so 0x84 stays 132 instead of a
    // negative char value.
    std::vector<std::uint8_t> bytes(scratch.begin(), scratch.end());
    QStringList messages;
    // The int column is narrowed to the std::int16_t that AssembleInteger takes; every row's flag
    // lies well inside that range.
    const double value = AssembleInteger(
        bytes, first, last, static_cast<std::int16_t>(unsignedFlag),
        [&](std::string_view m) { messages << QString::fromUtf8(m.data(), m.size()); });
    QCOMPARE(value, expected);
    QCOMPARE(messages, refused ? QStringList{"Start record can not be greater then End record...!"}
                               : QStringList{});
}

void ByteFieldReadersTest::refusedRangeWithoutHandlerStillGivesMinusOne() {
    // Without a handler a refused range still gives -1 and nothing else happens.
    const std::uint8_t bytes[2] = {1, 2};
    QCOMPARE(AssembleInteger(bytes, 3, 2, 1), -1.0);
}

// Rows place bytes at 1-based positions. The edge rows sit at 1 and at 255, the highest position
// any tested read reaches.
void ByteFieldReadersTest::integerReaders_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("expected");
    QTest::newRow("U16BE takes the first byte as most significant")
        << "ReadU16BE" << 20 << QByteArray("\x01\x02") << 258.0;
    QTest::newRow("U16LE takes the first byte as least significant")
        << "ReadU16LE" << 20 << QByteArray("\x01\x02") << 513.0;
    QTest::newRow("S16BE of FF FE") << "ReadS16BE" << 20 << QByteArray("\xFF\xFE") << -2.0;
    QTest::newRow("U16BE of FF FE") << "ReadU16BE" << 20 << QByteArray("\xFF\xFE") << 65534.0;
    // Byte strings holding a zero byte pass their length, since the one-argument QByteArray
    // constructor stops at the first zero.
    QTest::newRow("S16BE most negative")
        << "ReadS16BE" << 1 << QByteArray("\x80\x00", 2) << -32768.0;
    QTest::newRow("S16BE most positive") << "ReadS16BE" << 1 << QByteArray("\x7F\xFF") << 32767.0;
    QTest::newRow("S16LE most negative")
        << "ReadS16LE" << 1 << QByteArray("\x00\x80", 2) << -32768.0;
    QTest::newRow("U32BE all ones")
        << "ReadU32BE" << 1 << QByteArray("\xFF\xFF\xFF\xFF") << 4294967295.0;
    QTest::newRow("S32BE all ones") << "ReadS32BE" << 1 << QByteArray("\xFF\xFF\xFF\xFF") << -1.0;
    QTest::newRow("S32LE most negative")
        << "ReadS32LE" << 1 << QByteArray("\x00\x00\x00\x80", 4) << -2147483648.0;
    QTest::newRow("U32LE order") << "ReadU32LE" << 10 << QByteArray("\x04\x03\x02\x01")
                                 << double(0x01020304);
    // In little-endian order, byte 5 of 8 carries 2^32. In big-endian order, byte 7 of 8 carries
    // 2^8 = 256.
    QTest::newRow("U64LE byte 5 set")
        << "ReadU64LE" << 1 << QByteArray("\x00\x00\x00\x00\x01\x00\x00\x00", 8) << 4294967296.0;
    QTest::newRow("U64BE byte 7 set")
        << "ReadU64BE" << 1 << QByteArray("\x00\x00\x00\x00\x00\x00\x01\x00", 8) << 256.0;
    // 2^64 - 1 has no exact double, so eight 0xFF bytes read at 248 (covering 248 to 255) come out
    // as the nearest double, 2^64.
    QTest::newRow("U64BE all ones rounds to 2^64")
        << "ReadU64BE" << 248 << QByteArray(8, '\xFF') << 18446744073709551616.0;
    QTest::newRow("U8 at the last position") << "ReadU8" << 255 << QByteArray("\xC8") << 200.0;
    QTest::newRow("S8 at the first position") << "ReadS8" << 1 << QByteArray("\xC8") << -56.0;
    QTest::newRow("U32BE ending at 255")
        << "ReadU32BE" << 252 << QByteArray("\x00\x00\x01\x00", 4) << 256.0;
}

void ByteFieldReadersTest::integerReaders() {
    QFETCH(QString, reader);
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    QFETCH(double, expected);
    // Writes the row's bytes at its position into an otherwise zero buffer and reads them back
    // from that same position.
    QCOMPARE(ReaderNamed(reader)(BufferWith(position, bytes), position), expected);
}

void ByteFieldReadersTest::signedSingleBytesOverAllValues() {
    // Covers every byte value 0 to 255. S8 maps b above 127 to b - 256, and S16BE of the pair b b
    // equals b * 257 taken as signed 16-bit, so 200 gives 51400 - 65536 = -14136.
    for (int b = 0; b < 256; ++b) {
        const FrameBuffer buffer = BufferWith(7, QByteArray(1, static_cast<char>(b)));
        QCOMPARE(ReadU8(buffer, 7), b);
        QCOMPARE(ReadS8(buffer, 7), b <= 127 ? b : b - 256);
        QCOMPARE(ReadS16BE(BufferWith(7, QByteArray(2, static_cast<char>(b))), 7),
                 double(static_cast<std::int16_t>(b * 257)));
    }
}

// Three failing positions per reader. 0 and -1 lie before the 1-based buffer, and lastFitting + 1
// runs past index 255. For example, a 4-byte reader fits at 252 (covering 252 to 255) and fails at
// 253.
void ByteFieldReadersTest::integerReadersThrowOutsideTheBuffer_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<int>("position");
    for (const auto& reader : IntegerReaders) {
        const int lastFitting = 256 - reader.Width;
        QTest::addRow("%s at 0", reader.Name) << reader.Name << 0;
        QTest::addRow("%s at -1", reader.Name) << reader.Name << -1;
        QTest::addRow("%s running past 255 (at %d)", reader.Name, lastFitting + 1)
            << reader.Name << lastFitting + 1;
    }
}

void ByteFieldReadersTest::integerReadersThrowOutsideTheBuffer() {
    QFETCH(QString, reader);
    QFETCH(int, position);
    const FrameBuffer buffer{};
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, ReaderNamed(reader)(buffer, position));
}

// Bit 0 is the least significant. 5 is binary 101, so bits 0 and 2 are 1 and bit 1 is 0. Bit 8 of
// 255 gives 0 instead of an error.
void ByteFieldReadersTest::readBit_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("expected");
    QTest::newRow("bit 0 of 5") << 5 << 0 << 1;
    QTest::newRow("bit 1 of 5") << 5 << 1 << 0;
    QTest::newRow("bit 2 of 5") << 5 << 2 << 1;
    QTest::newRow("bit 7 of 128") << 128 << 7 << 1;
    QTest::newRow("bit 6 of 128") << 128 << 6 << 0;
    QTest::newRow("bit 8 lies outside a byte") << 255 << 8 << 0;
}

void ByteFieldReadersTest::readBit() {
    QFETCH(int, byte);
    QFETCH(int, bit);
    QFETCH(int, expected);
    QCOMPARE(ReadBit(BufferWith(100, QByteArray(1, static_cast<char>(byte))), 100, bit), expected);
    // Position 256 lies past the buffer, so the read must throw there for every row's bit, bit 8
    // included.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, ReadBit(FrameBuffer{}, 256, bit));
}

// Bytes are listed in buffer order. The F32LE 1.0 row holds the F32BE 1.0 bytes reversed.
void ByteFieldReadersTest::floatReaders_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("expected");
    QTest::newRow("F32BE 1.0") << "F32BE" << QByteArray("\x3F\x80\x00\x00", 4) << 1.0;
    QTest::newRow("F32LE 1.0") << "F32LE" << QByteArray("\x00\x00\x80\x3F", 4) << 1.0;
    QTest::newRow("F32BE -1.5") << "F32BE" << QByteArray("\xBF\xC0\x00\x00", 4) << -1.5;
    QTest::newRow("F64BE 1.0") << "F64BE" << QByteArray("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8)
                               << 1.0;
    QTest::newRow("F64LE -2.5") << "F64LE" << QByteArray("\x00\x00\x00\x00\x00\x00\x04\xC0", 8)
                                << -2.5;
    QTest::newRow("F32BE infinity")
        << "F32BE" << QByteArray("\x7F\x80\x00\x00", 4) << std::numeric_limits<double>::infinity();
}

void ByteFieldReadersTest::floatReaders() {
    QFETCH(QString, reader);
    QFETCH(QByteArray, bytes);
    QFETCH(double, expected);
    const FrameBuffer buffer = BufferWith(30, bytes);
    double value = 0;
    // Dispatch by name: any name other than the three tested first falls through to ReadF64LE.
    if (reader == "F32BE")
        value = ReadF32BE(buffer, 30);
    else if (reader == "F32LE")
        value = ReadF32LE(buffer, 30);
    else if (reader == "F64BE")
        value = ReadF64BE(buffer, 30);
    else
        value = ReadF64LE(buffer, 30);
    QCOMPARE(value, expected);
}

// The integer readers throw outside the buffer, but here the float readers are expected to treat
// each missing byte as zero.
void ByteFieldReadersTest::floatReadersCountMissingBytesAsZero() {
    // 0x3F 0x80 at 254 and 255 are the two most significant bytes; the two missing ones are 0.
    FrameBuffer buffer{};
    buffer[254] = 0x3F;
    buffer[255] = 0x80;
    // Read at 254, the four bytes cover 254 to 257, so 256 and 257 are the missing ones.
    QCOMPARE(ReadF32BE(buffer, 254), 1.0f);
    // Positions before 1 count as 0 as well: the bytes at 1 and 2 are the low half.
    buffer[1] = 0x80;
    buffer[2] = 0x3F;
    // At -1 the four bytes are positions -1, 0, 1 and 2. Read little-endian, the zeros at -1 and 0
    // followed by 0x80 and 0x3F form the F32LE 1.0 pattern of floatReaders_data.
    QCOMPARE(ReadF32LE(buffer, -1), 1.0f);
    // Position 300 lies wholly outside the buffer, so all eight bytes count as zero and the result
    // is 0.0.
    QCOMPARE(ReadF64BE(buffer, 300), 0.0);
    // Any bit pattern is a value, a not-a-number one included.
    QVERIFY(std::isnan(ReadF32BE(BufferWith(1, QByteArray("\x7F\xC0\x00\x01", 4)), 1)));
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ByteFieldReadersTest)
#include "tst_byte_field_readers.moc"
