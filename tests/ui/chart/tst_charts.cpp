/*
 * Checks the functions that draw one channel or a channel group into a TrendChart, reading from a
 * TelemetryState whose three stores are filled with values that encode store, record and channel,
 * so every drawn value shows where it was read. Small helpers build that state, select a channel
 * the way a click does, and count calls of the refresh callback that each successful draw makes.
 * Most tests read back the chart's data, labels, legend, colours and widths. Others show the
 * widget, render it to images and count pixels. The chart keeps type, widths and colours from one
 * draw to the next, so several tests rely on the order of draws on a single chart.
 */
#include "ui/chart/ChannelCharts.h"
#include "ui/chart/TrendChart.h"
#include "telemetry/TimeConversions.h"

#include <qcustomplot.h>

#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

using namespace varnok;

namespace {

// Value of channel `channel` in record `r` of a store; the thousands tell the stores apart.
double Value(StoreKind kind, int r, int channel) {
    // Example: housekeeping record 5, channel 20 gives 2e6 + 500 + 20 = 2000520; record and
    // channel stay apart as long as the channel is below 100.
    double base = kind == StoreKind::Basic ? 1e6 : (kind == StoreKind::Housekeeping ? 2e6 : 3e6);
    return base + r * 100.0 + channel;
}

// Receive time of record r: one second apart from 00:00:01.
std::string Timestamp(int r) {
    // The format always yields 27 characters, which fits the buffer. Hours wrap at 24, so record
    // 3725 reads "01:02:05".
    char text[40];
    std::snprintf(text, sizeof text, "2021-01-07 %02d:%02d:%02d.123 UTC", (r / 3600) % 24,
                  (r / 60) % 60, r % 60);
    return text;
}

// A state whose stores hold `basic`, `housekeeping` and `extra` records, counters set alike.
std::unique_ptr<TelemetryState> MakeState(int basic, int housekeeping, int extra) {
    auto state = std::make_unique<TelemetryState>();
    auto fill = [&](StoreKind kind, int count) {
        RecordStore& store = state->Store(kind);
        // Records are numbered from 1 and written only up to StoreCapacity, while the counter
        // below takes count as given, so a test can claim more records than are stored.
        for (int r = 1; r <= std::min(count, StoreCapacity); ++r) {
            TelemetryRecord& record = store.At(r);
            for (int c = 0; c < ChannelCount; ++c)
                record.ChannelValues[c] = Value(kind, r, c);
            record.RxTimestamp = Timestamp(r);
        }
        state->Count(kind) = count;
    };
    fill(StoreKind::Basic, basic);
    fill(StoreKind::Housekeeping, housekeeping);
    fill(StoreKind::Extra, extra);
    return state;
}

// Built from pointer and length, so only the caption's own characters are taken, whether or not a
// terminator follows.
QString Caption(int channel) {
    return QString::fromUtf8(ChannelTable[channel].Caption.data(),
                             static_cast<qsizetype>(ChannelTable[channel].Caption.size()));
}

// Counts the calls of the show-record-one callback.
struct RecordOneSpy {
    int calls = 0;
    // The callback holds a pointer to this spy, so the spy must outlive every draw that may call
    // it.
    std::function<void()> Callback() {
        return [this] { ++calls; };
    }
};

// Selects `channel` and draws its group, as a group click does.
bool DrawGroupOf(TelemetryState& state, TrendChart& chart, int channel, RecordOneSpy& spy) {
    state.SelectedChannel = channel;
    const ChannelGroup* group = GroupOfChannel(channel);
    return group && DrawGroupChart(state, chart, *group, spy.Callback());
}

bool DrawSingle(TelemetryState& state, TrendChart& chart, int channel, bool bars,
                RecordOneSpy& spy) {
    state.SelectedChannel = channel;
    return DrawSingleChart(state, chart, channel, bars, spy.Callback());
}

} // namespace

class TestCharts : public QObject {
    Q_OBJECT

private slots:
    void groupOfChannelCoversTheEightGroups_data();
    void groupOfChannelCoversTheEightGroups();
    void categorySpacingRoundsHalvesToEven_data();
    void categorySpacingRoundsHalvesToEven();
    void lineWidthUnitsMapToPixels();

    void singleChartBuildsTheWholeChart_data();
    void singleChartBuildsTheWholeChart();
    void singleChartReadsTheStoreOfTheSelectedChannel_data();
    void singleChartReadsTheStoreOfTheSelectedChannel();
    void groupChartBuildsSeriesLegendsAndColours_data();
    void groupChartBuildsSeriesLegendsAndColours();
    void groupChartKeepsTypeAndWidthOfTheLastSingleChart();
    void singleChartShowsTheColourTheLastGroupChartLeft();
    void categoryAxisFollowsTheRowCount_data();
    void categoryAxisFollowsTheRowCount();
    void categoryAxisTicksEverySpacingRowsWithLabelsThatFit();
    void rowLabelIsTheTimeOfDay_data();
    void rowLabelIsTheTimeOfDay();
    void emptyStoreSetsRowCountZeroAndStops_data();
    void emptyStoreSetsRowCountZeroAndStops();
    void chartNeverReadsPastRecord10000_data();
    void chartNeverReadsPastRecord10000();
    void nonFiniteValuesLeaveTheScaleFinite_data();
    void nonFiniteValuesLeaveTheScaleFinite();
    void channelOutsideTheCatalogueDrawsNothing();
    void everySeriesShowsInThePlot_data();
    void everySeriesShowsInThePlot();
    void narrowRunsFillThePixelsOfTheScaledPicture_data();
    void narrowRunsFillThePixelsOfTheScaledPicture();
    void levelLineIsAsThickAsItsPenInEveryColumn_data();
    void levelLineIsAsThickAsItsPenInEveryColumn();
    void receiveTimeSeconds_data();
    void receiveTimeSeconds();
    void redrawOfUnchangedRecordsKeepsTheTable();
    void redrawOfUnchangedRecordsBuildsNoLabel();
};

