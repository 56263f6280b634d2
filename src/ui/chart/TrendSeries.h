#pragma once

#include <qcustomplot.h>

namespace varnok {

class ChartModel;
class ChartPainter;

// One series of the chart as QCustomPlot sees it: its ranges come from the model, and the
// chart's painter draws it. It holds no data of its own.
class TrendSeries : public QCPAbstractPlottable {
public:
    // Series `index` (0-based) of `model`, drawn by `painter` on the given axes.
    TrendSeries(const ChartModel& model, ChartPainter& painter, int index, QCPAxis* keyAxis,
                QCPAxis* valueAxis);

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1.0; }
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    const ChartModel& model_;
    ChartPainter& painter_;
    int index_; // 0-based series number
};

} // namespace varnok
