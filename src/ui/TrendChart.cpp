#include "TrendChart.h"

#include <qcustomplot.h>

#include <QVBoxLayout>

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

// The pixel column that holds x: floor(x) for the (clamped) coordinates the chart computes,
// without a library call in the loops over every row.
int PixelColumn(double x) {
    x = std::clamp(x, -1e9, 1e9);
    int i = static_cast<int>(x);
    return i - (x < i ? 1 : 0);
}

// Appends the upright span of pixel columns `left` to `left + width - 1` between the pixel
// rows `yA` and `yB`, grown by half of `thickness` at both ends and at least one pixel high.
void AppendSpan(QVector<QRect>& spans, int left, int width, double yA, double yB, int thickness) {
    int top = static_cast<int>(std::lround(std::min(yA, yB) - thickness / 2.0));
    int bottom = static_cast<int>(std::lround(std::max(yA, yB) + thickness / 2.0));
    spans.append(QRect(left, top, width, std::max(1, bottom - top)));
}

} // namespace

// The category axis: a tick every TickStep rows from row 1, each labelled with its row label
// when the row falls on the label spacing.
class RowLabelTicker : public QCPAxisTicker {
public:
    explicit RowLabelTicker(const std::vector<QString>* labels) : labels_(labels) {}

    void SetSteps(int rows, int tickStep, int labelStep) {
        rows_ = rows;
        tickStep_ = std::max(1, tickStep);
        labelStep_ = std::max(1, labelStep);
    }

    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override {
        ticks.clear();
        if (subTicks)
            subTicks->clear();
        if (tickLabels)
            tickLabels->clear();
        int first = static_cast<int>(std::ceil(std::clamp(range.lower, 1.0, double(MaxRows))));
        int last = static_cast<int>(std::floor(std::clamp(range.upper, 0.0, double(rows_))));
        // Ticks stand on rows 1, 1 + step, 1 + 2 step, ...
        int row = 1 + ((first - 1 + tickStep_ - 1) / tickStep_) * tickStep_;
        for (; row <= last; row += tickStep_) {
            ticks.append(row);
            if (tickLabels) {
                bool labelled = (row - 1) % labelStep_ == 0 &&
                                static_cast<std::size_t>(row - 1) < labels_->size();
                tickLabels->append(labelled ? (*labels_)[row - 1] : QString());
            }
        }
    }

private:
    const std::vector<QString>* labels_;
    int rows_ = 0;
    int tickStep_ = 1;
    int labelStep_ = 1;
};

