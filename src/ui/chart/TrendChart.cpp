#include "ui/chart/TrendChart.h"

#include "ui/chart/LocaleTexts.h"
#include "telemetry/NumberText.h"
#include "telemetry/TimeConversions.h"

#include <qcustomplot.h>

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVarLengthArray>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

// Largest number of series the chart keeps settings for; far above the nine it ever shows.
constexpr int MaxSeries = 64;
// Largest row count: the row count is a 16-bit number.
constexpr int MaxRows = 32767;
// Share of a category that a cluster of bars fills; the rest is the gap between categories.
constexpr double ClusterWidth = 0.8;
// Bars narrower than this many pixels are drawn per pixel column.
constexpr double MinBarPixels = 2.0;
// QCustomPlot refuses axis ranges that reach 1e250 or span as much; values beyond this bound
// stand at the edge of the plot.
constexpr double MaxAxisValue = 1e249;
// How far outside the plot a pixel coordinate may lie; keeps QPainter away from the huge
// coordinates that far-out values would give.
constexpr double PixelSlack = 1000.0;
// On the time axis a line breaks where two records lie further apart than this many times
// the usual spacing of records (between passes).
constexpr double GapFactor = 10.0;
// Pointer distances in pixels: the hover readout looks this far, a click picks this close.
constexpr double HoverRadius = 40.0;
constexpr double ClickRadius = 8.0;
// A press that moves further than this many pixels is a drag, not a click.
constexpr double DragThreshold = 3.0;
// One wheel step zooms by this factor.
constexpr double WheelZoom = 0.8;
constexpr int SecondsPerDay = 86400;

bool IsFinite(double v) {
    return std::isfinite(v);
}

// Nice category step of 1, 2 or 5 times a power of ten that is at least `minimum` rows.
int NiceRowStep(double minimum) {
    if (!(minimum > 1.0))
        return 1;
    double magnitude = std::pow(10.0, std::floor(std::log10(minimum)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * magnitude >= minimum)
            return static_cast<int>(std::min(factor * magnitude, double(MaxRows)));
    }
    return MaxRows;
}

// Tick step on the time axis: the smallest round step of at least `minimum` seconds.
double NiceTimeStep(double minimum) {
    static constexpr std::array<double, 21> steps = {
        1,    2,    5,    10,    15,    30,    60,    120,       300,       600,       900,
        1800, 3600, 7200, 10800, 21600, 43200, 86400, 2 * 86400, 7 * 86400, 14 * 86400};
    for (double step : steps) {
        if (step >= minimum)
            return step;
    }
    double step = 28.0 * SecondsPerDay;
    while (step < minimum && step < 1e15)
        step *= 2;
    return step;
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

struct CivilDate {
    int Year, Month, Day;
};

CivilDate CivilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp + (mp < 10 ? 3 : -9);
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

long long DayOf(double seconds) {
    return static_cast<long long>(std::floor(seconds / SecondsPerDay));
}

QString DateText(long long day) {
    const CivilDate date = CivilFromDays(day);
    return QStringLiteral("%1-%2-%3")
        .arg(date.Year, 4, 10, QLatin1Char('0'))
        .arg(date.Month, 2, 10, QLatin1Char('0'))
        .arg(date.Day, 2, 10, QLatin1Char('0'));
}

// Time of day of `seconds` since the epoch (UTC), "HH:mm:ss" or, `withSeconds` false, "HH:mm".
QString TimeOfDayText(double seconds, bool withSeconds) {
    long long whole = static_cast<long long>(std::floor(seconds + 1e-6));
    long long ofDay = whole - DayOf(static_cast<double>(whole)) * SecondsPerDay;
    int h = static_cast<int>(ofDay / 3600), m = static_cast<int>(ofDay / 60 % 60),
        s = static_cast<int>(ofDay % 60);
    QString text =
        QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
    if (withSeconds)
        text += QStringLiteral(":%1").arg(s, 2, 10, QLatin1Char('0'));
    return text;
}

// A CSV field: quoted when it holds a separator, a quote or a line end.
QByteArray CsvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') &&
        !bytes.contains('\r'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

// Pixel mapping of the two axes; the key axis runs left to right, the value axis upwards.
struct Mapping {
    double left, keyLower, keyUpper, keyScale;
    double bottom, valueLower, valueScale;
    double top, lowest;
    int plotLeft, plotWidth;
    double X(double key) const { return left + (key - keyLower) * keyScale; }
    double Y(double value) const {
        double y = bottom - (value - valueLower) * valueScale;
        // Values far outside the range (or beyond double's range) stop near the plot's edge.
        return y < top ? top : (y > lowest ? lowest : y);
    }
};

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

} // namespace

// The horizontal axis: the chart works out ticks and labels for the range on show.
class ChartTicker : public QCPAxisTicker {
public:
    explicit ChartTicker(const TrendChart* chart) : chart_(chart) {}

    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override {
        if (subTicks)
            subTicks->clear();
        const auto& [built, labels] = chart_->TicksFor(range.lower, range.upper);
        ticks = built;
        if (tickLabels)
            *tickLabels = labels;
    }

private:
    const TrendChart* chart_;
};

// The value axis: the stock numbers, kept until the range or the number format change, so
// that a redraw that changes neither builds no label.
class ValueTicker : public QCPAxisTicker {
public:
    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override {
        Inputs inputs{range.lower,         range.upper,          locale,       formatChar,
                      precision,           tickCount(),          tickOrigin(), tickStepStrategy(),
                      subTicks != nullptr, tickLabels != nullptr};
        if (!built_ || !(inputs == *built_)) {
            QCPAxisTicker::generate(range, locale, formatChar, precision, ticks_,
                                    subTicks ? &subTicks_ : nullptr,
                                    tickLabels ? &labels_ : nullptr);
            built_ = std::move(inputs);
        }
        ticks = ticks_;
        if (subTicks)
            *subTicks = subTicks_;
        if (tickLabels)
            *tickLabels = labels_;
    }

private:
    struct Inputs {
        double Lower, Upper;
        QLocale Locale;
        QChar FormatChar;
        int Precision, TickCount;
        double TickOrigin;
        TickStepStrategy Strategy;
        bool WithSubTicks, WithLabels;
        bool operator==(const Inputs&) const = default;
    };
    std::optional<Inputs> built_;
    QVector<double> ticks_, subTicks_;
    QVector<QString> labels_;
};

// One series of the chart. It reads the chart's state when it draws and never copies the
// data: per pixel column it draws what the rows there hold, so the cost of a redraw follows
// the plot's width rather than the row count, and only rows in the visible range are read.
class TrendSeries : public QCPAbstractPlottable {
public:
    TrendSeries(const TrendChart* chart, int index, QCPAxis* keyAxis, QCPAxis* valueAxis)
        : QCPAbstractPlottable(keyAxis, valueAxis), chart_(chart), index_(index) {
        setSelectable(QCP::stNone);
    }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1.0; }

    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override {
        auto [lower, upper] = chart_->FullKeyRange();
        foundRange = chart_->rowCount_ > 0;
        return QCPRange(lower, upper);
    }

    QCPRange getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const override {
        foundRange = true;
        return QCPRange(chart_->valueRange_.first, chart_->valueRange_.second);
    }

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    const std::vector<double>* Column() const {
        if (index_ >= chart_->ShownSeries() || index_ >= static_cast<int>(chart_->data_.size()))
            return nullptr;
        return &chart_->data_[index_];
    }
    QColor Color() const { return chart_->SeriesColor(index_ + 1); }
    int PenPixels() const { return TrendChart::LineWidthPixels(chart_->LineWidth(index_ + 1)); }

    void DrawBars(QCPPainter* painter, const Mapping& m) const;
    void DrawLines(QCPPainter* painter, const Mapping& m, const std::vector<double>& column) const;
    void ComputeBarSpans(const Mapping& m) const;

    const TrendChart* chart_;
    int index_; // 0-based series number
    // Series 1 works out the visible bar spans of every series in one go, since later series
    // cover earlier ones; each series then fills its own. Index: series.
    mutable std::vector<QVector<QRect>> barSpans_;
};

