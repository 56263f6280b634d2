/*
 * Builds a fixed-size, non-modal information dialog from twip coordinates: labels, a framed pair
 * of version lines, read-only boxes for paths and problems, and a drawn picture. FitCaptionColumn
 * moves the values right where the real font makes a caption wider than its place. The window
 * fills the boxes through ShowFolders, ShowSettingProblems and ShowLimits, and reads them back
 * through the text accessors. Form_Load fills in the version and disclaimer texts at construction
 * and again each time the dialog is shown.
 */
#include "ui/window/Info.h"

#include "ui/window/ElidedText.h"
#include "ui/window/SatellitePicture.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace varnok {

namespace {

// Places on the dialog are written in twips; 15 twips make one pixel.
QRect Twips(int left, int top, int width, int height) {
    // Integer division truncates. For example, 7845 by 5820 twips gives 523 by 388 pixels, and 120
    // gives 8.
    return {left / 15, top / 15, width / 15, height / 15};
}

ElidedLabel* MakeLabel(QWidget* parent, const char* name, const QRect& place, const QString& text) {
    // A text wider than its place shows an ellipsis, with the full text in the tooltip.
    auto* label = new ElidedLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // The geometry is set before UpdateHint, so the hint sees the label's final place.
    label->setGeometry(place);
    label->UpdateHint();
    return label;
}

// The width an elided label needs to show its text whole.
int WholeTextWidth(ElidedLabel* label) {
    // The margins are whatever the label's width leaves outside its text room, and one pixel is
    // added. For example, width 57 with room 55 and a 60-pixel text gives 60 + 2 + 1 = 63.
    const int margins = label->width() - label->TextRoom();
    return label->fontMetrics().horizontalAdvance(label->text()) + margins + 1;
}

// The captions on the left and the values they name on the right: where a text is wider than
// its place in the design (fonts differ from the design's), the captions widen to the widest
// of them and the values start that much later. A value label widens to its own text; a path
// box, which scrolls, keeps its right edge beside the picture.
void FitCaptionColumn(std::initializer_list<std::pair<ElidedLabel*, QWidget*>> rows) {
    constexpr int Gap = 4;
    int column = 0;
    // First pass: the widest whole caption text sets the column width for every row.
    for (const auto& [caption, value] : rows)
        column = std::max(column, WholeTextWidth(caption));
    for (const auto& [caption, value] : rows) {
        // A caption only grows; one already wider than the column keeps its width.
        if (caption->width() < column)
            caption->resize(column, caption->height());
        caption->UpdateHint();
        // A value never moves left. For example, a caption at x 8 widened to 70 gives 8 + 70 + 4 =
        // 82, so a value at 72 moves to 82, while a value at 90 stays at 90.
        const int left = std::max(value->x(), caption->x() + caption->width() + Gap);
        // A label never becomes narrower than its width or its whole text. Any other widget keeps
        // its right edge and loses width: with right edge 320 and left 82, the width becomes 239.
        if (auto* label = qobject_cast<ElidedLabel*>(value)) {
            label->setGeometry(left, label->y(), std::max(label->width(), WholeTextWidth(label)),
                               label->height());
            label->UpdateHint();
        } else {
            const int right = value->geometry().right();
            value->setGeometry(left, value->y(), right - left + 1, value->height());
        }
    }
}

} // namespace

