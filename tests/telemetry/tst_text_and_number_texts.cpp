// Small text routines (hexadecimal, binary, padding) and the two number texts of the grid.

#include "QtText.h"
#include "telemetry/NumberText.h"
#include "telemetry/ByteTexts.h"

#include <QTest>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

using namespace varnok;
using varnok::testing::Q;

namespace {

// Shared by the positive and negative infinity rows of both number-text tables.
constexpr double Infinity = std::numeric_limits<double>::infinity();

} // namespace

// QtTest runs each private slot as a test, and each slot ending in _data fills a table whose rows
// are fed one at a time to the slot with the same name without the suffix, read back there with
// QFETCH.
class TextAndNumberTextsTest : public QObject {
    Q_OBJECT

private slots:
    void hexByteOverAllValues();
    void hexTextOfBytes();
    void binaryByte_data();
    void binaryByte();
    void parseHexText_data();
    void parseHexText();
    void padRight_data();
    void padRight();
    void generalNumberText_data();
    void generalNumberText();
    void generalNumberTextRoundsAsPrintf();
    void twoDecimalsText_data();
    void twoDecimalsText();
};

void TextAndNumberTextsTest::hexByteOverAllValues() {
    for (int b = 0; b < 256; ++b) {
        char expected[3];
        // The reference comes from printf's "%02X", which gives two upper-case digits with a
        // leading zero, so 10 must read "0A" and 255 "FF".
        std::snprintf(expected, sizeof expected, "%02X", b);
        QCOMPARE(Q(HexByte(static_cast<std::uint8_t>(b))), QString::fromLatin1(expected));
        // Round trip: parsing the two-digit text must give back the same byte, for all 256 values.
        QCOMPARE(ParseHexText(HexByte(static_cast<std::uint8_t>(b))), b);
    }
}

void TextAndNumberTextsTest::hexTextOfBytes() {
    // The string is built with an explicit length of 4 so that the leading zero byte is kept; each
    // byte becomes two upper-case digits, in order.
    QCOMPARE(Q(HexText(std::string("\x00\x0A\xC0\xFF", 4))), QString("000AC0FF"));
    QCOMPARE(Q(HexText("")), QString());
}

void TextAndNumberTextsTest::binaryByte_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00000000";
    QTest::newRow("five") << 5 << "00000101";
    QTest::newRow("most significant bit first") << 128 << "10000000";
    QTest::newRow("all ones") << 255 << "11111111";
}

void TextAndNumberTextsTest::binaryByte() {
    QFETCH(int, byte);
    QFETCH(QString, text);
    // The int column is narrowed to the byte type BinaryByte takes; the 128 row shows the most
    // significant bit comes first.
    QCOMPARE(Q(BinaryByte(static_cast<std::uint8_t>(byte))), text);
}

void TextAndNumberTextsTest::parseHexText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("bare lower case") << "ff" << 255;
    QTest::newRow("0x prefix") << "0xff" << 255;
    QTest::newRow("0X prefix, upper case") << "0XFF" << 255;
    QTest::newRow("&H prefix") << "&Hff" << 255;
    QTest::newRow("&h prefix") << "&hff" << 255;
    QTest::newRow("one digit") << "a" << 10;
    // Only "0x" or "0X" counts as a prefix, so a lone leading zero is read as a digit.
    QTest::newRow("leading zero is a digit, not a prefix") << "0A" << 10;
    // Parsing stops at 'g' and keeps the digits read so far, so "1g7" gives 1, not 0x17.
    QTest::newRow("stops at the first non-hex character") << "1g7" << 1;
    QTest::newRow("no digit gives 0") << "zz" << 0;
    QTest::newRow("empty gives 0") << "" << 0;
    QTest::newRow("prefix alone gives 0") << "0x" << 0;
    // The result is a signed 32-bit int, so 0xFFFFFFFF comes back as -1.
    QTest::newRow("eight digits wrap to signed 32 bits") << "FFFFFFFF" << -1;
    // Digits past the eighth shift the high ones out: 0x123456789 keeps only 0x23456789.
    QTest::newRow("nine digits keep the low 32 bits") << "123456789" << 0x23456789;
}

void TextAndNumberTextsTest::parseHexText() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(ParseHexText(text.toStdString()), value);
}

void TextAndNumberTextsTest::padRight_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("padded");
    QTest::newRow("three characters to five") << "abc" << 5 << "abc  ";
    QTest::newRow("exactly the width") << "abcde" << 5 << "abcde";
    // PadRight only adds spaces on the right, so a text already at or past the width, or any width
    // of zero or below, comes back unchanged.
    QTest::newRow("longer text is never shortened") << "abcdef" << 5 << "abcdef";
    QTest::newRow("empty text") << "" << 3 << "   ";
    QTest::newRow("width 0") << "ab" << 0 << "ab";
    QTest::newRow("negative width") << "ab" << -4 << "ab";
}

void TextAndNumberTextsTest::padRight() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, padded);
    QCOMPARE(Q(PadRight(text.toStdString(), width)), padded);
}

