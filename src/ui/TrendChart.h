#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class QCustomPlot;

namespace varnok {

class TrendSeries;
class RowLabelTicker;

// The trend chart: a category chart of rows (records) by series, drawn with QCustomPlot.
// It keeps every setting until it is set again, and draws what each pixel column holds, so
// that a redraw at ten thousand rows stays in milliseconds.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    enum ChartType { Bars = 1, Lines = 3 };

    explicit TrendChart(QWidget* parent = nullptr);

    void SetRowCount(int rows);
    int RowCount() const;
    void SetSeriesCount(int series);
    int SeriesCount() const;
    // The data table: `columns[k]` holds series k+1, one value per row.
    void SetData(std::vector<std::vector<double>> columns);
    const std::vector<std::vector<double>>& Data() const;
    // Row labels, one per row (the category axis shows every LabelSpacing()-th one).
    void SetRowLabels(std::vector<QString> labels);
    const std::vector<QString>& RowLabels() const;
    void SetChartType(ChartType type);
    ChartType Type() const;
    // Series are numbered from 1.
    void SetLegendText(int series, const QString& text);
    QString LegendText(int series) const;
    void SetSeriesColor(int series, const QColor& color);
    QColor SeriesColor(int series) const;
    void SetLineWidth(int series, int width);
    int LineWidth(int series) const;
    // Category axis: automatic scaling, or fixed label and tick spacing in rows.
    void SetAutoCategoryAxis(bool automatic);
    bool AutoCategoryAxis() const;
    void SetLabelSpacing(int rows);
    int LabelSpacing() const;
    void SetTickSpacing(int rows);
    int TickSpacing() const;
    // Draws the current state.
    void Redraw();

    QCustomPlot* Plot() const;

    // Line width of a series before any is set, in the chart's line-width units.
    static constexpr int DefaultLineWidth = 1;
    // Pen width in pixels that a line width in the chart's units draws with (1 -> 1, 30 -> 2).
    static int LineWidthPixels(int width);
    // Colour of series `series` (from 1) before any colour is set for it.
    static QColor DefaultSeriesColor(int series);

private:
    friend class TrendSeries;

    // What the chart keeps per series, whether or not the series is shown.
    struct SeriesStyle {
        QString LegendText;
        QColor Color; // invalid: the default colour of the series
        int LineWidth = DefaultLineWidth;
    };
    const SeriesStyle* StyleOf(int series) const;
    SeriesStyle* EditStyle(int series);
    int ShownSeries() const;
    void UpdateCategoryTicks();

    int rowCount_ = 0;
    int seriesCount_ = 1;
    std::vector<std::vector<double>> data_;
    std::vector<QString> rowLabels_;
    ChartType type_ = Bars;
    std::vector<SeriesStyle> styles_;
    bool autoCategoryAxis_ = true;
    int labelSpacing_ = 1;
    int tickSpacing_ = 1;

    QCustomPlot* plot_ = nullptr;
    std::vector<TrendSeries*> plottables_; // owned by plot_
    RowLabelTicker* ticker_ = nullptr;     // owned by the key axis
};

} // namespace varnok
