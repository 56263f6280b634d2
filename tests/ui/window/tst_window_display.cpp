// The record display, the navigator and counter, channel selection and the window's sink.
#include "ui/window/Form1.h"
#include "ui/window/RecordNavigator.h"
#include "ui/chart/TrendChart.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>

using namespace varnok;

namespace {

// The selected channel's box gets Yellow as its Base colour. Every other box has White.
const QColor Yellow(255, 255, 192);
const QColor White(255, 255, 255);
// A radio button takes clicks on its indicator and caption only, not on its whole width.
const QPoint OnIndicator(6, 8);

// Three basic, two housekeeping and two extra records with values of every text kind.
void FillStores(TelemetryState& state) {
    // The counts are set apart from the stores. ShowRecord, the navigator and the charts consult
    // them to decide which records exist.
    state.BasicCount = 3;
    state.HousekeepingCount = 2;
    state.ExtraCount = 2;
    for (int n = 1; n <= 3; ++n) {
        // Records are addressed from 1 here, so the basic store fills records 1 to 3.
        TelemetryRecord& basic = state.BasicStore.At(n);
        // Record n holds 8.25 + n, so channel 0's text tells which record is shown: 9.25, 10.25 or
        // 11.25.
        basic.ChannelValues[0] = 8.25 + n;  // general number text
        basic.ChannelValues[3] = 117;       // whole number
        basic.ChannelValues[16] = 4.841657; // two decimals
        basic.ChannelValues[17] = 0;        // "0.00"
        basic.ChannelValues[18] = -2.5;     // "-2.50"
        // This checks that a large whole number appears with neither grouping nor an exponent.
        basic.ChannelValues[19] = 1610003598;
        basic.RxTimestamp = QStringLiteral("2021-01-07 07:13:2%1.000 UTC").arg(n).toStdString();
        basic.ObcTimestamp = QStringLiteral("2021-01-07 07:13:1%1").arg(n).toStdString();
    }
    // Channel 57 is 0 in housekeeping record 1 and 3 in record 2. These give "False" and then
    // "True".
    state.HousekeepingStore.At(1).ChannelValues[20] = 8.224;
    state.HousekeepingStore.At(1).ChannelValues[57] = 0;
    state.HousekeepingStore.At(2).ChannelValues[57] = 3;
    state.HousekeepingStore.At(2).ChannelValues[40] = 21.5;
    TelemetryRecord& extra = state.ExtraStore.At(1);
    // Extra record 1 holds 1 on channel 67, shown as "True", and mode 1 on channel 74, which has a
    // mode text.
    extra.ChannelValues[67] = 1;
    extra.ChannelValues[68] = 51.5;
    extra.ChannelValues[74] = 1;
    extra.ConfigPathText = "/flash/cfg/adcs.cfg";
    extra.CustomMessageText = "Hello";
    state.ExtraStore.At(2).ChannelValues[74] = 3; // no mode text
}

} // namespace

class WindowDisplayTest : public QObject {
    Q_OBJECT

private slots:
    // The default locale goes back to C after each test, so the locale rows cannot change the
    // number texts of later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void gridShowsEachChannelKind();
    void modeWithoutTextLeavesTheBoxAsItWas();
    void recordBeyondAStoreShowsEmptyBoxes_data();
    void recordBeyondAStoreShowsEmptyBoxes();
    void indexOutsideTheStoresChangesNothing_data();
    void indexOutsideTheStoresChangesNothing();
    void numbersUseTheLocaleDecimalSeparator_data();
    void numbersUseTheLocaleDecimalSeparator();
    void navigatorSetsCounterAndShowsItsRecord();
    void navigatorMaximumStaysWithinTheStore_data();
    void navigatorMaximumStaysWithinTheStore();
    void navigatorMaximumIsTheLargestCount_data();
    void navigatorMaximumIsTheLargestCount();
    void newRecordsMoveTheNavigatorToTheRecordShown();
    void selectionTitlesHighlightsAndKeepsTheRecord();
    void selectionClearsTheOtherOptionButtons();
    void selectionDrawsFromTheChannelsStore_data();
    void selectionDrawsFromTheChannelsStore();
    void emptyStoreDrawsNoRowsAndLeavesTheGrid();
    void groupModeByShiftOrRightButton();
    void groupModeOutsideAnyGroupDrawsTheChannelsOwnChart();
    void barsCheckBoxRedrawsTheSingleChart();
    void sinkUpdatesHeaderStatusProgressAndPointer();
    void navigatorMaximumEndsAsIfEveryFrameHadSetIt_data();
    void navigatorMaximumEndsAsIfEveryFrameHadSetIt();
    void logLinesAreBatchedUntilTheEventLoopRuns();
    void hiddenLogKeepsItsNewestLinesUntilItsTabOpens();
    void debugLogOpensAtTheStartOfItsLines();
    void progressNumbersInQuickSuccessionShowTheLastAtTheYield();
    void refreshSelectsChannelZeroAndShowsTheNavigatorsRecord();
};