// Each row lists the members of one group and the series order the group must give, which is the
// same for every member.
void TestCharts::groupOfChannelCoversTheEightGroups_data() {
    QTest::addColumn<QList<int>>("members");
    QTest::addColumn<QList<int>>("series");
    QTest::newRow("battery currents, basic") << QList<int>{1, 2} << QList<int>{1, 2};
    QTest::newRow("battery currents, housekeeping") << QList<int>{21, 22} << QList<int>{21, 22};
    QTest::newRow("gyros") << QList<int>{16, 17, 18} << QList<int>{16, 17, 18};
    QTest::newRow("solar currents") << QList<int>{23, 25, 27} << QList<int>{23, 25, 27};
    QTest::newRow("solar voltages") << QList<int>{24, 26, 28} << QList<int>{24, 26, 28};
    QTest::newRow("board temperatures") << QList<int>{37, 58, 59} << QList<int>{37, 58, 59};
    QList<int> panels{40, 41, 42, 43, 44, 45, 46, 47, 48};
    QTest::newRow("panel temperatures") << panels << panels;
    QList<int> p31{49, 50, 51, 52, 53, 54};
    QTest::newRow("P31 temperatures") << p31 << p31;
}

void TestCharts::groupOfChannelCoversTheEightGroups() {
    QFETCH(QList<int>, members);
    QFETCH(QList<int>, series);
    for (int channel : members) {
        const ChannelGroup* group = GroupOfChannel(channel);
        QVERIFY2(group, qPrintable(QString("channel %1").arg(channel)));
        QList<int> got(group->Channels.begin(), group->Channels.end());
        QCOMPARE(got, series);
    }
    // Every channel in no row of the table belongs to no group.
    static const QList<int> grouped{1,  2,  16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 37, 40, 41,
                                    42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 58, 59};
    // The loop runs from -1 up to ChannelCount inclusive, so the two values just outside the valid
    // range are checked as well.
    for (int channel = -1; channel <= ChannelCount; ++channel) {
        if (!grouped.contains(channel))
            QVERIFY2(!GroupOfChannel(channel), qPrintable(QString("channel %1").arg(channel)));
    }
}

// Traces: the spacing is rows / 50 rounded half to even, and it stays 0 (automatic) up to 100
// rows. 101 gives 2.02 -> 2, 125 gives 2.5 -> 2, 175 gives 3.5 -> 4, and 10000 gives 200.
void TestCharts::categorySpacingRoundsHalvesToEven_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("spacing");
    QTest::newRow("no rows: automatic") << 0 << 0;
    QTest::newRow("100 rows: automatic") << 100 << 0;
    QTest::newRow("101 rows: 2.02 -> 2") << 101 << 2;
    QTest::newRow("125 rows: 2.5 -> 2 (even)") << 125 << 2;
    QTest::newRow("126 rows: 2.52 -> 3") << 126 << 3;
    QTest::newRow("175 rows: 3.5 -> 4 (even)") << 175 << 4;
    QTest::newRow("174 rows: 3.48 -> 3") << 174 << 3;
    QTest::newRow("10000 rows: 200") << 10000 << 200;
}

void TestCharts::categorySpacingRoundsHalvesToEven() {
    QFETCH(int, rows);
    QFETCH(int, spacing);
    QCOMPARE(CategorySpacing(rows), spacing);
}

// Width units are not pixels: 30 units draw 2 pixels, 0 still draws 1, and 100000 draws 10.
void TestCharts::lineWidthUnitsMapToPixels() {
    QCOMPARE(TrendChart::LineWidthPixels(1), 1);
    QCOMPARE(TrendChart::LineWidthPixels(30), 2);
    QCOMPARE(TrendChart::LineWidthPixels(0), 1);
    QCOMPARE(TrendChart::LineWidthPixels(100000), 10);
}

void TestCharts::singleChartBuildsTheWholeChart_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::newRow("B ticked: bars, width 1") << true << int(TrendChart::Bars) << 1;
    QTest::newRow("B cleared: lines, width 30") << false << int(TrendChart::Lines) << 30;
}

// Each successful draw calls the refresh callback once. Ticking B chooses bars at width 1,
// clearing it chooses lines at width 30.
void TestCharts::singleChartBuildsTheWholeChart() {
    QFETCH(bool, bars);
    QFETCH(int, type);
    QFETCH(int, width);
    auto state = MakeState(7, 3, 2);
    TrendChart chart;
    RecordOneSpy spy;

    // Channel 0 is read from the basic store, whose 7 records become 7 rows, as opposed to the 3
    // and 2 of the other stores.
    QVERIFY(DrawSingle(*state, chart, 0, bars, spy));
    QCOMPARE(spy.calls, 1);
    QCOMPARE(chart.RowCount(), 7);
    QCOMPARE(chart.SeriesCount(), 1);
    QCOMPARE(chart.LegendText(1), QString("Battery Voltage"));
    QCOMPARE(int(chart.Type()), type);
    QCOMPARE(chart.LineWidth(1), width);
    QVERIFY(chart.AutoCategoryAxis());
    QCOMPARE(chart.Data().size(), std::size_t(1));
    QCOMPARE(chart.Data()[0].size(), std::size_t(7));
    for (int r = 1; r <= 7; ++r)
        QCOMPARE(chart.Data()[0][r - 1], Value(StoreKind::Basic, r, 0));
    QCOMPARE(chart.RowLabels().size(), std::size_t(7));
    // A row label is the time-of-day part of the record's receive time.
    QCOMPARE(chart.RowLabels()[0], QString("00:00:01"));
    QCOMPARE(chart.RowLabels()[6], QString("00:00:07"));
    QCOMPARE(chart.Plot()->legend->itemCount(), 1);

    // Toggling B redraws the same channel the other way round.
    QVERIFY(DrawSingle(*state, chart, 0, !bars, spy));
    QCOMPARE(int(chart.Type()),
             type == TrendChart::Bars ? int(TrendChart::Lines) : int(TrendChart::Bars));
    // The width follows the type on every draw, so the same channel toggled gives the other width.
    QCOMPARE(chart.LineWidth(1), width == 1 ? 30 : 1);
    QCOMPARE(spy.calls, 2);
}

