// The main window's widgets, names, places, menus and the Info dialog.
#include "telemetry/ChannelTable.h"
#include "ui/window/Form1.h"
#include "ui/window/ElidedText.h"
#include "ui/window/Info.h"
#include "ui/chart/TrendChart.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace varnok;

// Each test builds its own Form1. Tests with a _data partner run once per row.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void everyWidgetCarriesItsDesignName();
    void windowOpensAtTheDesignSizeWhereItFits();
    void resizingGivesRoomToTheChartOrScrolls_data();
    void resizingGivesRoomToTheChartOrScrolls();
    void widgetsStandAtTheirPlaces_data();
    void widgetsStandAtTheirPlaces();
    void gridRowsStandOnTheirTabs_data();
    void gridRowsStandOnTheirTabs();
    void hkTabIsOnTopAndChannel19IsNeverVisible();
    void captionsUnitsAndAccessibleNamesComeFromTheCatalogue();
    void optionButtonsFormOneGroupAcrossTheTabs();
    void fixedPropertiesAtStart();
    void menuTreeHasItsItemsAndStates();
    void infoDialogIsOneModelessInstance();
    void tabPaneAndInfoShowEveryBorderAndLabelWhole();
    void exitAndCloseEndTheProgramWithTheDialog();
};

// The widgets are looked up by object name. Array members use an underscore and their index, so
// channel 74 has Option1_74, Text1_74 and Label1_74.
void WindowLayoutTest::everyWidgetCarriesItsDesignName() {
    Form1 window;
    const QStringList names = {
        "Check5",    "Shape10",  "Label2",   "Label5",     "SSTab1",   "Label3",   "Label4",
        "Frame1",    "MSChart1", "Check1",   "Command1",   "Text4",    "Text2",    "HScroll1",
        "Text5",     "Text6",    "Text7",    "Text8",      "Text9",    "Label6",   "Label7",
        "Option1_0", "Text1_0",  "Label1_0", "Option1_74", "Text1_74", "Label1_74"};
    for (const QString& name : names)
        QVERIFY2(window.findChild<QWidget*>(name) != nullptr, qPrintable(name));
    // All ChannelCount entries of the three arrays are checked, not only the sampled names above.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QCOMPARE(window.Option1[channel]->objectName(), QStringLiteral("Option1_%1").arg(channel));
        QCOMPARE(window.Text1[channel]->objectName(), QStringLiteral("Text1_%1").arg(channel));
        QCOMPARE(window.Label1[channel]->objectName(), QStringLiteral("Label1_%1").arg(channel));
    }
    // The chart must actually be a TrendChart, and both it and Check1 must sit inside Frame1.
    QVERIFY(qobject_cast<TrendChart*>(window.findChild<QWidget*>("MSChart1")) != nullptr);
    QCOMPARE(window.MSChart1->parentWidget(), window.Frame1);
    QCOMPARE(window.Check1->parentWidget(), window.Frame1);
    // Timer1 is not a widget, so it is looked up as a QTimer.
    QVERIFY(window.findChild<QTimer*>("Timer1") != nullptr);
    QCOMPARE(window.objectName(), QStringLiteral("Form1"));
}

// The client area is 712 x 719. The window is as tall as that plus the menu bar, unless the screen
// is too small.
void WindowLayoutTest::windowOpensAtTheDesignSizeWhereItFits() {
    Form1 window;
    QCOMPARE(Form1::DesignClientSize(), QSize(712, 719));
    QCOMPARE(window.ClientArea()->minimumSize(), QSize(712, 719));
    const QSize available = window.screen()->availableGeometry().size();
    const QSize design(712, 719 + window.menuBar()->sizeHint().height());
    const QSize opened = window.DefaultWindowSize();
    // expandedTo returns available unchanged only if opened fits within it in both width and
    // height.
    QVERIFY(available.expandedTo(opened) == available); // never beyond the available area
    // When the design fits, the window opens exactly at the design size. Otherwise it takes the
    // full available height and keeps at least the design width.
    if (available.expandedTo(design) == available)
        QCOMPARE(opened, design);
    else
        QVERIFY(opened.height() == available.height() && opened.width() >= design.width());
    // The window starts at its default size without an explicit resize.
    QCOMPARE(window.size(), window.DefaultWindowSize());
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(window.windowTitle(), QStringLiteral("VARNOK-1 Telemetry Decoder (QX7ZZ)"));
    QVERIFY(!window.windowIcon().isNull());
}

