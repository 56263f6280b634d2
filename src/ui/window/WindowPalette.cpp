/*
 * Writes optional background and text colours into a widget's palette, skipping any colour passed
 * as invalid.
 */
#include "ui/window/WindowPalette.h"

#include <QWidget>

namespace varnok {

void SetColors(QWidget* widget, const QColor& background, const QColor& text,
               QPalette::ColorRole backgroundRole) {
    QPalette palette = widget->palette();
    if (background.isValid())
        palette.setColor(backgroundRole, background);
    if (text.isValid()) {
        // Both WindowText and Text are set, so widgets that draw with either role show the colour.
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
    }
    widget->setPalette(palette);
}

} // namespace varnok
