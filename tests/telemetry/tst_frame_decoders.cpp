// The three frame decoders: every channel of a record built from known field values, the header
// texts and navigator updates, what a decoder leaves alone, and the refusals of full stores and
// over-long frames.

#include "telemetry/FrameDecoders.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace varnok;

namespace {

// Builds a frame text by writing big-endian fields at 1-based positions.
class FrameBuilder {
public:
    // The filler fills every byte no field writes. Each test frame uses its own filler, so a
    // decoder reading a wrong position picks up a value unlike the expected one.
    explicit FrameBuilder(std::size_t length, char filler = '\0') : bytes_(length, filler) {}

    // Keeps only the low 8 bits, so callers can pass wider values. U16 hands its whole value to
    // the second byte and relies on this mask.
    FrameBuilder& U8(int position, unsigned value) {
        At(position) = static_cast<char>(value & 0xFF);
        return *this;
    }
    // Big-endian: 0x201C puts 0x20 at position and 0x1C at position + 1. Bits above 16 are dropped
    // by the U8 masks.
    FrameBuilder& U16(int position, unsigned value) {
        return U8(position, value >> 8).U8(position + 1, value);
    }
    // Writes the two's complement of the low 16 bits, so -1456 becomes FA 50.
    FrameBuilder& S16(int position, int value) {
        return U16(position, static_cast<unsigned>(value) & 0xFFFF);
    }
    // High half first, each half big-endian, so 0x00100000 becomes 00 10 00 00.
    FrameBuilder& U32(int position, std::uint32_t value) {
        return U16(position, value >> 16).U16(position + 2, value & 0xFFFF);
    }
    // Copies the float's bit pattern into an integer with memcpy, then writes it big-endian like
    // any U32.
    FrameBuilder& F32(int position, float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return U32(position, bits);
    }
    // Writes the bytes as given, embedded zeros included, since the string_view carries its own
    // length.
    FrameBuilder& Text(int position, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            At(position + static_cast<int>(i)) = text[i];
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    // Positions are 1-based. std::string::at throws std::out_of_range past the frame's end, and
    // position 0 wraps to the largest size_t and throws as well.
    char& At(int position) { return bytes_.at(static_cast<std::size_t>(position - 1)); }
    std::string bytes_;
};

// A sink that writes down every call, in order.
class RecordingSink : public DecodeSink {
public:
    // Maximum keeps the last count reported, so a test can read the navigator bound after several
    // decodes. It stays -1 until the first call.
    void RecordCountChanged(int maximum) override {
        Calls << QStringLiteral("maximum %1").arg(maximum);
        Maximum = maximum;
    }
    // Texts go in brackets so an empty header text still shows, as [].
    void FrameHeaderRead(std::string_view text6, std::string_view text7) override {
        Calls << QStringLiteral("header [%1] [%2]").arg(Text(text6), Text(text7));
    }
    // Records the kind's name and the running dropped-frame count, so two refusals show as ... 1
    // and ... 2.
    void StoreFull(StoreKind kind, int droppedFrames) override {
        Calls << QStringLiteral("full %1 %2").arg(Text(KindName(kind))).arg(droppedFrames);
    }
    QStringList Calls;
    int Maximum = -1;

private:
    // Latin-1 maps each byte to one character, so non-ASCII header bytes still show one for one.
    static QString Text(std::string_view text) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
};

// Texts of a record as bytes, so that a failed comparison shows them.
QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

using ValueArray = std::array<double, ChannelCount>;

// Compares every channel slot; a failure names the channel.
void CompareChannels(const ValueArray& actual, const ValueArray& expected) {
    // Checks every slot and stops at the first mismatch. It names that channel and prints 17
    // significant digits, enough to tell any two doubles apart.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto i = static_cast<std::size_t>(channel);
        if (actual[i] != expected[i])
            QFAIL(qPrintable(QStringLiteral("channel %1: %2, expected %3")
                                 .arg(channel)
                                 .arg(actual[i], 0, 'g', 17)
                                 .arg(expected[i], 0, 'g', 17)));
    }
}

// A record as an earlier import may have left it: every slot and text set.
TelemetryRecord EarlierRecord() {
    // Every slot holds -99.5 and each text is marked, so any field a decoder leaves alone is easy
    // to tell from a decoded one.
    TelemetryRecord record;
    record.ChannelValues.fill(-99.5);
    record.RxTimestamp = "earlier rx";
    record.ObcTimestamp = "earlier obc";
    record.ConfigPathText = "earlier path";
    record.CustomMessageText = "earlier message";
    return record;
}

// The basic beacon used by several tests, with its expected channel values.
FrameBuilder BasicFrame() {
    // The 0x5A filler sits outside the fields. The header texts at 5 and 11 go to the sink, and
    // the fields from 20 to 61 fill channels 0 to 19 in order.
    FrameBuilder frame(BasicFrameLength, '\x5A');
    frame.Text(5, "VRNOK1").Text(11, "BEACON-01");
    // The millivolt value 0x201C = 8220, which channel 0 holds as 8.22.
    frame.U16(20, 0x201C)
        .U16(22, 1234)
        .U16(24, 2345)
        .U16(26, 3456)
        .U8(28, 0xFF)
        .U8(29, 0x7F)
        .U32(30, 0xFFFFFFFF)
        .U16(34, 65535)
        .U32(36, 123456789)
        .U16(40, 999)
        .U8(42, 1)
        .U8(43, 0x80)
        .U16(44, 1)
        .U16(46, 2)
        .U16(48, 3)
        .U16(50, 4)
        .S16(52, 0)
        .S16(54, -1456)
        .S16(56, 1456)
        .U32(58, 1609459200);
    return frame;
}

ValueArray BasicValues() {
    ValueArray v = EarlierRecord().ChannelValues;
    // Expected channels 0 to 19 for BasicFrame. 0xFF and 0x7F at 28 and 29 read signed as -1 and
    // 127, and 0x80 at 43 reads as -128. Each gyro is raw / 145.6 plus its offset: -1456 / 145.6 =
    // -10, so channel 17 is -10.91338252.
    const double basic[20] = {8.22,
                              1234,
                              2345,
                              3456,
                              -1,
                              127,
                              4294967295.0,
                              65535,
                              123456789,
                              999,
                              1,
                              -128,
                              1,
                              2,
                              3,
                              4,
                              0 / 145.6 + 2.47902026,
                              -1456 / 145.6 - 0.91338252,
                              1456 / 145.6 + 1.41019934,
                              1609459200};
    // Channels from 20 on keep EarlierRecord's -99.5, so a basic decode writing past channel 19
    // would fail CompareChannels.
    std::copy(std::begin(basic), std::end(basic), v.begin());
    return v;
}

// The housekeeping frame (144 bytes of layout) used by several tests.
FrameBuilder HousekeepingFrame(std::size_t length) {
    // Housekeeping fields run from 29 to 144. Positions 1 to 28 hold only the filler and the
    // header texts at 14 and 20, and 109 to 116 hold only filler. A longer length adds filler
    // after 144.
    FrameBuilder frame(length, '\x33');
    frame.Text(14, "VRNOK1").Text(20, "HK-FRAME1");
    frame.U16(29, 0x201C)
        .U16(31, 210)
        .U16(33, 220)
        .U16(35, 230)
        .U16(37, 5432)
        .U16(39, 250)
        .U16(41, 5111)
        .U16(43, 270)
        .U16(45, 65535)
        .U16(47, 290)
        .U16(49, 300)
        .U32(51, 310031)
        .U8(55, 32)
        .U16(56, 330)
        .U8(58, 0xC8)
        .U8(59, 0xFF)
        .U32(60, 3600)
        .S16(64, -200)
        .U16(66, 380)
        .U16(68, 390)
        .S16(70, 401)
        .S16(72, -411)
        .S16(74, 421)
        .S16(76, -431)
        .S16(78, 441)
        .S16(80, -451)
        .S16(82, 461)
        .S16(84, -471)
        .S16(86, -32768)
        .S16(88, -200)
        .S16(90, 50)
        .S16(92, -51)
        .S16(94, 52)
        .S16(96, 32767)
        .S16(98, -54)
        .U32(100, 0x00100000)
        .U32(104, 0xFFFFFFFF)
        .U8(108, 1)
        .S16(117, 585)
        .S16(119, -595)
        .S16(121, -105)
        .U32(123, 61)
        .U32(127, 62000)
        .U32(131, 4000000000u)
        .U32(135, 64)
        .U16(139, 65)
        .U32(141, 66066);
    return frame;
}

ValueArray HousekeepingValues() {
    ValueArray v = EarlierRecord().ChannelValues;
    // Expected channels 20 to 66. 5432 becomes 5.432 and 65535 becomes 65.535 (divided by 1000).
    // -200 at 64 becomes -20 and 401 becomes 40.1 (tenths), while -200 at 88 stays whole.
    // 0x00100000 = 1048576 becomes 1024 (divided by 1024), and 0xC8 at 58 stays 200, unsigned
    // here.
    const double hk[47] = {8.22,
                           210,
                           220,
                           230,
                           5.432,
                           250,
                           5.111,
                           270,
                           65.535,
                           290,
                           300,
                           310031,
                           32,
                           330,
                           200,
                           255,
                           3600,
                           -20,
                           380,
                           390,
                           40.1,
                           -41.1,
                           42.1,
                           -43.1,
                           44.1,
                           -45.1,
                           46.1,
                           -47.1,
                           -3276.8,
                           -200,
                           50,
                           -51,
                           52,
                           32767,
                           -54,
                           1024,
                           4294967295.0 / 1024,
                           1,
                           58.5,
                           -59.5,
                           -105,
                           61,
                           62000,
                           4000000000.0,
                           64,
                           65,
                           66066};
    // Copied from index 20, so channels 0 to 19 and 67 onwards must keep EarlierRecord's -99.5.
    std::copy(std::begin(hk), std::end(hk), v.begin() + 20);
    return v;
}

// 50 bytes: the path followed by 26 zero bytes, which the record must keep in full.
const std::string ConfigPath = std::string("/flash/config/varnok.cfg") + std::string(26, '\0');
// 20 bytes holding an embedded zero and a 0xFF. The explicit length 12 keeps everything after the
// zero.
const std::string CustomMessage = std::string("HELLO\0WORLD\xFF", 12) + std::string(8, ' ');

FrameBuilder ExtraFrame() {
    // Header texts sit at 18 and 24, and fields start at 33. The float fields are raw bit
    // patterns, and the two texts at 56 and 123 are written byte for byte.
    FrameBuilder frame(ExtraFrameLength, '\x77');
    frame.Text(18, "VRNOK1").Text(24, "EXTRA-001");
    frame.U8(33, 1)
        .U32(34, 0x42400000)
        .U32(38, 0x42407E5D)
        .U32(42, 0xBFC00000)
        .U16(46, 65535)
        .Text(56, ConfigPath)
        .U32(106, 4000000000u)
        .U32(110, 73)
        .U8(114, 2)
        .Text(123, CustomMessage);
    return frame;
}

ValueArray ExtraValues() {
    ValueArray v = EarlierRecord().ChannelValues;
    // Channels 67 to 74. The pattern at 34 reads 48.0, the one at 38 reads the widened
    // single-precision value, and the one at 42 reads -1.5.
    const double extra[8] = {1, 48.0, 48.1234016418457, -1.5, 65535, 4000000000.0, 73, 2};
    std::copy(std::begin(extra), std::end(extra), v.begin() + 67);
    return v;
}

using Decoder = DecodeOutcome (*)(TelemetryState&, DecodeSink&, std::string_view);

// Basic and Housekeeping return inside the switch. Extra breaks to the final return, so every path
// returns a decoder.
Decoder DecoderOf(StoreKind kind) {
    switch (kind) {
    case StoreKind::Basic:
        return DecodeBasicFrame;
    case StoreKind::Housekeeping:
        return DecodeHousekeepingFrame;
    case StoreKind::Extra:
        break;
    }
    return DecodeExtraFrame;
}

// Gives each kind its test frame, the housekeeping one at HousekeepingFrameLength.
std::string FrameOf(StoreKind kind) {
    switch (kind) {
    case StoreKind::Basic:
        return BasicFrame().Bytes();
    case StoreKind::Housekeeping:
        return HousekeepingFrame(HousekeepingFrameLength).Bytes();
    case StoreKind::Extra:
        break;
    }
    return ExtraFrame().Bytes();
}

} // namespace

