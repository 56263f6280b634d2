#include "ui/window/Form1.h"

#include "config/PathText.h"
#include "ui/chart/Charts.h"
#include "ui/window/ElidedText.h"
#include "ui/window/Info.h"
#include "ui/window/RecordNavigator.h"
#include "ui/window/SatellitePicture.h"
#include "ui/chart/TrendChart.h"
#include "ui/chart/LocaleTexts.h"
#include "forward/ForwardingService.h"
#include "frames/Importers.h"
#include "link/TcpKissClient.h"
#include "telemetry/ChannelTable.h"
#include "telemetry/DisplayText.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace varnok {

namespace {

// The window design is written in twips; 15 twips make one pixel at 96 dots per inch.
constexpr int TwipsPerPixel = 15;

QRect Twips(int left, int top, int width, int height) {
    return {left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
            height / TwipsPerPixel};
}

const QColor WindowGrey(240, 240, 240);
const QColor TextGrey(128, 128, 128);
// The connection state text: the design's grey is too light to read on the window's grey
// (3.5:1); this one keeps the look at a contrast of 5.5:1.
const QColor StateTextGrey(96, 96, 96);
const QColor HighlightYellow(255, 255, 192);
const QColor BoxWhite(255, 255, 255);
const QColor LampSilver(192, 192, 192);

QString TabName(ChannelTab tab) {
    switch (tab) {
    case ChannelTab::Basic:
        return QStringLiteral("Basic");
    case ChannelTab::HK:
        return QStringLiteral("HK");
    case ChannelTab::Extra:
        return QStringLiteral("extra");
    case ChannelTab::None:
        break;
    }
    return QString();
}

void SetColors(QWidget* widget, const QColor& background, const QColor& text,
               QPalette::ColorRole backgroundRole) {
    QPalette palette = widget->palette();
    if (background.isValid())
        palette.setColor(backgroundRole, background);
    if (text.isValid()) {
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
    }
    widget->setPalette(palette);
}

QString KindCaption(StoreKind kind) {
    switch (kind) {
    case StoreKind::Basic:
        return QStringLiteral("basic beacon");
    case StoreKind::Housekeeping:
        return QStringLiteral("housekeeping");
    case StoreKind::Extra:
        break;
    }
    return QStringLiteral("extra");
}

} // namespace

QStringList SortedFileList(QStringList paths) {
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return paths;
}

QString ValueBoxAccessibleName(int channel) {
    const auto& info = ChannelTable[static_cast<std::size_t>(channel)];
    const auto repeats =
        std::count_if(ChannelTable.begin(), ChannelTable.end(),
                      [&](const ChannelInfo& other) { return other.Caption == info.Caption; });
    QString name = ChannelCaption(channel);
    if (repeats > 1 && info.Tab != ChannelTab::None)
        name += QStringLiteral(" (%1)").arg(TabName(info.Tab));
    return name;
}

Form1::Form1(QWidget* parent) : QMainWindow(parent), state_(std::make_unique<TelemetryState>()) {
    chooser_ = [](QWidget* owner, const QString& filter) {
        return QFileDialog::getOpenFileNames(owner, QString(), QString(), filter);
    };
    BuildWindow();
    BuildGrid();
    BuildMenus();
    receiver_ = std::make_unique<LiveReceiver>(*state_, *this, ProgramFolderPath());
    Winsock1 = new TcpKissClient(*receiver_, this);
    Winsock1->setObjectName(QStringLiteral("Winsock1"));
    ConnectHandlers();
    InitChannelTable();
    resize(DefaultWindowSize());
}