// ShowRecord(1) takes record 1 from each store. Each box shows its channel's value in that
// channel's own text kind.
void WindowDisplayTest::gridShowsEachChannelKind() {
    Form1 window;
    FillStores(window.State());
    window.ShowRecord(1);
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("9.25"));
    QCOMPARE(window.Text1[3]->text(), QStringLiteral("117"));
    QCOMPARE(window.Text1[16]->text(), QStringLiteral("4.84"));
    QCOMPARE(window.Text1[17]->text(), QStringLiteral("0.00"));
    QCOMPARE(window.Text1[18]->text(), QStringLiteral("-2.50"));
    QCOMPARE(window.Text1[19]->text(), QStringLiteral("1610003598"));
    QCOMPARE(window.Text1[20]->text(), QStringLiteral("8.224"));
    QCOMPARE(window.Text1[57]->text(), QStringLiteral("False"));
    QCOMPARE(window.Text1[67]->text(), QStringLiteral("True"));
    QCOMPARE(window.Text1[68]->text(), QStringLiteral("51.5"));
    QCOMPARE(window.Text1[74]->text(), QStringLiteral("Sensors only (no active control)"));
    QCOMPARE(window.Text8->text(), QStringLiteral("/flash/cfg/adcs.cfg"));
    QCOMPARE(window.Text9->text(), QStringLiteral("Hello"));
    // Both captions come from the basic record, with their fixed prefixes.
    QCOMPARE(window.Label3->text(), QStringLiteral("OBC Timestamp: 2021-01-07 07:13:11"));
    QCOMPARE(window.Label4->text(), QStringLiteral("RX Timestamp: 2021-01-07 07:13:21.000 UTC"));

    window.ShowRecord(2);
    QCOMPARE(window.Text1[57]->text(), QStringLiteral("True")); // any non-zero value
    QCOMPARE(window.Text1[40]->text(), QStringLiteral("21.5"));
    // Channel 0 now shows basic record 2, that is 8.25 + 2.
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("10.25"));
}

void WindowDisplayTest::modeWithoutTextLeavesTheBoxAsItWas() {
    Form1 window;
    FillStores(window.State());
    window.ShowRecord(1);
    window.ShowRecord(2); // channel 74 holds 3 there
    // Record 1's mode text survives, because mode 3 has none.
    QCOMPARE(window.Text1[74]->text(), QStringLiteral("Sensors only (no active control)"));
}

void WindowDisplayTest::recordBeyondAStoreShowsEmptyBoxes_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("filled"); // channels with text; all others are empty
    QTest::addColumn<bool>("timestamps");   // the basic record's captions are shown
    // Housekeeping and extra hold 2 records, basic 3.
    QTest::newRow("2: every store holds it") << 2 << QList<int>{0, 16, 20, 57, 67, 74} << true;
    QTest::newRow("3: basic only") << 3 << QList<int>{0, 3, 16, 17, 18} << true;
    // With no store holding index 4, every box and both captions are empty.
    QTest::newRow("4: no store holds it") << 4 << QList<int>{} << false;
}