void TestCharts::singleChartReadsTheStoreOfTheSelectedChannel_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("kind");
    QTest::newRow("channel 19: basic") << 19 << 5 << int(StoreKind::Basic);
    QTest::newRow("channel 20: housekeeping") << 20 << 4 << int(StoreKind::Housekeeping);
    QTest::newRow("channel 66: housekeeping") << 66 << 4 << int(StoreKind::Housekeeping);
    QTest::newRow("channel 67: extra") << 67 << 3 << int(StoreKind::Extra);
    QTest::newRow("channel 74: extra") << 74 << 3 << int(StoreKind::Extra);
}

// The stores hold 5, 4 and 3 records, so the row count alone tells which store was read. The last
// value confirms it, because Value's base differs per store.
void TestCharts::singleChartReadsTheStoreOfTheSelectedChannel() {
    QFETCH(int, channel);
    QFETCH(int, rows);
    QFETCH(int, kind);
    auto state = MakeState(5, 4, 3);
    TrendChart chart;
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, channel, true, spy));
    QCOMPARE(chart.RowCount(), rows);
    QCOMPARE(chart.LegendText(1), Caption(channel));
    QCOMPARE(chart.Data()[0].size(), std::size_t(rows));
    QCOMPARE(chart.Data()[0].back(), Value(StoreKind(kind), rows, channel));
}

void TestCharts::groupChartBuildsSeriesLegendsAndColours_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("series");
    QTest::addColumn<QStringList>("legends");
    QTest::addColumn<QList<QColor>>("colours");

    // The two- and three-series groups share the first colours; the nine-colour palette serves the
    // panel group, and its first six serve the P31 group.
    const QList<QColor> two{QColor(70, 130, 180), QColor(34, 139, 34)};
    const QList<QColor> three{QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};
    const QList<QColor> nine{QColor(0, 128, 170), QColor(255, 0, 255), QColor(255, 0, 0),
                             QColor(255, 255, 0), QColor(0, 255, 0),   QColor(0, 255, 255),
                             QColor(128, 0, 170), QColor(255, 128, 0), QColor(213, 0, 128)};
    const QList<QColor> six = nine.mid(0, 6);
    const int basic = int(StoreKind::Basic);
    const int hk = int(StoreKind::Housekeeping);

    QTest::newRow("channel 2: battery currents from basic")
        << 2 << basic << QList<int>{1, 2} << QStringList{"Battery Curr Out", "Battery Curr In"}
        << two;
    // The legends follow the group's series order, so channel 21 comes first here even though
    // channel 22 was clicked.
    QTest::newRow("channel 22: battery currents from housekeeping, in first")
        << 22 << hk << QList<int>{21, 22} << QStringList{"Battery Curr In", "Battery Curr Out"}
        << two;
    QTest::newRow("channel 17: gyros from basic")
        << 17 << basic << QList<int>{16, 17, 18} << QStringList{"Gyro X", "Gyro Y", "Gyro Z"}
        << three;
    QTest::newRow("channel 25: solar currents")
        << 25 << hk << QList<int>{23, 25, 27}
        << QStringList{"Solar 1 Curr", "Solar 2 Curr", "Solar 3 Curr"} << three;
    QTest::newRow("channel 28: solar voltages")
        << 28 << hk << QList<int>{24, 26, 28}
        << QStringList{"Solar 1 Voltage", "Solar 2 Voltage", "Solar 3 Voltage"} << three;
    QTest::newRow("channel 59: board temperatures")
        << 59 << hk << QList<int>{37, 58, 59}
        << QStringList{"MCU Temperature", "Board Temp", "PA Temp"} << three;
    QStringList panels;
    for (int i = 1; i <= 9; ++i)
        panels << QString("Panel Temp #%1").arg(i);
    QTest::newRow("channel 44: nine panel temperatures")
        << 44 << hk << QList<int>{40, 41, 42, 43, 44, 45, 46, 47, 48} << panels << nine;
    QStringList p31;
    for (int i = 1; i <= 6; ++i)
        p31 << QString("P31 Temp #%1").arg(i);
    QTest::newRow("channel 49: six P31 temperatures")
        << 49 << hk << QList<int>{49, 50, 51, 52, 53, 54} << p31 << six;
}

void TestCharts::groupChartBuildsSeriesLegendsAndColours() {
    QFETCH(int, channel);
    QFETCH(int, kind);
    QFETCH(QList<int>, series);
    QFETCH(QStringList, legends);
    QFETCH(QList<QColor>, colours);
    // The stores differ in size so that the row count names the store read.
    auto state = MakeState(6, 9, 4);
    // Only the battery and gyro groups read basic; every other group here reads housekeeping.
    const int rows = kind == int(StoreKind::Basic) ? 6 : 9;
    TrendChart chart;
    RecordOneSpy spy;

    QVERIFY(DrawGroupOf(*state, chart, channel, spy));
    QCOMPARE(spy.calls, 1);
    QCOMPARE(chart.RowCount(), rows);
    QCOMPARE(chart.SeriesCount(), int(series.size()));
    QCOMPARE(chart.Data().size(), std::size_t(series.size()));
    QCOMPARE(chart.Plot()->legend->itemCount(), int(series.size()));
    for (int k = 1; k <= series.size(); ++k) {
        QCOMPARE(chart.LegendText(k), legends[k - 1]);
        QCOMPARE(chart.SeriesColor(k), colours[k - 1]);
        const std::vector<double>& column = chart.Data()[k - 1];
        QCOMPARE(column.size(), std::size_t(rows));
        for (int r = 1; r <= rows; ++r)
            QCOMPARE(column[r - 1], Value(StoreKind(kind), r, series[k - 1]));
    }
    QCOMPARE(chart.RowLabels().size(), std::size_t(rows));
    // substr(11, 8) cuts hh:mm:ss out of "2021-01-07 hh:mm:ss.123 UTC".
    QCOMPARE(chart.RowLabels().back(), QString::fromStdString(Timestamp(rows).substr(11, 8)));
}