void TrendSeries::draw(QCPPainter* painter) {
    Mapping m;
    if (!MakeMapping(keyAxis(), valueAxis(), m))
        return;
    const std::vector<double>* column = Column();
    // Series 1 goes on to the bars even without a column of its own: it works out the spans
    // of the others.
    if (chart_->Type() == TrendChart::Bars && (index_ == 0 || column))
        DrawBars(painter, m);
    else if (column)
        DrawLines(painter, m, *column);
}

void TrendSeries::DrawBars(QCPPainter* painter, const Mapping& m) const {
    const TrendChart::Layout layout = chart_->CurrentLayout();
    // The bars of one record stand side by side, series 1 on the left.
    const int clusterSize = std::max(1, chart_->ShownSeries());
    const double barWidth = ClusterWidth / clusterSize * layout.Slot;
    const double barStart = -ClusterWidth / 2 * layout.Slot + index_ * barWidth;
    const double barPixels = barWidth * m.keyScale;
    painter->setAntialiasing(false);

    if (barPixels >= MinBarPixels) {
        // Few records on show: one rectangle per record.
        const std::vector<double>* column = Column();
        if (!column)
            return;
        const int rows = std::min<int>(chart_->rowCount_, static_cast<int>(column->size()));
        const double zero = m.Y(0.0);
        auto [first, last] =
            chart_->PositionsIn(m.keyLower - layout.Slot, m.keyUpper + layout.Slot);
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
        painter->setBrush(Color());
        painter->drawRects(rects);
        return;
    }

    // Many records: per pixel column one span from zero to the column's extremes. Series 1
    // draws first and works out the spans of all series.
    if (index_ == 0)
        ComputeBarSpans(m);
    const auto& shared = chart_->plottables_.front()->barSpans_;
    if (index_ >= static_cast<int>(shared.size()))
        return;
    FillColumnRuns(painter, Color(), shared[index_]);
}

// The bars of all series at more records than pixels: per series and pixel column a span from
// the zero line to the lowest and to the highest value there. Where a series' bars are
// narrower than a pixel, the series take turns: each cluster of as many pixel columns as there
// are series gives each series one column, so every series stays in sight. A later series
// covers an earlier one where they still overlap, so only the uncovered parts are kept:
// filling cost then follows the area of the plot rather than the number of series.
void TrendSeries::ComputeBarSpans(const Mapping& m) const {
    const TrendChart::Layout layout = chart_->CurrentLayout();
    const int shown = std::min(chart_->ShownSeries(), static_cast<int>(chart_->data_.size()));
    barSpans_.assign(static_cast<std::size_t>(std::max(0, shown)), {});
    if (shown <= 0)
        return;
    const int clusterSize = std::max(1, chart_->ShownSeries());
    const int firstColumn = m.plotLeft - 2;
    const int columns = m.plotWidth + 6;
    const int zero = static_cast<int>(std::lround(m.Y(0.0)));
    const double barWidth = ClusterWidth / clusterSize * layout.Slot;
    const bool takeTurns = barWidth * m.keyScale < 1.0 && clusterSize > 1;
    auto [first, last] = chart_->PositionsIn(m.keyLower - layout.Slot, m.keyUpper + layout.Slot);

    // Pixel rows [top, bottom) per column of the series below, and of all series above it.
    std::vector<int> top(columns), bottom(columns), coverTop(columns, zero),
        coverBottom(columns, zero);
    for (int k = shown - 1; k >= 0; --k) {
        std::fill(top.begin(), top.end(), zero);
        std::fill(bottom.begin(), bottom.end(), zero);
        const std::vector<double>& column = chart_->data_[k];
        const int rows = std::min<int>(chart_->rowCount_, static_cast<int>(column.size()));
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

void TrendSeries::DrawLines(QCPPainter* painter, const Mapping& m,
                            const std::vector<double>& column) const {
    const TrendChart::Layout layout = chart_->CurrentLayout();
    const int rows = std::min<int>(chart_->rowCount_, static_cast<int>(column.size()));
    // One record beyond each edge, so that the line runs on to the edge of the plot.
    auto [first, last] = chart_->PositionsIn(m.keyLower - layout.Slot, m.keyUpper + layout.Slot);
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
        QPen pen(Color(), PenPixels());
        // Square caps close the joints between segments; round ones cost ten times as much.
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        applyDefaultAntialiasingHint(painter);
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
    const int thickness = PenPixels();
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
    FillColumnRuns(painter, Color(), runs);
    if (!joins.isEmpty()) {
        QPen pen(Color(), thickness);
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->drawLines(joins);
    }
}

void TrendSeries::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    if (chart_->Type() == TrendChart::Bars) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Color());
        painter->drawRect(rect.adjusted(2, 1, -2, -1));
    } else {
        QPen pen(Color(), PenPixels());
        pen.setCapStyle(Qt::FlatCap);
        painter->setPen(pen);
        painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
    }
}