void WindowDisplayTest::recordBeyondAStoreShowsEmptyBoxes() {
    QFETCH(int, index);
    QFETCH(QList<int>, filled);
    QFETCH(bool, timestamps);
    Form1 window;
    FillStores(window.State());
    window.ShowRecord(1); // every box and caption holds a text first
    window.ShowRecord(index);
    const int basic = window.State().BasicCount;
    const int housekeeping = window.State().HousekeepingCount;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        // The count of the store that holds the channel decides whether this index exists for it.
        // At index 3, for example, housekeeping channels are empty while basic ones have text.
        const StoreKind store = StoreOfChannel(channel);
        const int count =
            store == StoreKind::Basic
                ? basic
                : (store == StoreKind::Housekeeping ? housekeeping : window.State().ExtraCount);
        const QString text = window.Text1[channel]->text();
        if (index > count)
            QVERIFY2(text.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(channel).arg(text)));
        else if (channel != 74) // 74 keeps its text for a mode number without one
            QVERIFY2(!text.isEmpty(), qPrintable(QString::number(channel)));
    }
    for (int channel : filled)
        QVERIFY2(!window.Text1[channel]->text().isEmpty(), qPrintable(QString::number(channel)));
    // Text8 is empty when extra has no such record or that record has no config path. At index 2,
    // extra record 2 has none.
    QCOMPARE(window.Text8->text().isEmpty(),
             index > window.State().ExtraCount ||
                 window.State().ExtraStore.At(index).ConfigPathText.empty());
    QCOMPARE(window.Label3->text().isEmpty(), !timestamps);
    QCOMPARE(window.Label4->text().isEmpty(), !timestamps);
    if (timestamps) // the receive time is the basic record's, whatever the others hold
        QCOMPARE(window.Label4->text(),
                 QStringLiteral("RX Timestamp: 2021-01-07 07:13:2%1.000 UTC").arg(index));
}

void WindowDisplayTest::indexOutsideTheStoresChangesNothing_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("0, below the first record") << 0;
    QTest::newRow("10001, above the capacity") << 10001;
    QTest::newRow("-1") << -1;
    QTest::newRow("32767, the navigator's default maximum") << 32767;
}

// Indexes below 1 or above the capacity of 10000 leave every box and caption from record 1. By
// contrast, index 4 lies within the capacity and empties them.
void WindowDisplayTest::indexOutsideTheStoresChangesNothing() {
    QFETCH(int, index);
    Form1 window;
    FillStores(window.State());
    window.ShowRecord(1);
    window.ShowRecord(index);
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("9.25"));
    QCOMPARE(window.Text1[74]->text(), QStringLiteral("Sensors only (no active control)"));
    QCOMPARE(window.Text8->text(), QStringLiteral("/flash/cfg/adcs.cfg"));
    QCOMPARE(window.Label3->text(), QStringLiteral("OBC Timestamp: 2021-01-07 07:13:11"));
}

void WindowDisplayTest::numbersUseTheLocaleDecimalSeparator_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("German comma") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("English point") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("Arabic separator, not one ASCII character")
        << QLocale(QLocale::Arabic, QLocale::Egypt);
}

void WindowDisplayTest::numbersUseTheLocaleDecimalSeparator() {
    QFETCH(QLocale, locale);
    // The default is set before Form1 is built, so the window formats numbers with it.
    QLocale::setDefault(locale);
    // decimalPoint gives a string, so a separator longer than one ASCII character still compares
    // correctly.
    const QString separator = locale.decimalPoint();
    Form1 window;
    FillStores(window.State());
    window.ShowRecord(1);
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("9") + separator + QStringLiteral("25"));
    QCOMPARE(window.Text1[16]->text(), QStringLiteral("4") + separator + QStringLiteral("84"));
    // Whole numbers and mode texts have no separator and are the same in every locale.
    QCOMPARE(window.Text1[3]->text(), QStringLiteral("117"));
    QCOMPARE(window.Text1[74]->text(), QStringLiteral("Sensors only (no active control)"));
}

void WindowDisplayTest::navigatorSetsCounterAndShowsItsRecord() {
    Form1 window;
    FillStores(window.State());
    // The maximum that RecordCountChanged sets is applied only when the event loop runs, hence
    // processEvents.
    window.Sink().RecordCountChanged(3);
    QCoreApplication::processEvents(); // decoding's maximum is shown at the next pass
    window.HScroll1->setValue(2);
    // The counter shows the navigator's value over its maximum.
    QCOMPARE(window.Text2->text(), QStringLiteral("#2 / 3"));
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("10.25"));

    // Lowering the maximum below the value moves the navigator and shows that record.
    window.State().BasicCount = 1;
    window.State().HousekeepingCount = 1;
    window.State().ExtraCount = 1;
    // The lower maximum pulls the value from 2 down to 1. The change shows record 1.
    window.Sink().RecordCountChanged(1);
    QCoreApplication::processEvents();
    QCOMPARE(window.HScroll1->value(), 1);
    QCOMPARE(window.Text2->text(), QStringLiteral("#1 / 1"));
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("9.25"));
}

