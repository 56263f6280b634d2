#pragma once

#include "ui/chart/ChartModel.h"
#include "ui/chart/ReportFile.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCustomPlot;

namespace varnok {

class ChartExport;
class ChartNavigator;
class ChartPainter;
class ChartTracker;
class TrendSeries;

// The trend chart: a category chart of rows (records) by series, drawn with QCustomPlot.
// It keeps every setting until it is set again, and draws what each pixel column holds, so
// that a redraw at ten thousand rows stays in milliseconds. On top of that the user can zoom
// (wheel, Ctrl+wheel for the value axis), pan (drag), read a point (hover), pick a record
// (click), put the records on a UTC time axis and export what the chart shows.
// The widget puts together parts that can be read one at a time: the model (ChartModel), the
// axes (ChartTicker), the painter (ChartPainter, one TrendSeries per series), zoom and pan
// (ChartNavigator), the hover readout and click (ChartTracker) and the exports (ChartExport).
class TrendChart : public QWidget {
    Q_OBJECT
public:
    using ChartType = ChartModel::ChartType;
    static constexpr ChartType Bars = ChartModel::Bars;
    static constexpr ChartType Lines = ChartModel::Lines;

    explicit TrendChart(QWidget* parent = nullptr);
    ~TrendChart() override;

    void SetRowCount(int rows);
    int RowCount() const;
    void SetSeriesCount(int series);
    int SeriesCount() const;
    // The data table: `columns[k]` holds series k+1, one value per row.
    void SetData(std::vector<std::vector<double>> columns);
    const std::vector<std::vector<double>>& Data() const;
    // The receive-time text of each row; the row labels and the time axis come from it.
    void SetRowTimes(std::vector<std::string> times);
    const std::vector<std::string>& RowTimes() const;
    // For a routine that refreshes the table in place: it edits the table and the times and
    // calls DataChanged() when it changed anything.
    std::vector<std::vector<double>>& EditData();
    std::vector<std::string>& EditRowTimes();
    void DataChanged();
    // What the table was read from, as the routine that filled it names it; SetData and
    // SetRowTimes clear it.
    void SetSource(std::string source);
    const std::string& Source() const;
    // Label of row `row` (from 1): characters 12 to 19 of its receive time, the time of day.
    QString RowLabel(int row) const;
    std::vector<QString> RowLabels() const;
    void SetChartType(ChartType type);
    ChartType Type() const;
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
    bool AutoCategoryAxis() const;
    void SetLabelSpacing(int rows);
    int LabelSpacing() const;
    void SetTickSpacing(int rows);
    int TickSpacing() const;
    // Draws the current state. A view the user zoomed or panned stays, unless it showed the
    // newest record: then it follows the newest records with its width. A chart of other
    // series starts at the full range.
    void Redraw();

    // The chart's title as given; TitleChanged gives it with what the chart adds (records left
    // off the time axis).
    void SetTitle(const QString& title);
    // Records at their receive time (UTC) instead of evenly spaced.
    void SetTimeAxis(bool on);
    bool TimeAxis() const;
    // The limits of the charted channel (see ChartModel::SetLimits); redraws when they change.
    void SetLimits(const std::optional<ChannelLimits>& limits);
    const std::optional<ChannelLimits>& Limits() const;
    // Rows whose receive time cannot be read; the time axis leaves them out.
    int UntimedRows() const;

    // Horizontal range of all records, and the one on show.
    std::pair<double, double> FullKeyRange() const;
    std::pair<double, double> KeyRange() const;
    std::pair<double, double> ValueRange() const;
    // Back to the full range on both axes.
    void ResetView();
    // What the hover readout says ("" when it is hidden).
    QString Readout() const;
    // Rows (from 1) that lie in the visible horizontal range, in key order.
    std::vector<int> VisibleRows() const;

    // Writes the chart as shown as PNG, at `scale` (1 or 2) times the screen's resolution.
    ReportResult SavePng(const QString& path, int scale);
    // Writes the visible range as CSV: record, receive time, one column per series.
    ReportResult ExportCsv(const QString& path);
    QByteArray CsvText() const;

    // The context menu's "UTC time axis" action, checked while the time axis is on.
    QAction* TimeAxisAction() const { return timeAxis_; }

    QCustomPlot* Plot() const;

    // Line width of a series before any is set, in the chart's line-width units.
    static constexpr int DefaultLineWidth = ChartModel::DefaultLineWidth;
    // Pen width in pixels that a line width in the chart's units draws with (1 -> 1, 30 -> 2).
    static int LineWidthPixels(int width);
    // Colour of series `series` (from 1) before any colour is set for it.
    static QColor DefaultSeriesColor(int series);

signals:
    // The user clicked the bar or point of record `record` (from 1).
    void RecordPicked(int record);
    // The title with what the chart adds changed.
    void TitleChanged(const QString& title);
    // A chart export finished; the text says where it went or why it failed.
    void ExportFinished(const QString& statusText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateTitle();
    void Replot(bool immediate);
    void ShowContextMenu(const QPoint& pos);

    ChartModel model_;
    QString title_;
    QString shownTitle_;
    // The legend's entries as last built, and whether the chart drawn is another one.
    QStringList shownIdentity_;

    QCustomPlot* plot_ = nullptr;
    std::unique_ptr<ChartPainter> painter_;
    std::vector<TrendSeries*> plottables_; // owned by plot_
    ChartNavigator* navigator_ = nullptr;  // children of this chart
    ChartTracker* tracker_ = nullptr;
    ChartExport* export_ = nullptr;
    QAction* resetView_ = nullptr;
    QAction* timeAxis_ = nullptr;
    QAction* savePng_ = nullptr;
    QAction* exportCsv_ = nullptr;
};

} // namespace varnok
