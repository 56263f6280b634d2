#include "ui/chart/ChartPainter.h"

#include <qcustomplot.h>

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

// Bars narrower than this many pixels are drawn per pixel column.
constexpr double MinBarPixels = 2.0;

bool IsFinite(double v) {
    return std::isfinite(v);
}

// The pixel column that holds x: floor(x) for the (clamped) coordinates the chart computes,
// without a library call in the loops over every row.
int PixelColumn(double x) {
    x = std::clamp(x, -1e9, 1e9);
    int i = static_cast<int>(x);
    return i - (x < i ? 1 : 0);
}

// An upright band of the line: pixel columns `left` to `left + width - 1`, pixel rows `top` to
// `bottom - 1`.
struct Band {
    int Left, Width, Top, Bottom;
};

// The band of pixel columns `left` to `left + width - 1` between the pixel rows `yA` and `yB`,
// grown by half of `thickness` at both ends and at least one pixel high.
Band MakeBand(int left, int width, double yA, double yB, int thickness) {
    int top = static_cast<int>(std::lround(std::min(yA, yB) - thickness / 2.0));
    int bottom = static_cast<int>(std::lround(std::max(yA, yB) + thickness / 2.0));
    return Band{left, width, top, std::max(bottom, top + 1)};
}

// The pixels that `bands` cover, as runs one pixel wide: per pixel column the bands that
// reach it, merged where they overlap or touch, so that every pixel is listed once. `bands`
// stand in increasing order of `Left`, all of the same width.
void ColumnRuns(const std::vector<Band>& bands, QVector<QRect>& runs) {
    runs.clear();
    if (bands.empty())
        return;
    const int width = bands.front().Width;
    // The bands that reach pixel column x are bands[first, last): at most `width` of them.
    std::size_t first = 0, last = 0;
    std::array<std::pair<int, int>, 16> reach{};
    for (int x = bands.front().Left; first < bands.size();) {
        while (last < bands.size() && bands[last].Left <= x)
            ++last;
        while (first < last && bands[first].Left + width <= x)
            ++first;
        if (first == last) {
            // No band reaches x: go on at the next band.
            if (last == bands.size())
                break;
            x = bands[last].Left;
            continue;
        }
        std::size_t count = 0;
        for (std::size_t i = first; i < last && count < reach.size(); ++i) {
            // Insertion by top: a handful of bands at most.
            std::pair<int, int> band{bands[i].Top, bands[i].Bottom};
            std::size_t at = count++;
            for (; at > 0 && reach[at - 1].first > band.first; --at)
                reach[at] = reach[at - 1];
            reach[at] = band;
        }
        int top = reach[0].first, bottom = reach[0].second;
        for (std::size_t i = 1; i < count; ++i) {
            if (reach[i].first > bottom) {
                runs.append(QRect(x, top, 1, bottom - top));
                top = reach[i].first;
            }
            bottom = std::max(bottom, reach[i].second);
        }
        runs.append(QRect(x, top, 1, bottom - top));
        ++x;
    }
}

// Fills runs one pixel wide in `color`. Qt fills a narrow rectangle row by row, each row a
// call of its own; a one-pixel line fills the same pixels at a fraction of that cost. So on a
// device that the painter does not scale (the screen, a picture at the screen's resolution)
// the runs are drawn as lines; scaled, where a pen's pixel is no longer the device's pixel, as
// rectangles.
void FillColumnRuns(QPainter* painter, const QColor& color, const QVector<QRect>& runs) {
    if (runs.isEmpty())
        return;
    const QTransform device = painter->deviceTransform();
    const bool unscaled = device.type() <= QTransform::TxTranslate &&
                          device.dx() == std::floor(device.dx()) &&
                          device.dy() == std::floor(device.dy());
    if (!unscaled || painter->testRenderHint(QPainter::Antialiasing)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawRects(runs);
        return;
    }
    QVarLengthArray<QLine, 1024> lines;
    lines.reserve(runs.size());
    for (const QRect& run : runs)
        lines.append(QLine(run.left(), run.top(), run.left(), run.bottom()));
    // One pixel wide with square caps: a line from the first to the last pixel row of the run,
    // a single pixel where the run is one pixel high.
    painter->setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap));
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(lines.constData(), static_cast<int>(lines.size()));
}

} // namespace

ChartPainter::ChartPainter(const ChartModel& model) : model_(model) {}

const std::vector<double>* ChartPainter::Column(int series) const {
    if (series >= model_.SeriesCount() || series >= static_cast<int>(model_.Data().size()))
        return nullptr;
    return &model_.Data()[series];
}