void WindowDisplayTest::navigatorMaximumStaysWithinTheStore_data() {
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("maximum");
    // The maximum never falls below 1 or rises above 10000, and the minimum is always 1.
    QTest::newRow("0 keeps the minimum 1") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("10000, the capacity") << 10000 << 10000;
    QTest::newRow("10001 stops at the capacity") << 10001 << 10000;
}

void WindowDisplayTest::navigatorMaximumStaysWithinTheStore() {
    QFETCH(int, given);
    QFETCH(int, maximum);
    Form1 window;
    window.Sink().RecordCountChanged(given);
    QCoreApplication::processEvents(); // decoding's maximum is shown at the next pass
    QCOMPARE(window.HScroll1->maximum(), maximum);
    QCOMPARE(window.HScroll1->minimum(), 1);
}

void WindowDisplayTest::navigatorMaximumIsTheLargestCount_data() {
    QTest::addColumn<int>("basic");
    QTest::addColumn<int>("housekeeping");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("reported"); // the count that the last decoder passes on
    QTest::addColumn<int>("maximum");
    // The maximum is the largest of the three store counts, whatever count was reported. With no
    // record at all it stays 1.
    QTest::newRow("basic largest, housekeeping decoded last")
        << 10000 << 2628 << 5 << 2628 << 10000;
    QTest::newRow("housekeeping largest") << 9 << 12 << 0 << 9 << 12;
    QTest::newRow("extra largest") << 0 << 1 << 3 << 1 << 3;
    QTest::newRow("no record") << 0 << 0 << 0 << 0 << 1;
}

void WindowDisplayTest::navigatorMaximumIsTheLargestCount() {
    QFETCH(int, basic);
    QFETCH(int, housekeeping);
    QFETCH(int, extra);
    QFETCH(int, reported);
    QFETCH(int, maximum);
    Form1 window;
    window.State().BasicCount = basic;
    window.State().HousekeepingCount = housekeeping;
    window.State().ExtraCount = extra;
    window.Sink().RecordCountChanged(reported);
    window.Sink().FlushPending(); // decoding's maximum is shown at the next pass of the event loop
    QCOMPARE(window.HScroll1->maximum(), maximum);
    // Every stored record can be reached, and the counter names it.
    window.Navigator().ShowRecord(32767);
    QCOMPARE(window.HScroll1->value(), maximum);
    QCOMPARE(window.Text2->text(), QStringLiteral("#%1 / %1").arg(maximum));
}

void WindowDisplayTest::newRecordsMoveTheNavigatorToTheRecordShown() {
    Form1 window;
    FillStores(window.State());
    window.Sink().RecordCountChanged(2);
    // The reported 2 is passed over: LiveReadHandled moves to basic record 3, the newest.
    window.Sink().LiveReadHandled(); // as after live frames: the newest basic record
    QCOMPARE(window.HScroll1->value(), 3);
    QCOMPARE(window.Text2->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("11.25"));
    // Housekeeping has no record 3, so its boxes are empty.
    QVERIFY(window.Text1[20]->text().isEmpty()); // housekeeping holds 2 records

    // Only housekeeping frames so far: the newest of them.
    window.State().BasicCount = 0;
    window.State().ExtraCount = 0;
    // The largest count is now housekeeping's 2. Record 2 shows 21.5 on channel 40, and basic
    // channels are empty.
    window.Sink().LiveReadHandled();
    QCOMPARE(window.Text2->text(), QStringLiteral("#2 / 2"));
    QCOMPARE(window.Text1[40]->text(), QStringLiteral("21.5"));
    QVERIFY(window.Text1[0]->text().isEmpty());
}