// Only series 1 takes the width from the single chart; the other series of the group keep the
// default width.
void TestCharts::groupChartKeepsTypeAndWidthOfTheLastSingleChart() {
    auto state = MakeState(5, 5, 5);
    TrendChart chart;
    RecordOneSpy spy;
    // Before any single chart: the chart starts as a bar chart with default widths.
    QVERIFY(DrawGroupOf(*state, chart, 40, spy));
    // A fresh chart starts as bars, so the first group is drawn as bars.
    QCOMPARE(chart.Type(), TrendChart::Bars);
    QCOMPARE(chart.LineWidth(1), TrendChart::DefaultLineWidth);

    // Channel 20 drawn as lines leaves type Lines and width 30 on the chart for the next group.
    QVERIFY(DrawSingle(*state, chart, 20, false, spy));
    QVERIFY(DrawGroupOf(*state, chart, 40, spy));
    QCOMPARE(chart.Type(), TrendChart::Lines);
    QCOMPARE(chart.LineWidth(1), 30);
    for (int k = 2; k <= 9; ++k)
        QCOMPARE(chart.LineWidth(k), TrendChart::DefaultLineWidth);

    QVERIFY(DrawSingle(*state, chart, 20, true, spy));
    QVERIFY(DrawGroupOf(*state, chart, 1, spy));
    QCOMPARE(chart.Type(), TrendChart::Bars);
    // The bars width, 1, now carries over to series 1 of the battery group.
    QCOMPARE(chart.LineWidth(1), 1);
    // The single chart shows one legend entry again after a group.
    QVERIFY(DrawSingle(*state, chart, 0, true, spy));
    // The group's nine series and legend entries do not linger: the single chart cuts them back to
    // one.
    QCOMPARE(chart.SeriesCount(), 1);
    QCOMPARE(chart.Plot()->legend->itemCount(), 1);
}

// A single chart shows series 1 in whatever colour the chart holds for it. That is the default
// until a group has drawn, and the group's first colour after that.
void TestCharts::singleChartShowsTheColourTheLastGroupChartLeft() {
    auto state = MakeState(5, 5, 5);
    TrendChart chart;
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 0, true, spy));
    QCOMPARE(chart.SeriesColor(1), TrendChart::DefaultSeriesColor(1));

    QVERIFY(DrawGroupOf(*state, chart, 17, spy));
    QVERIFY(DrawSingle(*state, chart, 0, true, spy));
    QCOMPARE(chart.SeriesColor(1), QColor(70, 130, 180));

    QVERIFY(DrawGroupOf(*state, chart, 50, spy));
    // Channel 50 belongs to the P31 group, so series 1 takes the first colour of the nine-colour
    // palette.
    QVERIFY(DrawSingle(*state, chart, 30, false, spy));
    QCOMPARE(chart.SeriesColor(1), QColor(0, 128, 170));
    // Series beyond the one on show keep what the group gave them.
    QCOMPARE(chart.SeriesColor(6), QColor(0, 255, 255));
    QCOMPARE(chart.LegendText(6), QString("P31 Temp #6"));
}

void TestCharts::categoryAxisFollowsTheRowCount_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("spacing");
    QTest::newRow("100 rows: automatic") << 100 << true << 0;
    QTest::newRow("101 rows: spacing 2") << 101 << false << 2;
    QTest::newRow("125 rows: spacing 2") << 125 << false << 2;
    QTest::newRow("126 rows: spacing 3") << 126 << false << 3;
    QTest::newRow("175 rows: spacing 4") << 175 << false << 4;
}

// The single chart (channel 0) and the gyro group (channel 17) both read basic, which has rows
// records, so both must lay the axis out the same way.
void TestCharts::categoryAxisFollowsTheRowCount() {
    QFETCH(int, rows);
    QFETCH(bool, automatic);
    QFETCH(int, spacing);
    auto state = MakeState(rows, rows, 0);
    for (bool group : {false, true}) {
        TrendChart chart;
        RecordOneSpy spy;
        // A new chart for each pass, so the group drawing does not start from the single chart's
        // state.
        QVERIFY(group ? DrawGroupOf(*state, chart, 17, spy)
                      : DrawSingle(*state, chart, 0, true, spy));
        QCOMPARE(chart.RowCount(), rows);
        QCOMPARE(chart.AutoCategoryAxis(), automatic);
        if (!automatic) {
            QCOMPARE(chart.LabelSpacing(), spacing);
            QCOMPARE(chart.TickSpacing(), spacing);
        }
    }
}