// Registers StoreKind as a meta-type, which QTest::addColumn<StoreKind> needs.
Q_DECLARE_METATYPE(varnok::StoreKind)

class FrameDecodersTest : public QObject {
    Q_OBJECT

private slots:
    void basicFrameFillsChannels0To19AndBothTimestamps();
    void housekeepingFrameFillsChannels20To66_data();
    void housekeepingFrameFillsChannels20To66();
    void housekeepingPaddingAndHeaderBytesReachNoChannel();
    void extraFrameFillsChannels67To74AndBothTexts();
    void basicSignedAndScaledFields_data();
    void basicSignedAndScaledFields();
    void housekeepingSignedAndScaledFields_data();
    void housekeepingSignedAndScaledFields();
    void extraFloatFields_data();
    void extraFloatFields();
    void obcTimestamp_data();
    void obcTimestamp();
    void shortFrameGivesShorterHeaderTexts();
    void navigatorFollowsTheKindDecodedLast();
    void recordsFollowOneAnotherAndFrameBytesKeepsLongerFramesTail();
    void fullStoreDropsTheFrameBeforeTheCounterMoves_data();
    void fullStoreDropsTheFrameBeforeTheCounterMoves();
    void frameLongerThanTheBufferIsRefusedUntouched_data();
    void frameLongerThanTheBufferIsRefusedUntouched();
    void frameOfExactlyTheBufferSizeIsDecoded();
    void basicAndExtraPassFailuresOnHousekeepingSwallowsThem();
};