// Each row gives the room for the central widget. The test adds the menu bar height to reach it.
void WindowLayoutTest::resizingGivesRoomToTheChartOrScrolls_data() {
    QTest::addColumn<QSize>("client"); // the room the window gives its client area
    QTest::newRow("design size") << QSize(712, 719);
    QTest::newRow("1024x768 screen, maximised") << QSize(1024, 700);
    QTest::newRow("1920x1080 screen, maximised") << QSize(1920, 1000);
    QTest::newRow("smaller than the design: scrolls") << QSize(500, 400);
    // 600 wide is narrower than 712, so the area scrolls sideways, while the extra height of 900 -
    // 719 = 181 goes to the chart.
    QTest::newRow("narrower only") << QSize(600, 900);
}

void WindowLayoutTest::resizingGivesRoomToTheChartOrScrolls() {
    QFETCH(QSize, client);
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The menu bar height is added so that the central widget ends up exactly the size in the row.
    window.resize(client + QSize(0, window.menuBar()->height()));
    // Polled, because the layout settles after the resize event is processed.
    QTRY_COMPARE(window.centralWidget()->size(), client);

    const QSize area = window.ClientArea()->size();
    // The client area never shrinks below the design. For example, 500 x 400 gives 712 x 719, and
    // 1024 x 700 gives 1024 x 719.
    QCOMPARE(area, client.expandedTo(QSize(712, 719)));
    // For the 1024 x 700 row, dx = 312 and dy = 0, because the height stays at the design's 719.
    const int dx = area.width() - 712;
    const int dy = area.height() - 719;
    // The grid keeps its place and size; the chart takes the extra room; the bottom row and
    // the header caption stay at their edges.
    QCOMPARE(window.SSTab1->geometry(), QRect(16, 32, 696, 297));
    QCOMPARE(window.Frame1->geometry(), QRect(8, 352, 697 + dx, 329 + dy));
    QCOMPARE(window.MSChart1->geometry(), QRect(8, 16, 681 + dx, 305 + dy));
    // HScroll1 follows the right and bottom edges. For the 1920 x 1000 row it stands at (1824,
    // 969).
    QCOMPARE(window.HScroll1->geometry(), QRect(616 + dx, 688 + dy, 89, 25));
    QCOMPARE(window.Text2->geometry(), QRect(544 + dx, 688 + dy, 65, 19));
    QCOMPARE(window.Text4->geometry(), QRect(48, 688 + dy, 489 + dx, 19));
    QCOMPARE(window.Command1->geometry(), QRect(8, 688 + dy, 33, 21));
    QCOMPARE(window.Label5->geometry(), QRect(400 + dx, 8, 297, 17));

    // Every control can be reached: scrolled into view, it lies inside the visible room.
    auto* scroller = qobject_cast<QScrollArea*>(window.centralWidget());
    QVERIFY(scroller != nullptr);
    for (QWidget* control :
         {static_cast<QWidget*>(window.HScroll1), static_cast<QWidget*>(window.Check1),
          static_cast<QWidget*>(window.Label5)}) {
        // Zero margins mean the whole control must fit inside the viewport after scrolling.
        scroller->ensureWidgetVisible(control, 0, 0);
        const QRect shown(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
        QVERIFY2(scroller->viewport()->rect().contains(shown), qPrintable(control->objectName()));
    }
}

// Each row gives a widget's object name and its expected geometry at the design size.
void WindowLayoutTest::widgetsStandAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // pixels, relative to the parent widget

    QTest::newRow("Check5") << "Check5" << QRect(8, 8, 81, 17);
    QTest::newRow("Shape10") << "Shape10" << QRect(104, 12, 17, 9);
    QTest::newRow("Label2") << "Label2" << QRect(128, 8, 281, 17);
    QTest::newRow("Label5") << "Label5" << QRect(400, 8, 297, 17);
    QTest::newRow("SSTab1") << "SSTab1" << QRect(16, 32, 696, 297);
    QTest::newRow("Label3") << "Label3" << QRect(168, 336, 217, 17);
    QTest::newRow("Label4") << "Label4" << QRect(392, 336, 305, 17);
    QTest::newRow("Frame1") << "Frame1" << QRect(8, 352, 697, 329);
    QTest::newRow("MSChart1 inside Frame1") << "MSChart1" << QRect(8, 16, 681, 305);
    QTest::newRow("Command1") << "Command1" << QRect(8, 688, 33, 21);
    QTest::newRow("Text4") << "Text4" << QRect(48, 688, 489, 19);
    QTest::newRow("Text2") << "Text2" << QRect(544, 688, 65, 19);
    QTest::newRow("HScroll1") << "HScroll1" << QRect(616, 688, 89, 25);
    // Text6, Text7 and the channel 19 widgets lie past the 712-pixel client width, so they are
    // never seen.
    QTest::newRow("Text6 beyond the right edge") << "Text6" << QRect(864, 472, 113, 19);
    QTest::newRow("Text7 beyond the right edge") << "Text7" << QRect(864, 496, 113, 25);
    QTest::newRow("Option1(19) beyond the right edge") << "Option1_19" << QRect(856, 328, 121, 17);
    QTest::newRow("Text1(19) beyond the right edge") << "Text1_19" << QRect(984, 328, 161, 19);
    QTest::newRow("Label1(19) beyond the right edge") << "Label1_19" << QRect(1160, 336, 33, 17);
}