// A legend entry that keeps its size: the legend is laid out on every replot, and measuring
// the text again each time is a good part of a replot's layout. Measured again when the text,
// the font or the legend's spacing change.
class ChartLegendItem : public QCPPlottableLegendItem {
public:
    using QCPPlottableLegendItem::QCPPlottableLegendItem;

protected:
    QSize minimumOuterSizeHint() const override {
        Measure measure{mPlottable ? mPlottable->name() : QString(), getFont(),
                        mParentLegend->iconSize(), mParentLegend->iconTextPadding(), mMargins};
        if (!measured_ || !(measure == *measured_)) {
            size_ = QCPPlottableLegendItem::minimumOuterSizeHint();
            measured_ = std::move(measure);
        }
        return size_;
    }

private:
    struct Measure {
        QString Text;
        QFont Font;
        QSize IconSize;
        int IconTextPadding;
        QMargins Margins;
        bool operator==(const Measure&) const = default;
    };
    mutable std::optional<Measure> measured_;
    mutable QSize size_;
};

// The hover marker: a ring over the point that the readout describes. It is a small widget of
// its own, so that moving it repaints only the pixels around the point.
class ChartMarker : public QWidget {
public:
    explicit ChartMarker(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ChartMarker"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(Extent, Extent);
        hide();
    }

    // Shows the ring centred on `centre` (pixels of the parent), drawn only inside `clip`; a
    // point further out than the ring's radius shows none.
    void ShowAt(const QPointF& centre, const QColor& ring, const QRect& clip) {
        const int reach = static_cast<int>(Radius);
        if (!clip.adjusted(-reach, -reach, reach, reach).contains(centre.toPoint())) {
            hide();
            return;
        }
        const QPoint corner(static_cast<int>(std::floor(centre.x())) - Extent / 2,
                            static_cast<int>(std::floor(centre.y())) - Extent / 2);
        // Half a pixel further, as the plot's smoothed drawing stands.
        centre_ = centre - corner + QPointF(0.5, 0.5);
        ring_ = ring;
        clip_ = clip.translated(-corner);
        move(corner);
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setClipRect(clip_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ring_, 1.5));
        painter.setBrush(QColor(255, 255, 255, 160));
        painter.drawEllipse(centre_, Radius, Radius);
    }

private:
    static constexpr double Radius = 4.5;
    // Room for the ring, its pen and the smoothing around it.
    static constexpr int Extent = 14;
    QPointF centre_;
    QColor ring_;
    QRect clip_;
};

TrendChart::TrendChart(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);

    plot_->setInteractions(QCP::Interactions());
    // Value labels in the user's number format, as in the grid, without digit grouping.
    QLocale numbers;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    plot_->setLocale(numbers);
    plot_->setPlottingHint(QCP::phCacheLabels, true);

    // The legend stands in a column of its own to the right of the plot, at the top.
    plot_->legend->setVisible(true);
    QFont legendFont = font();
    legendFont.setPointSizeF(std::max(6.0, legendFont.pointSizeF() * 0.9));
    plot_->legend->setFont(legendFont);
    plot_->legend->setIconSize(16, 10);
    plot_->axisRect()->insetLayout()->take(plot_->legend);
    auto* side = new QCPLayoutGrid;
    plot_->plotLayout()->addElement(0, 1, side);
    side->setMargins(QMargins(0, 8, 6, 0));
    side->addElement(0, 0, plot_->legend);
    side->addElement(1, 0, new QCPLayoutElement(plot_));
    side->setRowStretchFactor(0, 0.001);
    side->setRowStretchFactor(1, 1.0);
    plot_->plotLayout()->setColumnStretchFactor(1, 0.001);

    QCPAxis* keys = plot_->xAxis;
    auto ticker = QSharedPointer<ChartTicker>::create(this);
    ticker_ = ticker.data();
    keys->setTicker(ticker);
    keys->setSubTicks(false);
    keys->grid()->setVisible(false);
    plot_->yAxis->setTicker(QSharedPointer<ValueTicker>::create());
    plot_->yAxis->setSubTicks(false);
    keys->setRange(0.5, 1.5);

    // Everything is drawn into one buffer: the hover marker is a widget of its own, so the plot
    // needs no second buffer of its full size to clear and blend on every replot.
    plot_->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    marker_ = new ChartMarker(plot_);
    readoutLabel_ = new QLabel(plot_);
    readoutLabel_->setObjectName(QStringLiteral("ChartReadout"));
    readoutLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    readoutLabel_->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(255, 255, 225, 235); color: black; border: 1px solid gray;"
        " padding: 2px; }"));
    readoutLabel_->hide();

    resetView_ = new QAction(QStringLiteral("Reset view"), this);
    timeAxis_ = new QAction(QStringLiteral("UTC time axis"), this);
    timeAxis_->setCheckable(true);
    savePng_ = new QAction(QStringLiteral("Save chart as PNG..."), this);
    exportCsv_ = new QAction(QStringLiteral("Export chart data as CSV..."), this);
    connect(resetView_, &QAction::triggered, this, &TrendChart::ResetView);
    connect(timeAxis_, &QAction::toggled, this, [this](bool on) {
        SetTimeAxis(on);
        Redraw();
    });
    connect(savePng_, &QAction::triggered, this, &TrendChart::AskSavePng);
    connect(exportCsv_, &QAction::triggered, this, &TrendChart::AskExportCsv);

    plot_->setMouseTracking(true);
    plot_->installEventFilter(this);
}