void FrameDecodersTest::basicFrameFillsChannels0To19AndBothTimestamps() {
    auto state = std::make_unique<TelemetryState>();
    // Record 1 starts as EarlierRecord so the test can see exactly which fields the decode
    // replaces.
    state->BasicStore.At(1) = EarlierRecord();
    state->CurrentRxTimestamp = "2021-01-07 06:13:20.123 UTC";
    RecordingSink sink;

    QCOMPARE(DecodeBasicFrame(*state, sink, BasicFrame().Bytes()), DecodeOutcome::Decoded);

    QCOMPARE(state->BasicCount, 1);
    const TelemetryRecord& record = state->BasicStore.At(1);
    CompareChannels(record.ChannelValues, BasicValues());
    QCOMPARE(Bytes(record.RxTimestamp), QByteArray("2021-01-07 06:13:20.123 UTC"));
    // The seconds at 58 fall on midnight, so the OBC text holds the date alone.
    QCOMPARE(Bytes(record.ObcTimestamp), QByteArray("2021-01-01"));
    // Path and message texts don't come from a basic frame, so they keep their earlier values.
    QCOMPARE(Bytes(record.ConfigPathText), QByteArray("earlier path"));
    QCOMPARE(Bytes(record.CustomMessageText), QByteArray("earlier message"));
    // The sink hears the new record count before the header texts.
    QCOMPARE(sink.Calls, (QStringList{"maximum 1", "header [VRNOK1] [BEACON-01]"}));
}