Info::Info(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(ProgramIcon());
    setModal(false);
    QFont dialogFont = font();
    dialogFont.setPointSizeF(8.25);
    setFont(dialogFont);
    // The size comes from 7845 by 5820 twips, which is 523 by 388 pixels, and cannot be changed.
    setFixedSize(Twips(0, 0, 7845, 5820).size());
    QPalette white = palette();
    white.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(white);
    setAutoFillBackground(true);

    auto* title = MakeLabel(this, "Label1", Twips(120, 120, 4575, 375),
                            QStringLiteral("VARNOK-1 Telemetry Decoder"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(13.5);
    title->setFont(titleFont);

    MakeLabel(this, "Label3", Twips(120, 600, 3255, 255),
              QStringLiteral("Copyright \u00A9 2021 QX7ZZ"));
    MakeLabel(this, "Label10", Twips(120, 840, 3255, 255), QStringLiteral("All rights reserved."));
    auto* callsign = MakeLabel(this, "Label8", Twips(120, 1080, 735, 255), QStringLiteral("QX7ZZ"));
    QFont bold = callsign->font();
    bold.setBold(true);
    callsign->setFont(bold);
    QPalette black = callsign->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    callsign->setPalette(black);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(Twips(120, 1440, 3495, 615));
    // The design's version line, and beneath it the version of this build, which is the one
    // that --version and the package name.
    Label2 = MakeLabel(frame, "Label2", Twips(120, 60, 3135, 255), QString());
    Label2->setAlignment(Qt::AlignCenter);
    auto* build =
        MakeLabel(frame, "ProgramVersion", Twips(120, 315, 3135, 255), ProgramVersionLine());
    build->setAlignment(Qt::AlignCenter);

    QPalette link = palette();
    link.setColor(QPalette::WindowText, QColor(0, 0, 255));
    QFont underlined = font();
    underlined.setUnderline(true);
    auto* homepageCaption =
        MakeLabel(this, "Label6", Twips(120, 2280, 855, 255), QStringLiteral("Homepage:"));
    auto* homepage = MakeLabel(this, "Label4", Twips(1080, 2280, 1815, 255),
                               QStringLiteral("varnok1.example.org"));
    auto* mailCaption =
        MakeLabel(this, "Label7", Twips(120, 2520, 615, 255), QStringLiteral("e-mail:"));
    auto* mail = MakeLabel(this, "Label5", Twips(1080, 2520, 1815, 255),
                           QStringLiteral("qx7zz@example.org"));
    // Both address labels look like links, in blue and underlined, but they take no text
    // interaction, so clicks and selection do nothing.
    for (QLabel* address : {static_cast<QLabel*>(homepage), static_cast<QLabel*>(mail)}) {
        address->setPalette(link);
        address->setFont(underlined);
        address->setTextInteractionFlags(Qt::NoTextInteraction);
    }

    // The two folders in read-only boxes: a long path scrolls and can be copied whole.
    auto* settingsCaption =
        MakeLabel(this, "Label12", Twips(120, 2880, 915, 255), QStringLiteral("Settings:"));
    auto* folderCaption =
        MakeLabel(this, "Label13", Twips(120, 3240, 915, 255), QStringLiteral("Data folder:"));
    // Each box is a frameless, read-only line edit on the dialog; its accessible name says what it
    // holds.
    auto makePathBox = [this](const char* name, const QRect& place, const QString& boxName) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setReadOnly(true);
        box->setFrame(false);
        box->setGeometry(place);
        box->setAccessibleName(boxName);
        return box;
    };
    ConfigFileBox =
        makePathBox("Text1", Twips(1080, 2850, 3735, 285), QStringLiteral("Settings file"));
    DataFolderBox =
        makePathBox("Text2", Twips(1080, 3210, 3735, 285), QStringLiteral("Data folder"));
    auto* limitsCaption =
        MakeLabel(this, "Label14", Twips(120, 3600, 915, 255), QStringLiteral("Limits:"));
    LimitsBox = makePathBox("Text3", Twips(1080, 3570, 3735, 285), QStringLiteral("Limits file"));

    // The settings' problems, in red, on one line that scrolls; all of them in the tooltip.
    ProblemsBox = makePathBox("Text4", Twips(120, 3900, 4695, 285),
                              QStringLiteral("Settings not followed"));
    QPalette red = ProblemsBox->palette();
    red.setColor(QPalette::Text, QColor(192, 0, 0));
    ProblemsBox->setPalette(red);
    // The box stays hidden until ShowSettingProblems gets a non-empty list.
    ProblemsBox->hide();

    // This runs only after every caption and value has its designed place, because it works from
    // those geometries.
    FitCaptionColumn({{homepageCaption, homepage},
                      {mailCaption, mail},
                      {settingsCaption, ConfigFileBox},
                      {folderCaption, DataFolderBox},
                      {limitsCaption, LimitsBox}});

    auto* image = MakeLabel(this, "Image1", Twips(4920, 120, 2805, 3915), QString());
    // The picture is 187 by 261 pixels, which is the label's 2805 by 3915 twips divided by 15.
    image->setPixmap(DrawSatellitePicture(QSize(187, 261)));
    image->setAccessibleName(QStringLiteral("Picture of the VARNOK-1 CubeSat in orbit"));

    Label11 = MakeLabel(this, "Label11", Twips(120, 4200, 7575, 1455), QString());
    Label11->setWordWrap(true);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small(QStringLiteral("Arial"));
    small.setPointSizeF(8.25);
    Label11->setFont(small);
    QPalette grey = Label11->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    Label11->setPalette(grey);

    // Fills in the texts now; showEvent does it again on each show.
    Form_Load();
}

QString Info::VersionLine() {
    return QStringLiteral("Version ") + QStringLiteral("0.4") + QStringLiteral("    (") +
           QStringLiteral("07 Jan 2021") + QStringLiteral(")");
}

QString Info::ProgramVersionLine() {
    return QStringLiteral("varnok-telemetry " VARNOK_VERSION);
}

QString Info::DisclaimerText() {
    return QStringLiteral(
        "THIS PROGRAM IS PROVIDED AS IS, WITHOUT ANY WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
        "INCLUDING FITNESS FOR A PARTICULAR PURPOSE. THE AUTHOR IS NOT LIABLE FOR ANY DAMAGES, "
        "DIRECT OR INDIRECT, THAT ARISE FROM THE USE OF THIS PROGRAM OR FROM BEING UNABLE TO "
        "USE IT. YOU USE IT AT YOUR OWN RISK.");
}

// For both boxes, the path gets native separators, the full path goes into the tooltip, and the
// cursor is set to 0 so the start of a long path is what shows.
void Info::ShowFolders(const QString& configFile, const QString& dataFolder) {
    for (auto [box, path] : {std::pair{ConfigFileBox, configFile}, {DataFolderBox, dataFolder}}) {
        const QString shown = QDir::toNativeSeparators(path);
        box->setText(shown);
        box->setToolTip(shown);
        box->setCursorPosition(0);
    }
}

// An empty list hides the box and leaves its text empty.
void Info::ShowSettingProblems(const QStringList& problems) {
    ProblemsBox->setVisible(!problems.isEmpty());
    ProblemsBox->setText(problems.join(QStringLiteral("; ")));
    ProblemsBox->setToolTip(problems.join(u'\n'));
    ProblemsBox->setAccessibleDescription(problems.join(u'\n'));
    ProblemsBox->setCursorPosition(0);
}

void Info::ShowLimits(const QString& limitsFile, const QStringList& problems) {
    // With no limits file the box says "none". Any problems replace the path entirely: two of
    // them, a and b, give "2 bad line(s), left out: a; b", with the tooltip listing them one per
    // line.
    QString text = limitsFile.isEmpty() ? QStringLiteral("none")
                                        : QDir::toNativeSeparators(limitsFile);
    if (!problems.isEmpty())
        text = tr("%n bad line(s), left out: %1", nullptr, static_cast<int>(problems.size()))
                   .arg(problems.join(QStringLiteral("; ")));
    LimitsBox->setText(text);
    LimitsBox->setToolTip(problems.isEmpty() ? text : problems.join(u'\n'));
    LimitsBox->setCursorPosition(0);
}

// These return the box texts as shown, with native separators or the "none" and problem texts, not
// the paths that were passed in.
QString Info::LimitsText() const {
    return LimitsBox->text();
}

QString Info::ConfigFileText() const {
    return ConfigFileBox->text();
}

QString Info::DataFolderText() const {
    return DataFolderBox->text();
}

void Info::Form_Load() {
    Label2->setText(VersionLine());
    Label11->setText(DisclaimerText());
}

void Info::showEvent(QShowEvent* event) {
    // The texts are refilled before the base class shows the dialog.
    Form_Load();
    QDialog::showEvent(event);
}

} // namespace varnok