TrendChart::~TrendChart() = default;

void TrendChart::SetRowCount(int rows) {
    rows = std::clamp(rows, 0, MaxRows);
    if (rows != rowCount_)
        DataChanged();
    rowCount_ = rows;
}
int TrendChart::RowCount() const {
    return rowCount_;
}

void TrendChart::SetSeriesCount(int series) {
    seriesCount_ = std::clamp(series, 0, MaxSeries);
}
int TrendChart::SeriesCount() const {
    return seriesCount_;
}

void TrendChart::SetData(std::vector<std::vector<double>> columns) {
    data_ = std::move(columns);
    source_.clear();
    DataChanged();
}
const std::vector<std::vector<double>>& TrendChart::Data() const {
    return data_;
}

void TrendChart::SetRowTimes(std::vector<std::string> times) {
    rowTimes_ = std::move(times);
    source_.clear();
    DataChanged();
}
const std::vector<std::string>& TrendChart::RowTimes() const {
    return rowTimes_;
}

std::vector<std::vector<double>>& TrendChart::EditData() {
    return data_;
}
std::vector<std::string>& TrendChart::EditRowTimes() {
    return rowTimes_;
}
void TrendChart::DataChanged() {
    ++version_;
}
void TrendChart::SetSource(std::string source) {
    source_ = std::move(source);
}
const std::string& TrendChart::Source() const {
    return source_;
}

QString TrendChart::RowLabel(int row) const {
    if (row < 1 || row > static_cast<int>(rowTimes_.size()))
        return QString();
    const std::string& time = rowTimes_[static_cast<std::size_t>(row - 1)];
    if (time.size() <= 11)
        return QString();
    return FromLatin1(std::string_view(time).substr(11, 8));
}

std::vector<QString> TrendChart::RowLabels() const {
    std::vector<QString> labels;
    labels.reserve(rowTimes_.size());
    for (int r = 1; r <= static_cast<int>(rowTimes_.size()); ++r)
        labels.push_back(RowLabel(r));
    return labels;
}

void TrendChart::SetChartType(ChartType type) {
    type_ = type == Lines ? Lines : Bars;
}
TrendChart::ChartType TrendChart::Type() const {
    return type_;
}

const TrendChart::SeriesStyle* TrendChart::StyleOf(int series) const {
    if (series < 1 || series > static_cast<int>(styles_.size()))
        return nullptr;
    return &styles_[series - 1];
}

TrendChart::SeriesStyle* TrendChart::EditStyle(int series) {
    if (series < 1 || series > MaxSeries)
        return nullptr;
    if (series > static_cast<int>(styles_.size()))
        styles_.resize(series);
    return &styles_[series - 1];
}

void TrendChart::SetLegendText(int series, const QString& text) {
    if (SeriesStyle* style = EditStyle(series))
        style->LegendText = text;
}
QString TrendChart::LegendText(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style ? style->LegendText : QString();
}

void TrendChart::SetSeriesUnit(int series, const QString& unit) {
    if (SeriesStyle* style = EditStyle(series))
        style->Unit = unit;
}
QString TrendChart::SeriesUnit(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style ? style->Unit : QString();
}

void TrendChart::SetSeriesColor(int series, const QColor& color) {
    if (SeriesStyle* style = EditStyle(series))
        style->Color = color;
}
QColor TrendChart::SeriesColor(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style && style->Color.isValid() ? style->Color : DefaultSeriesColor(series);
}

void TrendChart::SetLineWidth(int series, int width) {
    if (SeriesStyle* style = EditStyle(series))
        style->LineWidth = std::max(0, width);
}
int TrendChart::LineWidth(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style ? style->LineWidth : DefaultLineWidth;
}

void TrendChart::SetAutoCategoryAxis(bool automatic) {
    autoCategoryAxis_ = automatic;
}
bool TrendChart::AutoCategoryAxis() const {
    return autoCategoryAxis_;
}
void TrendChart::SetLabelSpacing(int rows) {
    labelSpacing_ = std::clamp(rows, 1, MaxRows);
}
int TrendChart::LabelSpacing() const {
    return labelSpacing_;
}
void TrendChart::SetTickSpacing(int rows) {
    tickSpacing_ = std::clamp(rows, 1, MaxRows);
}
int TrendChart::TickSpacing() const {
    return tickSpacing_;
}

QCustomPlot* TrendChart::Plot() const {
    return plot_;
}

// The line width is kept in the units the chart routines use: 1 for bar charts, 30 for line
// charts. On screen 15 units make a pixel, rounded, never thinner than one pixel and never
// thicker than ten: 1 -> 1 px, 30 -> 2 px, 45 -> 3 px.
int TrendChart::LineWidthPixels(int width) {
    return std::clamp(static_cast<int>(std::lround(width / 15.0)), 1, 10);
}

QColor TrendChart::DefaultSeriesColor(int series) {
    // A muted palette with distinct neighbours; series beyond it repeat it.
    static const std::array<QColor, 9> palette = {
        QColor(31, 119, 180),  QColor(255, 127, 14),  QColor(44, 160, 44),
        QColor(214, 39, 40),   QColor(148, 103, 189), QColor(140, 86, 75),
        QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34)};
    int index = series < 1 ? 0 : (series - 1) % static_cast<int>(palette.size());
    return palette[index];
}

int TrendChart::ShownSeries() const {
    return seriesCount_;
}

void TrendChart::SetTitle(const QString& title) {
    title_ = title;
    shownTitle_.clear();
    UpdateTitle();
}

QString TrendChart::Title() const {
    return shownTitle_;
}

void TrendChart::UpdateTitle() {
    QString title = title_;
    const int untimed = timeAxisOn_ ? UntimedRows() : 0;
    if (untimed > 0) {
        title += untimed == 1
                     ? QStringLiteral(" (1 record without a readable receive time left out)")
                     : QStringLiteral(" (%1 records without a readable receive time left out)")
                           .arg(untimed);
    }
    if (title == shownTitle_ && !shownTitle_.isEmpty())
        return;
    shownTitle_ = title;
    emit TitleChanged(shownTitle_);
}