// The window is shown at a fixed size so that ticks and labels come from a real layout and real
// font metrics.
void TestCharts::categoryAxisTicksEverySpacingRowsWithLabelsThatFit() {
    auto state = MakeState(10000, 0, 0);
    TrendChart chart;
    chart.resize(681, 305);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 0, true, spy));
    QCOMPARE(chart.LabelSpacing(), 200);
    const QVector<double> ticks = chart.Plot()->xAxis->tickVector();
    const QVector<QString> labels = chart.Plot()->xAxis->tickVectorLabels();
    // 10000 rows at spacing 200 give ticks at rows 1, 201, ..., 9801, which is 50 ticks.
    QCOMPARE(ticks.size(), 50);
    QCOMPARE(labels.size(), ticks.size());
    // Every 200th row has a tick; only as many labels as fit side by side, evenly chosen.
    const QFontMetricsF metrics(chart.Plot()->xAxis->tickLabelFont());
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
    QList<int> labelled;
    for (int i = 0; i < ticks.size(); ++i) {
        int row = 1 + 200 * i;
        QCOMPARE(ticks[i], double(row));
        if (!labels[i].isEmpty()) {
            QCOMPARE(labels[i], chart.RowLabel(row));
            labelled.append(i);
        }
    }
    // At least three labels are needed to show that the step between labelled ticks is constant,
    // and the first tick must carry a label.
    QVERIFY(labelled.size() >= 3);
    QCOMPARE(labelled.front(), 0);
    const int every = labelled[1] - labelled[0];
    for (int j = 1; j < labelled.size(); ++j)
        QCOMPARE(labelled[j] - labelled[j - 1], every);
    const QCPAxis* axis = chart.Plot()->xAxis;
    // Adjacent labels are further apart in pixels than one "00:00:00" is wide, so they cannot
    // overlap, and they stay upright.
    QVERIFY(axis->coordToPixel(ticks[every]) - axis->coordToPixel(ticks[0]) > labelWidth);
    QCOMPARE(axis->tickLabelRotation(), 0.0);
}

// The label takes up to 8 characters from index 11. "2021-01-07 12:3" keeps "12:3", and text of 11
// characters or fewer leaves nothing.
void TestCharts::rowLabelIsTheTimeOfDay_data() {
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<QString>("label");
    QTest::newRow("text record") << "2021-01-07 12:34:56.789 UTC"
                                 << "12:34:56";
    QTest::newRow("no fraction") << "2021-01-07 12:34:56"
                                 << "12:34:56";
    QTest::newRow("cut after 15 characters") << "2021-01-07 12:3"
                                             << "12:3";
    QTest::newRow("12 characters") << "2021-01-07 1"
                                   << "1";
    QTest::newRow("11 characters: empty") << "2021-01-07 "
                                          << "";
    QTest::newRow("date alone: empty") << "2021-01-07"
                                       << "";
    QTest::newRow("no timestamp: empty") << ""
                                         << "";
}

void TestCharts::rowLabelIsTheTimeOfDay() {
    QFETCH(QString, timestamp);
    QFETCH(QString, label);
    auto state = MakeState(1, 0, 0);
    // Only record 1's receive time is replaced; its values stay as MakeState set them.
    state->BasicStore.At(1).RxTimestamp = timestamp.toStdString();
    TrendChart chart;
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 0, true, spy));
    QCOMPARE(chart.RowLabels().size(), std::size_t(1));
    QCOMPARE(chart.RowLabels()[0], label);
}

void TestCharts::emptyStoreSetsRowCountZeroAndStops_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("group");
    QTest::newRow("single, basic empty") << 0 << false;
    QTest::newRow("single, extra empty") << 70 << false;
    QTest::newRow("two series from basic") << 1 << true;
    QTest::newRow("three series from basic") << 16 << true;
    QTest::newRow("single, counter below zero") << 20 << false;
}

// The first draw reads housekeeping (6 records) for channel 41's nine panel series. The failing
// draws that follow then try basic, extra, or housekeeping with a negative counter.
void TestCharts::emptyStoreSetsRowCountZeroAndStops() {
    QFETCH(int, channel);
    QFETCH(bool, group);
    // Basic and extra stores empty; the housekeeping counter is negative (no records either).
    auto state = MakeState(0, 6, 0);
    TrendChart chart;
    RecordOneSpy spy;
    QVERIFY(DrawGroupOf(*state, chart, 41, spy)); // an earlier drawing: nine series
    QCOMPARE(spy.calls, 1);
    // Copies of the earlier data and labels, so that the failed draw can be shown to have left
    // both as they were.
    const auto data = chart.Data();
    const auto labels = chart.RowLabels();
    // Only the counter changes; the six stored records remain, but a negative count must read as
    // none.
    state->HousekeepingCount = -3;

    QVERIFY(!(group ? DrawGroupOf(*state, chart, channel, spy)
                    : DrawSingle(*state, chart, channel, false, spy)));
    QCOMPARE(spy.calls, 1); // the grid is not refreshed
    // Only the row count drops to zero; series, legend, type, width, colour, data and labels keep
    // the earlier drawing's values.
    QCOMPARE(chart.RowCount(), 0);
    // Nothing else changes.
    QCOMPARE(chart.SeriesCount(), 9);
    QCOMPARE(chart.LegendText(1), QString("Panel Temp #1"));
    QCOMPARE(chart.Type(), TrendChart::Bars);
    QCOMPARE(chart.LineWidth(1), TrendChart::DefaultLineWidth);
    QCOMPARE(chart.SeriesColor(1), QColor(0, 128, 170));
    QVERIFY(chart.Data() == data);
    QVERIFY(chart.RowLabels() == labels);
}

void TestCharts::chartNeverReadsPastRecord10000_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("exactly 10000") << 10000;
    QTest::newRow("10001") << 10001;
    QTest::newRow("32767") << 32767;
    QTest::newRow("int max") << std::numeric_limits<int>::max();
}

