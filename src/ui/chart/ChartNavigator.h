#pragma once

#include <QObject>
#include <QPointF>

#include <utility>

class QCustomPlot;

namespace varnok {

class ChartModel;

// Zoom and pan of the chart: the wheel zooms the horizontal axis (with Ctrl the value axis)
// around the pointer, a drag pans, and a redraw keeps the user's view or follows the newest
// records. It sets the plot's axis ranges and says so with Rescaled(); what that means for
// the rest of the chart (a replot, the readout) the chart decides.
class ChartNavigator : public QObject {
    Q_OBJECT
public:
    ChartNavigator(const ChartModel& model, QCustomPlot* plot, QObject* parent = nullptr);

    // True while the user's zoom or pan shows less than all records.
    bool KeyViewSet() const { return keyViewSet_; }
    // After the model changed: a new chart (`restart`) starts at the full range; a zoomed or
    // panned view stays, or follows the newest records with its width when it showed them.
    void Follow(bool restart);
    // Back to the full range on both axes.
    void Reset();
    // Zooms by `steps` wheel steps around the pointer at `pixel`; the value axis with
    // `valueAxis`, else the horizontal one.
    void ZoomAt(const QPointF& pixel, int steps, bool valueAxis);

    // The left button went down at `pixel`: a drag or a click follows.
    void Press(const QPointF& pixel);
    // True while a left press is held.
    bool Pressed() const { return dragging_; }
    // The pointer moved to `pixel` with the left button `held`: pans once it moved far enough
    // from the press. False when no press is held, so the move is a hover.
    bool Drag(const QPointF& pixel, bool held);
    // The left button came up; true when the press was a click rather than a drag.
    bool Release();

signals:
    // The user zoomed or panned: the axis ranges changed.
    void Rescaled();

private:
    void SetKeyView(double lower, double upper);
    std::pair<double, double> KeyRange() const;

    const ChartModel& model_;
    QCustomPlot* plot_;
    bool keyViewSet_ = false;
    bool valueViewSet_ = false;
    std::pair<double, double> lastFull_{0.0, 0.0};
    bool dragging_ = false;
    bool dragged_ = false;
    QPointF pressPixel_;
    std::pair<double, double> pressRange_{0.0, 0.0};
};

} // namespace varnok