void FrameDecodersTest::housekeepingFrameFillsChannels20To66_data() {
    QTest::addColumn<int>("length");
    // Both lengths must decode to the same channels. The longer frame only adds filler after
    // position 144.
    QTest::newRow("144 bytes (SatNOGS)") << int(HousekeepingFrameLength);
    QTest::newRow("152 bytes (KISS)") << int(HousekeepingKissFrameLength);
}

void FrameDecodersTest::housekeepingFrameFillsChannels20To66() {
    QFETCH(int, length);
    auto state = std::make_unique<TelemetryState>();
    state->HousekeepingStore.At(1) = EarlierRecord();
    state->CurrentRxTimestamp = "hk rx";
    RecordingSink sink;

    QCOMPARE(DecodeHousekeepingFrame(*state, sink,
                                     HousekeepingFrame(static_cast<std::size_t>(length)).Bytes()),
             DecodeOutcome::Decoded);

    QCOMPARE(state->HousekeepingCount, 1);
    const TelemetryRecord& record = state->HousekeepingStore.At(1);
    CompareChannels(record.ChannelValues, HousekeepingValues());
    QCOMPARE(Bytes(record.RxTimestamp), QByteArray("hk rx"));
    QCOMPARE(Bytes(record.ObcTimestamp), QByteArray("earlier obc"));
    QCOMPARE(Bytes(record.ConfigPathText), QByteArray("earlier path"));
    QCOMPARE(Bytes(record.CustomMessageText), QByteArray("earlier message"));
    QCOMPARE(sink.Calls, (QStringList{"maximum 1", "header [VRNOK1] [HK-FRAME1]"}));
}

void FrameDecodersTest::housekeepingPaddingAndHeaderBytesReachNoChannel() {
    // Positions 1-28, 109-116 and 145-152 changed to other bytes: the channels stay the same.
    FrameBuilder changed = HousekeepingFrame(HousekeepingKissFrameLength);
    // If any of these bytes reached a channel, record 2 would differ from record 1.
    changed.Text(1, std::string(28, '\xEE')).Text(109, std::string(8, '\x01'));
    changed.Text(145, std::string(8, '\x80'));
    auto state = std::make_unique<TelemetryState>();
    NullDecodeSink sink;
    // Record 1 comes from the plain 144-byte frame and record 2 from the altered longer one.
    DecodeHousekeepingFrame(*state, sink, HousekeepingFrame(HousekeepingFrameLength).Bytes());
    DecodeHousekeepingFrame(*state, sink, changed.Bytes());
    QCOMPARE(state->HousekeepingStore.At(2).ChannelValues,
             state->HousekeepingStore.At(1).ChannelValues);
}

