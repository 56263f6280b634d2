#pragma once

#include "limits/ChannelLimits.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnok {

// What the trend chart shows, without a widget: the table of rows by series, the receive time
// of each row, the settings of each series and of the category axis, and what follows from
// them (the order and keys of the rows on the horizontal axis, the full ranges). Every part of
// the chart reads it; only the chart's owner writes it.
class ChartModel {
public:
    enum ChartType { Bars = 1, Lines = 3 };

    // Largest number of series the chart keeps settings for; far above the nine it ever shows.
    static constexpr int MaxSeries = 64;
    // Largest row count: the row count is a 16-bit number.
    static constexpr int MaxRows = 32767;
    // Line width of a series before any is set, in the chart's line-width units.
    static constexpr int DefaultLineWidth = 1;

    // The rows in the order they stand on the horizontal axis, with their keys.
    struct Layout {
        int Count = 0;
        const double* Keys = nullptr; // nullptr: row p + 1 stands at key p + 1
        const int* Rows = nullptr;    // nullptr: position p is row p (0-based)
        double Slot = 1.0;            // horizontal room of one record
        double GapBreak = 0.0;        // lines break over a larger gap (0: never)
        double Key(int p) const { return Keys ? Keys[p] : p + 1.0; }
        int Row(int p) const { return Rows ? Rows[p] : p; }
    };

    // The row count, clamped to 0 to MaxRows.
    void SetRowCount(int rows);
    int RowCount() const { return rowCount_; }
    // Series on show, numbered from 1; clamped to 0 to MaxSeries.
    void SetSeriesCount(int series);
    int SeriesCount() const { return seriesCount_; }
    // The data table: `columns[k]` holds series k+1, one value per row.
    void SetData(std::vector<std::vector<double>> columns);
    const std::vector<std::vector<double>>& Data() const { return data_; }
    // The receive-time text of each row; the row labels and the time axis come from it.
    void SetRowTimes(std::vector<std::string> times);
    const std::vector<std::string>& RowTimes() const { return rowTimes_; }
    // For a routine that refreshes the table in place: it edits the table and the times and
    // calls DataChanged() when it changed anything.
    std::vector<std::vector<double>>& EditData() { return data_; }
    std::vector<std::string>& EditRowTimes() { return rowTimes_; }
    void DataChanged();
    // Changes with every change of the table, the times or the row count.
    std::uint64_t Version() const { return version_; }
    // What the table was read from, as the routine that filled it names it; SetData and
    // SetRowTimes clear it.
    void SetSource(std::string source);
    const std::string& Source() const { return source_; }
    // Label of row `row` (from 1): characters 12 to 19 of its receive time, the time of day.
    QString RowLabel(int row) const;
    std::vector<QString> RowLabels() const;

    void SetChartType(ChartType type);
    ChartType Type() const { return type_; }
    // Series are numbered from 1.
    void SetLegendText(int series, const QString& text);
    QString LegendText(int series) const;
    void SetSeriesUnit(int series, const QString& unit);
    QString SeriesUnit(int series) const;
    void SetSeriesColor(int series, const QColor& color);
    QColor SeriesColor(int series) const;
    void SetLineWidth(int series, int width);
    int LineWidth(int series) const;
    // Category axis: automatic scaling, or fixed label and tick spacing in rows.
    void SetAutoCategoryAxis(bool automatic);
    bool AutoCategoryAxis() const { return autoCategoryAxis_; }
    void SetLabelSpacing(int rows);
    int LabelSpacing() const { return labelSpacing_; }
    void SetTickSpacing(int rows);
    int TickSpacing() const { return tickSpacing_; }

    // Records at their receive time (UTC) instead of evenly spaced.
    void SetTimeAxis(bool on);
    bool TimeAxis() const { return timeAxisOn_; }
    // The limits of the channel that series 1 charts, drawn as lines with its points out of
    // limits in their state's colour; none for a group chart or a channel without limits.
    void SetLimits(std::optional<ChannelLimits> limits) { limits_ = std::move(limits); }
    const std::optional<ChannelLimits>& Limits() const { return limits_; }
    // Rows whose receive time cannot be read; the time axis leaves them out.
    int UntimedRows() const;
    // The order and keys of the rows on the horizontal axis as they stand now.
    Layout CurrentLayout() const;
    // Positions [first, last) whose keys lie in [lower, upper].
    std::pair<int, int> PositionsIn(double lower, double upper) const;
    // Rows (from 1) whose keys lie in [lower, upper], in key order.
    std::vector<int> RowsIn(double lower, double upper) const;
    // Horizontal range of all records.
    std::pair<double, double> FullKeyRange() const;
    // Works out the value range over every finite value on show, when the data, the series
    // or the chart type changed since it last did; bars always include zero.
    void UpdateFullValueRange();
    // The value range as last worked out.
    std::pair<double, double> FullValueRange() const { return valueRange_; }

    // Pen width in pixels that a line width in the chart's units draws with (1 -> 1, 30 -> 2).
    static int LineWidthPixels(int width);
    // Colour of series `series` (from 1) before any colour is set for it.
    static QColor DefaultSeriesColor(int series);

private:
    // What the chart keeps per series, whether or not the series is shown.
    struct SeriesStyle {
        QString LegendText;
        QString Unit;
        QColor Color; // invalid: the default colour of the series
        int LineWidth = DefaultLineWidth;
    };

    const SeriesStyle* StyleOf(int series) const;
    SeriesStyle* EditStyle(int series);
    void UpdateLayout() const;

    int rowCount_ = 0;
    int seriesCount_ = 1;
    std::vector<std::vector<double>> data_;
    std::vector<std::string> rowTimes_;
    std::string source_;
    ChartType type_ = Bars;
    std::vector<SeriesStyle> styles_;
    bool autoCategoryAxis_ = true;
    int labelSpacing_ = 1;
    int tickSpacing_ = 1;
    bool timeAxisOn_ = false;
    std::optional<ChannelLimits> limits_;

    // Changes with every change of the table, times or rows; the caches below follow it.
    std::uint64_t version_ = 1;
    mutable std::uint64_t layoutVersion_ = 0;
    mutable bool layoutTimeAxis_ = false;
    mutable std::vector<double> keys_;
    mutable std::vector<int> order_;
    mutable double slot_ = 1.0;
    mutable int untimed_ = 0;
    std::uint64_t valueVersion_ = 0;
    int valueShown_ = -1;
    ChartType valueType_ = Bars;
    std::pair<double, double> valueRange_{0.0, 1.0};
};

} // namespace varnok
