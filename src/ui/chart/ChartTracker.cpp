/*
 * Finds the data point nearest the pointer and turns it into a hover readout: a ringed marker plus
 * a label inside the axis rect, whose text is also the accessible description of the plot and of
 * the described widget. Hover and Click both go through NearestPoint, which measures pixel
 * distance to a bar as a rectangle and to a line point as a point, reading only positions whose
 * keys lie near the pointer. readout_ holds the text shown, so the label and description change
 * only when the text does. DrawOnto copies the marker and label onto an exported picture.
 */
#include "ui/chart/ChartTracker.h"

#include "ui/chart/ChartMapping.h"
#include "ui/chart/ChartMarker.h"
#include "ui/chart/ChartModel.h"
#include "ui/chart/LocaleTexts.h"
#include "telemetry/NumberText.h"

#include <qcustomplot.h>

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace varnok {

namespace {

// Pointer distances in pixels: the hover readout looks this far, a click picks this close.
constexpr double HoverRadius = 40.0;
// A click must land within 8 pixels, while the readout appears up to 40 away; both use the same
// NearestPoint result, which already drops anything over HoverRadius.
constexpr double ClickRadius = 8.0;

} // namespace

ChartTracker::ChartTracker(const ChartModel& model, QCustomPlot* plot, QWidget* described,
                           QObject* parent)
    : QObject(parent), model_(model), plot_(plot), described_(described) {
    // The marker and label are children of plot_, so they are placed in the plot's pixel
    // coordinates, the ones NearestPoint works in.
    marker_ = new ChartMarker(plot_);
    label_ = new QLabel(plot_);
    label_->setObjectName(QStringLiteral("ChartReadout"));
    // Mouse events pass through the label to the plot beneath, so its event filter keeps tracking
    // the pointer even when it is over the readout.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(255, 255, 225, 235); color: black; border: 1px solid gray;"
        " padding: 2px; }"));
    label_->hide();
}

std::optional<ChartTracker::Hit> ChartTracker::NearestPoint(const QPointF& pixel) const {
    Mapping m;
    // No rows, or axes that cannot be mapped, give no hit.
    if (model_.RowCount() == 0 || !MakeMapping(plot_->xAxis, plot_->yAxis, m))
        return std::nullopt;
    if (!plot_->axisRect()->rect().contains(pixel.toPoint()))
        return std::nullopt;
    const ChartModel::Layout layout = model_.CurrentLayout();
    // A series without a data column is skipped rather than read.
    const int shown = std::min(model_.SeriesCount(), static_cast<int>(model_.Data().size()));
    // At least 1, so a chart with no series does not divide by zero.
    const double clusterSize = std::max(1, model_.SeriesCount());
    const double barWidth = ClusterWidth / clusterSize * layout.Slot;
    const bool bars = model_.Type() == ChartModel::Bars;
    // Bars count as separate only when each is at least one pixel wide. For example, if barWidth
    // came to 0.2 keys at 10 pixels per key, each bar is 2 pixels, so halfBarPixels is 1; narrower
    // bars are all measured at the key itself with a half width of 0.5 pixel.
    const bool barsApart = bars && barWidth * m.keyScale >= 1.0;
    const double halfBarPixels = barsApart ? barWidth * m.keyScale / 2 : 0.5;
    // The pixel row of value 0, where every bar starts.
    const double zero = m.Y(0.0);
    // Keys within HoverRadius plus one pixel, plus one slot, so a bar whose cluster centre lies
    // just outside the radius is still scanned; at 10 pixels per key that is 4.1 keys plus a slot
    // each way.
    const double reach = (HoverRadius + 1) / m.keyScale + layout.Slot;
    const double pointerKey = plot_->xAxis->pixelToCoord(pixel.x());
    auto [first, last] = model_.PositionsIn(pointerKey - reach, pointerKey + reach);

    std::optional<Hit> best;
    for (int p = first; p < last; ++p) {
        const int row = layout.Row(p);
        const double key = layout.Key(p);
        for (int k = 0; k < shown; ++k) {
            const std::vector<double>& column = model_.Data()[static_cast<std::size_t>(k)];
            // A column can be shorter than the row count; rows beyond either end are skipped.
            if (row >= std::min<int>(model_.RowCount(), static_cast<int>(column.size())))
                continue;
            const double v = column[static_cast<std::size_t>(row)];
            // NaN and infinite values are never drawn, so they cannot be picked.
            if (!std::isfinite(v))
                continue;
            double x = m.X(key), y = m.Y(v), distance;
            if (bars) {
                if (barsApart)
                    x = m.X(key - ClusterWidth / 2 * layout.Slot + (k + 0.5) * barWidth);
                const double dx = std::max(0.0, std::abs(pixel.x() - x) - halfBarPixels);
                // The bar runs from the value to zero in either direction; pixel y grows downward,
                // so the smaller one is the top. dx and dy are 0 inside the bar, so a pointer over
                // a bar is at distance 0.
                const double top = std::min(y, zero), bottom = std::max(y, zero);
                const double dy = pixel.y() < top ? top - pixel.y()
                                                  : (pixel.y() > bottom ? pixel.y() - bottom : 0.0);
                distance = std::hypot(dx, dy);
            } else {
                distance = std::hypot(pixel.x() - x, pixel.y() - y);
            }
            // Strict comparison keeps the first candidate on a tie: the earlier position, then the
            // lower series.
            if (!best || distance < best->Distance)
                best = Hit{k, row, x, y, distance};
        }
    }
    if (best && best->Distance > HoverRadius)
        return std::nullopt;
    return best;
}