Form1::~Form1() {
    // The socket goes first: nothing may reach the receiver while the window is torn down.
    delete Winsock1;
    Winsock1 = nullptr;
    if (busy_)
        QGuiApplication::restoreOverrideCursor();
}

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
    SetLampColor(LampSilver);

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

    SSTab1 = new QTabWidget(client);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    SSTab1->setGeometry(Twips(240, 480, 10455, 4455));
    SSTab1->setUsesScrollButtons(false);
    for (const char* name : {"Basic", "HK", "extra", "debug"}) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("SSTab1_") + QString::fromLatin1(name));
        SSTab1->addTab(page, QString::fromLatin1(name));
    }
    SSTab1->setCurrentIndex(1); // "HK" is on top when the window opens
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
    navigator_ = new RecordNavigator(
        HScroll1, Text2, [this](int n) { ShowRecord(n); }, this);

    // Buffers that lie to the right of the client area and are never seen.
    Text6 = new QLineEdit(QStringLiteral("Text6"), client);
    Text6->setObjectName(QStringLiteral("Text6"));
    Text6->setGeometry(Twips(12960, 7080, 1695, 285));
    Text7 = new QLineEdit(QStringLiteral("Text7"), client);
    Text7->setObjectName(QStringLiteral("Text7"));
    Text7->setGeometry(Twips(12960, 7440, 1695, 375));
    for (QWidget* hidden : {static_cast<QWidget*>(Text6), static_cast<QWidget*>(Text7)}) {
        hidden->setFocusPolicy(Qt::NoFocus);
        hidden->hide();
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    liveRefreshTimer_ = new QTimer(this);
    liveRefreshTimer_->setSingleShot(true);

    // What the extra room of a larger client area does to each widget.
    stretchPlaces_ = {
        {Label5, Label5->geometry(), StretchRule::MoveRight},
        {Frame1, Frame1->geometry(), StretchRule::Grow},
        {MSChart1, MSChart1->geometry(), StretchRule::Grow},
        {Check1, Check1->geometry(), StretchRule::MoveRightDown},
        {Command1, Command1->geometry(), StretchRule::MoveDown},
        {Text4, Text4->geometry(), StretchRule::WidenMoveDown},
        {Text2, Text2->geometry(), StretchRule::MoveRightDown},
        {HScroll1, HScroll1->geometry(), StretchRule::MoveRightDown},
    };
    client->installEventFilter(this);
}

QSize Form1::DesignClientSize() {
    return Twips(0, 0, 10680, 10785).size();
}

QSize Form1::DefaultWindowSize() const {
    // The design size when it fits the screen's available area, else that area.
    const int menuHeight = menuBar() != nullptr ? menuBar()->sizeHint().height() : 0;
    QSize wanted = DesignClientSize() + QSize(0, menuHeight);
    if (const QScreen* shown = screen()) {
        const QSize available = shown->availableGeometry().size();
        // A window cut in height scrolls vertically; its scroll bar takes width of its own.
        if (wanted.height() > available.height())
            wanted.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        wanted = wanted.boundedTo(available);
    }
    return wanted;
}

void Form1::ApplyStretch() {
    const QSize extra = client_->size() - DesignClientSize();
    const int dx = std::max(0, extra.width());
    const int dy = std::max(0, extra.height());
    for (const StretchPlace& place : stretchPlaces_) {
        QRect rect = place.Design;
        switch (place.Rule) {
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
            rect.adjust(0, dy, dx, dy);
            break;
        }
        place.Widget->setGeometry(rect);
    }
}

void Form1::BuildGrid() {
    QWidget* basic = SSTab1->widget(0);
    QWidget* hk = SSTab1->widget(1);
    QWidget* extra = SSTab1->widget(2);
    QWidget* debug = SSTab1->widget(DebugTab);
    QWidget* client = client_;

    optionGroup_ = new QButtonGroup(this);
    optionGroup_->setExclusive(true);

    const int columnLeft[3] = {120, 3600, 7080};
    auto rowTop = [](int row) { return 480 + 240 * row; };

    for (int channel = 0; channel < ChannelCount; ++channel) {
        auto* option = new ElidedRadioButton;
        option->setObjectName(QStringLiteral("Option1_%1").arg(channel));
        SetColors(option, WindowGrey, QColor(), QPalette::Window);
        option->installEventFilter(this);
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
        auto gridRow = [&](int row, int column) {
            const int left = columnLeft[column];
            optionPlace = QRect(left, rowTop(row), 1815, 255);
            boxPlace = QRect(left + 1920, rowTop(row), 735, 285);
            unitPlace = QRect(left + 2760, rowTop(row), 495, 255);
        };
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
            continue;
        }
        option->setParent(page);
        box->setParent(page);
        unit->setParent(page);
        PlaceOnTab(option, optionPlace);
        PlaceOnTab(box, boxPlace);
        PlaceOnTab(unit, unitPlace);
        optionGroup_->addButton(option, channel);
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
    MenuFileExit = MnuFile->addAction(QStringLiteral("Exit"));
    MenuFileExit->setObjectName(QStringLiteral("MenuFileExit"));

    MnuSettings = menuBar()->addMenu(QStringLiteral("&TLM File"));
    MnuSettings->setObjectName(QStringLiteral("MnuSettings"));
    WriteCSVFile = MnuSettings->addAction(QStringLiteral("Write CSV File"));
    WriteCSVFile->setObjectName(QStringLiteral("WriteCSVFile"));
    WriteTLMFile = MnuSettings->addAction(QStringLiteral("Write TLM File"));
    WriteTLMFile->setObjectName(QStringLiteral("WriteTLMFile"));

    MnuInfo = menuBar()->addAction(QStringLiteral("&Info"));
    MnuInfo->setObjectName(QStringLiteral("MnuInfo"));

    MnuOpenKISSFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    MnuOpenServerLog->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    MenuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    MnuInfo->setShortcut(QKeySequence(Qt::Key_F1));
    // The menu bar's own actions only fire while it is shown; these belong to the window.
    for (QAction* action : {MnuOpenKISSFile, MnuOpenServerLog, MenuFileExit, MnuInfo})
        addAction(action);
}