QColor ChartPainter::Color(int series) const {
    return model_.SeriesColor(series + 1);
}

int ChartPainter::PenPixels(int series) const {
    return ChartModel::LineWidthPixels(model_.LineWidth(series + 1));
}

void ChartPainter::Draw(QCPPainter* painter, const Mapping& m, int series) {
    const std::vector<double>* column = Column(series);
    // Series 1 goes on to the bars even without a column of its own: it works out the spans
    // of the others.
    if (model_.Type() == ChartModel::Bars && (series == 0 || column))
        DrawBars(painter, m, series);
    else if (column)
        DrawLines(painter, m, *column, series);
    if (series == 0 && model_.Limits())
        DrawLimits(painter, m);
}

void ChartPainter::DrawLimits(QCPPainter* painter, const Mapping& m) const {
    const ChannelLimits& limits = *model_.Limits();
    const QColor yellow(230, 190, 0);
    const QColor red(198, 40, 40);
    const double right = m.plotLeft + m.plotWidth;
    painter->setAntialiasing(false);
    for (const auto& [value, color] : {std::pair{limits.RedLow, red},
                                       {limits.YellowLow, yellow},
                                       {limits.YellowHigh, yellow},
                                       {limits.RedHigh, red}}) {
        if (!value)
            continue;
        const double y = m.Y(*value);
        if (y <= m.top || y >= m.lowest)
            continue;
        painter->setPen(QPen(color, 1, Qt::DashLine));
        painter->drawLine(QPointF(m.plotLeft, y), QPointF(right, y));
    }
    // The points out of limits, while there are few enough on show to mark each one.
    const std::vector<double>* column = Column(0);
    if (!column)
        return;
    const ChartModel::Layout layout = model_.CurrentLayout();
    auto [first, last] = model_.PositionsIn(m.keyLower - layout.Slot, m.keyUpper + layout.Slot);
    if (last - first > 4 * std::max(1, m.plotWidth))
        return;
    const int rows = std::min<int>(model_.RowCount(), static_cast<int>(column->size()));
    painter->setAntialiasing(true);
    for (int p = first; p < last; ++p) {
        const int row = layout.Row(p);
        if (row >= rows)
            continue;
        const double v = (*column)[row];
        const LimitState state = EvaluateValue(limits, v);
        if (state == LimitState::Green || !IsFinite(v))
            continue;
        const QColor color = state == LimitState::Yellow ? yellow : red;
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(color);
        painter->drawEllipse(QPointF(m.X(layout.Key(p)), m.Y(v)), 3.5, 3.5);
    }
}