void TrendChart::SetTimeAxis(bool on) {
    timeAxisOn_ = on;
    if (timeAxis_->isChecked() != on) {
        const QSignalBlocker blocker(timeAxis_);
        timeAxis_->setChecked(on);
    }
    UpdateTitle();
}

bool TrendChart::TimeAxis() const {
    return timeAxisOn_;
}

int TrendChart::UntimedRows() const {
    UpdateLayout();
    return untimed_;
}

// The time axis needs each record's time, in time order; worked out once per change of the
// table or the times.
void TrendChart::UpdateLayout() const {
    if (layoutVersion_ == version_ && layoutTimeAxis_ == timeAxisOn_)
        return;
    layoutVersion_ = version_;
    layoutTimeAxis_ = timeAxisOn_;
    keys_.clear();
    order_.clear();
    untimed_ = 0;
    slot_ = 1.0;
    if (!timeAxisOn_)
        return;
    const int rows = std::min<int>(rowCount_, static_cast<int>(rowTimes_.size()));
    untimed_ = rowCount_ - rows;
    std::vector<std::pair<double, int>> timed;
    timed.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        if (std::optional<double> seconds = ReceiveTimeSeconds(rowTimes_[r]))
            timed.emplace_back(*seconds, r);
        else
            ++untimed_;
    }
    // Live records arrive in time order; only imports of several files may need sorting.
    if (!std::is_sorted(timed.begin(), timed.end()))
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    keys_.reserve(timed.size());
    order_.reserve(timed.size());
    for (const auto& [key, row] : timed) {
        keys_.push_back(key);
        order_.push_back(row);
    }
    // The room of one record: the usual (median) spacing of neighbouring records.
    std::vector<double> gaps;
    gaps.reserve(keys_.size());
    for (std::size_t i = 1; i < keys_.size(); ++i) {
        if (keys_[i] > keys_[i - 1])
            gaps.push_back(keys_[i] - keys_[i - 1]);
    }
    if (!gaps.empty()) {
        auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
        std::nth_element(gaps.begin(), middle, gaps.end());
        slot_ = *middle;
    }
}

TrendChart::Layout TrendChart::CurrentLayout() const {
    UpdateLayout();
    Layout layout;
    if (!timeAxisOn_) {
        layout.Count = rowCount_;
        return layout;
    }
    layout.Count = static_cast<int>(keys_.size());
    layout.Keys = keys_.data();
    layout.Rows = order_.data();
    layout.Slot = slot_;
    layout.GapBreak = slot_ * GapFactor;
    return layout;
}

std::pair<int, int> TrendChart::PositionsIn(double lower, double upper) const {
    const Layout layout = CurrentLayout();
    if (!(lower <= upper) || layout.Count == 0)
        return {0, 0};
    if (!layout.Keys) {
        // Position p stands at key p + 1.
        const double first = std::clamp(std::ceil(lower) - 1.0, 0.0, double(layout.Count));
        const double last = std::clamp(std::floor(upper), 0.0, double(layout.Count));
        return {static_cast<int>(first), std::max(static_cast<int>(first), static_cast<int>(last))};
    }
    const double* begin = layout.Keys;
    const double* end = begin + layout.Count;
    const int first = static_cast<int>(std::lower_bound(begin, end, lower) - begin);
    const int last = static_cast<int>(std::upper_bound(begin, end, upper) - begin);
    return {first, std::max(first, last)};
}

std::pair<double, double> TrendChart::FullKeyRange() const {
    const Layout layout = CurrentLayout();
    if (!layout.Keys)
        return {0.5, std::max(1, rowCount_) + 0.5};
    if (layout.Count == 0)
        return {0.0, 1.0};
    return {layout.Keys[0] - layout.Slot / 2, layout.Keys[layout.Count - 1] + layout.Slot / 2};
}

std::pair<double, double> TrendChart::KeyRange() const {
    const QCPRange range = plot_->xAxis->range();
    return {range.lower, range.upper};
}

std::pair<double, double> TrendChart::ValueRange() const {
    const QCPRange range = plot_->yAxis->range();
    return {range.lower, range.upper};
}

std::vector<int> TrendChart::VisibleRows() const {
    const Layout layout = CurrentLayout();
    auto [lower, upper] = KeyRange();
    auto [first, last] = PositionsIn(lower, upper);
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(last - first));
    for (int p = first; p < last; ++p)
        rows.push_back(layout.Row(p) + 1);
    return rows;
}

const std::pair<QVector<double>, QVector<QString>>& TrendChart::TicksFor(double lower,
                                                                         double upper) const {
    const QFont font = plot_->xAxis->tickLabelFont();
    if (!labelFont_ || !(font == *labelFont_)) {
        const QFontMetricsF metrics(font);
        const double gap = 12.0;
        labelFont_ = font;
        timeLabelWidth_ = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + gap;
        dateLabelWidth_ = metrics.horizontalAdvance(QStringLiteral("0000-00-00")) + gap;
        ticks_.reset();
    }
    // The plot's width from the last layout; before the first one an estimate from the widget.
    double axisPixels = plot_->axisRect()->width();
    if (axisPixels < 50)
        axisPixels = std::max(100.0, plot_->width() * 0.75);
    // Everything the ticks and labels are made of: the same again gives the same ticks, and a
    // redraw that changes neither builds no label.
    const TickInputs inputs{lower,
                            upper,
                            axisPixels,
                            version_,
                            timeAxisOn_,
                            rowCount_,
                            autoCategoryAxis_ || keyViewSet_,
                            tickSpacing_,
                            labelSpacing_};
    if (!ticks_ || !(ticks_->first == inputs)) {
        QVector<double> ticks;
        QVector<QString> labels;
        GenerateTicks(lower, upper, axisPixels, ticks, labels);
        ticks_.emplace(inputs, std::make_pair(std::move(ticks), std::move(labels)));
    }
    return ticks_->second;
}