void TextAndNumberTextsTest::generalNumberText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("comma");
    QTest::newRow("zero") << 0.0 << "0"
                          << "0";
    // Negative zero prints without a sign.
    QTest::newRow("minus zero") << -0.0 << "0"
                                << "0";
    QTest::newRow("whole number without separator") << 3456.0 << "3456"
                                                    << "3456";
    QTest::newRow("8.22 from 8220 / 1000") << 8220 / 1000.0 << "8.22"
                                           << "8,22";
    // Fifteen significant digits are kept: one third gives fifteen 3s, while two thirds rounds the
    // fifteenth digit from 6 up to 7.
    QTest::newRow("one third: 15 significant digits") << 1.0 / 3 << "0.333333333333333"
                                                      << "0,333333333333333";
    QTest::newRow("two thirds rounds the 15th digit") << 2.0 / 3 << "0.666666666666667"
                                                      << "0,666666666666667";
    // 0.1 + 0.2 is 0.30000000000000004 as a double; at 15 digits that is 0.300000000000000, and
    // the trailing zeros are dropped.
    QTest::newRow("0.1 + 0.2 hides the binary error") << 0.1 + 0.2 << "0.3"
                                                      << "0,3";
    QTest::newRow("negative") << -7.52097974 << "-7.52097974"
                              << "-7,52097974";
    QTest::newRow("1E-5 is still plain") << 1e-5 << "0.00001"
                                         << "0,00001";
    // The choice between plain and exponent form is made after rounding: this value rounds to
    // 1.00000000000000E-05 and is then written plainly, while the 9.99999999999999e-6 row stays
    // below 1E-5 and keeps exponent form.
    QTest::newRow("just below 1E-5 that rounds up to it") << 0.0000099999999999999999 << "0.00001"
                                                          << "0,00001";
    // The exponent always has a sign and at least two digits, and a third digit only when needed,
    // as in E+300.
    QTest::newRow("1E-6 is exponent form") << 1e-6 << "1E-06"
                                           << "1E-06";
    QTest::newRow("1.5E-6") << 1.5e-6 << "1.5E-06"
                            << "1,5E-06";
    QTest::newRow("negative small") << -2.25e-7 << "-2.25E-07"
                                    << "-2,25E-07";
    QTest::newRow("largest plain: 15 nines") << 999999999999999.0 << "999999999999999"
                                             << "999999999999999";
    // Sixteen nines cannot be held in 15 digits and round up to 1E+16, so the upper limit for
    // plain form is checked on the rounded value too.
    QTest::newRow("16 nines round up to 1E+16") << 9999999999999999.0 << "1E+16"
                                                << "1E+16";
    QTest::newRow("1E15 is exponent form") << 1e15 << "1E+15"
                                           << "1E+15";
    QTest::newRow("negative large") << -2.5e20 << "-2.5E+20"
                                    << "-2,5E+20";
    QTest::newRow("three-digit exponent") << 1e300 << "1E+300"
                                          << "1E+300";
    QTest::newRow("2^32 - 1") << 4294967295.0 << "4294967295"
                              << "4294967295";
    // A single-precision 48.1234 widened to double shows its binary value to the full 15 digits.
    QTest::newRow("widened single 48.1234") << 48.1234016418457 << "48.1234016418457"
                                            << "48,1234016418457";
    QTest::newRow("smallest subnormal")
        << std::numeric_limits<double>::denorm_min() << "4.94065645841247E-324"
        << "4,94065645841247E-324";
    QTest::newRow("0.005 has no binary form") << 0.005 << "0.005"
                                              << "0,005";
    QTest::newRow("-1.5") << -1.5 << "-1.5"
                          << "-1,5";
    QTest::newRow("minus 1E-5 is still plain") << -1e-5 << "-0.00001"
                                               << "-0,00001";
    QTest::newRow("15 nines below 1E-5 stay exponent form")
        << 9.99999999999999e-6 << "9.99999999999999E-06"
        << "9,99999999999999E-06";
    // 1234567890123.125 is exact in binary, so the 16th digit is an exact tie; the kept 2 is even
    // and stays, while the .375 row below rounds its odd 7 up to 8.
    QTest::newRow("exact tie at the 16th digit goes to the even digit")
        << 1234567890123.125 << "1234567890123.12"
        << "1234567890123,12";
    QTest::newRow("exact tie after an odd digit rounds up")
        << 1234567890123.375 << "1234567890123.38"
        << "1234567890123,38";
    // Rounding to 15 digits turns this value into 1E+15, which is already past the plain range.
    QTest::newRow("tie just below 1E15 rounds into exponent form") << 999999999999999.5 << "1E+15"
                                                                   << "1E+15";
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << "1.79769313486232E+308"
                                    << "1,79769313486232E+308";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NaN"
                         << "NaN";
    QTest::newRow("infinity") << Infinity << "Infinity"
                              << "Infinity";
    QTest::newRow("minus infinity") << -Infinity << "-Infinity"
                                    << "-Infinity";
}

