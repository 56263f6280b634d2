#pragma once

#include "ui/chart/ChartMapping.h"
#include "ui/chart/ChartModel.h"

#include <QColor>
#include <QRect>
#include <QVector>

#include <vector>

class QCPPainter;
class QRectF;

namespace varnok {

// Draws the chart's series from the model, never copying the data: per pixel column it draws
// what the rows there hold, so the cost of a redraw follows the plot's width rather than the
// row count, and only rows in the visible range are read. One painter serves all series of a
// chart: the bars of all series are worked out together.
class ChartPainter {
public:
    explicit ChartPainter(const ChartModel& model);

    // Draws series `series` (0-based) on the axes that `m` maps. Series 0 draws first.
    void Draw(QCPPainter* painter, const Mapping& m, int series);
    // The legend's sample of series `series` (0-based): a bar or a stroke of its line.
    void DrawLegendIcon(QCPPainter* painter, const QRectF& rect, int series) const;

private:
    const std::vector<double>* Column(int series) const;
    QColor Color(int series) const;
    int PenPixels(int series) const;

    void DrawBars(QCPPainter* painter, const Mapping& m, int series);
    void DrawLines(QCPPainter* painter, const Mapping& m, const std::vector<double>& column,
                   int series) const;
    void ComputeBarSpans(const Mapping& m);
    // The limits of series 1 as lines, and its points out of limits in their state's colour.
    void DrawLimits(QCPPainter* painter, const Mapping& m) const;

    const ChartModel& model_;
    // Series 0 works out the visible bar spans of every series in one go, since later series
    // cover earlier ones; each series then fills its own. Index: series.
    std::vector<QVector<QRect>> barSpans_;
};

} // namespace varnok
