// Exploring the chart in the real window with real mouse events: zoom, pan, follow, hover
// readout, click to a record, the UTC time axis, label thinning, group titles, the bar/line
// switch and the exports. Axis ranges and texts are checked, not pixels.
#include "ui/window/Form1.h"
#include "ui/chart/TrendChart.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace varnok;

namespace {

// A radio button takes clicks on its indicator and caption only, not on its whole width.
const QPoint OnIndicator(6, 8);
constexpr int Records = 300;
// The record whose receive time cannot be read.
constexpr int Untimed = 77;

// Receive time of record r: two passes four seconds a record, the first across midnight
// (2021-01-07 23:55:00 to 2021-01-08 00:04:56), the second from 01:40:00.
QString ReceiveTime(int r) {
    const QDateTime start = r <= 150 ? QDateTime(QDate(2021, 1, 7), QTime(23, 55), Qt::UTC)
                                     : QDateTime(QDate(2021, 1, 8), QTime(1, 40), Qt::UTC);
    const int index = r <= 150 ? r - 1 : r - 151;
    return start.addSecs(4 * index).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
           QStringLiteral(" UTC");
}

double PanelValue(int r, int k) {
    return 10.0 * (k + 1) + (r % 7) * 0.5;
}

void FillStores(TelemetryState& state, int count) {
    state.BasicCount = state.HousekeepingCount = count;
    for (int r = 1; r <= count; ++r) {
        const std::string time =
            r == Untimed ? std::string("not a time") : ReceiveTime(r).toStdString();
        state.BasicStore.At(r).RxTimestamp = time;
        state.BasicStore.At(r).ChannelValues[0] = 8.0 + r / 1000.0;
        TelemetryRecord& record = state.HousekeepingStore.At(r);
        record.RxTimestamp = time;
        for (int k = 0; k < 9; ++k)
            record.ChannelValues[40 + k] = PanelValue(r, k);
    }
}

void Wheel(QWidget* widget, QPointF at, int steps, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Opens the chart's context menu with a right click and clicks the entry `text`.
void ChooseFromMenu(TrendChart* chart, const QString& text) {
    QWidget* plot = chart->Plot();
    const QPoint at = plot->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, plot->mapToGlobal(at));
    QApplication::sendEvent(plot, &event);
    auto* menu = chart->findChild<QMenu*>(QStringLiteral("ChartMenu"));
    QVERIFY(menu != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            chosen = action;
    }
    QVERIFY2(chosen != nullptr, qPrintable(text));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    QTRY_VERIFY(chart->findChild<QMenu*>(QStringLiteral("ChartMenu")) == nullptr);
}

struct Window {
    Window() {
        FillStores(form.State(), Records);
        form.Sink().RecordCountChanged(Records);
        // The whole design size, so that the chart is not scrolled out of a small screen's view.
        form.resize(Form1::DesignClientSize() + QSize(0, form.menuBar()->sizeHint().height()));
        form.show();
    }
    TrendChart* Chart() const { return form.MSChart1; }
    QCustomPlot* Plot() const { return form.MSChart1->Plot(); }
    // The nine panel temperatures, chosen with a right click on "Panel Temp #1".
    void ShowPanelGroup() {
        form.SSTab1->setCurrentIndex(1);
        QTest::mouseClick(form.Option1[40], Qt::RightButton, {}, OnIndicator);
    }
    QPointF PixelOf(double key, double value) const {
        return {Plot()->xAxis->coordToPixel(key), Plot()->yAxis->coordToPixel(value)};
    }
    // Zooms until about `rows` rows are on show, around row `row`.
    void ZoomTo(double row, double rows) {
        for (int i = 0; i < 50 && Width() > rows; ++i)
            Wheel(Plot(), PixelOf(row, 0), 1);
    }
    double Width() const {
        auto [lower, upper] = Chart()->KeyRange();
        return upper - lower;
    }
    Form1 form;
};

QStringList Labels(const QCustomPlot* plot) {
    QStringList labels;
    for (const QString& label : plot->xAxis->tickVectorLabels()) {
        if (!label.isEmpty())
            labels.append(label);
    }
    return labels;
}

} // namespace

class ChartExploreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void wheelZoomsAroundThePointerDragPansDoubleClickResets();
    void liveRecordsKeepTheViewOrFollowTheNewest_data();
    void liveRecordsKeepTheViewOrFollowTheNewest();
    void hoverReadsTheNearestPoint_data();
    void hoverReadsTheNearestPoint();
    void clickOnABarShowsItsRecord();
    void timeAxisPlacesRecordsAtTheirReceiveTime();
    void rowLabelsNeverRepeatWhenFramesComeFasterThanOneASecond_data();
    void rowLabelsNeverRepeatWhenFramesComeFasterThanOneASecond();
    void groupTitleAndBarLineSwitchKeepTheGroup();
    void exportsWriteWhatIsShownAndNeverReplaceOthersFiles();

private:
    std::unique_ptr<Window> window_;
};

void ChartExploreTest::init() {
    window_ = std::make_unique<Window>();
    QVERIFY(QTest::qWaitForWindowExposed(&window_->form));
}

void ChartExploreTest::wheelZoomsAroundThePointerDragPansDoubleClickResets() {
    Window& w = *window_;
    w.ShowPanelGroup();
    QCustomPlot* plot = w.Plot();
    TrendChart* chart = w.Chart();
    QCOMPARE(chart->KeyRange(), std::make_pair(0.5, Records + 0.5));
    const auto values = chart->ValueRange();

    // The wheel zooms the horizontal axis; the record under the pointer stays under it.
    const QPointF at = w.PixelOf(100, 20);
    Wheel(plot, at, 2);
    QVERIFY(std::abs(w.Width() - Records * 0.64) < 1e-6);
    QVERIFY(std::abs(plot->xAxis->pixelToCoord(at.x()) - 100) < 0.01);
    QCOMPARE(chart->ValueRange(), values);
    // Ctrl+wheel zooms the value axis only.
    const auto keys = chart->KeyRange();
    Wheel(plot, at, 1, Qt::ControlModifier);
    QCOMPARE(chart->KeyRange(), keys);
    QVERIFY(std::abs((chart->ValueRange().second - chart->ValueRange().first) -
                     (values.second - values.first) * 0.8) < 1e-6);

    // Dragging pans by the distance moved, and is no click.
    QSignalSpy picked(chart, &TrendChart::RecordPicked);
    const double perPixel = w.Width() / plot->axisRect()->width();
    QTest::mousePress(plot, Qt::LeftButton, {}, at.toPoint());
    QTest::mouseMove(plot, at.toPoint() + QPoint(20, 0));
    QTest::mouseMove(plot, at.toPoint() + QPoint(40, 0));
    QTest::mouseRelease(plot, Qt::LeftButton, {}, at.toPoint() + QPoint(40, 0));
    QVERIFY(std::abs(chart->KeyRange().first - (keys.first - 40 * perPixel)) < 1e-6);
    QCOMPARE(picked.count(), 0);
    // Panning stops at the first record.
    QTest::mousePress(plot, Qt::LeftButton, {}, at.toPoint());
    QTest::mouseMove(plot, at.toPoint() + QPoint(400, 0));
    QTest::mouseRelease(plot, Qt::LeftButton, {}, at.toPoint() + QPoint(400, 0));
    QCOMPARE(chart->KeyRange().first, 0.5);

    // Double-click, and "Reset view", return to the full range on both axes.
    QTest::mouseDClick(plot, Qt::LeftButton, {}, at.toPoint());
    QCOMPARE(chart->KeyRange(), std::make_pair(0.5, Records + 0.5));
    QCOMPARE(chart->ValueRange(), values);
    Wheel(plot, at, 3);
    QVERIFY(w.Width() < Records);
    ChooseFromMenu(chart, QStringLiteral("Reset view"));
    QCOMPARE(chart->KeyRange(), std::make_pair(0.5, Records + 0.5));
}

void ChartExploreTest::liveRecordsKeepTheViewOrFollowTheNewest_data() {
    QTest::addColumn<double>("zoomAround");
    QTest::addColumn<bool>("follows");
    QTest::newRow("view in the middle stays") << 100.0 << false;
    QTest::newRow("view on the newest record follows") << 200.5 << true;
}