void Form1::ConnectHandlers() {
    connect(MnuOpenKISSFile, &QAction::triggered, this, &Form1::MnuOpenKISSFile_Click);
    connect(MnuOpenServerLog, &QAction::triggered, this, &Form1::MnuOpenServerLog_Click);
    connect(MenuFileExit, &QAction::triggered, this, &Form1::MenuFileExit_Click);
    connect(WriteCSVFile, &QAction::triggered, this, &Form1::WriteCSVFile_Click);
    connect(WriteTLMFile, &QAction::triggered, this, &Form1::WriteTLMFile_Click);
    connect(MnuInfo, &QAction::triggered, this, &Form1::MnuInfo_Click);
    connect(Check1, &QCheckBox::toggled, this, &Form1::Check1_Click);
    connect(MSChart1, &TrendChart::TitleChanged, Frame1, &QGroupBox::setTitle);
    connect(MSChart1, &TrendChart::ExportFinished, Text4, &QLineEdit::setText);
    // A click on a bar or point shows its record.
    connect(MSChart1, &TrendChart::RecordPicked, this,
            [this](int record) { navigator_->ShowRecord(record); });
    // Toggled, not clicked: the box connects however it is ticked (mouse, Space, or a screen
    // reader's toggle action), so the connection always matches it.
    connect(Check5, &QCheckBox::toggled, this, &Form1::Check5_Click);
    connect(Winsock1, &TcpKissClient::StateNumberChanged, this, &Form1::ConnectionStateChanged);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    connect(liveRefreshTimer_, &QTimer::timeout, this, &Form1::RunLiveRefresh);
    // The debug log opens at the start of its lines, where the time and the length stand, and
    // catches up with the lines that waited while it was hidden.
    connect(SSTab1, &QTabWidget::currentChanged, this, [this](int index) {
        if (!SSTab1->widget(index)->isAncestorOf(Text5))
            return;
        FlushLogSlice();
        Text5->horizontalScrollBar()->setValue(Text5->horizontalScrollBar()->minimum());
    });
    for (int channel = 0; channel < ChannelCount; ++channel) {
        connect(Option1[static_cast<std::size_t>(channel)], &QRadioButton::clicked, this,
                [this, channel] {
                    // Shift held during the click selects the channel's group.
                    const bool groupMode = lastModifiers_.testFlag(Qt::ShiftModifier);
                    lastModifiers_ = Qt::NoModifier;
                    Option1_Click(channel, groupMode);
                });
    }
    Timer1->start();
}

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
        if (place.left() < 0)
            place.setLeft(0);
        widget->setGeometry(place);
    }
}

void Form1::InitChannelTable() {
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        Option1[index]->setText(ChannelCaption(channel));
        Label1[index]->setText(ChannelUnit(channel));
        const QString name = ValueBoxAccessibleName(channel);
        Text1[index]->setAccessibleName(name);
        static_cast<ElidedLineEdit*>(Text1[index])->SetPlainDescription(ChannelUnit(channel));
        Option1[index]->setAccessibleName(name);
        static_cast<ElidedRadioButton*>(Option1[index])->UpdateHint();
        static_cast<ElidedLabel*>(Label1[index])->UpdateHint();
    }
}