void TestCharts::chartNeverReadsPastRecord10000() {
    QFETCH(int, count);
    // Both stores are filled completely, so a read up to StoreCapacity finds real records. The
    // counters are then pushed past it, up to the int maximum.
    auto state = MakeState(StoreCapacity, StoreCapacity, 0);
    state->BasicCount = count;
    state->HousekeepingCount = count;
    TrendChart chart;
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 5, true, spy));
    // However large the counter, the chart reads only StoreCapacity records, and the last value is
    // that of record StoreCapacity.
    QCOMPARE(chart.RowCount(), StoreCapacity);
    QCOMPARE(chart.Data()[0].size(), std::size_t(StoreCapacity));
    QCOMPARE(chart.Data()[0].back(), Value(StoreKind::Basic, StoreCapacity, 5));
    QCOMPARE(chart.RowLabels().size(), std::size_t(StoreCapacity));

    // Channel 45 belongs to the panel group, read from housekeeping, so every one of the nine
    // columns is capped the same way.
    QVERIFY(DrawGroupOf(*state, chart, 45, spy));
    QCOMPARE(chart.RowCount(), StoreCapacity);
    for (const auto& column : chart.Data())
        QCOMPARE(column.size(), std::size_t(StoreCapacity));
}

void TestCharts::nonFiniteValuesLeaveTheScaleFinite_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("bars");
    QTest::newRow("few rows, bars") << 20 << true;
    QTest::newRow("few rows, lines") << 20 << false;
    QTest::newRow("more rows than pixels, bars") << 5000 << true;
    QTest::newRow("more rows than pixels, lines") << 5000 << false;
}

void TestCharts::nonFiniteValuesLeaveTheScaleFinite() {
    QFETCH(int, rows);
    QFETCH(bool, bars);
    auto state = MakeState(0, rows, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int r = 1; r <= rows; ++r) {
        auto& values = state->HousekeepingStore.At(r).ChannelValues;
        // Every third record is NaN and the next is +inf. The rest are -5 + r % 7, which runs over
        // -5 to 1, so the finite values reach both -5 and 1 in both row counts.
        values[40] = r % 3 == 0 ? nan : (r % 3 == 1 ? inf : -5.0 + r % 7);
        values[41] = -inf;                        // a series with no finite value at all
        values[42] = r == rows / 2 ? 1e300 : 2.0; // a huge but finite value
    }
    TrendChart chart;
    chart.resize(681, 305);
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 40, bars, spy));
    // Channel 40 alone is on show: the range must stay finite yet cover the finite values from -5
    // to 1.
    QCPRange range = chart.Plot()->yAxis->range();
    QVERIFY(std::isfinite(range.lower) && std::isfinite(range.upper));
    QVERIFY(range.lower <= -5.0 && range.upper >= 1.0);
    // The chart draws the same state to an image without failing.
    QVERIFY(!chart.Plot()->toPixmap(681, 305).isNull());

    // The group adds channel 41, with no finite value, and channel 42, with one 1e300. The top
    // must reach at least 1e248 and still be finite, and the plot must still render.
    QVERIFY(DrawGroupOf(*state, chart, 40, spy));
    range = chart.Plot()->yAxis->range();
    QVERIFY(std::isfinite(range.lower) && std::isfinite(range.upper));
    QVERIFY(range.upper >= 1e248);
    QVERIFY(!chart.Plot()->toPixmap(681, 305).isNull());
}

// Channels 75 and -1 and a group that includes 99 are all refused before anything is drawn: the
// callback is never called and the row count stays 0.
void TestCharts::channelOutsideTheCatalogueDrawsNothing() {
    auto state = MakeState(3, 3, 3);
    TrendChart chart;
    RecordOneSpy spy;
    QVERIFY(!DrawSingleChart(*state, chart, 75, true, spy.Callback()));
    QVERIFY(!DrawSingleChart(*state, chart, -1, true, spy.Callback()));
    static const int outside[] = {1, 99};
    QVERIFY(!DrawGroupChart(*state, chart, ChannelGroup{outside, "outside"}, spy.Callback()));
    QCOMPARE(spy.calls, 0);
    QCOMPARE(chart.RowCount(), 0);
}

void TestCharts::everySeriesShowsInThePlot_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<bool>("laterHigher");
    QTest::newRow("bars, a rectangle per row") << 40 << true << false;
    QTest::newRow("bars, more rows than pixels") << 10000 << true << false;
    QTest::newRow("bars, more rows than pixels, later series higher") << 10000 << true << true;
    QTest::newRow("lines, more rows than pixels") << 10000 << false << false;
}

// The drawing check the chart's own routines cannot give: each series' colour reaches the plot
// area (the legend excluded), whichever way the rows are drawn.
void TestCharts::everySeriesShowsInThePlot() {
    QFETCH(int, rows);
    QFETCH(bool, bars);
    QFETCH(bool, laterHigher);
    // Nine series, channels 40 to 48, read from housekeeping as the panel group.
    auto state = MakeState(0, rows, 0);
    // Each series sits on its own level of ten with r % 5 added, so the order of the series is the
    // same in every row.
    for (int r = 1; r <= rows; ++r) {
        auto& values = state->HousekeepingStore.At(r).ChannelValues;
        // Series 1 highest, or (the hard case for bars) series 9 highest, which would cover
        // all earlier bars of a pixel column.
        for (int k = 0; k < 9; ++k)
            values[40 + k] = (laterHigher ? k + 1 : 9 - k) * 10.0 + (r % 5);
    }
    TrendChart chart;
    chart.resize(681, 305);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 40, bars, spy));
    QVERIFY(DrawGroupOf(*state, chart, 40, spy));

    // Alpha is masked off so that only the colour is compared with the series colour.
    const QImage image = chart.Plot()->toPixmap().toImage();
    // Only the axis rectangle is scanned, so the legend's colour swatches cannot count as shown.
    const QRect plotArea = chart.Plot()->axisRect()->rect();
    QSet<QRgb> seen;
    for (int y = plotArea.top(); y <= plotArea.bottom(); ++y)
        for (int x = plotArea.left(); x <= plotArea.right(); ++x)
            seen.insert(image.pixel(x, y) & 0xffffff);
    // Each of the nine series' colours must appear somewhere in the plot area.
    for (int k = 1; k <= 9; ++k)
        QVERIFY2(seen.contains(chart.SeriesColor(k).rgb() & 0xffffff),
                 qPrintable(QString("series %1").arg(k)));
}