void TrendChart::GenerateTicks(double lower, double upper, double axisPixels,
                               QVector<double>& ticks, QVector<QString>& labels) const {
    const double timeWidth = timeLabelWidth_;
    if (!(upper > lower))
        return;
    const double pixelsPerKey = axisPixels / (upper - lower);
    // At most one label per so many ticks; a guard against absurd ranges.
    constexpr int MaxTicks = 2000;

    if (!timeAxisOn_) {
        const int first = static_cast<int>(std::ceil(std::clamp(lower, 1.0, double(MaxRows))));
        const int last = static_cast<int>(std::floor(std::clamp(upper, 0.0, double(rowCount_))));
        if (first > last)
            return;
        int tickStep = 1, labelStep = 1;
        if (autoCategoryAxis_ || keyViewSet_) {
            // The smallest round step whose labels stand side by side.
            tickStep = labelStep = NiceRowStep(timeWidth / pixelsPerKey);
        } else {
            // The full range keeps its ticks; labels go on every so many of them, as fit.
            tickStep = tickSpacing_;
            labelStep =
                labelSpacing_ *
                std::max(1,
                         static_cast<int>(std::ceil(timeWidth / (labelSpacing_ * pixelsPerKey))));
        }
        const auto dateOf = [this](int row) -> std::string_view {
            const std::string& time = rowTimes_[static_cast<std::size_t>(row - 1)];
            return std::string_view(time).substr(0, std::min<std::size_t>(10, time.size()));
        };
        const bool haveTimes = last <= static_cast<int>(rowTimes_.size());
        const bool crossesDay = haveTimes && dateOf(first) != dateOf(last);
        std::string_view previousDate;
        bool firstLabel = true;
        for (int row = 1 + ((first - 1 + tickStep - 1) / tickStep) * tickStep;
             row <= last && ticks.size() < MaxTicks; row += tickStep) {
            ticks.append(row);
            if ((row - 1) % labelStep != 0) {
                labels.append(QString());
                continue;
            }
            QString label = RowLabel(row);
            if (crossesDay) {
                const std::string_view date = dateOf(row);
                if (firstLabel || date != previousDate)
                    label = FromLatin1(date) + QLatin1Char('\n') + label;
                previousDate = date;
            }
            firstLabel = false;
            labels.append(label);
        }
        return;
    }

    // The time axis: ticks on round UTC times, as close as their labels allow.
    const double dateWidth = dateLabelWidth_;
    double step = NiceTimeStep(timeWidth / pixelsPerKey);
    if (step >= SecondsPerDay)
        step = NiceTimeStep(dateWidth / pixelsPerKey);
    const bool crossesDay = DayOf(lower) != DayOf(upper);
    long long previousDay = std::numeric_limits<long long>::min();
    for (double t = std::ceil(lower / step) * step; t <= upper && ticks.size() < MaxTicks;
         t += step) {
        ticks.append(t);
        const long long day = DayOf(t + 1e-6);
        QString label;
        if (step >= SecondsPerDay) {
            label = DateText(day);
        } else {
            label = TimeOfDayText(t, step < 60);
            if (crossesDay && day != previousDay)
                label = DateText(day) + QLatin1Char('\n') + label;
        }
        previousDay = day;
        labels.append(label);
    }
}

