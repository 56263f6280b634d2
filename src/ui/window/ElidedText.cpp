/*
 * Draws a text that is wider than its room cut with an ellipsis, in a line edit, a radio button
 * and a label, and keeps the full text in the tooltip and the accessible description. Each class
 * measures its own room in TextRoom, asks TooWide whether the text fits, draws the cut text in
 * paintEvent, and renews the hints through SetHint on a resize or a font or style change. Only
 * ElidedLineEdit also follows textChanged; the radio button and the label are renewed by callers
 * through UpdateHint after setText.
 */
#include "ui/window/ElidedText.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTextDocument>

#include <algorithm>

namespace varnok {

namespace {

// QLineEdit keeps this many pixels free on each side of its text.
constexpr int LineEditMargin = 2;

// The whole text is measured in the widget's own font; a text exactly as wide as the room fits, so
// 120 px of text in a room of 120 px is not elided.
bool TooWide(const QWidget& widget, const QString& text, int room) {
    return widget.fontMetrics().horizontalAdvance(text) > room;
}

// The tooltip and the description carry the full text while it is elided.
// A further hint (a channel's state and limits) follows on its own line and after a "; ".
void SetHint(QWidget& widget, bool elided, const QString& full, const QString& plainDescription,
             const QString& extra = QString()) {
    // Example: elided text "181.5 V" with extra "above limit" gives the tooltip "181.5 V\nabove
    // limit" and the description "181.5 V; above limit"; the same text fitting with the plain
    // description "V" gives the tooltip "above limit" and the description "V; above limit".
    QString tip = elided ? full : QString();
    if (!extra.isEmpty())
        tip = tip.isEmpty() ? extra : tip + QLatin1Char('\n') + extra;
    // Each property is set only when it differs, so repeated resizes with unchanged hints leave
    // the widget as it was.
    if (widget.toolTip() != tip)
        widget.setToolTip(tip);
    QString description = elided ? full : plainDescription;
    if (!extra.isEmpty())
        description = description.isEmpty() ? extra : description + QStringLiteral("; ") + extra;
    if (widget.accessibleDescription() != description)
        widget.setAccessibleDescription(description);
}

} // namespace

// ---- ElidedLineEdit -------------------------------------------------------------------------

ElidedLineEdit::ElidedLineEdit(QWidget* parent) : QLineEdit(parent) {
    // textChanged fires for setText and for typing alike, so the hint follows every change of the
    // text without a call from outside.
    connect(this, &QLineEdit::textChanged, this, &ElidedLineEdit::UpdateHint);
}

void ElidedLineEdit::SetPlainDescription(const QString& description) {
    plainDescription_ = description;
    UpdateHint();
}

// The style's contents rectangle, less the text margins, less LineEditMargin on each side, clamped
// at zero: a contents width of 100 px with no text margins leaves 96 px.
int ElidedLineEdit::TextRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    room = room.marginsRemoved(textMargins());
    return std::max(0, room.width() - 2 * LineEditMargin);
}

bool ElidedLineEdit::IsElided() const {
    return TooWide(*this, text(), TextRoom());
}

void ElidedLineEdit::paintEvent(QPaintEvent* event) {
    // With the focus the base class draws, so the full text scrolls under the cursor as in any
    // line edit.
    if (hasFocus() || !IsElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The frame and background as the box draws them, then the elided text in its place.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The room is worked out as in TextRoom, so the text is cut to the same width that IsElided
    // tested.
    room = room.marginsRemoved(textMargins()).adjusted(LineEditMargin, 0, -LineEditMargin, 0);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(room, Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask),
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

void ElidedLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    UpdateHint();
}

void ElidedLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateHint();
}

void ElidedLineEdit::SetExtraHint(const QString& hint) {
    extraHint_ = hint;
    UpdateHint();
}

void ElidedLineEdit::UpdateHint() {
    SetHint(*this, IsElided(), text(), plainDescription_, extraHint_);
}

// ---- ElidedRadioButton ----------------------------------------------------------------------

ElidedRadioButton::ElidedRadioButton(QWidget* parent) : QRadioButton(parent) {}

int ElidedRadioButton::TextRoom() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style's contents rectangle is the area beside the round indicator.
    return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this).width();
}

bool ElidedRadioButton::IsElided() const {
    return TooWide(*this, text(), TextRoom());
}

void ElidedRadioButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // elidedText returns the caption unchanged when it fits, so this one path draws both the cut
    // and the whole caption.
    option.text = fontMetrics().elidedText(text(), Qt::ElideRight, TextRoom());
    painter.drawControl(QStyle::CE_RadioButton, option);
}

void ElidedRadioButton::resizeEvent(QResizeEvent* event) {
    QRadioButton::resizeEvent(event);
    UpdateHint();
}

void ElidedRadioButton::changeEvent(QEvent* event) {
    QRadioButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateHint();
}

void ElidedRadioButton::UpdateHint() {
    SetHint(*this, IsElided(), text(), QString());
}

// ---- ElidedLabel ----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

int ElidedLabel::TextRoom() const {
    // A negative indent counts as none: a contents width of 200 px with margin 4 and indent -1
    // gives 200 - 8 - 0 = 192 px.
    return std::max(0, contentsRect().width() - 2 * margin() - std::max(0, indent()));
}

bool ElidedLabel::IsElided() const {
    // Wrapped, rich and picture labels lay themselves out; only one line of plain text elides.
    if (wordWrap() || text().isEmpty() || text().contains(QLatin1Char('\n')) ||
        (textFormat() != Qt::PlainText && Qt::mightBeRichText(text())))
        return false;
    return TooWide(*this, text(), TextRoom());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    // Text that needs no eliding is left to QLabel, with its own alignment, formats and wrapping.
    if (!IsElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The margin is taken off all four sides, so the left and right insets match the two margins
    // subtracted in TextRoom.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setPen(palette().color(foregroundRole()));
    // An elided text starts at the left edge, so its beginning shows whatever the alignment.
    painter.drawText(room, Qt::AlignLeft | (alignment() & Qt::AlignVertical_Mask),
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    UpdateHint();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateHint();
}

void ElidedLabel::UpdateHint() {
    // With no plain description the tooltip and the description are emptied once the text fits
    // again.
    SetHint(*this, IsElided(), text(), QString());
}

} // namespace varnok