void WindowDisplayTest::selectionTitlesHighlightsAndKeepsTheRecord() {
    Form1 window;
    FillStores(window.State());
    window.HScroll1->setMaximum(250);
    // Record 5 lies within the maximum of 250 but beyond every store.
    window.HScroll1->setValue(5); // beyond the records: the grid shows empty boxes
    QVERIFY(window.Text1[0]->text().isEmpty());

    // Selecting a channel titles Frame1 and keeps both the navigator's value and the record shown.
    window.Option1_Click(0);
    QCOMPARE(window.Frame1->title(), QStringLiteral("Battery Voltage (V)"));
    QCOMPARE(window.Text2->text(), QStringLiteral("#5 / 250"));
    QCOMPARE(window.HScroll1->value(), 5);
    QVERIFY(window.Text1[0]->text().isEmpty()); // still record 5, as the counter says
    QCOMPARE(window.State().SelectedChannel, 0);
    QCOMPARE(window.Text1[0]->palette().color(QPalette::Base), Yellow);

    window.HScroll1->setValue(2);
    window.Option1_Click(0);
    QCOMPARE(window.Text2->text(), QStringLiteral("#2 / 250"));
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("10.25"));
    window.Check1->click(); // a redraw in lines keeps it too
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("10.25"));

    window.Option1_Click(3);
    QCOMPARE(window.Frame1->title(), QStringLiteral("A3200 Boot Count"));
    QCOMPARE(window.State().SelectedChannel, 3);
    // Only the newly selected box is yellow, and the earlier one goes back to white.
    for (int channel = 0; channel < ChannelCount; ++channel)
        QCOMPARE(window.Text1[channel]->palette().color(QPalette::Base),
                 channel == 3 ? Yellow : White);

    window.Option1_Click(75); // no such channel
    // An out-of-range channel leaves the selection unchanged.
    QCOMPARE(window.State().SelectedChannel, 3);
}

void WindowDisplayTest::selectionClearsTheOtherOptionButtons() {
    Form1 window;
    window.Option1[20]->setChecked(true);
    window.Option1_Click(0); // called directly: its own button is left alone
    QVERIFY(!window.Option1[20]->isChecked());
    QVERIFY(!window.Option1[0]->isChecked());

    window.Option1[45]->setChecked(true);
    window.Option1_Click(19); // the row outside the grid clears the grid's buttons too
    QVERIFY(!window.Option1[45]->isChecked());
    QCOMPARE(window.State().SelectedChannel, 19);

    // The group is still exclusive afterwards.
    window.Option1[1]->setChecked(true);
    // Checking button 2 unchecks button 1, so the group stays exclusive after the clearing.
    window.Option1[2]->setChecked(true);
    QVERIFY(!window.Option1[1]->isChecked());
}

void WindowDisplayTest::selectionDrawsFromTheChannelsStore_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("rows");
    // The chart has one row per record in the channel's store: basic 3, housekeeping 2, extra 2.
    QTest::newRow("0: basic store") << 0 << 3;
    QTest::newRow("19: basic store") << 19 << 3;
    QTest::newRow("20: housekeeping store") << 20 << 2;
    QTest::newRow("67: extra store") << 67 << 2;
}

void WindowDisplayTest::selectionDrawsFromTheChannelsStore() {
    QFETCH(int, channel);
    QFETCH(int, rows);
    Form1 window;
    FillStores(window.State());
    window.State().ExtraCount = 2;
    window.Option1_Click(channel);
    QCOMPARE(window.MSChart1->RowCount(), rows);
    // Outside group mode the chart always has a single series.
    QCOMPARE(window.MSChart1->SeriesCount(), 1);
}

void WindowDisplayTest::emptyStoreDrawsNoRowsAndLeavesTheGrid() {
    Form1 window;
    FillStores(window.State());
    window.Option1_Click(0);
    QCOMPARE(window.MSChart1->RowCount(), 3);
    window.State().HousekeepingCount = 0;
    window.Text1[0]->setText(QStringLiteral("unchanged"));
    // With housekeeping empty, channel 20 draws no rows. The grid, its values and the frame title
    // stay as they were, and only the highlight moves to box 20.
    window.Option1_Click(20);
    QCOMPARE(window.MSChart1->RowCount(), 0);
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("unchanged"));
    QCOMPARE(window.Frame1->title(), QStringLiteral("Battery Voltage (V)"));
    QCOMPARE(window.Text1[20]->palette().color(QPalette::Base), Yellow);

    window.Option1_Click(40, true); // the same in group mode
    QCOMPARE(window.MSChart1->RowCount(), 0);
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("unchanged"));
}