void ChartTracker::Hover(const QPointF& pixel) {
    const std::optional<Hit> hit = NearestPoint(pixel);
    if (!hit) {
        Hide();
        return;
    }
    const double v = model_.Data()[static_cast<std::size_t>(hit->Series)][hit->Row];
    // The model's per-series texts and colours count series from 1, hence the + 1.
    const QString unit = model_.SeriesUnit(hit->Series + 1);
    QString value = FromLatin1(GeneralNumberText(v));
    if (!unit.isEmpty())
        value += QLatin1Char(' ') + unit;
    // There may be fewer receive times than rows; a row without one shows an empty time line.
    const QString time = hit->Row < static_cast<int>(model_.RowTimes().size())
                             ? FromLatin1(model_.RowTimes()[static_cast<std::size_t>(hit->Row)])
                             : QString();
    const QString text = QStringLiteral("%1\nRecord %2\n%3\n%4")
                             .arg(model_.LegendText(hit->Series + 1))
                             .arg(hit->Row + 1)
                             .arg(time, value);
    marker_->ShowAt(QPointF(hit->X, hit->Y), model_.SeriesColor(hit->Series + 1).darker(160),
                    plot_->axisRect()->rect());
    // Only a changed text resizes the label and sets the description, so moving within the same
    // point does not reset the description on every move.
    if (text != readout_) {
        readout_ = text;
        label_->setText(text);
        label_->adjustSize();
        QString spoken = text;
        spoken.replace(QLatin1Char('\n'), QStringLiteral(", "));
        Describe(spoken);
    }
    // Beside the point, inside the plot.
    const QRect area = plot_->axisRect()->rect();
    // 12 pixels right of the point, with the label's bottom 8 pixels above it; if that overruns
    // the right edge, the label flips to the left side.
    QPoint place(static_cast<int>(hit->X) + 12, static_cast<int>(hit->Y) - label_->height() - 8);
    if (place.x() + label_->width() > area.right())
        place.setX(static_cast<int>(hit->X) - 12 - label_->width());
    place.setX(std::max(area.left(), place.x()));
    // The upper bound is at least top, because std::clamp needs low not above high; a label taller
    // than the plot is pinned to the top.
    place.setY(
        std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - label_->height())));
    label_->move(place);
    label_->show();
    label_->raise();
}

void ChartTracker::Hide() {
    // Already hidden: nothing to clear, so the descriptions are not set again on every miss.
    if (readout_.isEmpty() && marker_->isHidden())
        return;
    readout_.clear();
    label_->hide();
    marker_->hide();
    Describe(QString());
}

void ChartTracker::Click(const QPointF& pixel) {
    const std::optional<Hit> hit = NearestPoint(pixel);
    if (hit && hit->Distance <= ClickRadius)
        emit RecordPicked(hit->Row + 1);
}

void ChartTracker::Describe(const QString& text) {
    described_->setAccessibleDescription(text);
    plot_->setAccessibleDescription(text);
}

void ChartTracker::DrawOnto(QPixmap& picture, double ratio) const {
    if (marker_->isHidden() && !label_->isVisible())
        return;
    QPainter painter(&picture);
    // The widgets are in plot coordinates, so scaling by ratio puts them where the plot was drawn;
    // at ratio 2, a label at (100, 50) lands at (200, 100).
    painter.scale(ratio, ratio);
    if (!marker_->isHidden())
        marker_->render(&painter, marker_->pos());
    if (label_->isVisible())
        label_->render(&painter, label_->pos());
}

} // namespace varnok
