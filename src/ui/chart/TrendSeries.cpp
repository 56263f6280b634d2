/*
 * Adapts one series of a ChartModel to QCustomPlot: the key and value ranges are read from the
 * model on each call, and drawing is handed to the shared ChartPainter with the series' index.
 */
#include "ui/chart/TrendSeries.h"

#include "ui/chart/ChartMapping.h"
#include "ui/chart/ChartModel.h"
#include "ui/chart/ChartPainter.h"

namespace varnok {

TrendSeries::TrendSeries(const ChartModel& model, ChartPainter& painter, int index,
                         QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis), model_(model), painter_(painter), index_(index) {
    setSelectable(QCP::stNone);
}

QCPRange TrendSeries::getKeyRange(bool& foundRange, QCP::SignDomain) const {
    auto [lower, upper] = model_.FullKeyRange();
    // With no rows the key range is reported as not found, so QCustomPlot's rescaling ignores this
    // series.
    foundRange = model_.RowCount() > 0;
    return QCPRange(lower, upper);
}

QCPRange TrendSeries::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
    foundRange = true;
    const auto [lower, upper] = model_.FullValueRange();
    return QCPRange(lower, upper);
}

void TrendSeries::draw(QCPPainter* painter) {
    Mapping m;
    // When no mapping can be made for the two axes, nothing is drawn.
    if (!MakeMapping(keyAxis(), valueAxis(), m))
        return;
    applyDefaultAntialiasingHint(painter);
    painter_.Draw(painter, m, index_);
}

void TrendSeries::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    painter_.DrawLegendIcon(painter, rect, index_);
}

} // namespace varnok
