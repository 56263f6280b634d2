// The chart's model on its own, without a widget or a display: the order and keys of the rows
// on the time axis, and the value range the axes start from.

#include "ui/chart/ChartModel.h"

#include <QTest>

#include <limits>
#include <string>
#include <vector>

using namespace varnok;

// QTest table columns can only hold types that Qt's meta-type system knows, so each vector type
// used as a column is declared here, before the tables below use it.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

constexpr double Day = 18634.0 * 86400; // 2021-01-07 00:00:00 UTC in seconds
// Marks a missing value. The value-range rows expect it to be passed over, so {5, NaN} gives the
// same band as a lone 5 would.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

class TestChartModel : public QObject {
    Q_OBJECT

private slots:
    void timeAxisOrdersTheTimedRowsByReceiveTime_data();
    void timeAxisOrdersTheTimedRowsByReceiveTime();
    void valueRangeCoversTheValuesOnShow_data();
    void valueRangeCoversTheValuesOnShow();
    void valueRangeIsWorkedOutAgainOnlyAfterAChange();
};

// Traces of the table: in the first row the gaps are 10, 10 and 280 seconds, and their median, 10,
// is the slot. In the third row, row 2 is empty, row 3's one-digit fraction is not read, and rows
// 5 and 6 have no text. That makes four untimed rows, and rows 1 and 4 remain at Day + 2 and Day +
// 6.5, which are 4.5 seconds apart.
void TestChartModel::timeAxisOrdersTheTimedRowsByReceiveTime_data() {
    QTest::addColumn<std::vector<std::string>>("times");
    QTest::addColumn<int>("rows");
    QTest::addColumn<std::vector<int>>("order"); // rows from 1, left to right
    QTest::addColumn<int>("untimed");
    QTest::addColumn<double>("first"); // key of the leftmost row
    QTest::addColumn<double>("slot");  // the usual spacing of records
    QTest::newRow("in time order, the usual spacing is the median gap")
        << std::vector<std::string>{"2021-01-07 00:00:00", "2021-01-07 00:00:10",
                                    "2021-01-07 00:00:20", "2021-01-07 00:05:00"}
        << 4 << std::vector<int>{1, 2, 3, 4} << 0 << Day << 10.0;
    QTest::newRow("two files out of order, equal times keep their row order")
        << std::vector<std::string>{"2021-01-07 00:01:00.000 UTC", "2021-01-07 00:01:30.000 UTC",
                                    "2021-01-07 00:00:00.000 UTC", "2021-01-07 00:01:00.000 UTC"}
        << 4 << std::vector<int>{3, 1, 4, 2} << 0 << Day << 60.0;
    QTest::newRow("unreadable times and rows beyond the times are left out")
        << std::vector<std::string>{"2021-01-07 00:00:02", "", "2021-01-07 00:00:04.5",
                                    "2021-01-07 00:00:06.500"}
        << 6 << std::vector<int>{1, 4} << 4 << Day + 2 << 4.5;
    QTest::newRow("the date alone is midnight")
        << std::vector<std::string>{"2021-01-07", "2021-01-07 00:00:01"} << 2
        << std::vector<int>{1, 2} << 0 << Day << 1.0;
}

void TestChartModel::timeAxisOrdersTheTimedRowsByReceiveTime() {
    QFETCH(std::vector<std::string>, times);
    QFETCH(int, rows);
    QFETCH(std::vector<int>, order);
    QFETCH(int, untimed);
    QFETCH(double, first);
    QFETCH(double, slot);
    ChartModel model;
    model.SetRowCount(rows);
    model.SetRowTimes(times);
    // Without the time axis every row stands at its number.
    std::vector<int> all;
    for (int r = 1; r <= rows; ++r)
        all.push_back(r);
    // A key window of plus or minus 1e12 seconds reaches past every key used here, so RowsIn
    // returns every row that is laid out.
    QCOMPARE(model.RowsIn(-1e12, 1e12), all);
    QCOMPARE(model.UntimedRows(), 0);

    model.SetTimeAxis(true);
    QCOMPARE(model.RowsIn(-1e12, 1e12), order);
    QCOMPARE(model.UntimedRows(), untimed);
    const ChartModel::Layout layout = model.CurrentLayout();
    QCOMPARE(layout.Count, static_cast<int>(order.size()));
    QCOMPARE(layout.Key(0), first);
    QCOMPARE(layout.Slot, slot);
    // The full key range adds half a slot on each side; in the first row it runs from Day - 5 up
    // to Day + 300 + 5.
    const auto [lower, upper] = model.FullKeyRange();
    QCOMPARE(lower, first - slot / 2);
    QCOMPARE(upper, layout.Key(layout.Count - 1) + slot / 2);

    // A time written in place, after the rows were laid out, counts once DataChanged says so.
    model.SetRowCount(rows + 1);
    QCOMPARE(model.RowsIn(-1e12, 1e12), order);
    // EditRowTimes hands out the model's own list; writing through it changes nothing that is
    // already laid out until DataChanged is called.
    model.EditRowTimes().push_back("2021-01-08 00:00:00");
    QCOMPARE(model.RowsIn(-1e12, 1e12), order);
    model.DataChanged();
    // The pushed time lands at index times.size(), which is row times.size() + 1: row 5 in the
    // third table row, not row 7. Being a day after every other time, it comes last.
    QCOMPARE(model.RowsIn(-1e12, 1e12).back(), static_cast<int>(times.size()) + 1);
}

