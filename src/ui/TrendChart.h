#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class QCustomPlot;

namespace varnok {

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
};

} // namespace varnok