void FrameDecodersTest::extraFrameFillsChannels67To74AndBothTexts() {
    auto state = std::make_unique<TelemetryState>();
    state->ExtraStore.At(1) = EarlierRecord();
    state->CurrentRxTimestamp = "extra rx";
    RecordingSink sink;

    QCOMPARE(DecodeExtraFrame(*state, sink, ExtraFrame().Bytes()), DecodeOutcome::Decoded);

    QCOMPARE(state->ExtraCount, 1);
    const TelemetryRecord& record = state->ExtraStore.At(1);
    CompareChannels(record.ChannelValues, ExtraValues());
    QCOMPARE(Bytes(record.RxTimestamp), QByteArray("extra rx"));
    QCOMPARE(Bytes(record.ObcTimestamp), QByteArray("earlier obc"));
    // The full 50 bytes survive, trailing zeros included, so the text isn't cut at the first zero.
    QCOMPARE(record.ConfigPathText.size(), std::size_t(50));
    QCOMPARE(Bytes(record.ConfigPathText), Bytes(ConfigPath));
    // Likewise 20 bytes, with the embedded zero, the 0xFF and the trailing spaces kept.
    QCOMPARE(record.CustomMessageText.size(), std::size_t(20));
    QCOMPARE(Bytes(record.CustomMessageText), Bytes(CustomMessage));
    QCOMPARE(sink.Calls, (QStringList{"maximum 1", "header [VRNOK1] [EXTRA-001]"}));
}

// Each row writes one field into an all-zero basic frame, so every other field reads as 0.
void FrameDecodersTest::basicSignedAndScaledFields_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("expected");
    QTest::newRow("battery voltage in millivolts") << 20 << QByteArray("\x20\x1C", 2) << 0 << 8.22;
    // In a basic frame, reset and boot causes are signed bytes: 0xFF is -1 and 0xC8 is 200 - 256 =
    // -56.
    QTest::newRow("reset cause 0xFF is signed") << 28 << QByteArray("\xFF", 1) << 4 << -1.0;
    QTest::newRow("boot cause 200 is signed") << 29 << QByteArray("\xC8", 1) << 5 << -56.0;
    QTest::newRow("gyro x at zero rate") << 52 << QByteArray("\x00\x00", 2) << 16 << 2.47902026;
    QTest::newRow("gyro y at zero rate") << 54 << QByteArray("\x00\x00", 2) << 17 << -0.91338252;
    QTest::newRow("gyro z at zero rate") << 56 << QByteArray("\x00\x00", 2) << 18 << 1.41019934;
    // FA 50 is -1456 signed. -1456 / 145.6 = -10, and adding the x offset 2.47902026 gives
    // -7.52097974.
    QTest::newRow("gyro x negative raw") << 52 << QByteArray("\xFA\x50", 2) << 16 << -7.52097974;
    QTest::newRow("uptime all ones is unsigned")
        << 30 << QByteArray("\xFF\xFF\xFF\xFF", 4) << 6 << 4294967295.0;
}

void FrameDecodersTest::basicSignedAndScaledFields() {
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    QFETCH(int, channel);
    QFETCH(double, expected);
    auto state = std::make_unique<TelemetryState>();
    NullDecodeSink sink;
    DecodeBasicFrame(*state, sink,
                     FrameBuilder(BasicFrameLength).Text(position, bytes.toStdString()).Bytes());
    QCOMPARE(state->BasicStore.At(1).ChannelValues[static_cast<std::size_t>(channel)], expected);
}

void FrameDecodersTest::housekeepingSignedAndScaledFields_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("expected");
    QTest::newRow("battery voltage") << 29 << QByteArray("\x20\x1C", 2) << 20 << 8.22;
    // FF 38 is -200 signed. At 64 it counts tenths, giving -20; at 88 it counts whole degrees,
    // giving -200.
    QTest::newRow("MCU temperature in tenths") << 64 << QByteArray("\xFF\x38", 2) << 37 << -20.0;
    QTest::newRow("P31 temperature in whole degrees")
        << 88 << QByteArray("\xFF\x38", 2) << 49 << -200.0;
    QTest::newRow("flash free in kB") << 100 << QByteArray("\x00\x10\x00\x00", 4) << 55 << 1024.0;
    QTest::newRow("boot cause 200 is unsigned") << 58 << QByteArray("\xC8", 1) << 34 << 200.0;
    // The last field spans 141 to 144 and is big-endian: 01 02 03 04 gives 0x01020304 = 16909060.
    QTest::newRow("last field at 141")
        << 141 << QByteArray("\x01\x02\x03\x04", 4) << 66 << 16909060.0;
}