// Traces: lines pad 5% of the span on each side, so {2, 4} gives 1.9 to 4.1. Bars keep zero as one
// end and pad only the other, so {2, 4} spans 0 to 4 and tops out at 4.2, while {-3, -1} bottoms
// out at -3.15.
void TestChartModel::valueRangeCoversTheValuesOnShow_data() {
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("bars stand on zero, room above")
        << std::vector<double>{2, 4} << int(ChartModel::Bars) << 0.0 << 4.2;
    QTest::newRow("bars below zero, room below")
        << std::vector<double>{-3, -1} << int(ChartModel::Bars) << -3.15 << 0.0;
    QTest::newRow("lines, room on both sides")
        << std::vector<double>{2, 4} << int(ChartModel::Lines) << 1.9 << 4.1;
    // A lone value gets one unit on either side. With nothing finite, lines pad the span 0 to 1,
    // and bars span -1 to 1.
    QTest::newRow("one value: a band around it")
        << std::vector<double>{5, NaN} << int(ChartModel::Lines) << 4.0 << 6.0;
    QTest::newRow("no finite value, lines")
        << std::vector<double>{NaN} << int(ChartModel::Lines) << -0.05 << 1.05;
    QTest::newRow("no finite value, bars")
        << std::vector<double>{NaN} << int(ChartModel::Bars) << -1.0 << 1.0;
    QTest::newRow("beyond what the axis can show")
        << std::vector<double>{-1e300, 1e300} << int(ChartModel::Lines) << -1e249 << 1e249;
}

void TestChartModel::valueRangeCoversTheValuesOnShow() {
    QFETCH(std::vector<double>, values);
    QFETCH(int, type);
    QFETCH(double, lower);
    QFETCH(double, upper);
    ChartModel model;
    model.SetRowCount(static_cast<int>(values.size()));
    model.SetChartType(static_cast<ChartModel::ChartType>(type));
    // A second series that is not on show never widens the range.
    model.SetData({values, std::vector<double>(values.size(), 1e6)});
    model.UpdateFullValueRange();
    QCOMPARE(model.FullValueRange().first, lower);
    QCOMPARE(model.FullValueRange().second, upper);
}

// Traces: after the edit the first series spans 2 to 12, padded by 0.5 to 1.5 and 12.5. With both
// series on show and the edit undone, the values span 2 to 8, padded by 0.3. As bars the lower end
// is 0 and the top gets 0.4.
void TestChartModel::valueRangeIsWorkedOutAgainOnlyAfterAChange() {
    ChartModel model;
    // Each check calls UpdateFullValueRange first, so an unchanged range shows that the model saw
    // no change, not that it was never asked again.
    const auto expect = [&model](double lower, double upper) {
        model.UpdateFullValueRange();
        return qFuzzyCompare(model.FullValueRange().first, lower) &&
               qFuzzyCompare(model.FullValueRange().second, upper);
    };
    model.SetRowCount(2);
    model.SetChartType(ChartModel::Lines);
    model.SetData({{2, 4}, {6, 8}});
    QVERIFY(expect(1.9, 4.1));
    // An edit in place is not seen until DataChanged.
    model.EditData()[0][1] = 12;
    QVERIFY(expect(1.9, 4.1));
    model.DataChanged();
    QVERIFY(expect(1.5, 12.5));
    // More series on show, or another chart type, count as a change too.
    model.SetSeriesCount(2);
    // The second series, 6 to 8, lies inside 2 to 12, so the range stays the same here.
    QVERIFY(expect(1.5, 12.5));
    model.EditData()[0][1] = 4;
    model.DataChanged();
    QVERIFY(expect(1.7, 8.3));
    model.SetChartType(ChartModel::Bars);
    QVERIFY(expect(0.0, 8.4));
}

// The model needs no widget, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestChartModel)
#include "tst_chart_model.moc"
