/*
 * Keeps the plot's axis ranges in step with the model and the user. Follow and Reset take the
 * model's full ranges, while ZoomAt and Drag adjust the current ones. Every horizontal change
 * except the plain full-range settings goes through SetKeyView, which clamps the view to the full
 * range and decides whether a user view is kept. lastFull_ holds the full range seen by the last
 * Follow, so the next call can tell whether the view reached the newest records. Press must come
 * before Drag and Release.
 */
#include "ui/chart/ChartNavigator.h"

#include "ui/chart/ChartModel.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace varnok {

namespace {

// A press that moves further than this many pixels is a drag, not a click.
constexpr double DragThreshold = 3.0;
// One wheel step zooms by this factor.
constexpr double WheelZoom = 0.8;

} // namespace

ChartNavigator::ChartNavigator(const ChartModel& model, QCustomPlot* plot, QObject* parent)
    : QObject(parent), model_(model), plot_(plot) {}

std::pair<double, double> ChartNavigator::KeyRange() const {
    const QCPRange range = plot_->xAxis->range();
    return {range.lower, range.upper};
}

void ChartNavigator::Follow(bool restart) {
    const auto full = model_.FullKeyRange();
    if (restart) {
        keyViewSet_ = false;
        valueViewSet_ = false;
    }
    if (!keyViewSet_) {
        plot_->xAxis->setRange(full.first, full.second);
    } else {
        auto [lower, upper] = KeyRange();
        const double width = upper - lower;
        // A view ending within a billionth of the old full width of its end counts as showing the
        // newest records; it then slides to end at the new end with its width kept, e.g. full
        // 0..100 to 0..110 turns view 80..100 into 90..110.
        const double tolerance = (lastFull_.second - lastFull_.first) * 1e-9;
        if (upper >= lastFull_.second - tolerance && full.second > lastFull_.second)
            SetKeyView(full.second - width, full.second);
        else
            SetKeyView(lower, upper);
    }
    lastFull_ = full;
    if (!valueViewSet_) {
        const auto values = model_.FullValueRange();
        plot_->yAxis->setRange(values.first, values.second);
    }
}

void ChartNavigator::SetKeyView(double lower, double upper) {
    const auto [fullLower, fullUpper] = model_.FullKeyRange();
    const double fullWidth = fullUpper - fullLower;
    // At least two record slots wide, unless all records span less.
    const double minWidth = std::min(fullWidth, 2.0 * model_.CurrentLayout().Slot);
    double width = std::clamp(upper - lower, minWidth, fullWidth);
    // A NaN or zero width, as an empty full range gives, falls back to the full width.
    if (!std::isfinite(width) || !(width > 0))
        width = fullWidth;
    lower = std::clamp(lower, fullLower, fullUpper - width);
    upper = lower + width;
    // A view within a billionth of the full width is the full view; it snaps to it exactly so
    // Follow tracks the full range again.
    keyViewSet_ = width < fullWidth * (1 - 1e-9);
    if (!keyViewSet_) {
        lower = fullLower;
        upper = fullUpper;
    }
    plot_->xAxis->setRange(lower, upper);
}

void ChartNavigator::Reset() {
    keyViewSet_ = false;
    valueViewSet_ = false;
    const auto full = model_.FullKeyRange();
    plot_->xAxis->setRange(full.first, full.second);
    const auto values = model_.FullValueRange();
    plot_->yAxis->setRange(values.first, values.second);
}

void ChartNavigator::ZoomAt(const QPointF& pixel, int steps, bool valueAxis) {
    if (steps == 0 || model_.RowCount() == 0)
        return;
    // Positive steps zoom in (two steps: 0.8^2 = 0.64 of the width), negative steps zoom out.
    const double factor = std::pow(WheelZoom, steps);
    if (valueAxis) {
        const QCPRange range = plot_->yAxis->range();
        const double centre = plot_->yAxis->pixelToCoord(pixel.y());
        // Scaling both sides about the pointer's coordinate keeps that coordinate under the same
        // pixel.
        const double lower = centre - (centre - range.lower) * factor;
        const double upper = centre + (range.upper - centre) * factor;
        // A range QCustomPlot rejects leaves the view and valueViewSet_ as they were.
        if (QCPRange::validRange(lower, upper)) {
            plot_->yAxis->setRange(lower, upper);
            valueViewSet_ = true;
        }
    } else {
        const QCPRange range = plot_->xAxis->range();
        const double centre = plot_->xAxis->pixelToCoord(pixel.x());
        SetKeyView(centre - (centre - range.lower) * factor,
                   centre + (range.upper - centre) * factor);
    }
    emit Rescaled();
}

void ChartNavigator::Press(const QPointF& pixel) {
    dragging_ = true;
    dragged_ = false;
    pressPixel_ = pixel;
    pressRange_ = KeyRange();
}

bool ChartNavigator::Drag(const QPointF& pixel, bool held) {
    if (!dragging_ || !held)
        return false;
    const double dx = pixel.x() - pressPixel_.x();
    // Moves within 3 pixels on both axes do nothing; once past, dragged_ holds until the next
    // Press, so small moves pan from then on.
    if (!dragged_ && std::abs(dx) < DragThreshold &&
        std::abs(pixel.y() - pressPixel_.y()) < DragThreshold)
        return true;
    dragged_ = true;
    // Pixels per key unit of the view at press; offsets are taken from the press view, not step by
    // step, so the view stays with the pointer without drift.
    const double keyScale = plot_->axisRect()->width() / (pressRange_.second - pressRange_.first);
    if (keyScale > 0 && std::isfinite(keyScale))
        SetKeyView(pressRange_.first - dx / keyScale, pressRange_.second - dx / keyScale);
    emit Rescaled();
    return true;
}

bool ChartNavigator::Release() {
    dragging_ = false;
    return !dragged_;
}

} // namespace varnok