std::optional<ConfigError> Form1::Form_Load(const ProgramFolders& folders) {
    InitChannelTable();
    Folders = folders;
    const QString& folder = folders.DataFolder;
    ImagePath = QDir::toNativeSeparators(QDir(folder).absolutePath() + QLatin1Char('/'));
    receiver_->SetCaptureFolder(folders.DataPath);

    const FolderSetup setup = PrepareProgramFolders(folders);
    if (!setup.FailedPath.isEmpty())
        return ConfigError{setup.FailedPath, 0, setup.Problem};
    const ConfigResult result = ReadConfigInFolder(folders.ConfigPath.parent_path());
    if (const auto* error = std::get_if<ConfigError>(&result))
        return *error;
    QStringList notes;
    if (setup.ConfigCreated)
        notes << QStringLiteral("Settings file %1 was made from %2")
                     .arg(QDir::toNativeSeparators(folders.ConfigFile),
                          QDir::toNativeSeparators(folders.DefaultConfig));
    if (!setup.DataFolderProblem.isEmpty())
        notes << setup.DataFolderProblem;
    if (!notes.isEmpty())
        Text4->setText(notes.join(QStringLiteral("; ")));
    const auto& settings = std::get<StartupSettings>(result);
    if (settings.ImagePath)
        ImagePath = *settings.ImagePath;
    RemoteHost = settings.RemoteHost;
    RemotePort = settings.RemotePort;
    if (settings.ServerCaption)
        Label2->setText(*settings.ServerCaption);
    Command1->setVisible(settings.ScreenshotButtonVisible);
    Winsock1->SetReconnect(settings.Reconnect);
    SetUpForwarding(settings);
    return std::nullopt;
}

void Form1::ShowRecord(int n) {
    if (!RecordStore::Holds(n))
        return;
    const DecimalSeparator separator = LocaleDecimalSeparator();
    const TelemetryState& state = *state_;
    // Record n of a store exists only up to its count; beyond it the store's boxes stay empty
    // rather than showing the zeros of a record that was never received.
    const auto exists = [&](StoreKind kind) { return n <= state.Count(kind); };
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QLineEdit* box = Text1[static_cast<std::size_t>(channel)];
        if (!exists(StoreOfChannel(channel))) {
            box->clear();
            continue;
        }
        const std::optional<std::string> text =
            ChannelDisplayText(state, channel, n, separator.Byte);
        if (!text)
            continue; // a mode number without a text leaves the box as it was
        QString shown = QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size()));
        const bool wordText = channel == 57 || channel == 67 || channel == 74;
        if (separator.NeedsReplacing && !wordText)
            shown.replace(QLatin1Char('.'), separator.Text);
        box->setText(shown);
        box->setCursorPosition(0); // a long value shows its leading digits
    }
    if (exists(StoreKind::Extra)) {
        const TelemetryRecord& extra = state.ExtraStore.At(n);
        Text8->setText(FromLatin1(extra.ConfigPathText));
        Text9->setText(FromLatin1(extra.CustomMessageText));
    } else {
        Text8->clear();
        Text9->clear();
    }
    if (exists(StoreKind::Basic)) {
        const TelemetryRecord& basic = state.BasicStore.At(n);
        Label3->setText(QStringLiteral("OBC Timestamp: ") + FromLatin1(basic.ObcTimestamp));
        Label4->setText(QStringLiteral("RX Timestamp: ") + FromLatin1(basic.RxTimestamp));
    } else {
        Label3->clear();
        Label4->clear();
    }
    static_cast<ElidedLabel*>(Label3)->UpdateHint();
    static_cast<ElidedLabel*>(Label4)->UpdateHint();
}

void Form1::HScroll1_Change() {
    navigator_->ShowRecord(navigator_->Current());
}

void Form1::Option1_Click(int index, bool groupMode) {
    if (index < 0 || index >= ChannelCount)
        return;
    TelemetryState& state = *state_;
    state.SelectedChannel = index;

    // A group chart is titled with its group, any other with its channel.
    const ChannelGroup* group = groupMode ? GroupOfChannel(index) : nullptr;
    const QString unit = Label1[static_cast<std::size_t>(index)]->text();
    const QString caption = Option1[static_cast<std::size_t>(index)]->text();
    MSChart1->SetTitle(group != nullptr ? GroupTitle(*group)
                       : unit.isEmpty() ? caption
                                        : QStringLiteral("%1 (%2)").arg(caption, unit));

    navigator_->UpdateCounter();

    SetHighlighted(index);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (channel != index)
            UncheckOption(channel);
    }

    // A channel in no group draws its own chart. A drawing ends by refreshing the grid; it stays
    // on the record that the counter names.
    const auto showCurrent = [this] { ShowRecord(navigator_->Current()); };
    shownGroup_ = group;
    if (group == nullptr)
        DrawSingleChart(state, *MSChart1, index, Check1->isChecked(), showCurrent);
    else
        DrawGroupChart(state, *MSChart1, *group, showCurrent);
}