void TextAndNumberTextsTest::generalNumberText() {
    QFETCH(double, value);
    QFETCH(QString, point);
    QFETCH(QString, comma);
    // Each row is checked with the default point and with ',' as the separator; only the decimal
    // separator changes, never the E or the text of NaN and infinity.
    QCOMPARE(Q(GeneralNumberText(value)), point);
    QCOMPARE(Q(GeneralNumberText(value, ',')), comma);
}

// The general number text names the value that C's printf gives when it rounds to 15
// significant digits: both texts read back as the same double, on random bit patterns and on
// the quotients that the decoders produce.
void TextAndNumberTextsTest::generalNumberTextRoundsAsPrintf() {
    // A fixed seed makes every run test the same bit patterns.
    std::mt19937_64 random(15);
    const auto check = [](double value) {
        // NaN and infinities are skipped because printf writes them differently; the table rows
        // cover them.
        if (!std::isfinite(value))
            return true;
        char reference[64];
        // "%.14e" keeps one digit before the point and fourteen after, so 15 significant digits.
        const int length = std::snprintf(reference, sizeof reference, "%.14e", value);
        // printf follows the C locale's decimal point, while from_chars only reads '.'.
        std::replace(reference, reference + length, ',', '.'); // whatever the C locale says
        const std::string text = GeneralNumberText(value);
        double fromText = 0;
        // The two start unequal, so if both parses fail the check still fails.
        double fromReference = 1;
        std::from_chars(text.data(), text.data() + text.size(), fromText);
        std::from_chars(reference, reference + length, fromReference);
        if (fromText == fromReference)
            return true;
        // "%.17g" gives enough digits to tell the tested double apart from its neighbours.
        qWarning("%.17g gives %s, printf %s", value, text.c_str(), reference);
        return false;
    };
    // 40000 rounds of five checks each, 200000 values in all.
    for (int i = 0; i < 40000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        QVERIFY(check(value));
        // The upper 32 bits are widened to a signed 64-bit value before the subtraction, so it
        // cannot wrap; the results run from -2147483647 (bits 0) to 2147483648.
        const auto raw = static_cast<double>(static_cast<std::int64_t>(bits >> 32) - 0x7FFFFFFF);
        QVERIFY(check(raw / 1000));
        QVERIFY(check(raw / 10));
        QVERIFY(check(raw / 145.6 + 2.47902026));
        // Division by 1024 is exact in binary, unlike the other divisors, so both kinds of
        // quotient are covered.
        QVERIFY(check(raw / 1024));
    }
}

void TextAndNumberTextsTest::twoDecimalsText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("comma");
    QTest::newRow("zero") << 0.0 << "0.00"
                          << "0,00";
    QTest::newRow("gyro x at rest") << 2.47902026 << "2.48"
                                    << "2,48";
    QTest::newRow("gyro y at rest") << -0.91338252 << "-0.91"
                                    << "-0,91";
    QTest::newRow("below one keeps a leading zero") << 0.05 << "0.05"
                                                    << "0,05";
    // The double nearest 0.005 lies just above it, so it rounds up to 0.01.
    QTest::newRow("half a hundredth rounds away from zero") << 0.005 << "0.01"
                                                            << "0,01";
    // The double nearest 2.675 lies just below it, and printf's "%.2f" gives 2.67; the row expects
    // 2.68, the rounding of the decimal as written.
    QTest::newRow("2.675 as it reads") << 2.675 << "2.68"
                                       << "2,68";
    // Rounding can carry into a new leading digit, making the whole part one digit longer.
    QTest::newRow("carry into a new digit") << 99.995 << "100.00"
                                            << "100,00";
    QTest::newRow("whole number") << 12.0 << "12.00"
                                  << "12,00";
    // A negative value that rounds to zero keeps its minus sign, down to the smallest subnormal,
    // while negative zero itself prints without one.
    QTest::newRow("negative that rounds to zero keeps its sign") << -0.004 << "-0.00"
                                                                 << "-0,00";
    QTest::newRow("smallest negative double")
        << -std::numeric_limits<double>::denorm_min() << "-0.00"
        << "-0,00";
    QTest::newRow("minus zero") << -0.0 << "0.00"
                                << "0,00";
    QTest::newRow("tiny") << 1e-9 << "0.00"
                          << "0,00";
    // Unlike the general text, there is no exponent form here: large values are written in full
    // with two decimals.
    QTest::newRow("large") << 1e15 << "1000000000000000.00"
                           << "1000000000000000,00";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NaN"
                         << "NaN";
    QTest::newRow("minus infinity") << -Infinity << "-Infinity"
                                    << "-Infinity";
}

// Each row is checked with both decimal separators, as in the general number test.
void TextAndNumberTextsTest::twoDecimalsText() {
    QFETCH(double, value);
    QFETCH(QString, point);
    QFETCH(QString, comma);
    QCOMPARE(Q(TwoDecimalsText(value)), point);
    QCOMPARE(Q(TwoDecimalsText(value, ',')), comma);
}

QTEST_GUILESS_MAIN(TextAndNumberTextsTest)
#include "tst_text_and_number_texts.moc"