void ChartExploreTest::liveRecordsKeepTheViewOrFollowTheNewest() {
    QFETCH(double, zoomAround);
    QFETCH(bool, follows);
    Window& w = *window_;
    w.form.State().BasicCount = w.form.State().HousekeepingCount = 200;
    w.ShowPanelGroup();
    QCOMPARE(w.Chart()->RowCount(), 200);
    Wheel(w.Plot(), w.PixelOf(zoomAround, 20), 3);
    const auto before = w.Chart()->KeyRange();
    QVERIFY(before.second - before.first < 200);

    // A hundred records arrive.
    w.form.State().BasicCount = w.form.State().HousekeepingCount = Records;
    w.form.Sink().LiveReadHandled();
    QCOMPARE(w.Chart()->RowCount(), Records);
    QCOMPARE(w.Chart()->SeriesCount(), 9); // the group stays
    const auto after = w.Chart()->KeyRange();
    QVERIFY(std::abs((after.second - after.first) - (before.second - before.first)) < 1e-6);
    if (follows)
        QCOMPARE(after.second, Records + 0.5);
    else
        QCOMPARE(after, before);
}

void ChartExploreTest::hoverReadsTheNearestPoint_data() {
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("series");
    QTest::newRow("single channel as lines") << false << 1;
    QTest::newRow("zoomed nine-series bars, series 7") << true << 7;
}