void FrameDecodersTest::housekeepingSignedAndScaledFields() {
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    QFETCH(int, channel);
    QFETCH(double, expected);
    auto state = std::make_unique<TelemetryState>();
    NullDecodeSink sink;
    DecodeHousekeepingFrame(
        *state, sink,
        FrameBuilder(HousekeepingFrameLength).Text(position, bytes.toStdString()).Bytes());
    QCOMPARE(state->HousekeepingStore.At(1).ChannelValues[static_cast<std::size_t>(channel)],
             expected);
}

void FrameDecodersTest::extraFloatFields_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("expected");
    QTest::newRow("latitude 48.0") << 34 << QByteArray("\x42\x40\x00\x00", 4) << 68 << 48.0;
    // 42 40 7E 5D is widened from single precision without rounding, so the value is
    // 48.1234016418457 and not 48.1234.
    QTest::newRow("single precision widened, not 48.1234")
        << 34 << QByteArray("\x42\x40\x7E\x5D", 4) << 68 << 48.1234016418457;
    QTest::newRow("height -1.5") << 42 << QByteArray("\xBF\xC0\x00\x00", 4) << 70 << -1.5;
    QTest::newRow("ADCS mode 2") << 114 << QByteArray("\x02", 1) << 74 << 2.0;
    // Infinity, minus zero and NaN must be stored exactly as read.
    QTest::newRow("longitude infinity stored as read")
        << 38 << QByteArray("\x7F\x80\x00\x00", 4) << 69 << std::numeric_limits<double>::infinity();
    QTest::newRow("latitude minus zero keeps its sign")
        << 34 << QByteArray("\x80\x00\x00\x00", 4) << 68 << -0.0;
    QTest::newRow("height NaN stored as read") << 42 << QByteArray("\x7F\xC0\x00\x00", 4) << 70
                                               << std::numeric_limits<double>::quiet_NaN();
}

void FrameDecodersTest::extraFloatFields() {
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    QFETCH(int, channel);
    QFETCH(double, expected);
    auto state = std::make_unique<TelemetryState>();
    NullDecodeSink sink;
    DecodeExtraFrame(*state, sink,
                     FrameBuilder(ExtraFrameLength).Text(position, bytes.toStdString()).Bytes());
    const double value = state->ExtraStore.At(1).ChannelValues[static_cast<std::size_t>(channel)];
    // QCOMPARE counts two NaN doubles as equal, so the NaN row passes this check.
    QCOMPARE(value, expected);
    QCOMPARE(std::signbit(value), std::signbit(expected)); // equal as numbers, -0.0 and 0.0
    // Widened exactly: no rounding to fewer digits on the way.
    QCOMPARE(value, static_cast<double>(static_cast<float>(value)));
}

void FrameDecodersTest::obcTimestamp_data() {
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<QString>("text");
    // Midnight gives the date alone. Any other second adds the time of day.
    QTest::newRow("midnight shows the date alone") << quint32(1609459200) << "2021-01-01";
    QTest::newRow("time of day") << quint32(1610000000) << "2021-01-07 06:13:20";
    QTest::newRow("epoch") << quint32(0) << "1970-01-01";
    QTest::newRow("last signed 32-bit second") << quint32(2147483647) << "2038-01-19 03:14:07";
    // Above the largest signed 32-bit second the text stays empty, while channel 19 still holds
    // the number.
    QTest::newRow("beyond signed 32 bits leaves it empty") << quint32(2147483648u) << "";
}

void FrameDecodersTest::obcTimestamp() {
    QFETCH(quint32, seconds);
    QFETCH(QString, text);
    auto state = std::make_unique<TelemetryState>();
    NullDecodeSink sink;
    // An all-zero basic frame with only the U32 at 58 set.
    DecodeBasicFrame(*state, sink, FrameBuilder(BasicFrameLength).U32(58, seconds).Bytes());
    QCOMPARE(state->BasicStore.At(1).ChannelValues[19], double(seconds));
    QCOMPARE(QString::fromStdString(state->BasicStore.At(1).ObcTimestamp), text);
}

