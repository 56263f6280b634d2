// Form1's layout: the design's widgets, their places in twips and how a larger client area
// stretches them.
#include "ui/window/Form1.h"

#include "ui/chart/TrendChart.h"
#include "ui/window/ElidedText.h"
#include "ui/window/SatellitePicture.h"
#include "ui/window/WindowPalette.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace varnok {

namespace {

// The window design is written in twips; 15 twips make one pixel at 96 dots per inch.
constexpr int TwipsPerPixel = 15;

// Integer division truncates each value on its own: Twips(120, 120, 1215, 255) gives x 8, y 8,
// width 81 and height 17 pixels.
QRect Twips(int left, int top, int width, int height) {
    return {left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
            height / TwipsPerPixel};
}

} // namespace

// Must run before BuildGrid, which needs SSTab1's four pages, client_ and tabStack_. Each widget
// is made and placed in design pixels. stretchPlaces_ then records the finished design geometries,
// and the client's event filter is installed last, so the first resize finds the whole list.
void Form1::BuildWindow() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("VARNOK-1 Telemetry Decoder (QX7ZZ)"));
    setWindowIcon(ProgramIcon());
    SetColors(this, WindowGrey, QColor(), QPalette::Window);
    // The design's default font is a small sans-serif of 8.25 points; the places assume it.
    QFont small = font();
    small.setPointSizeF(8.25);
    setFont(small);

    // The client area keeps the design's places at its design size, its minimum. The window
    // can be resized: extra room goes to the chart, and below the design size the client area
    // scrolls, so that every control stays reachable.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("ClientScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the client area grow with the viewport beyond its minimum size; below that minimum the
    // scroll area shows scroll bars.
    scroller->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setMinimumSize(DesignClientSize());
    scroller->setWidget(client);
    SetColors(scroller->viewport(), WindowGrey, QColor(), QPalette::Window);
    setCentralWidget(scroller);
    client_ = client;

    Check5 = new QCheckBox(QStringLiteral("TCP client"), client);
    Check5->setObjectName(QStringLiteral("Check5"));
    Check5->setGeometry(Twips(120, 120, 1215, 255));

    Shape10 = new QFrame(client);
    Shape10->setObjectName(QStringLiteral("Shape10"));
    Shape10->setGeometry(Twips(1560, 180, 255, 135));
    Shape10->setFrameShape(QFrame::Box);
    Shape10->setFrameShadow(QFrame::Plain);
    Shape10->setAutoFillBackground(true);
    Shape10->setAccessibleName(QStringLiteral("Connection lamp"));
    SetColors(Shape10, LampSilver, QColor(), QPalette::Window);

    Label2 = new QLabel(client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Twips(1920, 120, 4215, 255));
    SetColors(Label2, WindowGrey, StateTextGrey, QPalette::Window);

    Label5 = new ElidedLabel(client);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(Twips(6000, 120, 4455, 255));
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = font();
    bold.setBold(true);
    Label5->setFont(bold);
    SetColors(Label5, QColor(), QColor(0, 0, 255), QPalette::Window);

    // Shares Label5's top-left corner and is hidden at start, so at most one of the two is meant
    // to be seen in that spot.
    LimitsSummary = new QPushButton(client);
    LimitsSummary->setObjectName(QStringLiteral("LimitsSummary"));
    LimitsSummary->setGeometry(Twips(6000, 120, 1800, 255));
    LimitsSummary->setFlat(true);
    LimitsSummary->setToolTip(
        tr("The limit states of the record on display; opens the alarm list"));
    LimitsSummary->hide();

    SSTab1 = new QTabWidget(client);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    // One pixel narrower than the design's 10455 twips, which end one pixel beyond the client
    // area and cut off the pane's right border.
    SSTab1->setGeometry(Twips(240, 480, 10440, 4455));
    SSTab1->setUsesScrollButtons(false);
    for (const char* name : {"Basic", "HK", "extra", "debug"}) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("SSTab1_") + QString::fromLatin1(name));
        SSTab1->addTab(page, QString::fromLatin1(name));
    }
    SSTab1->setCurrentIndex(1); // "HK" is on top when the window opens
    // The tab control keeps its pages in an internal stacked widget. When none is found, tabStack_
    // stays null, no filter is installed and ApplyTabPlaces takes the page origin as (0, 0).
    tabStack_ = SSTab1->findChild<QStackedWidget*>();
    if (tabStack_ != nullptr)
        tabStack_->installEventFilter(this);

    Label3 = new ElidedLabel(client);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(Twips(2520, 5040, 3255, 255));

    Label4 = new ElidedLabel(client);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(Twips(5880, 5040, 4575, 255));
    QFont boldSmall = font();
    boldSmall.setBold(true);
    boldSmall.setPointSizeF(8.25);
    Label4->setFont(boldSmall);

    Frame1 = new QGroupBox(client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(Twips(120, 5280, 10455, 4935));
    QFont frameFont = font();
    frameFont.setBold(true);
    frameFont.setPointSizeF(9.75);
    Frame1->setFont(frameFont);

    MSChart1 = new TrendChart(Frame1);
    MSChart1->setObjectName(QStringLiteral("MSChart1"));
    MSChart1->setGeometry(Twips(120, 240, 10215, 4575));
    MSChart1->setFont(font());
    MSChart1->setAccessibleName(QStringLiteral("Trend chart"));

    Check1 = new QCheckBox(QStringLiteral("B"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setFont(font());
    // Wide enough for its caption where the platform's check box is wider than the design's.
    const QRect check1Place = Twips(9720, 4560, 375, 255);
    // Only the right edge moves and the box never narrows: the design's 375 twips make 25 pixels,
    // so a size hint of 31 pixels widens it by 6.
    Check1->setGeometry(check1Place.adjusted(
        0, 0, std::max(0, Check1->sizeHint().width() - check1Place.width()), 0));
    Check1->setChecked(true);
    Check1->setAccessibleName(QStringLiteral("Bar chart"));
    Check1->raise(); // it lies over the chart's lower right corner

    Command1 = new QPushButton(QStringLiteral("S"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Twips(120, 10320, 495, 315));
    Command1->setAccessibleName(QStringLiteral("Screenshot"));

    Text4 = new QLineEdit(client);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setGeometry(Twips(720, 10320, 7335, 285));
    Text4->setFrame(false);
    Text4->setReadOnly(true);
    Text4->setAccessibleName(QStringLiteral("Status"));
    SetColors(Text4, WindowGrey, TextGrey, QPalette::Base);

    Text2 = new QLineEdit(client);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(Twips(8160, 10320, 975, 285));
    Text2->setFrame(false);
    Text2->setReadOnly(true);
    Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Text2->setAccessibleName(QStringLiteral("Record counter"));
    SetColors(Text2, WindowGrey, palette().color(QPalette::WindowText), QPalette::Base);

    HScroll1 = new QScrollBar(Qt::Horizontal, client);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setGeometry(Twips(9240, 10320, 1335, 375));
    HScroll1->setAccessibleName(QStringLiteral("Record navigator"));

    // Buffers that lie to the right of the client area and are never seen.
    Text6 = new QLineEdit(QStringLiteral("Text6"), client);
    Text6->setObjectName(QStringLiteral("Text6"));
    Text6->setGeometry(Twips(12960, 7080, 1695, 285));
    Text7 = new QLineEdit(QStringLiteral("Text7"), client);
    Text7->setObjectName(QStringLiteral("Text7"));
    Text7->setGeometry(Twips(12960, 7440, 1695, 375));
    // Focus is turned off as well as hiding them, so tabbing never lands on them.
    for (QWidget* hidden : {static_cast<QWidget*>(Text6), static_cast<QWidget*>(Text7)}) {
        hidden->setFocusPolicy(Qt::NoFocus);
        hidden->hide();
    }

    // Created stopped; the "TCP client" check box starts and stops it, and each timeout refreshes
    // the connection text.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // What the extra room of a larger client area does to each widget.
    stretchPlaces_ = {
        {Label5, Label5->geometry(), StretchRule::MoveRight},
        {LimitsSummary, LimitsSummary->geometry(), StretchRule::MoveRight},
        {Frame1, Frame1->geometry(), StretchRule::Grow},
        {MSChart1, MSChart1->geometry(), StretchRule::Grow},
        {Check1, Check1->geometry(), StretchRule::MoveRightDown},
        {Command1, Command1->geometry(), StretchRule::MoveDown},
        {Text4, Text4->geometry(), StretchRule::WidenMoveDown},
        {Text2, Text2->geometry(), StretchRule::MoveRightDown},
        {HScroll1, HScroll1->geometry(), StretchRule::MoveRightDown},
    };
    // Each resize of the client area now runs ApplyStretch (see eventFilter).
    client->installEventFilter(this);
}

// 10680 by 10785 twips, which is 712 by 719 pixels.
QSize Form1::DesignClientSize() {
    return Twips(0, 0, 10680, 10785).size();
}

// Example: a 719-pixel client plus a 22-pixel menu bar needs 741 pixels of height. On a screen
// with 700 available, the width grows by the scroll bar's extent, and then both sizes are capped
// at the available area.
QSize Form1::DefaultWindowSize() const {
    // The design size when it fits the screen's available area, else that area.
    const int menuHeight = menuBar() != nullptr ? menuBar()->sizeHint().height() : 0;
    QSize wanted = DesignClientSize() + QSize(0, menuHeight);
    if (const QScreen* shown = screen()) {
        const QSize available = shown->availableGeometry().size();
        // A window cut in height scrolls vertically; its scroll bar takes width of its own.
        if (wanted.height() > available.height())
            wanted.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Caps each dimension on its own, so a wide enough screen keeps the design width even when
        // the height is cut.
        wanted = wanted.boundedTo(available);
    }
    return wanted;
}

// Every widget goes back to its recorded design rectangle before the extra room is added, so
// shrinking undoes an earlier growth. Below the design size dx and dy are 0. Example: a client of
// 812 by 769 pixels gives dx 100 and dy 50, so Frame1 grows from 697 by 329 to 797 by 379, and
// Text2 and HScroll1 move 100 right and 50 down.
void Form1::ApplyStretch() {
    const QSize extra = client_->size() - DesignClientSize();
    const int dx = std::max(0, extra.width());
    const int dy = std::max(0, extra.height());
    for (const StretchPlace& place : stretchPlaces_) {
        QRect rect = place.Design;
        switch (place.Rule) {
        // The right and bottom edges move. MSChart1 and Check1 are children of Frame1, so growing
        // the chart by the same amount as the frame keeps its margins, and moving Check1 by both
        // keeps it in the frame's lower right corner.
        case StretchRule::Grow:
            rect.adjust(0, 0, dx, dy);
            break;
        case StretchRule::MoveRight:
            rect.translate(dx, 0);
            break;
        case StretchRule::MoveDown:
            rect.translate(0, dy);
            break;
        case StretchRule::MoveRightDown:
            rect.translate(dx, dy);
            break;
        case StretchRule::WidenMoveDown:
            // The top and bottom both move down by dy, which keeps the height, while the right
            // edge widens by dx.
            rect.adjust(0, dy, dx, dy);
            break;
        }
        place.Widget->setGeometry(rect);
    }
}

// Builds the channel grid on the Basic, HK and extra pages, then the two extra-page fields and the
// debug log. Every visible row goes through PlaceOnTab, so it follows the pages when the tab
// control lays them out.
void Form1::BuildGrid() {
    QWidget* basic = SSTab1->widget(0);
    QWidget* hk = SSTab1->widget(1);
    QWidget* extra = SSTab1->widget(2);
    QWidget* debug = SSTab1->widget(DebugTab);
    QWidget* client = client_;

    // The button id is the channel number. Hidden channel 19 is never added to the group, so the
    // group cannot pick it.
    auto* optionGroup = new QButtonGroup(this);
    optionGroup->setExclusive(true);

    const int columnLeft[3] = {120, 3600, 7080};
    // Rows are 240 twips apart, starting at 480: row 6 starts at 1920.
    auto rowTop = [](int row) { return 480 + 240 * row; };

    for (int channel = 0; channel < ChannelCount; ++channel) {
        // Made without a parent; each widget gets its page, or the client area, once its row is
        // known.
        auto* option = new ElidedRadioButton;
        option->setObjectName(QStringLiteral("Option1_%1").arg(channel));
        SetColors(option, WindowGrey, QColor(), QPalette::Window);
        auto* box = new ElidedLineEdit;
        box->setObjectName(QStringLiteral("Text1_%1").arg(channel));
        SetColors(box, BoxWhite, QColor(), QPalette::Base);
        auto* unit = new ElidedLabel;
        unit->setObjectName(QStringLiteral("Label1_%1").arg(channel));
        unit->setBuddy(box);
        Option1[static_cast<std::size_t>(channel)] = option;
        Text1[static_cast<std::size_t>(channel)] = box;
        Label1[static_cast<std::size_t>(channel)] = unit;

        // Where the row stands: tab, option button, value box and unit label, in twips.
        QWidget* page = nullptr;
        QRect optionPlace;
        QRect boxPlace;
        QRect unitPlace;
        // Writes into the three rectangles of this iteration. Example: channel 7 goes to row 2,
        // column 1, so its option button is at (3600, 960), its box at x 5520 and its unit at x
        // 6360.
        auto gridRow = [&](int row, int column) {
            const int left = columnLeft[column];
            optionPlace = QRect(left, rowTop(row), 1815, 255);
            boxPlace = QRect(left + 1920, rowTop(row), 735, 285);
            unitPlace = QRect(left + 2760, rowTop(row), 495, 255);
        };
        // Channels 0 to 14 fill five rows of three on Basic; channel 15 stands alone in row 5, and
        // channels 16 to 18 fill row 6.
        if (channel <= 14) {
            page = basic;
            gridRow(channel / 3, channel % 3);
        } else if (channel == 15) {
            page = basic;
            gridRow(5, 0);
        } else if (channel <= 18) {
            page = basic;
            gridRow(6, channel - 16);
        } else if (channel == 19) {
            page = nullptr;
        } else if (channel <= 66) {
            page = hk;
            gridRow((channel - 20) / 3, (channel - 20) % 3);
        } else {
            page = extra;
            // The extra page is not ordered by channel number: 71 stands beside 67 in row 0, and
            // rows 2 and 3 are left free for the Config Path and Custom Message fields.
            switch (channel) {
            case 67:
                gridRow(0, 0);
                break;
            case 71:
                gridRow(0, 1);
                break;
            case 68:
                gridRow(1, 0);
                break;
            case 69:
                gridRow(1, 1);
                break;
            case 70:
                // Channel 70 has its own narrower button and wider box in the third column.
                optionPlace = QRect(7080, 720, 1215, 255);
                boxPlace = QRect(8400, 720, 1335, 285);
                unitPlace = QRect(9840, 720, 495, 255);
                break;
            case 72:
                gridRow(4, 0);
                break;
            case 73:
                gridRow(4, 1);
                break;
            default: // 74, the mode text, has a wide box
                optionPlace = QRect(120, 2160, 1815, 255);
                boxPlace = QRect(2040, 2160, 4215, 285);
                unitPlace = QRect(9720, 1920, 495, 255);
                break;
            }
        }

        if (page == nullptr) {
            // Channel 19's row lies outside the visible area, in a group of its own.
            option->setParent(client);
            box->setParent(client);
            unit->setParent(client);
            option->setGeometry(Twips(12840, 4920, 1815, 255));
            box->setGeometry(Twips(14760, 4920, 2415, 285));
            unit->setGeometry(Twips(17400, 5040, 495, 255));
            for (QWidget* hidden : {static_cast<QWidget*>(option), static_cast<QWidget*>(box),
                                    static_cast<QWidget*>(unit)}) {
                hidden->setFocusPolicy(Qt::NoFocus);
                hidden->hide();
            }
            // Skips PlaceOnTab and the button group, so channel 19's places are client-area pixels
            // that no layout pass moves.
            continue;
        }
        option->setParent(page);
        box->setParent(page);
        unit->setParent(page);
        // PlaceOnTab keeps these places and applies them again whenever the page stack moves or
        // resizes.
        PlaceOnTab(option, optionPlace);
        PlaceOnTab(box, boxPlace);
        PlaceOnTab(unit, unitPlace);
        optionGroup->addButton(option, channel);
    }

    Label6 = new ElidedLabel(QStringLiteral("Config Path"), extra);
    Label6->setObjectName(QStringLiteral("Label6"));
    PlaceOnTab(Label6, QRect(360, 1080, 1215, 255));
    Text8 = new ElidedLineEdit(extra);
    Text8->setObjectName(QStringLiteral("Text8"));
    Text8->setAccessibleName(QStringLiteral("Config Path"));
    PlaceOnTab(Text8, QRect(2040, 1080, 4215, 285));
    Label7 = new ElidedLabel(QStringLiteral("Custom Message"), extra);
    Label7->setObjectName(QStringLiteral("Label7"));
    PlaceOnTab(Label7, QRect(360, 1800, 1215, 255));
    Text9 = new ElidedLineEdit(extra);
    Text9->setObjectName(QStringLiteral("Text9"));
    Text9->setAccessibleName(QStringLiteral("Custom Message"));
    PlaceOnTab(Text9, QRect(2040, 1800, 4215, 285));
    // Run once the captions are set, so each label's hint is computed from its final text.
    for (QLabel* label : {Label6, Label7})
        static_cast<ElidedLabel*>(label)->UpdateHint();

    Text5 = new QPlainTextEdit(debug);
    Text5->setObjectName(QStringLiteral("Text5"));
    Text5->setAccessibleName(QStringLiteral("Debug log"));
    Text5->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Every appended line would otherwise stay in the undo history, and with it every line
    // ever removed from the log.
    Text5->setUndoRedoEnabled(false);
    Text5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-pitch font keeps the columns of the log lines aligned.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(8.25);
    Text5->setFont(fixed);
    PlaceOnTab(Text5, QRect(120, 360, 10215, 3975));
}

void Form1::BuildMenus() {
    MnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    MnuOpenKISSFile = MnuFile->addAction(QStringLiteral("Open KISS File"));
    MnuOpenKISSFile->setObjectName(QStringLiteral("MnuOpenKISSFile"));
    MnuOpenServerLog = MnuFile->addAction(QStringLiteral("Open SatNOGS CSV"));
    MnuOpenServerLog->setObjectName(QStringLiteral("MnuOpenServerLog"));
    MnuFetchSatnogsDb = MnuFile->addAction(QStringLiteral("Fetch from SatNOGS DB..."));
    MnuFetchSatnogsDb->setObjectName(QStringLiteral("MnuFetchSatnogsDb"));
    MenuFileExit = MnuFile->addAction(QStringLiteral("Exit"));
    MenuFileExit->setObjectName(QStringLiteral("MenuFileExit"));

    MnuSettings = menuBar()->addMenu(QStringLiteral("&TLM File"));
    MnuSettings->setObjectName(QStringLiteral("MnuSettings"));
    WriteCSVFile = MnuSettings->addAction(QStringLiteral("Write CSV File"));
    WriteCSVFile->setObjectName(QStringLiteral("WriteCSVFile"));
    WriteTLMFile = MnuSettings->addAction(QStringLiteral("Write TLM File"));
    WriteTLMFile->setObjectName(QStringLiteral("WriteTLMFile"));

    // An action placed directly on the menu bar, so Info opens without a drop-down menu.
    MnuInfo = menuBar()->addAction(QStringLiteral("&Info"));
    MnuInfo->setObjectName(QStringLiteral("MnuInfo"));

    // These shortcuts work while the window has focus because the loop below adds the actions to
    // the window itself.
    MenuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    MnuInfo->setShortcut(QKeySequence(Qt::Key_F1));
    // The menu bar's own actions only fire while it is shown; these belong to the window.
    for (QAction* action : {MnuOpenKISSFile, MnuOpenServerLog, MenuFileExit, MnuInfo})
        addAction(action);
}

// The twips are stored rather than pixels, so each layout pass converts them again from the design
// values and page offsets never add up. Every call reapplies the whole list.
void Form1::PlaceOnTab(QWidget* widget, const QRect& twips) {
    tabPlaces_.emplace_back(widget, twips);
    // Until the tab control has laid out its pages, assume a page starts at its corner.
    widget->setGeometry(Twips(twips.left(), twips.top(), twips.width(), twips.height()));
    ApplyTabPlaces();
}

void Form1::ApplyTabPlaces() {
    // The design measures tab contents from the tab control's corner; here the pages start
    // below the tab bar, so every place moves up by the page's offset.
    const QPoint pageOrigin = tabStack_ != nullptr ? tabStack_->pos() : QPoint();
    for (auto& [widget, twips] : tabPlaces_) {
        QRect place = Twips(twips.left(), twips.top(), twips.width(), twips.height());
        place.translate(-pageOrigin);
        if (place.top() < 0) // a box that starts on the tab bar begins just below it
            place.setTop(0);
        // setTop and setLeft move one edge and keep the opposite one, so a clamped box loses the
        // part that lay above or left of the page.
        if (place.left() < 0)
            place.setLeft(0);
        widget->setGeometry(place);
    }
}

// Both handled cases return false, so the resize or move still reaches the watched widget; the
// filter only reacts to these events.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        ApplyStretch();
        return false;
    }
    // The pages move below the tab bar once the tab control lays itself out, and again whenever
    // its size changes; every tab place follows.
    if (watched == tabStack_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        ApplyTabPlaces();
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace varnok
