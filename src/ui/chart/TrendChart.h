#pragma once

#include "ui/chart/ReportFile.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCustomPlot;
class QLabel;
class QMenu;

namespace varnok {

class TrendSeries;
class ChartTicker;
class ChartMarker;

// The trend chart: a category chart of rows (records) by series, drawn with QCustomPlot.
// It keeps every setting until it is set again, and draws what each pixel column holds, so
// that a redraw at ten thousand rows stays in milliseconds. On top of that the user can zoom
// (wheel, Ctrl+wheel for the value axis), pan (drag), read a point (hover), pick a record
// (click), put the records on a UTC time axis and export what the chart shows.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    enum ChartType { Bars = 1, Lines = 3 };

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

    // The chart's title as given, and with what the chart adds (records left off the time axis).
    void SetTitle(const QString& title);
    QString Title() const;
    // Records at their receive time (UTC) instead of evenly spaced.
    void SetTimeAxis(bool on);
    bool TimeAxis() const;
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
    static constexpr int DefaultLineWidth = 1;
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
    friend class TrendSeries;
    friend class ChartTicker;

    // What the chart keeps per series, whether or not the series is shown.
    struct SeriesStyle {
        QString LegendText;
        QString Unit;
        QColor Color; // invalid: the default colour of the series
        int LineWidth = DefaultLineWidth;
    };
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
    // Where the pointer is nearest to a point of a series.
    struct Hit {
        int Series = -1; // 0-based
        int Row = -1;    // 0-based
        double X = 0, Y = 0, Distance = 0;
    };

    const SeriesStyle* StyleOf(int series) const;
    SeriesStyle* EditStyle(int series);
    int ShownSeries() const;
    void UpdateLayout() const;
    Layout CurrentLayout() const;
    // Positions [first, last) whose keys lie in [lower, upper].
    std::pair<int, int> PositionsIn(double lower, double upper) const;
    // Ticks and labels of the horizontal axis for the range [lower, upper], built again only
    // when something they depend on changed.
    const std::pair<QVector<double>, QVector<QString>>& TicksFor(double lower, double upper) const;
    void GenerateTicks(double lower, double upper, double axisPixels, QVector<double>& ticks,
                       QVector<QString>& labels) const;
    void UpdateTitle();
    void SetKeyView(double lower, double upper);
    void ZoomAt(const QPointF& pixel, int steps, bool valueAxis);
    std::optional<Hit> NearestPoint(const QPointF& pixel) const;
    void ShowReadout(const QPointF& pixel);
    void HideReadout();
    void ShowContextMenu(const QPoint& pos);
    void AskSavePng();
    void AskExportCsv();
    ReportResult WriteOwnFile(const QString& path, const QByteArray& bytes);
    void Replot(bool immediate);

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
    QString title_;
    QString shownTitle_;
    bool timeAxisOn_ = false;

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
    // What the horizontal axis's ticks were last built from, and the label widths of its font.
    struct TickInputs {
        double Lower, Upper, AxisPixels;
        std::uint64_t Version;
        bool TimeAxis;
        int Rows;
        bool Automatic; // steps chosen to fit, not the set spacing
        int TickSpacing, LabelSpacing;
        bool operator==(const TickInputs&) const = default;
    };
    mutable std::optional<std::pair<TickInputs, std::pair<QVector<double>, QVector<QString>>>>
        ticks_;
    mutable std::optional<QFont> labelFont_;
    mutable double timeLabelWidth_ = 0.0;
    mutable double dateLabelWidth_ = 0.0;

    // The view: the user's zoom and pan, and what the last drawing showed.
    bool keyViewSet_ = false;
    bool valueViewSet_ = false;
    QStringList shownIdentity_;
    std::pair<double, double> lastFull_{0.0, 0.0};
    bool dragging_ = false;
    bool dragged_ = false;
    QPointF pressPixel_;
    std::pair<double, double> pressRange_{0.0, 0.0};
    QString readout_;
    QStringList writtenFiles_; // exports this chart wrote, which it may replace

    QCustomPlot* plot_ = nullptr;
    std::vector<TrendSeries*> plottables_; // owned by plot_
    ChartTicker* ticker_ = nullptr;        // owned by the key axis
    ChartMarker* marker_ = nullptr;        // a child of plot_
    QLabel* readoutLabel_ = nullptr;
    QAction* resetView_ = nullptr;
    QAction* timeAxis_ = nullptr;
    QAction* savePng_ = nullptr;
    QAction* exportCsv_ = nullptr;
};

} // namespace varnok