// One series of the chart. It reads the chart's state when it draws and never copies the
// data: per pixel column it draws what the rows there hold, so the cost of a redraw follows
// the plot's width rather than the row count.
class TrendSeries : public QCPAbstractPlottable {
public:
    TrendSeries(const TrendChart* chart, int index, QCPAxis* keyAxis, QCPAxis* valueAxis)
        : QCPAbstractPlottable(keyAxis, valueAxis), chart_(chart), index_(index) {
        setSelectable(QCP::stNone);
    }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1.0; }

    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override {
        int rows = Rows();
        foundRange = rows > 0;
        return QCPRange(0.5, rows + 0.5);
    }

    QCPRange getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const override {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        const std::vector<double>* column = Column();
        for (int r = 0, rows = Rows(); r < rows; ++r) {
            double v = (*column)[r];
            if (IsFinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        foundRange = lo <= hi;
        return foundRange ? QCPRange(lo, hi) : QCPRange();
    }

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    // The column this series draws, or nullptr.
    const std::vector<double>* Column() const {
        if (index_ >= chart_->ShownSeries() || index_ >= static_cast<int>(chart_->data_.size()))
            return nullptr;
        return &chart_->data_[index_];
    }
    // Rows that can be drawn: the row count, cut to the rows the column holds.
    int Rows() const {
        const std::vector<double>* column = Column();
        if (!column)
            return 0;
        return std::min(chart_->rowCount_, static_cast<int>(column->size()));
    }
    QColor Color() const { return chart_->SeriesColor(index_ + 1); }
    int PenPixels() const { return TrendChart::LineWidthPixels(chart_->LineWidth(index_ + 1)); }

    void DrawBars(QCPPainter* painter, const std::vector<double>& column, int rows) const;
    void DrawLines(QCPPainter* painter, const std::vector<double>& column, int rows) const;

    // Pixel mapping of the two axes; the key axis runs left to right, the value axis upwards.
    struct Mapping {
        double left, keyLower, keyScale;
        double bottom, valueLower, valueScale;
        double top, lowest;
        double X(double key) const { return left + (key - keyLower) * keyScale; }
        double Y(double value) const {
            double y = bottom - (value - valueLower) * valueScale;
            // Values far outside the range (or beyond double's range) stop near the plot's edge.
            return y < top ? top : (y > lowest ? lowest : y);
        }
    };
    bool MakeMapping(Mapping& m) const;
    void ComputeBarSpans(const Mapping& m) const;

    const TrendChart* chart_;
    int index_; // 0-based series number
    // Series 1 works out the visible bar spans of every series in one go, since later series
    // cover earlier ones; each series then fills its own. Index: series.
    mutable std::vector<QVector<QRect>> barSpans_;
};

bool TrendSeries::MakeMapping(Mapping& m) const {
    QCPAxis* key = keyAxis();
    QCPAxis* value = valueAxis();
    if (!key || !value)
        return false;
    QRect rect = key->axisRect()->rect();
    QCPRange keys = key->range();
    QCPRange values = value->range();
    if (rect.width() <= 0 || rect.height() <= 0 || !(keys.size() > 0) || !(values.size() > 0))
        return false;
    m.left = rect.left();
    m.keyLower = keys.lower;
    m.keyScale = rect.width() / keys.size();
    m.bottom = rect.bottom();
    m.valueLower = values.lower;
    m.valueScale = rect.height() / values.size();
    m.top = rect.top() - PixelSlack;
    m.lowest = rect.bottom() + PixelSlack;
    return std::isfinite(m.keyScale) && std::isfinite(m.valueScale);
}

void TrendSeries::draw(QCPPainter* painter) {
    static const std::vector<double> none;
    const std::vector<double>* column = Column();
    int rows = Rows();
    // Series 1 goes on to the bars even without rows of its own: it works out the spans of
    // the others.
    if (chart_->Type() == TrendChart::Bars && (index_ == 0 || rows > 0))
        DrawBars(painter, column ? *column : none, rows);
    else if (rows > 0)
        DrawLines(painter, *column, rows);
}

void TrendSeries::DrawBars(QCPPainter* painter, const std::vector<double>& column, int rows) const {
    Mapping m;
    if (!MakeMapping(m))
        return;
    // The bars of one row stand side by side, series 1 on the left.
    int clusterSize = std::max(1, chart_->ShownSeries());
    double barWidth = ClusterWidth / clusterSize;
    double barStart = -ClusterWidth / 2 + index_ * barWidth; // relative to the row's centre
    double barPixels = barWidth * m.keyScale;
    double zero = m.Y(0.0);
    painter->setAntialiasing(false);

    if (barPixels >= MinBarPixels) {
        // Few rows: one rectangle per row.
        QVector<QRectF> rects;
        rects.reserve(rows);
        for (int r = 1; r <= rows; ++r) {
            double v = column[r - 1];
            if (!IsFinite(v) || v == 0.0)
                continue;
            double y = m.Y(v);
            rects.append(QRectF(QPointF(m.X(r + barStart), std::min(y, zero)),
                                QPointF(m.X(r + barStart + barWidth), std::max(y, zero))));
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(Color());
        painter->drawRects(rects);
        return;
    }

    // Many rows: per pixel column one span from zero to the column's extremes. Series 1 draws
    // first and works out the spans of all series.
    if (index_ == 0)
        ComputeBarSpans(m);
    const auto& shared = chart_->plottables_.front()->barSpans_;
    if (index_ >= static_cast<int>(shared.size()))
        return;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Color());
    painter->drawRects(shared[index_]);
}

// The bars of all series at more rows than pixels: per series and pixel column a span from the
// zero line to the lowest and to the highest value there. A later series covers an earlier one
// where they overlap, so only the uncovered parts are kept: filling cost then follows the area
// of the plot rather than the number of series.
void TrendSeries::ComputeBarSpans(const Mapping& m) const {
    int shown = std::min(chart_->ShownSeries(), static_cast<int>(chart_->data_.size()));
    barSpans_.assign(static_cast<std::size_t>(std::max(0, shown)), {});
    if (shown <= 0)
        return;
    const int rows = std::min(chart_->rowCount_, MaxRows);
    const int firstColumn = static_cast<int>(std::floor(m.X(0.0))) - 2;
    const int columns = static_cast<int>(std::ceil((rows + 1) * m.keyScale)) + 6;
    const int zero = static_cast<int>(std::lround(m.Y(0.0)));
    const double barWidth = ClusterWidth / std::max(1, chart_->ShownSeries());

    // Pixel rows [top, bottom) per column of the series below, and of all series above it.
    std::vector<int> top(columns), bottom(columns), coverTop(columns, zero),
        coverBottom(columns, zero);
    for (int k = shown - 1; k >= 0; --k) {
        std::fill(top.begin(), top.end(), zero);
        std::fill(bottom.begin(), bottom.end(), zero);
        const std::vector<double>& column = chart_->data_[k];
        const int seriesRows = std::min(rows, static_cast<int>(column.size()));
        const double centre = -ClusterWidth / 2 + (k + 0.5) * barWidth;
        int current = -1;
        double lo = 0.0, hi = 0.0;
        auto flush = [&] {
            if (current >= 0 && current < columns && lo < hi) {
                top[current] = static_cast<int>(std::lround(m.Y(hi)));
                bottom[current] =
                    std::max(static_cast<int>(std::lround(m.Y(lo))), top[current] + 1);
            }
        };
        for (int r = 1; r <= seriesRows; ++r) {
            int pixelColumn = PixelColumn(m.X(r + centre)) - firstColumn;
            if (pixelColumn != current) {
                flush();
                current = pixelColumn;
                lo = hi = 0.0;
            }
            double v = column[r - 1];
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

void TrendSeries::DrawLines(QCPPainter* painter, const std::vector<double>& column,
                            int rows) const {
    Mapping m;
    if (!MakeMapping(m))
        return;
    if (m.keyScale >= 1.0) {
        // At most one row per pixel: a segment between each two neighbouring rows with finite
        // values. A value that is not finite breaks the line; a value between two such still
        // shows as a dot. Segments, not one polyline: Qt strokes a long wide polyline as one
        // self-crossing polygon, which costs many times more.
        QVector<QLineF> segments;
        QVector<QPointF> dots;
        segments.reserve(rows);
        bool previousFinite = false;
        QPointF previous;
        for (int r = 1; r <= rows; ++r) {
            double v = column[r - 1];
            bool finite = IsFinite(v);
            if (finite) {
                QPointF point(m.X(r), m.Y(v));
                if (previousFinite)
                    segments.append(QLineF(previous, point));
                else if (r == rows || !IsFinite(column[r]))
                    dots.append(point);
                previous = point;
            }
            previousFinite = finite;
        }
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

    // More rows than pixels: per pixel column one upright span of the line's width over the
    // column's lowest and highest value and the last value of the column before it, which
    // joins the columns as the line does. Spans are plain rectangles, the cheapest thing to
    // fill, and need no smoothing.
    const int thickness = PenPixels();
    QVector<QRect> spans;
    spans.reserve(static_cast<int>(rows * m.keyScale) + 2);
    int currentColumn = std::numeric_limits<int>::min();
    bool any = false;    // the current column holds a finite value
    bool joined = false; // the column before it did, and `previous` is its last value
    double previous = 0.0, last = 0.0, lo = 0.0, hi = 0.0;
    auto flush = [&] {
        if (currentColumn == std::numeric_limits<int>::min())
            return;
        if (!any) {
            joined = false; // a column without values breaks the line
            return;
        }
        double top = joined ? std::max(hi, previous) : hi;
        double bottom = joined ? std::min(lo, previous) : lo;
        AppendSpan(spans, currentColumn - (thickness - 1) / 2, thickness, m.Y(top), m.Y(bottom),
                   thickness);
        previous = last;
        joined = true;
    };
    for (int r = 1; r <= rows; ++r) {
        int pixelColumn = PixelColumn(m.X(r));
        if (pixelColumn != currentColumn) {
            flush();
            currentColumn = pixelColumn;
            any = false;
        }
        double v = column[r - 1];
        if (!IsFinite(v))
            continue;
        if (!any) {
            lo = hi = v;
            any = true;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        last = v;
    }
    flush();
    painter->setAntialiasing(false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Color());
    painter->drawRects(spans);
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
    auto ticker = QSharedPointer<RowLabelTicker>::create(&rowLabels_);
    ticker_ = ticker.data();
    keys->setTicker(ticker);
    keys->setSubTicks(false);
    keys->grid()->setVisible(false);
    plot_->yAxis->setSubTicks(false);
    keys->setRange(0.5, 1.5);
}

void TrendChart::SetRowCount(int rows) {
    rowCount_ = std::clamp(rows, 0, MaxRows);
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
}
const std::vector<std::vector<double>>& TrendChart::Data() const {
    return data_;
}

void TrendChart::SetRowLabels(std::vector<QString> labels) {
    rowLabels_ = std::move(labels);
}
const std::vector<QString>& TrendChart::RowLabels() const {
    return rowLabels_;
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

void TrendChart::UpdateCategoryTicks() {
    QCPAxis* keys = plot_->xAxis;
    QFontMetricsF metrics(keys->tickLabelFont());
    double labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 8.0;
    // The plot's width from the last layout; before the first one an estimate from the widget.
    double axisPixels = plot_->axisRect()->width();
    if (axisPixels < 50)
        axisPixels = std::max(100.0, plot_->width() * 0.75);
    double pixelsPerRow = axisPixels / std::max(1, rowCount_);

    int tickStep = tickSpacing_;
    int labelStep = labelSpacing_;
    if (autoCategoryAxis_) {
        // Automatic: the smallest round step whose labels stand side by side.
        tickStep = labelStep = NiceRowStep(labelWidth / pixelsPerRow);
    }
    ticker_->SetSteps(rowCount_, tickStep, labelStep);
    // Labels closer than their width turn upright so that they do not run into each other.
    double labelPitch = std::max(tickStep, labelStep) * pixelsPerRow;
    keys->setTickLabelRotation(labelPitch < labelWidth ? -90 : 0);
}

void TrendChart::Redraw() {
    int shown = ShownSeries();
    while (static_cast<int>(plottables_.size()) < shown) {
        plottables_.push_back(new TrendSeries(this, static_cast<int>(plottables_.size()),
                                              plot_->xAxis, plot_->yAxis));
    }
    plot_->legend->clearItems();
    for (int k = 0; k < static_cast<int>(plottables_.size()); ++k) {
        TrendSeries* series = plottables_[k];
        bool visible = k < shown;
        series->setVisible(visible);
        if (visible) {
            series->setName(LegendText(k + 1));
            series->addToLegend();
        }
    }

    // Value range over every finite value on show; bars always include zero.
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
    plot_->yAxis->setRange(lo, hi);
    plot_->xAxis->setRange(0.5, std::max(1, rowCount_) + 0.5);

    UpdateCategoryTicks();
    plot_->replot();
}

} // namespace varnok