void ChartPainter::DrawBars(QCPPainter* painter, const Mapping& m, int series) {
    const ChartModel::Layout layout = model_.CurrentLayout();
    // The bars of one record stand side by side, series 1 on the left.
    const int clusterSize = std::max(1, model_.SeriesCount());
    const double barWidth = ClusterWidth / clusterSize * layout.Slot;
    const double barStart = -ClusterWidth / 2 * layout.Slot + series * barWidth;
    const double barPixels = barWidth * m.keyScale;
    painter->setAntialiasing(false);

    if (barPixels >= MinBarPixels) {
        // Few records on show: one rectangle per record.
        const std::vector<double>* column = Column(series);
        if (!column)
            return;
        const int rows = std::min<int>(model_.RowCount(), static_cast<int>(column->size()));
        const double zero = m.Y(0.0);
        auto [first, last] = model_.PositionsIn(m.keyLower - layout.Slot, m.keyUpper + layout.Slot);
        QVector<QRectF> rects;
        rects.reserve(last - first);
        for (int p = first; p < last; ++p) {
            const int row = layout.Row(p);
            const double v = row < rows ? (*column)[row] : 0.0;
            if (!IsFinite(v) || v == 0.0)
                continue;
            const double key = layout.Key(p);
            const double y = m.Y(v);
            rects.append(QRectF(QPointF(m.X(key + barStart), std::min(y, zero)),
                                QPointF(m.X(key + barStart + barWidth), std::max(y, zero))));
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(Color(series));
        painter->drawRects(rects);
        return;
    }

    // Many records: per pixel column one span from zero to the column's extremes. Series 1
    // draws first and works out the spans of all series.
    if (series == 0)
        ComputeBarSpans(m);
    if (series >= static_cast<int>(barSpans_.size()))
        return;
    FillColumnRuns(painter, Color(series), barSpans_[series]);
}

// The bars of all series at more records than pixels: per series and pixel column a span from
// the zero line to the lowest and to the highest value there. Where a series' bars are
// narrower than a pixel, the series take turns: each cluster of as many pixel columns as there
// are series gives each series one column, so every series stays in sight. A later series
// covers an earlier one where they still overlap, so only the uncovered parts are kept:
// filling cost then follows the area of the plot rather than the number of series.
void ChartPainter::ComputeBarSpans(const Mapping& m) {
    const ChartModel::Layout layout = model_.CurrentLayout();
    const int shown = std::min(model_.SeriesCount(), static_cast<int>(model_.Data().size()));
    barSpans_.assign(static_cast<std::size_t>(std::max(0, shown)), {});
    if (shown <= 0)
        return;
    const int clusterSize = std::max(1, model_.SeriesCount());
    const int firstColumn = m.plotLeft - 2;
    const int columns = m.plotWidth + 6;
    const int zero = static_cast<int>(std::lround(m.Y(0.0)));
    const double barWidth = ClusterWidth / clusterSize * layout.Slot;
    const bool takeTurns = barWidth * m.keyScale < 1.0 && clusterSize > 1;
    auto [first, last] = model_.PositionsIn(m.keyLower - layout.Slot, m.keyUpper + layout.Slot);

    // Pixel rows [top, bottom) per column of the series below, and of all series above it.
    std::vector<int> top(columns), bottom(columns), coverTop(columns, zero),
        coverBottom(columns, zero);
    for (int k = shown - 1; k >= 0; --k) {
        std::fill(top.begin(), top.end(), zero);
        std::fill(bottom.begin(), bottom.end(), zero);
        const std::vector<double>& column = model_.Data()[k];
        const int rows = std::min<int>(model_.RowCount(), static_cast<int>(column.size()));
        const double centre = -ClusterWidth / 2 * layout.Slot + (k + 0.5) * barWidth;
        int current = -1;
        double lo = 0.0, hi = 0.0;
        auto flush = [&] {
            if (current >= 0 && current < columns && lo < hi) {
                top[current] = static_cast<int>(std::lround(m.Y(hi)));
                bottom[current] =
                    std::max(static_cast<int>(std::lround(m.Y(lo))), top[current] + 1);
            }
        };
        for (int p = first; p < last; ++p) {
            const int row = layout.Row(p);
            if (row >= rows)
                continue;
            const double key = layout.Key(p);
            int pixelColumn;
            if (takeTurns) {
                const int cluster = PixelColumn((m.X(key) - m.plotLeft) / clusterSize);
                pixelColumn = m.plotLeft + cluster * clusterSize + k - firstColumn;
            } else {
                pixelColumn = PixelColumn(m.X(key + centre)) - firstColumn;
            }
            if (pixelColumn != current) {
                flush();
                current = pixelColumn;
                lo = hi = 0.0;
            }
            const double v = column[row];
            if (IsFinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        flush();

        QVector<QRect>& spans = barSpans_[k];
        for (int c = 0; c < columns; ++c) {
            if (top[c] >= bottom[c])
                continue;
            int x = c + firstColumn;
            bool covered = coverTop[c] < coverBottom[c];
            if (!covered) {
                spans.append(QRect(x, top[c], 1, bottom[c] - top[c]));
            } else {
                if (top[c] < coverTop[c])
                    spans.append(QRect(x, top[c], 1, std::min(bottom[c], coverTop[c]) - top[c]));
                if (bottom[c] > coverBottom[c]) {
                    int from = std::max(top[c], coverBottom[c]);
                    spans.append(QRect(x, from, 1, bottom[c] - from));
                }
            }
            coverTop[c] = covered ? std::min(coverTop[c], top[c]) : top[c];
            coverBottom[c] = covered ? std::max(coverBottom[c], bottom[c]) : bottom[c];
        }
    }
}

void ChartPainter::DrawLines(QCPPainter* painter, const Mapping& m,
                             const std::vector<double>& column, int series) const {
    const ChartModel::Layout layout = model_.CurrentLayout();
    const int rows = std::min<int>(model_.RowCount(), static_cast<int>(column.size()));
    // One record beyond each edge, so that the line runs on to the edge of the plot.
    auto [first, last] = model_.PositionsIn(m.keyLower - layout.Slot, m.keyUpper + layout.Slot);
    first = std::max(0, first - 1);
    last = std::min(layout.Count, last + 1);
    auto valueAt = [&](int p) {
        const int row = layout.Row(p);
        return row < rows ? column[row] : std::numeric_limits<double>::quiet_NaN();
    };
    const auto breaksBetween = [&](double keyA, double keyB) {
        return layout.GapBreak > 0.0 && keyB - keyA > layout.GapBreak;
    };

    if (last - first <= m.plotWidth) {
        // At most one record per pixel: a segment between each two neighbouring records with
        // finite values. A value that is not finite, or a gap between passes, breaks the line;
        // a record alone between two breaks still shows as a dot. Segments, not one polyline:
        // Qt strokes a long wide polyline as one self-crossing polygon, which costs many times
        // more.
        QVector<QLineF> segments;
        QVector<QPointF> dots;
        segments.reserve(last - first);
        bool havePrevious = false, previousLinked = false;
        QPointF previous;
        double previousKey = 0.0;
        for (int p = first; p < last; ++p) {
            const double v = valueAt(p);
            const double key = layout.Key(p);
            if (!IsFinite(v) || (havePrevious && breaksBetween(previousKey, key))) {
                if (havePrevious && !previousLinked)
                    dots.append(previous);
                havePrevious = false;
                if (!IsFinite(v))
                    continue;
            }
            QPointF point(m.X(key), m.Y(v));
            if (havePrevious) {
                segments.append(QLineF(previous, point));
                previousLinked = true;
            } else {
                previousLinked = false;
            }
            previous = point;
            previousKey = key;
            havePrevious = true;
        }
        if (havePrevious && !previousLinked)
            dots.append(previous);
        QPen pen(Color(series), PenPixels(series));
        // Square caps close the joints between segments; round ones cost ten times as much.
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Smoothed or not as the series' hint says; the series sets it before it draws.
        painter->drawLines(segments);
        if (!dots.isEmpty())
            painter->drawPoints(dots.constData(), static_cast<int>(dots.size()));
        return;
    }

    // More records than pixels: per pixel column one upright span of the line's width over the
    // column's lowest and highest value and the last value of the column before it, which
    // joins the columns as the line does. Spans are plain rectangles, the cheapest thing to
    // fill, and need no smoothing. Columns that are not neighbours (on the time axis) are
    // joined by a segment, unless a gap between passes lies between them.
    const int thickness = PenPixels(series);
    std::vector<Band> bands;
    QVector<QLineF> joins;
    bands.reserve(static_cast<std::size_t>(m.plotWidth + 4));
    int currentColumn = std::numeric_limits<int>::min();
    int lastColumn = currentColumn;
    bool any = false;    // the current column holds a finite value
    bool joined = false; // the column before it did, and `previous` is its last value
    double previous = 0.0, last_ = 0.0, lo = 0.0, hi = 0.0, lastKey = 0.0;
    auto flush = [&] {
        if (currentColumn == std::numeric_limits<int>::min())
            return;
        if (!any) {
            joined = false; // a column without values breaks the line
            return;
        }
        double upper = joined ? std::max(hi, previous) : hi;
        double lower = joined ? std::min(lo, previous) : lo;
        bands.push_back(MakeBand(currentColumn - (thickness - 1) / 2, thickness, m.Y(upper),
                                 m.Y(lower), thickness));
        previous = last_;
        lastColumn = currentColumn;
        joined = true;
    };
    for (int p = first; p < last; ++p) {
        const double key = layout.Key(p);
        const int pixelColumn = PixelColumn(m.X(key));
        if (pixelColumn != currentColumn) {
            flush();
            currentColumn = pixelColumn;
            any = false;
        }
        const double v = valueAt(p);
        if (!IsFinite(v))
            continue;
        if (!any) {
            if (joined && breaksBetween(lastKey, key))
                joined = false;
            if (joined && pixelColumn > lastColumn + 1) {
                joins.append(QLineF(lastColumn + 0.5, m.Y(previous), pixelColumn + 0.5, m.Y(v)));
                joined = false;
            }
            lo = hi = v;
            any = true;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        last_ = v;
        lastKey = key;
    }
    flush();
    painter->setAntialiasing(false);
    // Neighbouring bands overlap; filled as runs, each pixel is filled once.
    QVector<QRect> runs;
    runs.reserve(static_cast<qsizetype>(bands.size()) + 16);
    ColumnRuns(bands, runs);
    FillColumnRuns(painter, Color(series), runs);
    if (!joins.isEmpty()) {
        QPen pen(Color(series), thickness);
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->drawLines(joins);
    }
}

void ChartPainter::DrawLegendIcon(QCPPainter* painter, const QRectF& rect, int series) const {
    if (model_.Type() == ChartModel::Bars) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Color(series));
        painter->drawRect(rect.adjusted(2, 1, -2, -1));
    } else {
        QPen pen(Color(series), PenPixels(series));
        pen.setCapStyle(Qt::FlatCap);
        painter->setPen(pen);
        painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
    }
}

} // namespace varnok