void WindowDisplayTest::groupModeByShiftOrRightButton() {
    Form1 window;
    FillStores(window.State());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SSTab1->setCurrentIndex(0);

    // A Shift click selects channel 17's group: three series, Gyro X to Gyro Z, each with its own
    // colour.
    QTest::mouseClick(window.Option1[17], Qt::LeftButton, Qt::ShiftModifier, OnIndicator);
    QVERIFY(window.Option1[17]->isChecked());
    QCOMPARE(window.MSChart1->SeriesCount(), 3);
    QCOMPARE(window.MSChart1->LegendText(1), QStringLiteral("Gyro X"));
    QCOMPARE(window.MSChart1->LegendText(3), QStringLiteral("Gyro Z"));
    QCOMPARE(window.MSChart1->SeriesColor(3), QColor(176, 48, 96));

    // A plain click draws channel 17 alone, under its own name.
    QTest::mouseClick(window.Option1[17], Qt::LeftButton, {}, OnIndicator);
    QCOMPARE(window.MSChart1->SeriesCount(), 1);
    QCOMPARE(window.MSChart1->LegendText(1), QStringLiteral("Gyro Y"));

    // A right click acts like a Shift click. Channel 2's group has two series with one row per
    // basic record.
    QTest::mouseClick(window.Option1[2], Qt::RightButton, {}, OnIndicator);
    QVERIFY(window.Option1[2]->isChecked());
    QVERIFY(!window.Option1[17]->isChecked());
    QCOMPARE(window.State().SelectedChannel, 2);
    QCOMPARE(window.MSChart1->SeriesCount(), 2);
    QCOMPARE(window.MSChart1->LegendText(1), QStringLiteral("Battery Curr Out"));
    QCOMPARE(window.MSChart1->LegendText(2), QStringLiteral("Battery Curr In"));
    QCOMPARE(window.MSChart1->RowCount(), 3);

    window.SSTab1->setCurrentIndex(1);
    // Channel 40's button is on tab 1. Its group draws nine series from the 2 housekeeping records
    // and retitles the frame.
    QTest::mouseClick(window.Option1[40], Qt::RightButton, {}, OnIndicator);
    QCOMPARE(window.MSChart1->SeriesCount(), 9);
    QCOMPARE(window.MSChart1->RowCount(), 2);
    QCOMPARE(window.Frame1->title(), QStringLiteral("Panel temperatures (C)"));
}

void WindowDisplayTest::groupModeOutsideAnyGroupDrawsTheChannelsOwnChart() {
    Form1 window;
    FillStores(window.State());
    window.Option1_Click(17, true);
    QCOMPARE(window.MSChart1->SeriesCount(), 3);
    window.Text1[0]->setText(QStringLiteral("unchanged"));
    // Channel 3 is in no group, so group mode falls back to its own single chart. That chart also
    // redraws the grid, which replaces the marker text.
    window.Option1_Click(3, true);
    QCOMPARE(window.MSChart1->SeriesCount(), 1);
    QCOMPARE(window.MSChart1->LegendText(1), QStringLiteral("A3200 Boot Count"));
    QCOMPARE(window.Frame1->title(), QStringLiteral("A3200 Boot Count"));
    QCOMPARE(window.Text1[3]->palette().color(QPalette::Base), Yellow);
    QVERIFY(window.Text1[0]->text() != QStringLiteral("unchanged")); // drawn, record 1 shown
}

void WindowDisplayTest::barsCheckBoxRedrawsTheSingleChart() {
    Form1 window;
    FillStores(window.State());
    window.Option1_Click(0);
    // Check1 starts checked: bars with a line width of 1. Unchecking it redraws the chart as lines
    // with width 30, and checking it again restores the bars.
    QCOMPARE(window.MSChart1->Type(), TrendChart::Bars);
    QCOMPARE(window.MSChart1->LineWidth(1), 1);
    window.Check1->click();
    QVERIFY(!window.Check1->isChecked());
    QCOMPARE(window.MSChart1->Type(), TrendChart::Lines);
    QCOMPARE(window.MSChart1->LineWidth(1), 30);
    window.Check1->click();
    QCOMPARE(window.MSChart1->Type(), TrendChart::Bars);
    QCOMPARE(window.MSChart1->LineWidth(1), 1);
}