void Form1::SetHighlighted(int index) {
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QLineEdit* box = Text1[static_cast<std::size_t>(channel)];
        const QColor wanted = channel == index ? HighlightYellow : BoxWhite;
        if (box->palette().color(QPalette::Base) != wanted)
            SetColors(box, wanted, QColor(), QPalette::Base);
    }
}

void Form1::UncheckOption(int index) {
    QRadioButton* option = Option1[static_cast<std::size_t>(index)];
    if (!option->isChecked())
        return;
    // An exclusive group does not let its checked button be cleared directly.
    QButtonGroup* group = option->group();
    if (group != nullptr)
        group->setExclusive(false);
    const bool autoExclusive = option->autoExclusive();
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(autoExclusive);
    if (group != nullptr)
        group->setExclusive(true);
}

void Form1::Check1_Click() {
    if (shownGroup_ == nullptr) {
        DrawSingleChart(*state_, *MSChart1, state_->SelectedChannel, Check1->isChecked(),
                        [this] { ShowRecord(navigator_->Current()); });
        return;
    }
    // A group chart stays a group chart, in bars or lines.
    MSChart1->SetChartType(Check1->isChecked() ? TrendChart::Bars : TrendChart::Lines);
    MSChart1->SetLineWidth(1, Check1->isChecked() ? 1 : 30);
    DrawGroupChart(*state_, *MSChart1, *shownGroup_, [this] { ShowRecord(navigator_->Current()); });
}

void Form1::MnuInfo_Click() {
    if (info_ == nullptr)
        info_ = new Info(this);
    info_->ShowFolders(Folders.ConfigFile, Folders.DataFolder);
    info_->show();
    info_->raise();
    info_->activateWindow();
}

