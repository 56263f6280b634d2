#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace varnok {

// The colours of the window design, shared by the window's layout and its controllers.
inline const QColor WindowGrey(240, 240, 240);
inline const QColor TextGrey(128, 128, 128);
// The connection state text: the design's grey is too light to read on the window's grey
// (3.5:1); this one keeps the look at a contrast of 5.5:1.
inline const QColor StateTextGrey(96, 96, 96);
// The value box of the selected channel, and every other value box.
inline const QColor HighlightYellow(255, 255, 192);
inline const QColor BoxWhite(255, 255, 255);
// The connection lamp before any connection.
inline const QColor LampSilver(192, 192, 192);

// Gives `widget` a background (in `backgroundRole`) and a text colour; an invalid colour
// leaves that one as it is.
void SetColors(QWidget* widget, const QColor& background, const QColor& text,
               QPalette::ColorRole backgroundRole);

} // namespace varnok
