#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QWidget>

namespace varnok {

// The hover marker: a ring over the point that the readout describes. It is a small widget of
// its own, so that moving it repaints only the pixels around the point.
class ChartMarker : public QWidget {
public:
    explicit ChartMarker(QWidget* parent);

    // Shows the ring centred on `centre` (pixels of the parent), drawn only inside `clip`; a
    // point further out than the ring's radius shows none.
    void ShowAt(const QPointF& centre, const QColor& ring, const QRect& clip);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr double Radius = 4.5;
    // Room for the ring, its pen and the smoothing around it.
    static constexpr int Extent = 14;
    QPointF centre_;
    QColor ring_;
    QRect clip_;
};

} // namespace varnok
