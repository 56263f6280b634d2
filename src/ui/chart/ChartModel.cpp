#include "ui/chart/ChartModel.h"

#include "ui/chart/LocaleTexts.h"
#include "telemetry/TimeConversions.h"

// For the value axis's own rule of which ranges it can show.
#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

// QCustomPlot refuses axis ranges that reach 1e250 or span as much; values beyond this bound
// stand at the edge of the plot.
constexpr double MaxAxisValue = 1e249;
// On the time axis a line breaks where two records lie further apart than this many times
// the usual spacing of records (between passes).
constexpr double GapFactor = 10.0;

} // namespace

void ChartModel::SetRowCount(int rows) {
    rows = std::clamp(rows, 0, MaxRows);
    if (rows != rowCount_)
        DataChanged();
    rowCount_ = rows;
}

void ChartModel::SetSeriesCount(int series) {
    seriesCount_ = std::clamp(series, 0, MaxSeries);
}

void ChartModel::SetData(std::vector<std::vector<double>> columns) {
    data_ = std::move(columns);
    source_.clear();
    DataChanged();
}

void ChartModel::SetRowTimes(std::vector<std::string> times) {
    rowTimes_ = std::move(times);
    source_.clear();
    DataChanged();
}

void ChartModel::DataChanged() {
    ++version_;
}
void ChartModel::SetSource(std::string source) {
    source_ = std::move(source);
}

QString ChartModel::RowLabel(int row) const {
    if (row < 1 || row > static_cast<int>(rowTimes_.size()))
        return QString();
    const std::string& time = rowTimes_[static_cast<std::size_t>(row - 1)];
    if (time.size() <= 11)
        return QString();
    return FromLatin1(std::string_view(time).substr(11, 8));
}

std::vector<QString> ChartModel::RowLabels() const {
    std::vector<QString> labels;
    labels.reserve(rowTimes_.size());
    for (int r = 1; r <= static_cast<int>(rowTimes_.size()); ++r)
        labels.push_back(RowLabel(r));
    return labels;
}

void ChartModel::SetChartType(ChartType type) {
    type_ = type == Lines ? Lines : Bars;
}

const ChartModel::SeriesStyle* ChartModel::StyleOf(int series) const {
    if (series < 1 || series > static_cast<int>(styles_.size()))
        return nullptr;
    return &styles_[series - 1];
}

ChartModel::SeriesStyle* ChartModel::EditStyle(int series) {
    if (series < 1 || series > MaxSeries)
        return nullptr;
    if (series > static_cast<int>(styles_.size()))
        styles_.resize(series);
    return &styles_[series - 1];
}

void ChartModel::SetLegendText(int series, const QString& text) {
    if (SeriesStyle* style = EditStyle(series))
        style->LegendText = text;
}
QString ChartModel::LegendText(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style ? style->LegendText : QString();
}

void ChartModel::SetSeriesUnit(int series, const QString& unit) {
    if (SeriesStyle* style = EditStyle(series))
        style->Unit = unit;
}
QString ChartModel::SeriesUnit(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style ? style->Unit : QString();
}

void ChartModel::SetSeriesColor(int series, const QColor& color) {
    if (SeriesStyle* style = EditStyle(series))
        style->Color = color;
}
QColor ChartModel::SeriesColor(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style && style->Color.isValid() ? style->Color : DefaultSeriesColor(series);
}

void ChartModel::SetLineWidth(int series, int width) {
    if (SeriesStyle* style = EditStyle(series))
        style->LineWidth = std::max(0, width);
}
int ChartModel::LineWidth(int series) const {
    const SeriesStyle* style = StyleOf(series);
    return style ? style->LineWidth : DefaultLineWidth;
}

void ChartModel::SetAutoCategoryAxis(bool automatic) {
    autoCategoryAxis_ = automatic;
}
void ChartModel::SetLabelSpacing(int rows) {
    labelSpacing_ = std::clamp(rows, 1, MaxRows);
}
void ChartModel::SetTickSpacing(int rows) {
    tickSpacing_ = std::clamp(rows, 1, MaxRows);
}

// The line width is kept in the units the chart routines use: 1 for bar charts, 30 for line
// charts. On screen 15 units make a pixel, rounded, never thinner than one pixel and never
// thicker than ten: 1 -> 1 px, 30 -> 2 px, 45 -> 3 px.
int ChartModel::LineWidthPixels(int width) {
    return std::clamp(static_cast<int>(std::lround(width / 15.0)), 1, 10);
}

QColor ChartModel::DefaultSeriesColor(int series) {
    // A muted palette with distinct neighbours; series beyond it repeat it.
    static const std::array<QColor, 9> palette = {
        QColor(31, 119, 180),  QColor(255, 127, 14),  QColor(44, 160, 44),
        QColor(214, 39, 40),   QColor(148, 103, 189), QColor(140, 86, 75),
        QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34)};
    int index = series < 1 ? 0 : (series - 1) % static_cast<int>(palette.size());
    return palette[index];
}

void ChartModel::SetTimeAxis(bool on) {
    timeAxisOn_ = on;
}

int ChartModel::UntimedRows() const {
    UpdateLayout();
    return untimed_;
}

// The time axis needs each record's time, in time order; worked out once per change of the
// table or the times.
void ChartModel::UpdateLayout() const {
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

ChartModel::Layout ChartModel::CurrentLayout() const {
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

std::pair<int, int> ChartModel::PositionsIn(double lower, double upper) const {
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

std::pair<double, double> ChartModel::FullKeyRange() const {
    const Layout layout = CurrentLayout();
    if (!layout.Keys)
        return {0.5, std::max(1, rowCount_) + 0.5};
    if (layout.Count == 0)
        return {0.0, 1.0};
    return {layout.Keys[0] - layout.Slot / 2, layout.Keys[layout.Count - 1] + layout.Slot / 2};
}

std::vector<int> ChartModel::RowsIn(double lower, double upper) const {
    const Layout layout = CurrentLayout();
    auto [first, last] = PositionsIn(lower, upper);
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(last - first));
    for (int p = first; p < last; ++p)
        rows.push_back(layout.Row(p) + 1);
    return rows;
}

// Value range over every finite value on show, worked out again only when the data, the series
// or the chart type changed; bars always include zero.
void ChartModel::UpdateFullValueRange() {
    const int shown = seriesCount_;
    if (valueVersion_ == version_ && valueShown_ == shown && valueType_ == type_)
        return;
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
            if (std::isfinite(v)) {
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

} // namespace varnok
