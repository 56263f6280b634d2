// The channel catalogue, the stores as a program start and an import leave them, and the text
// that the grid shows for each channel.

#include "QtText.h"
#include "telemetry/DisplayText.h"
#include "telemetry/FrameDecoders.h"

#include <QTest>

#include <limits>
#include <memory>
#include <set>

using namespace varnok;
using varnok::testing::Q;

namespace {

// The grid text of `channel` at record 1 after storing `value` in its slot; "(none)" when the
// box keeps its text.
QString DisplayOf(int channel, double value, char separator = '.') {
    // TelemetryState holds three stores of StoreCapacity records, at least 5000 each since
    // startStateIsEmpty reads record 5000, so it is built on the heap and not the stack.
    auto state = std::make_unique<TelemetryState>();
    // The value goes into record 1 of the store that owns the channel, while every count stays 0.
    // The display text doesn't wait for a count to reach the record.
    state->Store(StoreOfChannel(channel)).At(1).ChannelValues[static_cast<std::size_t>(channel)] =
        value;
    const auto text = ChannelDisplayText(*state, channel, 1, separator);
    // std::nullopt means the box keeps its text. It becomes the marker (none) so that rows can
    // compare it as a string.
    return text ? QString::fromStdString(*text) : QStringLiteral("(none)");
}

} // namespace

class ChannelDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void catalogueIsIndexedByChannelNumber();
    void unitsGroupAsListed();
    void storesAndTabsFollowTheChannelGroups();
    void startStateIsEmpty();
    void emptyStoresForgetsAnEarlierImport();
    void channelText_data();
    void channelText();
    void indexOutsideTheStoresKeepsTheBoxes_data();
    void indexOutsideTheStoresKeepsTheBoxes();
    void emptyRecordBeyondTheCountShowsZeros();
};

void ChannelDisplayTest::catalogueIsIndexedByChannelNumber() {
    // Entry i carries Number i, so a channel number indexes the table directly. Every entry must
    // also have a caption.
    QCOMPARE(int(ChannelTable.size()), 75);
    for (int i = 0; i < ChannelCount; ++i) {
        QCOMPARE(ChannelTable[static_cast<std::size_t>(i)].Number, i);
        QVERIFY(!ChannelTable[static_cast<std::size_t>(i)].Caption.empty());
    }
    QCOMPARE(Q(ChannelTable[9].Caption), QString("PWM Current"));
    QCOMPARE(Q(ChannelTable[39].Caption), QString("PWM Curr"));
    // Channels 57 and 67 share a caption, and channelText_data shows both display as True or
    // False.
    QCOMPARE(Q(ChannelTable[57].Caption), Q(ChannelTable[67].Caption));
}

void ChannelDisplayTest::unitsGroupAsListed() {
    // Units per group. A channel in no group must have an empty unit. The groups share no channel,
    // so which group the loop meets last doesn't matter.
    const std::pair<const char*, std::set<int>> groups[] = {
        {"V", {0, 20, 24, 26, 28}},
        {"mA", {1, 2, 9, 21, 22, 23, 25, 27, 29, 30, 38, 39}},
        {"s", {6, 36, 71, 72}},
        {"C", {37, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 58, 59}},
        {"deg/s", {16, 17, 18}},
        {"kB", {55, 56}},
        {"dBm", {60}},
        {"pkt", {61, 62}},
        {"m", {70}},
    };
    for (int i = 0; i < ChannelCount; ++i) {
        QString expected;
        for (const auto& [unit, channels] : groups)
            if (channels.count(i))
                expected = unit;
        QVERIFY2(Q(ChannelTable[static_cast<std::size_t>(i)].Unit) == expected,
                 qPrintable(QStringLiteral("channel %1").arg(i)));
    }
}