void TestCharts::narrowRunsFillThePixelsOfTheScaledPicture_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<bool>("group");
    QTest::newRow("line, more rows than pixels") << false << false;
    QTest::newRow("bars, more rows than pixels") << true << false;
    QTest::newRow("nine series of bars taking turns") << true << true;
}

// At more rows than pixels the chart fills runs one pixel wide; unscaled it draws them as
// lines, scaled as rectangles. Both must fill the same pixels: each pixel of the plot area at
// the screen's resolution shows the series (or none) that its 2 x 2 block shows at twice it.
void TestCharts::narrowRunsFillThePixelsOfTheScaledPicture() {
    QFETCH(bool, bars);
    QFETCH(bool, group);
    const int rows = 10000;
    auto state = MakeState(0, rows, 0);
    for (int r = 1; r <= rows; ++r) {
        auto& values = state->HousekeepingStore.At(r).ChannelValues;
        // Each series gets a base of 20 + 3k, a slow sine of amplitude 8 shifted by k, and (r *
        // 7919 % 13) / 2, a jitter of 0 to 6 in half steps. The series therefore cross and change
        // from row to row.
        for (int k = 0; k < 9; ++k)
            values[40 + k] = 20.0 + 3 * k + 8 * std::sin(r / 300.0 + k) + (r * 7919 % 13) / 2.0;
    }
    TrendChart chart;
    chart.resize(681, 305);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 40, bars, spy));
    if (group)
        QVERIFY(DrawGroupOf(*state, chart, 40, spy));

    QCustomPlot* plot = chart.Plot();
    // The same plot is rendered at the same size at scale 1 and at scale 2.
    const QImage once = plot->toPixmap(plot->width(), plot->height(), 1.0).toImage();
    const QImage twice = plot->toPixmap(plot->width(), plot->height(), 2.0).toImage();
    // Returns the first series whose colour matches the pixel with alpha masked off, or 0 for
    // none.
    const auto seriesAt = [&](const QImage& image, int x, int y) {
        for (int k = 1; k <= chart.SeriesCount(); ++k) {
            if ((image.pixel(x, y) & 0xffffff) == (chart.SeriesColor(k).rgb() & 0xffffff))
                return k;
        }
        return 0;
    };
    // Inside the axis lines.
    const QRect area = plot->axisRect()->rect().adjusted(1, 1, -1, -1);
    int filled = 0, differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int series = seriesAt(once, x, y);
            filled += series != 0;
            // Pixel (x, y) at scale 1 is compared with (2x, 2y), the top-left pixel of its 2 x 2
            // block at scale 2.
            differing += series != seriesAt(twice, 2 * x, 2 * y);
        }
    }
    // More filled pixels than the area is wide shows that series were really drawn, so an empty
    // plot cannot pass through zero differences.
    QVERIFY2(filled > area.width(), qPrintable(QString::number(filled)));
    QCOMPARE(differing, 0);
}

void TestCharts::levelLineIsAsThickAsItsPenInEveryColumn_data() {
    QTest::addColumn<int>("lineWidth");
    QTest::addColumn<int>("pixels");
    QTest::newRow("line chart's width, 2 px") << 30 << 2;
    QTest::newRow("3 px") << 45 << 3;
}

// A level line at more rows than pixels: every pixel column it passes shows exactly the pen's
// width of it, however the columns' bands overlap.
void TestCharts::levelLineIsAsThickAsItsPenInEveryColumn() {
    QFETCH(int, lineWidth);
    QFETCH(int, pixels);
    auto state = MakeState(0, 10000, 0);
    // Values go 0, 100, then 33.3 for the remaining 9998 records, so after the first columns the
    // line is flat.
    for (int r = 1; r <= 10000; ++r) // a wide value range puts the level between pixel rows
        state->HousekeepingStore.At(r).ChannelValues[20] = r == 1 ? 0.0 : (r == 2 ? 100.0 : 33.3);
    TrendChart chart;
    chart.resize(681, 305);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    RecordOneSpy spy;
    QVERIFY(DrawSingle(*state, chart, 20, false, spy));
    // The width is set after the draw and takes effect through Redraw; 30 units give 2 pixels and
    // 45 give 3.
    chart.SetLineWidth(1, lineWidth);
    chart.Redraw();

    QCustomPlot* plot = chart.Plot();
    const QImage image = plot->toPixmap(plot->width(), plot->height(), 1.0).toImage();
    const QRgb colour = chart.SeriesColor(1).rgb() & 0xffffff;
    const QRect area = plot->axisRect()->rect().adjusted(1, 1, -1, -1);
    // Past the first columns, which climb to 100 and fall back.
    int columns = 0;
    // The scan skips the first tenth of the area, where the line climbs and falls, and stops
    // pixels short of the right edge.
    for (int x = area.left() + area.width() / 10; x <= area.right() - pixels; ++x) {
        int thickness = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            thickness += (image.pixel(x, y) & 0xffffff) == colour;
        // Exactly the pen's width in pixels, no more and no less, in every column scanned.
        QCOMPARE(thickness, pixels);
        ++columns;
    }
    // More than half the width must have been scanned, so a narrow area cannot pass by accident.
    QVERIFY(columns > area.width() / 2);
}