// The window is shown before geometry is read, so any layout done on show has been applied.
void WindowLayoutTest::widgetsStandAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* widget = window.findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), place);
}

// Columns: channel, tab index, and the top-left corners of its option button, value box and unit
// label, measured from SSTab1.
void WindowLayoutTest::gridRowsStandOnTheirTabs_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QPoint>("option"); // pixels from the tab control's corner
    QTest::addColumn<QPoint>("box");
    QTest::addColumn<QPoint>("unit");

    // The three columns start at x = 8, 240 and 472, and rows are 16 pixels apart from y = 32. So
    // row 4 is at 32 + 4 * 16 = 96, and row 6 is at 128.
    QTest::newRow("0: Basic, row 0, column 0")
        << 0 << 0 << QPoint(8, 32) << QPoint(136, 32) << QPoint(192, 32);
    QTest::newRow("14: Basic, row 4, column 2")
        << 14 << 0 << QPoint(472, 96) << QPoint(600, 96) << QPoint(656, 96);
    QTest::newRow("15: Basic, alone in row 5")
        << 15 << 0 << QPoint(8, 112) << QPoint(136, 112) << QPoint(192, 112);
    QTest::newRow("18: Basic, row 6, column 2")
        << 18 << 0 << QPoint(472, 128) << QPoint(600, 128) << QPoint(656, 128);
    QTest::newRow("20: HK, first row")
        << 20 << 1 << QPoint(8, 32) << QPoint(136, 32) << QPoint(192, 32);
    QTest::newRow("66: HK, last row, column 1")
        << 66 << 1 << QPoint(240, 272) << QPoint(368, 272) << QPoint(424, 272);
    // Channel 70's box starts at 560 instead of the usual column offset of 600.
    QTest::newRow("70: extra, narrow caption, wide box")
        << 70 << 2 << QPoint(472, 48) << QPoint(560, 48) << QPoint(656, 48);
    // Channel 74's unit label sits at y = 128, one row above its box at 144.
    QTest::newRow("74: extra, wide box, unit above")
        << 74 << 2 << QPoint(8, 144) << QPoint(136, 144) << QPoint(648, 128);
}