void ChannelDisplayTest::storesAndTabsFollowTheChannelGroups() {
    for (int i = 0; i < ChannelCount; ++i) {
        const auto& info = ChannelTable[static_cast<std::size_t>(i)];
        QCOMPARE(info.Store, StoreOfChannel(i));
        // Each channel must lie inside its own store's first-to-last channel range.
        QVERIFY(i >= FirstChannelOf(info.Store) && i <= LastChannelOf(info.Store));
        // Tab rule: channel 19 has no tab, the other channels below 20 are Basic, 20 to 66 are HK,
        // and the rest are Extra.
        const ChannelTab tab = i == 19  ? ChannelTab::None
                               : i < 20 ? ChannelTab::Basic
                               : i < 67 ? ChannelTab::HK
                                        : ChannelTab::Extra;
        QCOMPARE(info.Tab, tab);
    }
}

void ChannelDisplayTest::startStateIsEmpty() {
    auto state = std::make_unique<TelemetryState>();
    QCOMPARE(state->BasicCount + state->HousekeepingCount + state->ExtraCount, 0);
    QCOMPARE(state->FrameBytes, FrameBuffer{});
    QVERIFY(state->CurrentRxTimestamp.empty());
    QCOMPARE(state->SelectedChannel, 0);
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        // Checks the first record, a middle one and the last valid one. Each starts with zero
        // values and empty texts.
        for (const int n : {1, 5000, StoreCapacity}) {
            const TelemetryRecord& record = state->Store(kind).At(n);
            QCOMPARE(record.ChannelValues, (std::array<double, ChannelCount>{}));
            QVERIFY(record.RxTimestamp.empty() && record.ObcTimestamp.empty() &&
                    record.ConfigPathText.empty() && record.CustomMessageText.empty());
        }
        // Records are 1-based, so both 0 and StoreCapacity + 1 throw std::out_of_range.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, state->Store(kind).At(0));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, state->Store(kind).At(StoreCapacity + 1));
    }
}

void ChannelDisplayTest::emptyStoresForgetsAnEarlierImport() {
    // 50 basic frames, then an import of 20: records 21-50 must not show the first import.
    auto state = std::make_unique<TelemetryState>();
    state->CurrentRxTimestamp = "first import";
    NullDecodeSink sink;
    // Every byte is 0x11, so each decoded record differs from the zero start state, in channel 1
    // among others.
    std::string frame(BasicFrameLength, '\x11');
    for (int i = 0; i < 50; ++i)
        DecodeBasicFrame(*state, sink, frame);
    state->DroppedFrames = 3;

    // EmptyStores must clear the records themselves as well as BasicCount and DroppedFrames.
    EmptyStores(*state);
    QCOMPARE(state->BasicCount, 0);
    QCOMPARE(state->DroppedFrames, 0);
    state->CurrentRxTimestamp = "second import";
    for (int i = 0; i < 20; ++i)
        DecodeBasicFrame(*state, sink, frame);

    QCOMPARE(state->BasicCount, 20);
    QCOMPARE(Q(state->BasicStore.At(20).RxTimestamp), QString("second import"));
    QVERIFY(state->BasicStore.At(21).RxTimestamp.empty());
    // Record 50 was written only by the first import. A zero here shows EmptyStores cleared it and
    // didn't just reset the counter.
    QCOMPARE(state->BasicStore.At(50).ChannelValues[1], 0.0);
}

