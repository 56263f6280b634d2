/*
 * Caches a legend entry's minimum outer size, measuring again through the base class only when the
 * name, font, icon size, padding or margins differ from the last measure.
 */
#include "ui/chart/ChartLegendItem.h"

namespace varnok {

QSize ChartLegendItem::minimumOuterSizeHint() const {
    Measure measure{mPlottable ? mPlottable->name() : QString(), getFont(),
                    mParentLegend->iconSize(), mParentLegend->iconTextPadding(), mMargins};
    if (!measured_ || !(measure == *measured_)) {
        size_ = QCPPlottableLegendItem::minimumOuterSizeHint();
        measured_ = std::move(measure);
    }
    return size_;
}

} // namespace varnok
