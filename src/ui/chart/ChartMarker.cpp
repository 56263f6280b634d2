/*
 * Draws the hover ring as a small widget of its own. ShowAt moves it over the point, or hides it
 * when the point lies too far outside the plot. paintEvent draws the ring clipped to the plot's
 * area in the widget's own coordinates.
 */
#include "ui/chart/ChartMarker.h"

#include <QPainter>

#include <cmath>

namespace varnok {

ChartMarker::ChartMarker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChartMarker"));
    // Mouse events pass through to the chart below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(Extent, Extent);
    hide();
}

void ChartMarker::ShowAt(const QPointF& centre, const QColor& ring, const QRect& clip) {
    const int reach = static_cast<int>(Radius);
    // A centre up to one radius outside clip still shows the part of the ring inside it.
    if (!clip.adjusted(-reach, -reach, reach, reach).contains(centre.toPoint())) {
        hide();
        return;
    }
    const QPoint corner(static_cast<int>(std::floor(centre.x())) - Extent / 2,
                        static_cast<int>(std::floor(centre.y())) - Extent / 2);
    // Half a pixel further, as the plot's smoothed drawing stands.
    centre_ = centre - corner + QPointF(0.5, 0.5);
    ring_ = ring;
    // The clip is shifted with the widget, so the ring never paints outside the plot.
    clip_ = clip.translated(-corner);
    move(corner);
    show();
    raise();
    update();
}

void ChartMarker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(clip_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring_, 1.5));
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.drawEllipse(centre_, Radius, Radius);
}

} // namespace varnok