void FrameDecodersTest::shortFrameGivesShorterHeaderTexts() {
    auto state = std::make_unique<TelemetryState>();
    RecordingSink sink;
    // In the eight-byte frame, the first header text starts at 5 and gets the four bytes left,
    // while the second gets none. In the 15-byte frame the texts take 5 to 10 and 11 to 15. Both
    // short frames are still decoded and counted.
    DecodeBasicFrame(*state, sink, "1234ABCD");
    DecodeBasicFrame(*state, sink, "1234ABCDEFGHIJK");
    QCOMPARE(sink.Calls, (QStringList{"maximum 1", "header [ABCD] []", "maximum 2",
                                      "header [ABCDEF] [GHIJK]"}));
}

void FrameDecodersTest::navigatorFollowsTheKindDecodedLast() {
    auto state = std::make_unique<TelemetryState>();
    RecordingSink sink;
    // The sink's maximum follows the count of the kind decoded last, not the largest count. Two
    // basic frames give 2, then one housekeeping frame gives 1.
    DecodeBasicFrame(*state, sink, BasicFrame().Bytes());
    DecodeBasicFrame(*state, sink, BasicFrame().Bytes());
    QCOMPARE(sink.Maximum, 2);
    DecodeHousekeepingFrame(*state, sink, HousekeepingFrame(HousekeepingFrameLength).Bytes());
    QCOMPARE(sink.Maximum, 1);
    QCOMPARE(state->BasicCount, 2);
    for (int i = 0; i < 3; ++i)
        DecodeBasicFrame(*state, sink, BasicFrame().Bytes());
    // Five basic frames are stored by now, yet the extra decode reports 1.
    DecodeExtraFrame(*state, sink, ExtraFrame().Bytes());
    QCOMPARE(sink.Maximum, 1);
    QCOMPARE(state->ExtraStore.At(1).ChannelValues[74], 2.0);
    QCOMPARE(state->BasicCount, 5);
    QCOMPARE(state->HousekeepingCount, 1);
    QCOMPARE(state->ExtraCount, 1);
}

void FrameDecodersTest::recordsFollowOneAnotherAndFrameBytesKeepsLongerFramesTail() {
    auto state = std::make_unique<TelemetryState>();
    // 0xAA marks buffer bytes no frame has written.
    state->FrameBytes.fill(0xAA);
    NullDecodeSink sink;
    const std::string extra = ExtraFrame().Bytes();
    // Channel 1 is set to 7 so that record 2 can be told from record 1.
    const std::string basic = BasicFrame().U16(22, 7).Bytes();
    // Each record takes the CurrentRxTimestamp in force when it is decoded.
    state->CurrentRxTimestamp = "first";
    DecodeExtraFrame(*state, sink, extra);
    DecodeBasicFrame(*state, sink, BasicFrame().Bytes());
    state->CurrentRxTimestamp = "second";
    DecodeBasicFrame(*state, sink, basic);

    QCOMPARE(state->BasicCount, 2);
    QCOMPARE(state->BasicStore.At(1).ChannelValues[1], 1234.0);
    QCOMPARE(Bytes(state->BasicStore.At(1).RxTimestamp), QByteArray("first"));
    QCOMPARE(state->BasicStore.At(2).ChannelValues[1], 7.0);
    QCOMPARE(Bytes(state->BasicStore.At(2).RxTimestamp), QByteArray("second"));
    // Indexes 1 to 69 hold the last basic frame, and 70 to 150 still hold the longer extra frame
    // decoded first. Past 150 the 0xAA marks remain, because a frame overwrites only its own
    // length and clears nothing after it.
    for (std::size_t p = 1; p <= 69; ++p)
        QCOMPARE(state->FrameBytes[p], std::uint8_t(basic[p - 1]));
    for (std::size_t p = 70; p <= 150; ++p)
        QCOMPARE(state->FrameBytes[p], std::uint8_t(extra[p - 1]));
    for (std::size_t p = 151; p <= 255; ++p)
        QCOMPARE(state->FrameBytes[p], std::uint8_t(0xAA));
}

void FrameDecodersTest::fullStoreDropsTheFrameBeforeTheCounterMoves_data() {
    QTest::addColumn<StoreKind>("kind");
    QTest::newRow("basic") << StoreKind::Basic;
    QTest::newRow("housekeeping") << StoreKind::Housekeeping;
    QTest::newRow("extra") << StoreKind::Extra;
}