void WindowDisplayTest::sinkUpdatesHeaderStatusProgressAndPointer() {
    Form1 window;
    // Every frame sets the header texts; only the last of a pass of the event loop is shown.
    window.Sink().FrameHeaderRead("VRNK-0", "HK-FRAME");
    window.Sink().FrameHeaderRead("VRNK-1", "BASIC-BCN");
    QCoreApplication::processEvents();
    QCOMPARE(window.Text6->text(), QStringLiteral("VRNK-1"));
    QCOMPARE(window.Text7->text(), QStringLiteral("BASIC-BCN"));
    QCOMPARE(window.Label5->text(), QStringLiteral("VRNK-1 BASIC-BCN"));

    window.Sink().ProgressMade(1200);
    QCOMPARE(window.Text2->text(), QStringLiteral("1200"));

    // The full-store status names the store, the number of frames lost and the capacity.
    window.Sink().StoreFull(StoreKind::Housekeeping, 7);
    QVERIFY(window.Text4->text().contains(QStringLiteral("housekeeping")));
    QVERIFY(window.Text4->text().contains(QStringLiteral("7 frame")));
    QVERIFY(window.Text4->text().contains(QStringLiteral("10000")));

    window.Sink().FileFailed("/no/such/pass.kss", "No such file or directory");
    QVERIFY(window.Text4->text().contains(QStringLiteral("/no/such/pass.kss")));
    QVERIFY(window.Text4->text().contains(QStringLiteral("No such file or directory")));
    // The status is shown at once, but the log line appears only after FlushLog.
    window.Sink().FlushLog();
    QVERIFY(window.Text5->toPlainText().contains(QStringLiteral("/no/such/pass.kss")));

    // Repeated calls with true set a single wait cursor, so one call with false removes it
    // entirely.
    window.Sink().BusyChanged(true);
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    window.Sink().BusyChanged(true); // no second level to undo
    window.Sink().BusyChanged(false);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void WindowDisplayTest::navigatorMaximumEndsAsIfEveryFrameHadSetIt_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("maxima");
    QTest::addColumn<int>("wantedValue");
    QTest::addColumn<int>("wantedMaximum");
    QTest::newRow("rising counts keep the value") << 3 << QList<int>{4, 5, 6} << 3 << 6;
    // The end state matches applying each maximum in turn. For 40 with {50, 7, 60}, 50 keeps 40, 7
    // pulls the value to 7, and 60 keeps 7.
    QTest::newRow("a lower count in between pulls the value down")
        << 40 << QList<int>{50, 7, 60} << 7 << 60;
    QTest::newRow("the last count below the value") << 40 << QList<int>{50, 9} << 9 << 9;
}

void WindowDisplayTest::navigatorMaximumEndsAsIfEveryFrameHadSetIt() {
    QFETCH(int, value);
    QFETCH(QList<int>, maxima);
    QFETCH(int, wantedValue);
    QFETCH(int, wantedMaximum);
    Form1 window;
    FillStores(window.State());
    window.HScroll1->setMaximum(100);
    window.HScroll1->setValue(value);
    for (const int maximum : maxima)
        window.Sink().RecordCountChanged(maximum);
    // YieldToEvents applies the maxima that were waiting.
    window.Sink().YieldToEvents();
    QCOMPARE(window.HScroll1->maximum(), wantedMaximum);
    QCOMPARE(window.HScroll1->value(), wantedValue);
}

void WindowDisplayTest::logLinesAreBatchedUntilTheEventLoopRuns() {
    Form1 window;
    // The debug tab is shown so that flushed lines reach the widget.
    window.SSTab1->setCurrentIndex(Form1::DebugTab);
    window.Sink().AppendLog("2021-01-07 07:13:20 | 8A0E");
    window.Sink().AppendLog("second \xE9"); // a Latin-1 byte
    // Lines wait in a batch until the event loop runs.
    QVERIFY(window.Text5->toPlainText().isEmpty());
    QCoreApplication::processEvents();
    // The Latin-1 byte appears as U+00E9.
    QCOMPARE(window.Text5->toPlainText(),
             QStringLiteral("2021-01-07 07:13:20 | 8A0E\nsecond \u00E9"));
    window.Sink().AppendLog("third");
    // YieldToEvents also writes the waiting lines.
    window.Sink().YieldToEvents();
    QCOMPARE(window.Text5->blockCount(), 3);
}