void TrendChart::Redraw() {
    int shown = ShownSeries();
    while (static_cast<int>(plottables_.size()) < shown) {
        plottables_.push_back(new TrendSeries(this, static_cast<int>(plottables_.size()),
                                              plot_->xAxis, plot_->yAxis));
    }
    QStringList identity{QString::number(shown),
                         timeAxisOn_ ? QStringLiteral("time") : QStringLiteral("rows")};
    for (int k = 0; k < shown; ++k)
        identity.append(LegendText(k + 1));
    // The legend is built again only when its entries change: laying out its texts is a good
    // part of a replot.
    if (identity != shownIdentity_ || plot_->legend->itemCount() != shown) {
        plot_->legend->clearItems();
        for (int k = 0; k < static_cast<int>(plottables_.size()); ++k) {
            TrendSeries* series = plottables_[k];
            bool visible = k < shown;
            series->setVisible(visible);
            if (visible) {
                series->setName(LegendText(k + 1));
                plot_->legend->addItem(new ChartLegendItem(plot_->legend, series));
            }
        }
    }

    // Value range over every finite value on show, worked out again only when the data, the
    // series or the chart type changed; bars always include zero.
    if (valueVersion_ != version_ || valueShown_ != shown || valueType_ != type_) {
        valueVersion_ = version_;
        valueShown_ = shown;
        valueType_ = type_;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (int k = 0; k < std::min(shown, static_cast<int>(data_.size())); ++k) {
            const std::vector<double>& column = data_[k];
            int rows = std::min(rowCount_, static_cast<int>(column.size()));
            for (int r = 0; r < rows; ++r) {
                double v = column[r];
                if (IsFinite(v)) {
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
        }
        if (type_ == Bars) {
            lo = std::min(lo, 0.0);
            hi = std::max(hi, 0.0);
        }
        if (!(lo <= hi)) {
            lo = 0.0;
            hi = 1.0;
        }
        lo = std::clamp(lo, -MaxAxisValue, MaxAxisValue);
        hi = std::clamp(hi, -MaxAxisValue, MaxAxisValue);
        double span = hi - lo;
        if (span > std::max(std::abs(hi), std::abs(lo)) * 1e-12) {
            // A little room above and below, none below a bar chart's zero line.
            double pad = span * 0.05;
            if (!(type_ == Bars && lo == 0.0))
                lo -= pad;
            if (!(type_ == Bars && hi == 0.0))
                hi += pad;
            lo = std::max(lo, -MaxAxisValue);
            hi = std::min(hi, MaxAxisValue);
        }
        if (!QCPRange::validRange(lo, hi)) {
            // One value only, or values too close for the axis: a band around their middle.
            double middle = lo / 2 + hi / 2;
            double pad = std::max(std::abs(middle) * 0.1, 1.0);
            lo = middle - pad;
            hi = middle + pad;
        }
        valueRange_ = {lo, hi};
    }

    // The view: a new chart, or one without records, starts at the full range; a zoomed or
    // panned view stays, or follows the newest records when it showed them.
    const auto full = FullKeyRange();
    if (identity != shownIdentity_ || rowCount_ == 0) {
        keyViewSet_ = false;
        valueViewSet_ = false;
    }
    if (!keyViewSet_) {
        plot_->xAxis->setRange(full.first, full.second);
    } else {
        auto [lower, upper] = KeyRange();
        const double width = upper - lower;
        const double tolerance = (lastFull_.second - lastFull_.first) * 1e-9;
        if (upper >= lastFull_.second - tolerance && full.second > lastFull_.second)
            SetKeyView(full.second - width, full.second);
        else
            SetKeyView(lower, upper);
    }
    lastFull_ = full;
    shownIdentity_ = identity;
    if (!valueViewSet_)
        plot_->yAxis->setRange(valueRange_.first, valueRange_.second);

    UpdateTitle();
    HideReadout();
    plot_->replot();
}

void TrendChart::Replot(bool immediate) {
    plot_->replot(immediate ? QCustomPlot::rpImmediateRefresh : QCustomPlot::rpQueuedReplot);
}

void TrendChart::SetKeyView(double lower, double upper) {
    const auto [fullLower, fullUpper] = FullKeyRange();
    const double fullWidth = fullUpper - fullLower;
    const double minWidth = std::min(fullWidth, 2.0 * CurrentLayout().Slot);
    double width = std::clamp(upper - lower, minWidth, fullWidth);
    if (!std::isfinite(width) || !(width > 0))
        width = fullWidth;
    lower = std::clamp(lower, fullLower, fullUpper - width);
    upper = lower + width;
    keyViewSet_ = width < fullWidth * (1 - 1e-9);
    if (!keyViewSet_) {
        lower = fullLower;
        upper = fullUpper;
    }
    plot_->xAxis->setRange(lower, upper);
}

void TrendChart::ResetView() {
    keyViewSet_ = false;
    valueViewSet_ = false;
    const auto full = FullKeyRange();
    plot_->xAxis->setRange(full.first, full.second);
    plot_->yAxis->setRange(valueRange_.first, valueRange_.second);
    HideReadout();
    Replot(true);
}

void TrendChart::ZoomAt(const QPointF& pixel, int steps, bool valueAxis) {
    if (steps == 0 || rowCount_ == 0)
        return;
    const double factor = std::pow(WheelZoom, steps);
    if (valueAxis) {
        const QCPRange range = plot_->yAxis->range();
        const double centre = plot_->yAxis->pixelToCoord(pixel.y());
        const double lower = centre - (centre - range.lower) * factor;
        const double upper = centre + (range.upper - centre) * factor;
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
    HideReadout();
    Replot(false);
}

std::optional<TrendChart::Hit> TrendChart::NearestPoint(const QPointF& pixel) const {
    Mapping m;
    if (rowCount_ == 0 || !MakeMapping(plot_->xAxis, plot_->yAxis, m))
        return std::nullopt;
    if (!plot_->axisRect()->rect().contains(pixel.toPoint()))
        return std::nullopt;
    const Layout layout = CurrentLayout();
    const int shown = std::min(ShownSeries(), static_cast<int>(data_.size()));
    const double clusterSize = std::max(1, ShownSeries());
    const double barWidth = ClusterWidth / clusterSize * layout.Slot;
    const bool bars = type_ == Bars;
    const bool barsApart = bars && barWidth * m.keyScale >= 1.0;
    const double halfBarPixels = barsApart ? barWidth * m.keyScale / 2 : 0.5;
    const double zero = m.Y(0.0);
    const double reach = (HoverRadius + 1) / m.keyScale + layout.Slot;
    const double pointerKey = plot_->xAxis->pixelToCoord(pixel.x());
    auto [first, last] = PositionsIn(pointerKey - reach, pointerKey + reach);

    std::optional<Hit> best;
    for (int p = first; p < last; ++p) {
        const int row = layout.Row(p);
        const double key = layout.Key(p);
        for (int k = 0; k < shown; ++k) {
            const std::vector<double>& column = data_[static_cast<std::size_t>(k)];
            if (row >= std::min<int>(rowCount_, static_cast<int>(column.size())))
                continue;
            const double v = column[static_cast<std::size_t>(row)];
            if (!IsFinite(v))
                continue;
            double x = m.X(key), y = m.Y(v), distance;
            if (bars) {
                if (barsApart)
                    x = m.X(key - ClusterWidth / 2 * layout.Slot + (k + 0.5) * barWidth);
                const double dx = std::max(0.0, std::abs(pixel.x() - x) - halfBarPixels);
                const double top = std::min(y, zero), bottom = std::max(y, zero);
                const double dy = pixel.y() < top ? top - pixel.y()
                                                  : (pixel.y() > bottom ? pixel.y() - bottom : 0.0);
                distance = std::hypot(dx, dy);
            } else {
                distance = std::hypot(pixel.x() - x, pixel.y() - y);
            }
            if (!best || distance < best->Distance)
                best = Hit{k, row, x, y, distance};
        }
    }
    if (best && best->Distance > HoverRadius)
        return std::nullopt;
    return best;
}

void TrendChart::ShowReadout(const QPointF& pixel) {
    const std::optional<Hit> hit = NearestPoint(pixel);
    if (!hit) {
        HideReadout();
        return;
    }
    const double v = data_[static_cast<std::size_t>(hit->Series)][hit->Row];
    const QString unit = SeriesUnit(hit->Series + 1);
    QString value = FromLatin1(GeneralNumberText(v));
    if (!unit.isEmpty())
        value += QLatin1Char(' ') + unit;
    const QString time = hit->Row < static_cast<int>(rowTimes_.size())
                             ? FromLatin1(rowTimes_[static_cast<std::size_t>(hit->Row)])
                             : QString();
    const QString text = QStringLiteral("%1\nRecord %2\n%3\n%4")
                             .arg(LegendText(hit->Series + 1))
                             .arg(hit->Row + 1)
                             .arg(time, value);
    marker_->ShowAt(QPointF(hit->X, hit->Y), SeriesColor(hit->Series + 1).darker(160),
                    plot_->axisRect()->rect());
    if (text != readout_) {
        readout_ = text;
        readoutLabel_->setText(text);
        readoutLabel_->adjustSize();
        QString spoken = text;
        spoken.replace(QLatin1Char('\n'), QStringLiteral(", "));
        setAccessibleDescription(spoken);
        plot_->setAccessibleDescription(spoken);
    }
    // Beside the point, inside the plot.
    const QRect area = plot_->axisRect()->rect();
    QPoint place(static_cast<int>(hit->X) + 12,
                 static_cast<int>(hit->Y) - readoutLabel_->height() - 8);
    if (place.x() + readoutLabel_->width() > area.right())
        place.setX(static_cast<int>(hit->X) - 12 - readoutLabel_->width());
    place.setX(std::max(area.left(), place.x()));
    place.setY(std::clamp(place.y(), area.top(),
                          std::max(area.top(), area.bottom() - readoutLabel_->height())));
    readoutLabel_->move(place);
    readoutLabel_->show();
    readoutLabel_->raise();
}

void TrendChart::HideReadout() {
    if (readout_.isEmpty() && marker_->isHidden())
        return;
    readout_.clear();
    readoutLabel_->hide();
    marker_->hide();
    setAccessibleDescription(QString());
    plot_->setAccessibleDescription(QString());
}

QString TrendChart::Readout() const {
    return readout_;
}

bool TrendChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched != plot_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int steps = wheel->angleDelta().y() / 120;
        ZoomAt(wheel->position(), steps, wheel->modifiers().testFlag(Qt::ControlModifier));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        dragging_ = true;
        dragged_ = false;
        pressPixel_ = mouse->position();
        pressRange_ = KeyRange();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (dragging_ && mouse->buttons().testFlag(Qt::LeftButton)) {
            const double dx = mouse->position().x() - pressPixel_.x();
            if (!dragged_ && std::abs(dx) < DragThreshold &&
                std::abs(mouse->position().y() - pressPixel_.y()) < DragThreshold)
                return true;
            dragged_ = true;
            const double keyScale =
                plot_->axisRect()->width() / (pressRange_.second - pressRange_.first);
            if (keyScale > 0 && std::isfinite(keyScale))
                SetKeyView(pressRange_.first - dx / keyScale, pressRange_.second - dx / keyScale);
            HideReadout();
            Replot(false);
        } else {
            ShowReadout(mouse->position());
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !dragging_)
            return false;
        dragging_ = false;
        if (!dragged_) {
            const std::optional<Hit> hit = NearestPoint(mouse->position());
            if (hit && hit->Distance <= ClickRadius)
                emit RecordPicked(hit->Row + 1);
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        ResetView();
        return true;
    case QEvent::Leave:
        HideReadout();
        return false;
    case QEvent::ContextMenu:
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

void TrendChart::ShowContextMenu(const QPoint& pos) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ChartMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(resetView_);
    menu->addAction(timeAxis_);
    menu->addSeparator();
    menu->addAction(savePng_);
    menu->addAction(exportCsv_);
    menu->popup(pos);
}

ReportResult TrendChart::WriteOwnFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return ReportResult{false, path, QStringLiteral("is not a regular file")};
    if (info.exists() && !NamesOneOf(path, writtenFiles_))
        return ReportResult{false, path,
                            QStringLiteral("a file of that name exists that this program did "
                                           "not write; choose another name")};
    ReportResult result = WriteReportFile(path, bytes);
    if (result.Ok && !NamesOneOf(path, writtenFiles_))
        writtenFiles_.append(QFileInfo(path).absoluteFilePath());
    return result;
}

ReportResult TrendChart::SavePng(const QString& path, int scale) {
    scale = std::clamp(scale, 1, 2);
    const double ratio = devicePixelRatioF() * scale;
    QPixmap picture = plot_->toPixmap(plot_->width(), plot_->height(), ratio);
    if (!marker_->isHidden() || readoutLabel_->isVisible()) {
        QPainter painter(&picture);
        painter.scale(ratio, ratio);
        if (!marker_->isHidden())
            marker_->render(&painter, marker_->pos());
        if (readoutLabel_->isVisible())
            readoutLabel_->render(&painter, readoutLabel_->pos());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "PNG"))
        return ReportResult{false, path, QStringLiteral("the chart could not be drawn")};
    return WriteOwnFile(path, bytes);
}

QByteArray TrendChart::CsvText() const {
    const int shown = std::min(ShownSeries(), static_cast<int>(data_.size()));
    QByteArray text = "record,receive time";
    for (int k = 1; k <= shown; ++k) {
        QString header = LegendText(k);
        if (!SeriesUnit(k).isEmpty())
            header += QStringLiteral(" (%1)").arg(SeriesUnit(k));
        text += ',' + CsvField(header);
    }
    text += "\r\n";
    for (int record : VisibleRows()) {
        const int row = record - 1;
        text += QByteArray::number(record);
        text += ',';
        if (row < static_cast<int>(rowTimes_.size()))
            text += CsvField(FromLatin1(rowTimes_[static_cast<std::size_t>(row)]));
        for (int k = 0; k < shown; ++k) {
            text += ',';
            const std::vector<double>& column = data_[static_cast<std::size_t>(k)];
            if (row < static_cast<int>(column.size())) {
                const std::string number = GeneralNumberText(column[row]);
                text.append(number.data(), static_cast<qsizetype>(number.size()));
            }
        }
        text += "\r\n";
    }
    return text;
}

ReportResult TrendChart::ExportCsv(const QString& path) {
    return WriteOwnFile(path, CsvText());
}

void TrendChart::AskSavePng() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save chart as PNG"), QString(), QStringLiteral("PNG images (*.png)"));
    if (path.isEmpty())
        return;
    const QStringList sizes = {QStringLiteral("Screen resolution"),
                               QStringLiteral("Twice the screen resolution")};
    bool chosen = false;
    const QString size =
        QInputDialog::getItem(this, QStringLiteral("Save chart as PNG"),
                              QStringLiteral("Resolution:"), sizes, 0, false, &chosen);
    if (!chosen)
        return;
    emit ExportFinished(SavePng(path, size == sizes[1] ? 2 : 1).StatusText());
}

void TrendChart::AskExportCsv() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export chart data as CSV"), QString(),
                                     QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    emit ExportFinished(ExportCsv(path).StatusText());
}

} // namespace varnok