void ChartExploreTest::hoverReadsTheNearestPoint() {
    QFETCH(bool, group);
    QFETCH(int, series);
    Window& w = *window_;
    TrendChart* chart = w.Chart();
    const int record = 120;
    const double value = PanelValue(record, series - 1);
    QPointF at;
    if (group) {
        w.ShowPanelGroup();
        w.ZoomTo(record, 20);
        // The middle of series 7's bar of the record: bars of a cluster share 0.8 of a record.
        const double key = record - 0.4 + (series - 0.5) * 0.8 / 9;
        at = w.PixelOf(key, value / 2);
    } else {
        w.form.Check1->click(); // lines
        w.form.SSTab1->setCurrentIndex(1);
        QTest::mouseClick(w.form.Option1[40], Qt::LeftButton, {}, OnIndicator);
        QCOMPARE(chart->Type(), TrendChart::Lines);
        at = w.PixelOf(record, value) + QPointF(0, 3);
    }
    QVERIFY(chart->Readout().isEmpty());
    QTest::mouseMove(w.Plot(), at.toPoint());
    const QString expected = QStringLiteral("Panel Temp #%1\nRecord %2\n%3\n%4 C")
                                 .arg(series)
                                 .arg(record)
                                 .arg(ReceiveTime(record), QString::number(value));
    QCOMPARE(chart->Readout(), expected);
    QCOMPARE(chart->accessibleDescription(), QString(expected).replace('\n', ", "));
    QVERIFY(w.Plot()->findChild<QWidget*>(QStringLiteral("ChartReadout"))->isVisible());
    // The ring stands on the point the readout describes, and goes with the readout.
    const QWidget* marker = w.Plot()->findChild<QWidget*>(QStringLiteral("ChartMarker"));
    QVERIFY(marker->isVisible());
    if (!group) {
        const QPointF centre = QRectF(marker->geometry()).center();
        QVERIFY2((centre - w.PixelOf(record, value)).manhattanLength() <= 2.0,
                 qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.Plot(), &leave);
    QVERIFY(chart->Readout().isEmpty());
    QVERIFY(!marker->isVisible());
}

void ChartExploreTest::clickOnABarShowsItsRecord() {
    Window& w = *window_;
    w.ShowPanelGroup();
    w.ZoomTo(210, 20);
    const int record = 212;
    const double key = record - 0.4 + 2.5 * 0.8 / 9; // series 3
    QTest::mouseClick(w.Plot(), Qt::LeftButton, {},
                      w.PixelOf(key, PanelValue(record, 2) / 2).toPoint());
    QCOMPARE(w.form.HScroll1->value(), record);
    QCOMPARE(w.form.Text1[42]->text(), QString::number(PanelValue(record, 2)));

    // Far above every bar nothing is picked.
    QTest::mouseClick(w.Plot(), Qt::LeftButton, {}, w.PixelOf(key, 150).toPoint());
    QCOMPARE(w.form.HScroll1->value(), record);
}

void ChartExploreTest::timeAxisPlacesRecordsAtTheirReceiveTime() {
    Window& w = *window_;
    w.ShowPanelGroup();
    TrendChart* chart = w.Chart();
    ChooseFromMenu(chart, QStringLiteral("UTC time axis"));
    QVERIFY(chart->TimeAxis());
    QVERIFY(chart->TimeAxisAction()->isChecked());
    // The record without a readable time is left out, and the title says so.
    QCOMPARE(w.form.Frame1->title(),
             QStringLiteral("Panel temperatures (C) (1 record without a readable receive time "
                            "left out)"));
    const std::vector<int> shown = chart->VisibleRows();
    QCOMPARE(int(shown.size()), Records - 1);
    QVERIFY(std::find(shown.begin(), shown.end(), Untimed) == shown.end());

    // Records stand at their time, half a spacing (two seconds) of room at the ends.
    const double first = QDateTime(QDate(2021, 1, 7), QTime(23, 55), Qt::UTC).toSecsSinceEpoch();
    const double last = first + 105 * 60 + 149 * 4; // 01:40:00 + 149 * 4 s
    QCOMPARE(chart->FullKeyRange(), std::make_pair(first - 2, last + 2));
    QCOMPARE(chart->KeyRange(), chart->FullKeyRange());
    // The gap between the passes is as wide as its time: hovering at 01:40:00 reads record 151.
    QTest::mouseMove(w.Plot(), w.PixelOf(first + 105 * 60, 5).toPoint());
    QVERIFY2(chart->Readout().contains(QStringLiteral("Record 151\n")),
             qPrintable(chart->Readout()));

    // Across midnight the labels show the date where it changes; they never overlap.
    w.Plot()->replot();
    const QCPAxis* axis = w.Plot()->xAxis;
    const QStringList labels = Labels(w.Plot());
    QVERIFY(labels.size() >= 3);
    // The first tick after 23:55 is midnight: its label and only its label carries the date.
    QVERIFY2(labels.front().startsWith(QStringLiteral("2021-01-08\n")), qPrintable(labels[0]));
    QCOMPARE(labels.filter(QStringLiteral("\n")).size(), 1);
    const QVector<double> ticks = axis->tickVector();
    const double labelWidth =
        QFontMetricsF(axis->tickLabelFont()).horizontalAdvance(QStringLiteral("00:00:00"));
    for (int i = 1; i < ticks.size(); ++i)
        QVERIFY(axis->coordToPixel(ticks[i]) - axis->coordToPixel(ticks[i - 1]) > labelWidth);
    for (double tick : ticks)
        QCOMPARE(std::fmod(tick, 60.0), 0.0); // round UTC minutes at this width

    // Zoomed into the second pass, within one day: times only.
    w.ZoomTo(first + 110 * 60, 120);
    w.Plot()->replot();
    for (const QString& label : Labels(w.Plot()))
        QVERIFY2(!label.contains('-') && label.size() == 8, qPrintable(label));

    // Off again: records evenly spaced, and the title without the note.
    ChooseFromMenu(chart, QStringLiteral("UTC time axis"));
    QVERIFY(!chart->TimeAxis());
    QCOMPARE(chart->KeyRange(), std::make_pair(0.5, Records + 0.5));
    QCOMPARE(w.form.Frame1->title(), QStringLiteral("Panel temperatures (C)"));
}

void ChartExploreTest::rowLabelsNeverRepeatWhenFramesComeFasterThanOneASecond_data() {
    QTest::addColumn<double>("rowsShown");
    QTest::newRow("zoomed in to a few rows") << 12.0;
    QTest::newRow("zoomed in to some dozens") << 60.0;
    QTest::newRow("full range") << double(Records);
}

void ChartExploreTest::rowLabelsNeverRepeatWhenFramesComeFasterThanOneASecond() {
    QFETCH(double, rowsShown);
    Window& w = *window_;
    // A live pass with a frame every quarter of a second: four records share each second.
    const QDateTime start(QDate(2026, 12, 13), QTime(12, 10, 36), Qt::UTC);
    for (int r = 1; r <= Records; ++r) {
        const std::string time = start.addMSecs(250LL * (r - 1))
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                     .toStdString() +
                                 " UTC";
        w.form.State().BasicStore.At(r).RxTimestamp = time;
        w.form.State().HousekeepingStore.At(r).RxTimestamp = time;
    }
    w.ShowPanelGroup();
    w.ZoomTo(150, rowsShown);
    w.Plot()->replot();
    const QStringList labels = Labels(w.Plot());
    QVERIFY(labels.size() >= 2);
    for (qsizetype i = 1; i < labels.size(); ++i)
        QVERIFY2(labels[i] != labels[i - 1], qPrintable(labels.join(u',')));
}

void ChartExploreTest::groupTitleAndBarLineSwitchKeepTheGroup() {
    Window& w = *window_;
    w.ShowPanelGroup();
    QCOMPARE(w.form.Frame1->title(), QStringLiteral("Panel temperatures (C)"));
    QCOMPARE(w.Chart()->SeriesCount(), 9);
    // "B" switches bars and lines and keeps the group.
    w.form.Check1->click();
    QCOMPARE(w.Chart()->Type(), TrendChart::Lines);
    QCOMPARE(w.Chart()->SeriesCount(), 9);
    QCOMPARE(w.Chart()->LegendText(9), QStringLiteral("Panel Temp #9"));
    w.form.Check1->click();
    QCOMPARE(w.Chart()->Type(), TrendChart::Bars);
    QCOMPARE(w.Chart()->SeriesCount(), 9);
    // Shift-click on a channel without a group draws that channel's own chart.
    w.form.SSTab1->setCurrentIndex(0);
    QTest::mouseClick(w.form.Option1[3], Qt::LeftButton, Qt::ShiftModifier, OnIndicator);
    QCOMPARE(w.Chart()->SeriesCount(), 1);
    QCOMPARE(w.Chart()->LegendText(1), QStringLiteral("A3200 Boot Count"));
    QCOMPARE(w.form.Frame1->title(), QStringLiteral("A3200 Boot Count"));
    // "B" on a single chart stays single.
    w.form.Check1->click();
    QCOMPARE(w.Chart()->SeriesCount(), 1);
}

void ChartExploreTest::exportsWriteWhatIsShownAndNeverReplaceOthersFiles() {
    QLocale::setDefault(QLocale(QLocale::German)); // "," would be the user's separator
    Window& w = *window_;
    w.ShowPanelGroup();
    TrendChart* chart = w.Chart();
    QStringList entries;
    QWidget* plot = chart->Plot();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), plot->mapToGlobal(QPoint()));
    QApplication::sendEvent(plot, &event);
    auto* menu = chart->findChild<QMenu*>(QStringLiteral("ChartMenu"));
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            entries.append(action->text());
    }
    menu->close();
    QCOMPARE(entries, QStringList({"Reset view", "UTC time axis", "Save chart as PNG...",
                                   "Export chart data as CSV..."}));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    w.ZoomTo(150, 10);
    const std::vector<int> rows = chart->VisibleRows();
    QVERIFY(rows.size() >= 5 && rows.size() <= 12);
    const QString csv = dir.filePath("chart.csv");
    QVERIFY(chart->ExportCsv(csv).Ok);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), int(rows.size()) + 2); // header, rows, empty text after the last end
    QCOMPARE(lines[0], QByteArray("record,receive time,Panel Temp #1 (C),Panel Temp #2 (C),"
                                  "Panel Temp #3 (C),Panel Temp #4 (C),Panel Temp #5 (C),"
                                  "Panel Temp #6 (C),Panel Temp #7 (C),Panel Temp #8 (C),"
                                  "Panel Temp #9 (C)\r"));
    const int r = rows.front();
    QByteArray expected = QByteArray::number(r) + ',' + ReceiveTime(r).toLatin1();
    for (int k = 0; k < 9; ++k)
        expected += ',' + QByteArray::number(PanelValue(r, k));
    QCOMPARE(lines[1], expected + '\r');

    // PNG at the screen's resolution and twice it.
    for (int scale : {1, 2}) {
        const QString png = dir.filePath(QStringLiteral("chart%1.png").arg(scale));
        const ReportResult result = chart->SavePng(png, scale);
        QVERIFY2(result.Ok, qPrintable(result.Reason));
        const QImage image(png);
        QCOMPARE(image.size(), plot->size() * plot->devicePixelRatioF() * scale);
    }

    // A file the program wrote may be written again; one it did not write, or a folder, not.
    QVERIFY(chart->ExportCsv(csv).Ok);
    const QString foreign = dir.filePath("notes.csv");
    {
        QFile notes(foreign);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("keep me");
    }
    for (const QString& path : {foreign, dir.path()}) {
        const ReportResult refused = chart->ExportCsv(path);
        QVERIFY(!refused.Ok);
        QVERIFY(!refused.Reason.isEmpty());
        QVERIFY(!chart->SavePng(path, 1).Ok);
    }
    QFile notes(foreign);
    QVERIFY(notes.open(QIODevice::ReadOnly));
    QCOMPARE(notes.readAll(), QByteArray("keep me"));
}

QTEST_MAIN(ChartExploreTest)
#include "tst_chart_explore.moc"