void WindowLayoutTest::gridRowsStandOnTheirTabs() {
    QFETCH(int, channel);
    QFETCH(int, tab);
    QFETCH(QPoint, option);
    QFETCH(QPoint, box);
    QFETCH(QPoint, unit);
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SSTab1->setCurrentIndex(tab);
    // The button belongs to the main window, not to a separate top-level window, and it lies
    // within the page of its own tab.
    QCOMPARE(window.Option1[channel]->window(), &window);
    QVERIFY(window.SSTab1->widget(tab)->isAncestorOf(window.Option1[channel]));
    // Maps each widget's origin into SSTab1 coordinates, so points are compared relative to the
    // tab control whatever the nesting.
    auto at = [&](QWidget* widget) { return widget->mapTo(window.SSTab1, QPoint(0, 0)); };
    QCOMPARE(at(window.Option1[channel]), option);
    QCOMPARE(at(window.Text1[channel]), box);
    QCOMPARE(at(window.Label1[channel]), unit);
    QVERIFY(window.Text1[channel]->isVisible());
}

// There are four tabs and HK is current at start. Its channels 20 to 66 are visible while Basic's
// channel 0 is hidden.
void WindowLayoutTest::hkTabIsOnTopAndChannel19IsNeverVisible() {
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.SSTab1->count(), 4);
    QCOMPARE(window.SSTab1->tabText(0), QStringLiteral("Basic"));
    QCOMPARE(window.SSTab1->tabText(1), QStringLiteral("HK"));
    QCOMPARE(window.SSTab1->tabText(2), QStringLiteral("extra"));
    QCOMPARE(window.SSTab1->tabText(3), QStringLiteral("debug"));
    QCOMPARE(window.SSTab1->currentIndex(), 1);
    QVERIFY(window.Text1[20]->isVisible());
    QVERIFY(window.Text1[66]->isVisible());
    QVERIFY(!window.Text1[0]->isVisible());

    // The off-screen widgets must be hidden, must lie past the design width, and must take no
    // focus, so Tab never lands on them.
    for (QWidget* widget :
         {static_cast<QWidget*>(window.Option1[19]), static_cast<QWidget*>(window.Text1[19]),
          static_cast<QWidget*>(window.Label1[19]), static_cast<QWidget*>(window.Text6),
          static_cast<QWidget*>(window.Text7)}) {
        QVERIFY(!widget->isVisible());
        QVERIFY(widget->x() >= Form1::DesignClientSize().width());
        QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
    }
    // Channel 19 still carries its caption even though it is never shown.
    QCOMPARE(window.Option1[19]->text(), QStringLiteral("OBC timestamp"));
}

// Captions and units are built from each entry's data pointer and size with fromLatin1, so the
// catalogue strings need not end in a terminator.
void WindowLayoutTest::captionsUnitsAndAccessibleNamesComeFromTheCatalogue() {
    Form1 window;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto& info = ChannelTable[channel];
        QCOMPARE(window.Option1[channel]->text(),
                 QString::fromLatin1(info.Caption.data(), info.Caption.size()));
        QCOMPARE(window.Label1[channel]->text(),
                 QString::fromLatin1(info.Unit.data(), info.Unit.size()));
        QVERIFY(!window.Text1[channel]->accessibleName().isEmpty());
    }
    // The same caption on two tabs is told apart by the tab name in parentheses. Captions that
    // appear once, such as channels 16, 74 and 19, keep their bare caption.
    QCOMPARE(window.Text1[0]->accessibleName(), QStringLiteral("Battery Voltage (Basic)"));
    QCOMPARE(window.Text1[20]->accessibleName(), QStringLiteral("Battery Voltage (HK)"));
    QCOMPARE(window.Text1[57]->accessibleName(), QStringLiteral("Coll running (HK)"));
    QCOMPARE(window.Text1[67]->accessibleName(), QStringLiteral("Coll running (extra)"));
    QCOMPARE(window.Text1[16]->accessibleName(), QStringLiteral("Gyro X"));
    QCOMPARE(window.Text1[74]->accessibleName(), QStringLiteral("ADCS Mode"));
    QCOMPARE(window.Text1[19]->accessibleName(), QStringLiteral("OBC timestamp"));
    // No two value boxes share a name.
    QSet<QString> names;
    for (QLineEdit* box : window.Text1)
        names.insert(box->accessibleName());
    // The set drops duplicates, so its size equals ChannelCount only when every box has its own
    // name.
    QCOMPARE(names.size(), ChannelCount);
}