void FrameDecodersTest::fullStoreDropsTheFrameBeforeTheCounterMoves() {
    QFETCH(StoreKind, kind);
    auto state = std::make_unique<TelemetryState>();
    // One record short of full, so the first decode takes the last free record.
    state->Count(kind) = StoreCapacity - 1;
    state->FrameBytes.fill(0xAA);
    RecordingSink sink;
    const std::string frame = FrameOf(kind);
    const auto decode = DecoderOf(kind);

    // The last free record is still written.
    QCOMPARE(decode(*state, sink, frame), DecodeOutcome::Decoded);
    QCOMPARE(state->Count(kind), StoreCapacity);
    QCOMPARE(sink.Maximum, StoreCapacity);
    const TelemetryRecord last = state->Store(kind).At(StoreCapacity);
    const FrameBuffer bytes = state->FrameBytes;
    // Refilled with 0xAA so that any later write to FrameBytes would show.
    state->FrameBytes.fill(0xAA);
    sink.Calls.clear();

    // A refused frame leaves the count, the last record and FrameBytes alone. DroppedFrames rises
    // by one per refusal, and the sink gets only StoreFull with the running total, with no count
    // or header call.
    QCOMPARE(decode(*state, sink, frame), DecodeOutcome::StoreFull);
    QCOMPARE(decode(*state, sink, frame), DecodeOutcome::StoreFull);

    QCOMPARE(state->Count(kind), StoreCapacity);
    QCOMPARE(state->DroppedFrames, 2);
    const QString full = QStringLiteral("full ") + QLatin1String(KindName(kind).data());
    QCOMPARE(sink.Calls, (QStringList{full + " 1", full + " 2"}));
    QCOMPARE(state->Store(kind).At(StoreCapacity).ChannelValues, last.ChannelValues);
    FrameBuffer untouched;
    untouched.fill(0xAA);
    QCOMPARE(state->FrameBytes, untouched);
    // Confirms the accepted decode did write FrameBytes, so the comparison above proves the
    // refusals wrote nothing.
    QVERIFY(bytes != untouched);
}

void FrameDecodersTest::frameLongerThanTheBufferIsRefusedUntouched_data() {
    fullStoreDropsTheFrameBeforeTheCounterMoves_data();
}

void FrameDecodersTest::frameLongerThanTheBufferIsRefusedUntouched() {
    QFETCH(StoreKind, kind);
    auto state = std::make_unique<TelemetryState>();
    state->FrameBytes.fill(0xAA);
    const FrameBuffer before = state->FrameBytes;
    RecordingSink sink;
    // Padded to exactly 256 bytes, one more than the highest buffer position 255.
    const std::string frame = FrameOf(kind) + std::string(256 - FrameOf(kind).size(), '\x01');

    QCOMPARE(DecoderOf(kind)(*state, sink, frame), DecodeOutcome::TooLong);

    QCOMPARE(state->Count(kind), 0);
    QCOMPARE(state->DroppedFrames, 0);
    QVERIFY(sink.Calls.empty());
    QCOMPARE(state->FrameBytes, before);
    // Record 1 is still the zero start record.
    QCOMPARE(state->Store(kind).At(1).ChannelValues, ValueArray{});
}

void FrameDecodersTest::frameOfExactlyTheBufferSizeIsDecoded() {
    auto state = std::make_unique<TelemetryState>();
    NullDecodeSink sink;
    // 69 basic bytes plus 186 more make 255, the longest accepted frame, and its last byte lands
    // at FrameBytes[255].
    const std::string frame = BasicFrame().Bytes() + std::string(255 - 69, '\x42');
    QCOMPARE(DecodeBasicFrame(*state, sink, frame), DecodeOutcome::Decoded);
    QCOMPARE(state->FrameBytes[255], std::uint8_t(0x42));
    CompareChannels(state->BasicStore.At(1).ChannelValues, [] {
        ValueArray v = BasicValues();
        // The start state is zero, so channels from 20 on stay 0.0.
        std::fill(v.begin() + 20, v.end(), 0.0);
        return v;
    }());
}

void FrameDecodersTest::basicAndExtraPassFailuresOnHousekeepingSwallowsThem() {
    // A counter that names no record (only code can set one) makes the record step fail.
    auto state = std::make_unique<TelemetryState>();
    NullDecodeSink sink;
    state->BasicCount = -5;
    // The basic and extra decoders let the std::out_of_range through to the caller.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                             DecodeBasicFrame(*state, sink, BasicFrame().Bytes()));
    state->ExtraCount = -5;
    QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                             DecodeExtraFrame(*state, sink, ExtraFrame().Bytes()));
    state->HousekeepingCount = -5;
    DecodeHousekeepingFrame(*state, sink, HousekeepingFrame(HousekeepingFrameLength).Bytes());
    // The housekeeping decoder throws nothing, yet its counter still moved from -5 to -4.
    QCOMPARE(state->HousekeepingCount, -4);
}

QTEST_GUILESS_MAIN(FrameDecodersTest)
#include "tst_frame_decoders.moc"
