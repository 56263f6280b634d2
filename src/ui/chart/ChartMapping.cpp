#include "ui/chart/ChartMapping.h"

#include <qcustomplot.h>

#include <cmath>

namespace varnok {

namespace {

// How far outside the plot a pixel coordinate may lie; keeps QPainter away from the huge
// coordinates that far-out values would give.
constexpr double PixelSlack = 1000.0;

} // namespace

bool MakeMapping(const QCPAxis* key, const QCPAxis* value, Mapping& m) {
    if (!key || !value)
        return false;
    QRect rect = key->axisRect()->rect();
    QCPRange keys = key->range();
    QCPRange values = value->range();
    if (rect.width() <= 0 || rect.height() <= 0 || !(keys.size() > 0) || !(values.size() > 0))
        return false;
    m.left = rect.left();
    m.keyLower = keys.lower;
    m.keyUpper = keys.upper;
    m.keyScale = rect.width() / keys.size();
    m.bottom = rect.bottom();
    m.valueLower = values.lower;
    m.valueScale = rect.height() / values.size();
    m.top = rect.top() - PixelSlack;
    m.lowest = rect.bottom() + PixelSlack;
    m.plotLeft = rect.left();
    m.plotWidth = rect.width();
    return std::isfinite(m.keyScale) && std::isfinite(m.valueScale);
}

} // namespace varnok