// A button is clicked on each of three tabs. Each new check must clear the previous one, which
// shows a single exclusive group spans the tabs.
void WindowLayoutTest::optionButtonsFormOneGroupAcrossTheTabs() {
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SSTab1->setCurrentIndex(0);
    QTest::mouseClick(window.Option1[0], Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(window.Option1[0]->isChecked());
    window.SSTab1->setCurrentIndex(1);
    QTest::mouseClick(window.Option1[20], Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(window.Option1[20]->isChecked());
    QVERIFY(!window.Option1[0]->isChecked());
    window.SSTab1->setCurrentIndex(2);
    QTest::mouseClick(window.Option1[74], Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(window.Option1[74]->isChecked());
    QVERIFY(!window.Option1[20]->isChecked());

    QButtonGroup* group = window.Option1[0]->group();
    QVERIFY(group != nullptr);
    // The group holds every button except Option1[19], which the last check shows lies outside it.
    QCOMPARE(group->buttons().size(), ChannelCount - 1);
    QVERIFY(group->exclusive());
    QVERIFY(window.Option1[19]->group() != group);
}

void WindowLayoutTest::fixedPropertiesAtStart() {
    Form1 window;
    QCOMPARE(window.HScroll1->minimum(), 1);
    // The navigator counts from 1, not 0.
    QCOMPARE(window.HScroll1->value(), 1);
    QCOMPARE(window.HScroll1->maximum(), 32767);
    QCOMPARE(window.HScroll1->orientation(), Qt::Horizontal);
    QVERIFY(window.Check1->isChecked());
    QCOMPARE(window.Check1->text(), QStringLiteral("B"));
    QCOMPARE(window.Command1->text(), QStringLiteral("S"));
    QVERIFY(!window.Check5->isChecked());
    QCOMPARE(window.Check5->text(), QStringLiteral("TCP client"));
    QCOMPARE(window.Timer1->interval(), 1000);
    QCOMPARE(window.Text6->text(), QStringLiteral("Text6"));
    QCOMPARE(window.Text7->text(), QStringLiteral("Text7"));
    QCOMPARE(window.Label6->text(), QStringLiteral("Config Path"));
    QCOMPARE(window.Label7->text(), QStringLiteral("Custom Message"));
    QVERIFY(window.MSChart1->toolTip().isEmpty()); // the hover readout stands in its place
    QVERIFY(window.Text4->isReadOnly());
    QVERIFY(window.Text2->isReadOnly());
    QVERIFY(!window.Text4->hasFrame());
    QCOMPARE(window.Text2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // The status text is drawn in grey (128, 128, 128).
    QCOMPARE(window.Text4->palette().color(QPalette::Text), QColor(128, 128, 128));
    QCOMPARE(window.Shape10->palette().color(QPalette::Window), QColor(192, 192, 192));
    QCOMPARE(window.Label5->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(window.Label5->font().bold());
    QVERIFY(window.Frame1->title().isEmpty());
    QVERIFY(window.Label2->text().isEmpty());
    // The debug log's columns line up: every glyph of its font is as wide as the others. The
    // font's own fixed-pitch flag is not asked: fontconfig leaves it unset for some monospace
    // families (Noto Mono, the URW fonts).
    const QFontMetricsF metrics(window.Text5->font());
    // The advance of '0' is the reference width. Each sample glyph must match it to within 0.01
    // pixel, and a failure names the glyph and the font family.
    const qreal digit = metrics.horizontalAdvance(QLatin1Char('0'));
    QVERIFY(digit > 0);
    for (const QChar glyph : QStringLiteral("iW.|: M-lA"))
        QVERIFY2(qAbs(metrics.horizontalAdvance(glyph) - digit) < 0.01,
                 qPrintable(QStringLiteral("%1 in %2")
                                .arg(glyph)
                                .arg(QFontInfo(window.Text5->font()).family())));
    QVERIFY(!window.Text5->isReadOnly());
    // Every value box has a white base colour.
    for (QLineEdit* box : window.Text1)
        QCOMPARE(box->palette().color(QPalette::Base), QColor(255, 255, 255));
}

// The menu bar has three entries: the File menu, the menu titled "TLM File" that holds the CSV and
// TLM writers, and Info as a plain command.
void WindowLayoutTest::menuTreeHasItsItemsAndStates() {
    Form1 window;
    const QList<QAction*> top = window.menuBar()->actions();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top[0]->menu(), window.MnuFile);
    QCOMPARE(top[1]->menu(), window.MnuSettings);
    QCOMPARE(top[2], window.MnuInfo);
    QVERIFY(window.MnuInfo->menu() == nullptr); // a command, not a menu
    QCOMPARE(window.MnuFile->objectName(), QStringLiteral("MnuFile"));
    QCOMPARE(window.MnuSettings->objectName(), QStringLiteral("MnuSettings"));
    // The '&' mnemonic markers are removed before the titles are compared.
    QCOMPARE(window.MnuSettings->title().remove(u'&'), QStringLiteral("TLM File"));
    QCOMPARE(window.MnuFile->title().remove(u'&'), QStringLiteral("File"));
    QCOMPARE(window.MnuInfo->text().remove(u'&'), QStringLiteral("Info"));

    const QList<QAction*> file = window.MnuFile->actions();
    QCOMPARE(file.size(), 4);
    QCOMPARE(file[0]->objectName(), QStringLiteral("MnuOpenKISSFile"));
    QCOMPARE(file[0]->text(), QStringLiteral("Open KISS File"));
    QCOMPARE(file[1]->objectName(), QStringLiteral("MnuOpenServerLog"));
    QCOMPARE(file[1]->text(), QStringLiteral("Open SatNOGS CSV"));
    QCOMPARE(file[2]->objectName(), QStringLiteral("MnuFetchSatnogsDb"));
    QCOMPARE(file[2]->text(), QStringLiteral("Fetch from SatNOGS DB..."));
    QCOMPARE(file[3]->objectName(), QStringLiteral("MenuFileExit"));
    QCOMPARE(file[3]->text(), QStringLiteral("Exit"));

    const QList<QAction*> reports = window.MnuSettings->actions();
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports[0]->objectName(), QStringLiteral("WriteCSVFile"));
    QCOMPARE(reports[0]->text(), QStringLiteral("Write CSV File"));
    QVERIFY(reports[0]->isEnabled());
    QCOMPARE(reports[1]->objectName(), QStringLiteral("WriteTLMFile"));
    QCOMPARE(reports[1]->text(), QStringLiteral("Write TLM File"));
    QVERIFY(reports[1]->isEnabled());
    // Every File action must also be enabled at start.
    for (QAction* action : file)
        QVERIFY(action->isEnabled());
}

// At the design size nothing is cut: the tab pane lies inside the client area with its
// borders, and every one-line text of Info fits its label.
void WindowLayoutTest::tabPaneAndInfoShowEveryBorderAndLabelWhole() {
    Form1 window;
    // The window is resized to its default size before being shown, so it starts at the design
    // size on a large enough screen.
    window.resize(window.DefaultWindowSize());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect client(QPoint(0, 0), Form1::DesignClientSize());
    // If the check fails, the message reports the tab pane's right edge against the client width.
    QVERIFY2(client.contains(window.SSTab1->geometry()),
             qPrintable(QStringLiteral("tab pane right edge %1, client width %2")
                            .arg(window.SSTab1->geometry().right())
                            .arg(client.width())));

    // Triggering Info creates the dialog on first use.
    window.MnuInfo->trigger();
    Info* info = window.InfoDialog();
    QVERIFY(info != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    int checked = 0;
    // Labels with empty text or word wrap are skipped. Each remaining label's text, measured in
    // the label's own font, must fit TextRoom without eliding.
    for (ElidedLabel* label : info->findChildren<ElidedLabel*>()) {
        if (label->text().isEmpty() || label->wordWrap())
            continue; // the picture; the disclaimer, which wraps
        ++checked;
        const int width = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(width <= label->TextRoom() && !label->IsElided(),
                 qPrintable(QStringLiteral("%1 \"%2\": %3 px in %4")
                                .arg(label->objectName(), label->text())
                                .arg(width)
                                .arg(label->TextRoom())));
        // Inside the dialog, and not under its neighbour on the right.
        const QRect place(label->mapTo(info, QPoint(0, 0)), label->size());
        QVERIFY2(info->rect().contains(place), qPrintable(label->objectName()));
    }
    // Requiring at least 10 checked labels keeps a search that finds no labels from passing
    // trivially.
    QVERIFY(checked >= 10);
    // In each pair the caption's right edge must lie left of the value's x, so the two do not
    // overlap.
    for (const char* pair : {"Label6 Label4", "Label7 Label5", "Label12 Text1", "Label13 Text2"}) {
        const QStringList names = QString::fromLatin1(pair).split(u' ');
        const QWidget* caption = info->findChild<QWidget*>(names[0]);
        const QWidget* value = info->findChild<QWidget*>(names[1]);
        QVERIFY(caption != nullptr && value != nullptr);
        QVERIFY2(caption->geometry().right() < value->x(), pair);
    }
}

// The dialog is created lazily, opens modeless at a fixed 523 x 388, and is reused on later
// triggers.
void WindowLayoutTest::infoDialogIsOneModelessInstance() {
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.InfoDialog() == nullptr);
    window.MnuInfo->trigger();
    Info* info = window.InfoDialog();
    QVERIFY(info != nullptr);
    QVERIFY(info->isVisible());
    QVERIFY(!info->isModal());
    QCOMPARE(info->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(info->size(), QSize(523, 388));
    QCOMPARE(info->findChild<QLabel*>("Label2")->text(),
             QStringLiteral("Version 0.4    (07 Jan 2021)"));
    // Beneath the design's line, the version that --version and the package name.
    QCOMPARE(info->findChild<QLabel*>("ProgramVersion")->text(),
             QStringLiteral("varnok-telemetry " VARNOK_VERSION));
    const QString disclaimer = info->findChild<QLabel*>("Label11")->text();
    QVERIFY(disclaimer.contains(QStringLiteral("WARRANTY")));
    // The disclaimer is entirely upper case.
    QCOMPARE(disclaimer, disclaimer.toUpper());
    QCOMPARE(info->findChild<QLabel*>("Label1")->text(),
             QStringLiteral("VARNOK-1 Telemetry Decoder"));
    QCOMPARE(info->findChild<QLabel*>("Label8")->text(), QStringLiteral("QX7ZZ"));
    const QPixmap picture = info->findChild<QLabel*>("Image1")->pixmap();
    QCOMPARE(picture.size(), QSize(187, 261));
    // Opening Info leaves no modal widget active.
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Closed and chosen again: the same dialog comes back.
    info->close();
    QVERIFY(!info->isVisible());
    window.MnuInfo->trigger();
    QCOMPARE(window.InfoDialog(), info);
    QVERIFY(info->isVisible());
    // Triggering again while the dialog is open still leaves one Info child.
    window.MnuInfo->trigger();
    QCOMPARE(window.findChildren<Info*>().size(), 1);
}

// Exit hides both the window and its open Info dialog. A plain close on a second window must also
// be accepted.
void WindowLayoutTest::exitAndCloseEndTheProgramWithTheDialog() {
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.MnuInfo->trigger();
    QVERIFY(window.InfoDialog()->isVisible());
    window.MenuFileExit->trigger();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.InfoDialog()->isVisible());

    Form1 second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QVERIFY(second.close());
    QVERIFY(!second.isVisible());
}

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(WindowLayoutTest)
#include "tst_window_layout.moc"