void Form1::MenuFileExit_Click() {
    close();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, with the Info dialog and any import.
    closing_ = true;
    if (info_ != nullptr)
        info_->close();
    event->accept();
    // Any other window of the program must not keep it alive.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        ApplyStretch();
        return false;
    }
    if (watched == tabStack_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        ApplyTabPlaces();
        return false;
    }
    auto* option = qobject_cast<QRadioButton*>(watched);
    if (option == nullptr)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        lastModifiers_ = static_cast<QInputEvent*>(event)->modifiers();
        break;
    default:
        break;
    }
    if (event->type() == QEvent::KeyPress &&
        MoveAmongVisibleOptions(option, static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && option->isEnabled()) {
        // A right-button click selects the channel's group.
        const auto found = std::find(Option1.begin(), Option1.end(), option);
        if (found != Option1.end()) {
            option->setChecked(true);
            Option1_Click(static_cast<int>(found - Option1.begin()), true);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool Form1::MoveAmongVisibleOptions(QRadioButton* from, int key) {
    QPoint direction;
    switch (key) {
    case Qt::Key_Left:
        direction = QPoint(-1, 0);
        break;
    case Qt::Key_Right:
        direction = QPoint(1, 0);
        break;
    case Qt::Key_Up:
        direction = QPoint(0, -1);
        break;
    case Qt::Key_Down:
        direction = QPoint(0, 1);
        break;
    default:
        return false;
    }
    // The buttons form one group across the tabs, and the toolkit's arrow keys would move to
    // the nearest button of the group even on a tab that is not showing. Only the buttons of
    // the page that shows count: the nearest in the key's direction, its own row or column
    // first.
    const QPoint start = from->geometry().center();
    QRadioButton* best = nullptr;
    int bestScore = 0;
    for (QRadioButton* option : Option1) {
        if (option == from || option->parentWidget() != from->parentWidget() ||
            !option->isVisible() || !option->isEnabled())
            continue;
        const QPoint offset = option->geometry().center() - start;
        const int along = offset.x() * direction.x() + offset.y() * direction.y();
        const int across = std::abs(offset.x() * direction.y() + offset.y() * direction.x());
        if (along <= 0)
            continue;
        const int score = along + 4 * across;
        if (best == nullptr || score < bestScore) {
            best = option;
            bestScore = score;
        }
    }
    if (best == nullptr)
        return true; // at the edge of the page: the selection stays
    const bool select = from->isChecked();
    best->setFocus(Qt::TabFocusReason);
    if (select)
        best->click();
    return true;
}

void Form1::SetLampColor(const QColor& color) {
    SetColors(Shape10, color, QColor(), QPalette::Window);
}

// ---- Import commands ---------------------------------------------------------------------

void Form1::SetFileChooser(FileChooser chooser) {
    chooser_ = std::move(chooser);
}

void Form1::MnuOpenKISSFile_Click() {
    RunImportCommand(ImportCommand::Kiss);
}

void Form1::MnuOpenServerLog_Click() {
    RunImportCommand(ImportCommand::Satnogs);
}

void Form1::RunImportCommand(ImportCommand command) {
    if (importRunning_) {
        // A second command while one yields between its files would mix two imports.
        Text4->setText(QStringLiteral("An import is still running; wait until it has finished."));
        return;
    }
    importRunning_ = true;

    // The dialog comes first: a cancelled dialog leaves the stores, the display, the counter
    // and the status line as they were.
    const QString filter = command == ImportCommand::Kiss
                               ? QStringLiteral("KISS Files (*.kss);;All Files (*)")
                               : QStringLiteral("Log Files (*.csv);;All Files (*)");
    const QStringList chosen = chooser_ ? chooser_(this, filter) : QStringList();
    if (chosen.isEmpty() || closing_) {
        importRunning_ = false;
        return;
    }
    List3 = SortedFileList(chosen);
    const QStringList files = List3;

    problems_.clear();
    InitChannelTable();
    for (QLineEdit* box : Text1)
        box->clear();
    EmptyStores(*state_);
    RecordCountChanged(0); // the largest count is 0 now: record 1, of no store
    ClearShownRecord();
    pendingLog_.clear();
    Text5->clear();

    for (const QString& path : files) {
        if (closing_)
            break;
        CurrentInputPath = path;
        if (!inputsRead_.contains(path))
            inputsRead_.append(path);
        Text4->setText(QDir::toNativeSeparators(path));
        if (command == ImportCommand::Kiss) {
            YieldToEvents();
            if (closing_)
                break;
        }
        try {
            if (command == ImportCommand::Kiss)
                ImportKissFile(*state_, *this, PathFromText(path));
            else
                ImportSatnogsCsv(*state_, *this, PathFromText(path));
        } catch (const std::exception& failure) {
            FileFailed(QFile::encodeName(path).toStdString(), failure.what());
        }
    }

    // The log lines of the import go over a slice at a time, the window answering in between;
    // while the debug tab is hidden they wait for it.
    while (LogOnShow() && WriteLogLines(LogSliceMs) && !closing_) {
        QCoreApplication::processEvents();
        sinceYield_.start();
    }
    FlushPending();
    SetBusyPointer(false);
    if (!problems_.isEmpty()) {
        QString summary = problems_.last();
        if (problems_.size() > 1)
            summary +=
                QStringLiteral(" (%1 problems in all; see the debug log)").arg(problems_.size());
        Text4->setText(summary);
    }
    importRunning_ = false;
}

void Form1::ClearShownRecord() {
    // Nothing of an earlier import stays on show once the stores are emptied.
    Text8->clear();
    Text9->clear();
    Label3->clear();
    Label4->clear();
    Label5->clear();
    MSChart1->SetRowCount(0);
    MSChart1->SetData({});
    MSChart1->SetRowTimes({});
    MSChart1->Redraw();
}

void Form1::ReportProblem(const QString& text) {
    problems_.append(text);
    Text4->setText(text);
    AppendLog(text.toStdString());
}

// ---- ImportSink ----------------------------------------------------------------------------

void Form1::RecordCountChanged(int maximum) {
    pendingMaximum_ = maximum;
    lowestPendingMaximum_ = std::min(maximum, lowestPendingMaximum_.value_or(maximum));
    ScheduleDisplayFlush();
}

void Form1::ScheduleDisplayFlush() {
    if (!displayFlushScheduled_) {
        displayFlushScheduled_ = true;
        QTimer::singleShot(0, this, &Form1::ScheduledFlushDisplay);
    }
}

void Form1::ScheduleLogFlush() {
    if (!logFlushScheduled_) {
        logFlushScheduled_ = true;
        QTimer::singleShot(0, this, &Form1::ScheduledFlushLog);
    }
}

void Form1::ScheduleStatusFlush() {
    if (!statusFlushScheduled_) {
        statusFlushScheduled_ = true;
        QTimer::singleShot(0, this, &Form1::ScheduledFlushStatus);
    }
}

void Form1::ApplyNavigatorMaximum(int maximum) {
    // Every stored record stays reachable: the maximum never drops below the largest count.
    navigator_->SetMaximum(std::max(maximum, RecordNavigator::LastRecord(*state_)));
}

void Form1::FrameHeaderRead(std::string_view text6, std::string_view text7) {
    if (pendingHeader_) {
        pendingHeader_->first.assign(text6);
        pendingHeader_->second.assign(text7);
    } else {
        pendingHeader_.emplace(text6, text7);
    }
    ScheduleDisplayFlush();
}

void Form1::FlushDisplay() {
    displayFlushScheduled_ = false;
    // In the order of their last drop, so that the status line ends with the latest.
    for (const auto& [kind, dropped] : std::exchange(heldStoreFull_, {}))
        ShowStoreFull(kind, dropped);
    if (pendingHeader_) {
        const QString first = FromLatin1(pendingHeader_->first);
        const QString second = FromLatin1(pendingHeader_->second);
        pendingHeader_.reset();
        Text6->setText(first);
        Text7->setText(second);
        Label5->setText(first + QLatin1Char(' ') + second);
        static_cast<ElidedLabel*>(Label5)->UpdateHint();
    }
    if (pendingMaximum_) {
        const int last = *pendingMaximum_;
        const int lowest = *lowestPendingMaximum_;
        pendingMaximum_.reset();
        lowestPendingMaximum_.reset();
        if (lowest < last)
            ApplyNavigatorMaximum(lowest);
        ApplyNavigatorMaximum(last);
    }
}

void Form1::FlushPending() {
    FlushDisplay();
    if (LogOnShow())
        FlushLog();
}

bool Form1::LogOnShow() const {
    const QWidget* shown = SSTab1->currentWidget();
    return shown != nullptr && shown->isAncestorOf(Text5);
}

void Form1::StoreFull(StoreKind kind, int droppedFrames) {
    // An import drops every further frame of a full store: the notice is shown once per pass
    // of the event loop, not laid out again for each frame.
    if (importRunning_) {
        heldStoreFull_.erase(
            std::remove_if(heldStoreFull_.begin(), heldStoreFull_.end(),
                           [kind](const auto& held) { return held.first == kind; }),
            heldStoreFull_.end());
        heldStoreFull_.emplace_back(kind, droppedFrames);
        ScheduleDisplayFlush();
        return;
    }
    ShowStoreFull(kind, droppedFrames);
}

void Form1::ShowStoreFull(StoreKind kind, int droppedFrames) {
    // Once a store is full this runs for every frame of its kind: the text is joined, not
    // formatted, and the store's problem entry, usually the last, is replaced in place.
    const QString prefix = QStringLiteral("The ") + KindCaption(kind) +
                           QStringLiteral(" store is full (") + QString::number(StoreCapacity) +
                           QStringLiteral(" records)");
    const QString text = prefix + QStringLiteral(": ") + QString::number(droppedFrames) +
                         QStringLiteral(" frame(s) dropped");
    // One problem entry per store, updated with the running count and kept last, so that a
    // long live session that drops frames of all three kinds keeps three entries, not one per
    // frame.
    if (!problems_.isEmpty() && problems_.last().startsWith(prefix)) {
        problems_.last() = text;
    } else {
        problems_.removeIf([&](const QString& problem) { return problem.startsWith(prefix); });
        problems_.append(text);
    }
    // Within a live read the notice follows that frame's capture status, which still waits.
    if (pendingStatus_ || statusUtf8Pending_)
        DeferStatus(text);
    else
        Text4->setText(text);
}

void Form1::AppendLog(std::string_view line) {
    // Lines beyond the cap would only be removed again: the oldest waiting line goes at once.
    if (pendingLog_.size() >= static_cast<std::size_t>(MaxLogLines)) {
        std::string reused = std::move(pendingLog_.front());
        pendingLog_.pop_front();
        reused.assign(line);
        pendingLog_.push_back(std::move(reused));
    } else {
        pendingLog_.emplace_back(line);
    }
    ScheduleLogFlush();
}

void Form1::FlushLog() {
    WriteLogLines(-1);
}

void Form1::FlushLogSlice() {
    logFlushScheduled_ = false;
    // Lines that nobody can see cost the text edit as much as lines on show; they wait, the
    // newest MaxLogLines of them, and go over when the debug tab is opened.
    if (!LogOnShow())
        return;
    // While an import runs, its lines go over only as long as the log has room for them; the
    // rest waits for its end, so that lines that the cap would remove again never reach the
    // text edit and none is removed while the import runs.
    if (importRunning_ && Text5->document()->blockCount() + pendingLog_.size() >
                              static_cast<std::size_t>(MaxLogLines))
        return;
    if (WriteLogLines(LogSliceMs))
        ScheduleLogFlush();
}

bool Form1::WriteLogLines(qint64 budgetMs) {
    if (pendingLog_.empty())
        return false;
    QElapsedTimer spent;
    spent.start();
    QTextDocument* document = Text5->document();
    // A full cap of new lines replaces every line on show, removed a portion at a time.
    constexpr int RemovedPerPortion = 4000;
    while (pendingLog_.size() >= static_cast<std::size_t>(MaxLogLines) && !document->isEmpty()) {
        if (document->blockCount() <= RemovedPerPortion) {
            Text5->clear();
        } else {
            QTextCursor cursor(document);
            cursor.setPosition(document->findBlockByNumber(RemovedPerPortion).position(),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (budgetMs >= 0 && spent.elapsed() >= budgetMs)
            return true;
    }
    // The lines go over in portions, each converted just before it is added, so that the log's
    // text is never held twice in full. Each line costs the text edit a few microseconds: when
    // lines come faster than that, the portions stop at the budget and the rest waits, so that
    // lines that would be removed again never reach the text edit.
    constexpr std::size_t PortionChars = 256 * 1024;
    QString portion;
    // With its viewport's updates on, the text edit scrolls to each new end by measuring every
    // line it passes, shaping text that nobody will see; it is repainted once at the end.
    Text5->viewport()->setUpdatesEnabled(false);
    while (!pendingLog_.empty() && (budgetMs < 0 || spent.elapsed() < budgetMs)) {
        portion.clear();
        while (!pendingLog_.empty() && static_cast<std::size_t>(portion.size()) < PortionChars) {
            if (!portion.isEmpty())
                portion += QLatin1Char('\n');
            const std::string& next = pendingLog_.front();
            portion += QLatin1StringView(next.data(), static_cast<qsizetype>(next.size()));
            pendingLog_.pop_front();
        }
        Text5->appendPlainText(portion);
    }
    Text5->viewport()->setUpdatesEnabled(true);
    if (pendingLog_.empty())
        pendingLog_.shrink_to_fit();

    // The oldest lines go once the log is a tenth over its limit, all in one edit: the text
    // edit's own block limit would take them one at a time, laying out each line it removes,
    // which costs far more than the rest of a live frame.
    const int excess = document->blockCount() - MaxLogLines;
    if (excess > MaxLogLines / 10) {
        QTextCursor cursor(document);
        cursor.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return !pendingLog_.empty();
}

void Form1::ShowProgress(int number) {
    // Duplicate removal reports every line of an export without letting the window paint: for
    // a million lines, setting the box each time took seconds. The number is shown at once when
    // the last one shown is older than a paint interval, and otherwise at the next yield.
    pendingProgress_ = number;
    if (!sinceProgress_.isValid() || sinceProgress_.elapsed() >= ProgressIntervalMs)
        FlushProgress();
}

void Form1::FlushProgress() {
    if (!pendingProgress_)
        return;
    Text2->setText(QString::number(*pendingProgress_));
    pendingProgress_.reset();
    sinceProgress_.start();
}

void Form1::YieldToEvents() {
    FlushProgress();
    FlushDisplay();
    FlushLogSlice();
    QCoreApplication::processEvents();
    sinceYield_.start();
}

bool Form1::KeepResponsive() {
    if (!sinceYield_.isValid() || sinceYield_.elapsed() >= ImportSliceMs)
        YieldToEvents();
    return !closing_;
}

void Form1::SetBusyPointer(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void Form1::FileImported() {
    pendingProgress_.reset(); // the counter box shows the navigator now
    FlushDisplay();
    Option1[0]->setChecked(true);
    Option1_Click(0);
    HScroll1_Change();
}

void Form1::FileFailed(std::string_view path, std::string_view reason) {
    const QString shown = QDir::toNativeSeparators(
        QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))));
    ReportProblem(QStringLiteral("%1 could not be read: %2").arg(shown, FromLatin1(reason)));
}

} // namespace varnok