void ChannelDisplayTest::channelText_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Formats by channel: general numbers, whole numbers, and two decimals for gyro channels 16 to
    // 18. Channels 57 and 67 show False for 0 and True for any other value, and channel 74 shows a
    // mode name.
    QTest::newRow("voltage: general number") << 0 << 8.22 << "8.22";
    QTest::newRow("boot count: whole number") << 3 << 3456.0 << "3456";
    QTest::newRow("OBC timestamp channel: general number") << 19 << 1609459200.0 << "1609459200";
    // 2.47902026 rounds to 2.48, and 0.0 still shows both decimals.
    QTest::newRow("gyro x: two decimals") << 16 << 2.47902026 << "2.48";
    QTest::newRow("gyro y at zero") << 17 << 0.0 << "0.00";
    QTest::newRow("gyro z negative") << 18 << -7.52097974 << "-7.52";
    QTest::newRow("housekeeping temperature") << 37 << -20.0 << "-20";
    QTest::newRow("57 zero is False") << 57 << 0.0 << "False";
    QTest::newRow("57 one is True") << 57 << 1.0 << "True";
    QTest::newRow("57 any non-zero is True") << 57 << 200.0 << "True";
    QTest::newRow("67 zero is False") << 67 << 0.0 << "False";
    QTest::newRow("67 non-zero is True") << 67 << 3.0 << "True";
    // The latitude keeps all fifteen significant digits of its value instead of a rounded 48.12.
    QTest::newRow("latitude") << 68 << 48.1234016418457 << "48.1234016418457";
    QTest::newRow("mode 0") << 74 << 0.0 << "ADCS completely disabled";
    QTest::newRow("mode 1") << 74 << 1.0 << "Sensors only (no active control)";
    QTest::newRow("mode 2") << 74 << 2.0 << "ADCS fully enabled, detumbling active";
    // Any mode value other than 0, 1 or 2, fractions and NaN included, gives no text, so the box
    // keeps whatever it showed.
    QTest::newRow("mode 3 keeps the box") << 74 << 3.0 << "(none)";
    QTest::newRow("mode 1.5 keeps the box") << 74 << 1.5 << "(none)";
    QTest::newRow("mode NaN keeps the box")
        << 74 << std::numeric_limits<double>::quiet_NaN() << "(none)";
}

void ChannelDisplayTest::channelText() {
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(QString, text);
    // The default '.' separator is checked first. A row with a decimal point is then repeated with
    // ',', so 8.22 must read 8,22, while rows such as True are skipped.
    QCOMPARE(DisplayOf(channel, value), text);
    // The separator reaches both number texts.
    if (text.contains('.'))
        QCOMPARE(DisplayOf(channel, value, ','), QString(text).replace('.', ','));
}

void ChannelDisplayTest::indexOutsideTheStoresKeepsTheBoxes_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("n");
    // Every row must give std::nullopt from a fresh state, without throwing, whether the record or
    // the channel is out of reach.
    QTest::newRow("record 0") << 0 << 0;
    QTest::newRow("record 10001") << 20 << 10001;
    QTest::newRow("navigator top 32767") << 74 << 32767;
    QTest::newRow("negative index") << 67 << -1;
    QTest::newRow("channel 75 does not exist") << 75 << 1;
    QTest::newRow("channel -1 does not exist") << -1 << 1;
}

void ChannelDisplayTest::indexOutsideTheStoresKeepsTheBoxes() {
    QFETCH(int, channel);
    QFETCH(int, n);
    auto state = std::make_unique<TelemetryState>();
    QVERIFY(!ChannelDisplayText(*state, channel, n).has_value());
}

void ChannelDisplayTest::emptyRecordBeyondTheCountShowsZeros() {
    // HousekeepingCount is 3, yet record 5 still gives text in every format, basic channels
    // included. Zeros, False and the mode-0 name show that the counts don't limit what the grid
    // displays.
    auto state = std::make_unique<TelemetryState>();
    state->HousekeepingCount = 3;
    const auto text = [&](int channel) {
        return QString::fromStdString(ChannelDisplayText(*state, channel, 5).value());
    };
    QCOMPARE(text(20), QString("0"));
    QCOMPARE(text(57), QString("False"));
    QCOMPARE(text(67), QString("False"));
    QCOMPARE(text(74), QString("ADCS completely disabled"));
    QCOMPARE(text(16), QString("0.00"));
    QCOMPARE(text(3), QString("0"));
}

QTEST_GUILESS_MAIN(ChannelDisplayTest)
#include "tst_channel_display.moc"