void WindowDisplayTest::hiddenLogKeepsItsNewestLinesUntilItsTabOpens() {
    Form1 window;
    QVERIFY(window.SSTab1->currentIndex() != Form1::DebugTab);
    // The loop adds MaxLogLines lines after this one, so the cap drops this first line.
    window.Sink().AppendLog("dropped by the cap");
    for (int line = 1; line <= Form1::MaxLogLines; ++line)
        window.Sink().AppendLog("line " + std::to_string(line));
    window.Sink().YieldToEvents();
    // Nothing is written to the widget while its tab is hidden.
    QVERIFY(window.Text5->document()->isEmpty());

    window.SSTab1->setCurrentIndex(Form1::DebugTab);
    // The kept lines may need several passes of the event loop once the tab opens, hence the
    // polling.
    QTRY_COMPARE(window.Text5->blockCount(), Form1::MaxLogLines);
    QCOMPARE(window.Text5->document()->firstBlock().text(), QStringLiteral("line 1"));
    QCOMPARE(window.Text5->document()->lastBlock().text(), QStringLiteral("line 30000"));
    // On show, lines go over as they come.
    window.Sink().AppendLog("on show");
    QCoreApplication::processEvents();
    QCOMPARE(window.Text5->document()->lastBlock().text(), QStringLiteral("on show"));
}

void WindowDisplayTest::debugLogOpensAtTheStartOfItsLines() {
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each line is over 300 characters, so the log gets a horizontal scroll bar.
    for (int line = 0; line < 50; ++line)
        window.Sink().AppendLog(QStringLiteral("2021-01-07 07:13:20.000 UTC | 69 | %1")
                             .arg(QString(300, QLatin1Char('A')))
                             .toStdString());
    QScrollBar* across = window.Text5->horizontalScrollBar();
    // Lines written before the tab opens and lines that catch up after it opened.
    window.Sink().FlushLog();
    for (int line = 0; line < 50; ++line)
        window.Sink().AppendLog(QStringLiteral("2021-01-07 07:13:21.000 UTC | 69 | %1")
                             .arg(QString(300, QLatin1Char('B')))
                             .toStdString());
    window.SSTab1->setCurrentIndex(Form1::DebugTab); // appending left it at the end of the lines
    QTRY_COMPARE(window.Text5->blockCount(), 100);
    QVERIFY(across->maximum() > 0);
    // The log opens scrolled to the start of its lines, not to their right end.
    QCOMPARE(across->value(), across->minimum());
}

void WindowDisplayTest::progressNumbersInQuickSuccessionShowTheLastAtTheYield() {
    Form1 window;
    window.Sink().ProgressMade(1); // the first is shown at once
    for (int i = 2; i <= 1000; ++i)
        window.Sink().ProgressMade(i);
    // Numbers are painted only once a paint interval has passed, so the box holds 1 or any later
    // number.
    QVERIFY(window.Text2->text() == QStringLiteral("1") ||
            window.Text2->text().toInt() >= 2); // later ones when a paint interval has passed
    window.Sink().YieldToEvents();
    // The yield shows the last number that was given.
    QCOMPARE(window.Text2->text(), QStringLiteral("1000"));
    // A refresh shows the navigator; no number left waiting overwrites it later.
    window.Sink().ProgressMade(7);
    window.Sink().ProgressMade(8);
    // The refresh shows the navigator counter. Progress numbers 7 and 8 are dropped rather than
    // painted over it.
    window.Sink().FileImported();
    window.Sink().YieldToEvents();
    QVERIFY(window.Text2->text().startsWith(u'#'));
}

void WindowDisplayTest::refreshSelectsChannelZeroAndShowsTheNavigatorsRecord() {
    Form1 window;
    FillStores(window.State());
    window.Sink().RecordCountChanged(3);
    window.HScroll1->setValue(2);
    // Channel 20 is selected so that the refresh visibly switches back to channel 0.
    window.Option1_Click(20);
    window.Sink().FileImported();
    QVERIFY(window.Option1[0]->isChecked());
    QCOMPARE(window.State().SelectedChannel, 0);
    QCOMPARE(window.Frame1->title(), QStringLiteral("Battery Voltage (V)"));
    QCOMPARE(window.MSChart1->RowCount(), 3);
    // The refresh keeps the navigator at 2 and draws channel 0 from the 3 basic records.
    QCOMPARE(window.Text2->text(), QStringLiteral("#2 / 3"));
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("10.25")); // the navigator's record
}

QTEST_MAIN(WindowDisplayTest)
#include "tst_window_display.moc"