void TestCharts::receiveTimeSeconds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds"); // NaN: not a readable time
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double day = 18634.0 * 86400; // 2021-01-07
    // 12:34:56 is 12 * 3600 + 34 * 60 + 56 = 45296 seconds after midnight.
    QTest::newRow("with milliseconds and UTC") << "2021-01-07 12:34:56.789 UTC" << day + 45296.789;
    QTest::newRow("plain") << "2021-01-07 12:34:56" << day + 45296;
    QTest::newRow("milliseconds only") << "2021-01-07 00:00:01.500" << day + 1.5;
    QTest::newRow("date alone is midnight") << "2021-01-07" << day;
    QTest::newRow("leap day") << "2020-02-29 00:00:00" << 18321.0 * 86400;
    QTest::newRow("before 1970") << "1969-12-31 23:59:59" << -1.0;
    // Dates that do not exist, hour 24, missing seconds, any zone but UTC, and any fraction that
    // is not three digits all read as no time.
    QTest::newRow("no leap day") << "2021-02-29 00:00:00" << nan;
    QTest::newRow("hour 24") << "2021-01-07 24:00:00" << nan;
    QTest::newRow("cut short") << "2021-01-07 12:34" << nan;
    QTest::newRow("other zone") << "2021-01-07 12:34:56 CET" << nan;
    QTest::newRow("two-digit fraction") << "2021-01-07 12:34:56.78" << nan;
    QTest::newRow("empty") << "" << nan;
}

void TestCharts::receiveTimeSeconds() {
    QFETCH(QString, text);
    QFETCH(double, seconds);
    // An unreadable text gives no value; a readable one gives seconds from 1970, negative before
    // it.
    const std::optional<double> read = ReceiveTimeSeconds(text.toStdString());
    QCOMPARE(read.has_value(), !std::isnan(seconds));
    if (read)
        QCOMPARE(*read, seconds);
}

// A redraw after which no record changed neither copies the table nor builds the receive
// times again; a new record only adds its own row.
void TestCharts::redrawOfUnchangedRecordsKeepsTheTable() {
    // 500 housekeeping records for channel 44's panel group; column 8 holds channel 48.
    auto state = MakeState(0, 500, 0);
    TrendChart chart;
    RecordOneSpy spy;
    QVERIFY(DrawGroupOf(*state, chart, 44, spy));
    // The buffer addresses of one column and one receive time are kept, so the next draw can be
    // shown to reuse them.
    const double* values = chart.Data()[8].data();
    const char* time = chart.RowTimes()[499].data();
    QVERIFY(DrawGroupOf(*state, chart, 44, spy));
    // Same address after an unchanged redraw: the column was neither copied nor rebuilt.
    QCOMPARE(chart.Data()[8].data(), values);
    QCOMPARE(chart.RowTimes()[499].data(), time);

    // One record more: its row is added, the others stay.
    state->HousekeepingCount = 501;
    state->HousekeepingStore.At(501).ChannelValues[48] = 42.0;
    QVERIFY(DrawGroupOf(*state, chart, 44, spy));
    QCOMPARE(chart.RowCount(), 501);
    QCOMPARE(chart.Data()[8][500], 42.0);
    // The earlier rows keep their values alongside the new one.
    QCOMPARE(chart.Data()[0][499], Value(StoreKind::Housekeeping, 500, 40));

    // The store emptied and filled again with as many other records (the first or the last
    // differs): all of it is read again.
    for (int r : {1, 501}) {
        // A store with the same count, 501, differing from the drawn one only at record 1 or
        // record 501 of channel 40; the chart must still notice and read it all again.
        auto refilled = MakeState(0, 501, 0);
        refilled->HousekeepingStore.At(r).ChannelValues[40] = -1.0;
        refilled->HousekeepingStore.At(501).ChannelValues[48] = 42.0;
        // The whole store is replaced while the counter stays 501, so the row count alone gives no
        // sign of the change.
        state->HousekeepingStore = refilled->HousekeepingStore;
        QVERIFY(DrawGroupOf(*state, chart, 44, spy));
        // The changed value shows in column 0, so the whole table was read again.
        QCOMPARE(chart.Data()[0][r - 1], -1.0);
    }
}

// Nor does such a redraw build the axis labels again: the axis keeps the very labels it had.
// A new record, or another view, builds them anew.
void TestCharts::redrawOfUnchangedRecordsBuildsNoLabel() {
    // 501 records are stored but only 500 counted, so raising the counter later reveals a record
    // that is already filled.
    auto state = MakeState(0, 501, 0);
    state->HousekeepingCount = 500;
    TrendChart chart;
    chart.resize(681, 305);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    RecordOneSpy spy;
    // The first drawing lays out the legend and the margins; the second is a plain redraw.
    QVERIFY(DrawSingle(*state, chart, 20, false, spy));
    // QVector shares its data on copy, so isSharedWith below tells whether the axis still holds
    // the very label vectors saved here.
    QVERIFY(DrawSingle(*state, chart, 20, false, spy));
    const QCPAxis* axis = chart.Plot()->xAxis;
    const QVector<QString> labels = axis->tickVectorLabels();
    const QVector<QString> values = chart.Plot()->yAxis->tickVectorLabels();
    QVERIFY(labels.contains(QStringLiteral("00:00:01")));
    QVERIFY(!values.isEmpty());
    QVERIFY(DrawSingle(*state, chart, 20, false, spy));
    // No record changed, so both axes keep the label vectors they had.
    QVERIFY(axis->tickVectorLabels().isSharedWith(labels));
    QVERIFY(chart.Plot()->yAxis->tickVectorLabels().isSharedWith(values));

    // Record 501 of channel 20 holds Value 2050120, above record 500's 2050020, so both the row
    // and the value labels must be rebuilt.
    state->HousekeepingCount = 501;
    QVERIFY(DrawSingle(*state, chart, 20, false, spy));
    QVERIFY(!axis->tickVectorLabels().isSharedWith(labels));
    // Record 501 raises the value range.
    QVERIFY(!chart.Plot()->yAxis->tickVectorLabels().isSharedWith(values));
    const QVector<QString> grown = axis->tickVectorLabels();
    // Switching to the time axis is another view, so it builds the row labels anew even though no
    // record changed.
    chart.SetTimeAxis(true);
    chart.Redraw();
    QVERIFY(!axis->tickVectorLabels().isSharedWith(grown));
}

// The tests show widgets and render pictures, so a full GUI application is needed here.
QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
