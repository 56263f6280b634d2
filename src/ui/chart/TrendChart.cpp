/*
 * A widget around a QCustomPlot that owns the chart's model and wires in the parts that read it:
 * the painter draws through one TrendSeries plottable per series, the navigator zooms and pans,
 * the tracker shows the hover readout and picks records, and the exporter writes PNG and CSV. Most
 * accessors forward to the model. Redraw brings the plot up to date with the model: it adds
 * plottables, rebuilds the legend when its entries change, refreshes the value range, lets the
 * navigator choose the view, and replots. The plot's pointer events reach the parts through this
 * widget's event filter.
 */
#include "ui/chart/TrendChart.h"

#include "ui/chart/ChartAxes.h"
#include "ui/chart/ChartExport.h"
#include "ui/chart/ChartLegendItem.h"
#include "ui/chart/ChartNavigator.h"
#include "ui/chart/ChartPainter.h"
#include "ui/chart/ChartTracker.h"
#include "ui/chart/TrendSeries.h"

#include <qcustomplot.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace varnok {

TrendChart::TrendChart(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);

    // QCustomPlot's own zoom, drag and selection are off; the navigator handles them from the
    // event filter instead.
    plot_->setInteractions(QCP::Interactions());
    // Value labels in the user's number format, as in the grid, without digit grouping.
    QLocale numbers;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    plot_->setLocale(numbers);
    // Tick labels are cached as pictures, so unchanged labels are not laid out again on each
    // replot.
    plot_->setPlottingHint(QCP::phCacheLabels, true);

    // The legend stands in a column of its own to the right of the plot, at the top.
    plot_->legend->setVisible(true);
    QFont legendFont = font();
    legendFont.setPointSizeF(std::max(6.0, legendFont.pointSizeF() * 0.9));
    plot_->legend->setFont(legendFont);
    plot_->legend->setIconSize(16, 10);
    // The legend leaves its default place inside the axis rect and goes into its own grid in
    // column 1 of the plot layout.
    plot_->axisRect()->insetLayout()->take(plot_->legend);
    auto* side = new QCPLayoutGrid;
    plot_->plotLayout()->addElement(0, 1, side);
    side->setMargins(QMargins(0, 8, 6, 0));
    side->addElement(0, 0, plot_->legend);
    // An empty element below the legend takes up the rest of the height, as stretch 1 against
    // 0.001, so the legend keeps its own height at the top.
    side->addElement(1, 0, new QCPLayoutElement(plot_));
    side->setRowStretchFactor(0, 0.001);
    side->setRowStretchFactor(1, 1.0);
    // The legend column's tiny stretch leaves nearly all the width to the axis rect.
    plot_->plotLayout()->setColumnStretchFactor(1, 0.001);

    // The painter is made before any TrendSeries, which each hold a reference to it.
    painter_ = std::make_unique<ChartPainter>(model_);
    navigator_ = new ChartNavigator(model_, plot_, this);

    QCPAxis* keys = plot_->xAxis;
    // The key ticker holds references to the model, the navigator and the plot, so the navigator
    // must exist by now.
    keys->setTicker(QSharedPointer<ChartTicker>::create(model_, *navigator_, *plot_));
    keys->setSubTicks(false);
    keys->grid()->setVisible(false);
    plot_->yAxis->setTicker(QSharedPointer<ValueTicker>::create());
    plot_->yAxis->setSubTicks(false);
    keys->setRange(0.5, 1.5);

    // Everything is drawn into one buffer: the hover marker is a widget of its own, so the plot
    // needs no second buffer of its full size to clear and blend on every replot.
    plot_->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    // The tracker describes this chart widget as well as the plot, and is owned by it.
    tracker_ = new ChartTracker(model_, plot_, this, this);
    // The exporter takes the tracker so an exported picture can include the marker and readout
    // through DrawOnto.
    export_ = new ChartExport(model_, plot_, *tracker_, this);

    resetView_ = new QAction(QStringLiteral("Reset view"), this);
    timeAxis_ = new QAction(QStringLiteral("UTC time axis"), this);
    timeAxis_->setCheckable(true);
    savePng_ = new QAction(QStringLiteral("Save chart as PNG..."), this);
    exportCsv_ = new QAction(QStringLiteral("Export chart data as CSV..."), this);
    connect(resetView_, &QAction::triggered, this, &TrendChart::ResetView);
    // A change of the menu check sets the axis mode and redraws, because positions and the legend
    // identity depend on it.
    connect(timeAxis_, &QAction::toggled, this, [this](bool on) {
        SetTimeAxis(on);
        Redraw();
    });
    connect(savePng_, &QAction::triggered, export_, &ChartExport::AskSavePng);
    connect(exportCsv_, &QAction::triggered, export_, &ChartExport::AskExportCsv);
    connect(export_, &ChartExport::ExportFinished, this, &TrendChart::ExportFinished);
    connect(tracker_, &ChartTracker::RecordPicked, this, &TrendChart::RecordPicked);
    // A zoom or a pan hides the readout, whose point moved, and draws at the next chance.
    connect(navigator_, &ChartNavigator::Rescaled, this, [this] {
        tracker_->Hide();
        // Queued, so a run of zoom or pan steps is drawn once.
        Replot(false);
    });

    // Without mouse tracking, moves would reach the filter only while a button is held, and hover
    // would not work.
    plot_->setMouseTracking(true);
    plot_->installEventFilter(this);
}

// The plot's series and axis ticker read the model, the painter and the navigator: the plot
// goes before them, and its events no longer reach the chart while it goes.
TrendChart::~TrendChart() {
    plot_->removeEventFilter(this);
    // Without this delete, plot_ as a child would go in the QWidget base destructor, after model_
    // and painter_ are already destroyed.
    delete plot_;
}

// These accessors forward to the model; none of them replots, so a change shows once the chart is
// redrawn or replotted.
void TrendChart::SetRowCount(int rows) {
    model_.SetRowCount(rows);
}
int TrendChart::RowCount() const {
    return model_.RowCount();
}
void TrendChart::SetSeriesCount(int series) {
    model_.SetSeriesCount(series);
}
int TrendChart::SeriesCount() const {
    return model_.SeriesCount();
}
void TrendChart::SetData(std::vector<std::vector<double>> columns) {
    model_.SetData(std::move(columns));
}
const std::vector<std::vector<double>>& TrendChart::Data() const {
    return model_.Data();
}
void TrendChart::SetRowTimes(std::vector<std::string> times) {
    model_.SetRowTimes(std::move(times));
}
const std::vector<std::string>& TrendChart::RowTimes() const {
    return model_.RowTimes();
}
std::vector<std::vector<double>>& TrendChart::EditData() {
    return model_.EditData();
}
std::vector<std::string>& TrendChart::EditRowTimes() {
    return model_.EditRowTimes();
}
void TrendChart::DataChanged() {
    model_.DataChanged();
}
void TrendChart::SetSource(std::string source) {
    model_.SetSource(std::move(source));
}
const std::string& TrendChart::Source() const {
    return model_.Source();
}
QString TrendChart::RowLabel(int row) const {
    return model_.RowLabel(row);
}
std::vector<QString> TrendChart::RowLabels() const {
    return model_.RowLabels();
}
void TrendChart::SetChartType(ChartType type) {
    model_.SetChartType(type);
}
TrendChart::ChartType TrendChart::Type() const {
    return model_.Type();
}
void TrendChart::SetLegendText(int series, const QString& text) {
    model_.SetLegendText(series, text);
}
QString TrendChart::LegendText(int series) const {
    return model_.LegendText(series);
}
void TrendChart::SetSeriesUnit(int series, const QString& unit) {
    model_.SetSeriesUnit(series, unit);
}
QString TrendChart::SeriesUnit(int series) const {
    return model_.SeriesUnit(series);
}
void TrendChart::SetSeriesColor(int series, const QColor& color) {
    model_.SetSeriesColor(series, color);
}
QColor TrendChart::SeriesColor(int series) const {
    return model_.SeriesColor(series);
}
void TrendChart::SetLineWidth(int series, int width) {
    model_.SetLineWidth(series, width);
}
int TrendChart::LineWidth(int series) const {
    return model_.LineWidth(series);
}
void TrendChart::SetAutoCategoryAxis(bool automatic) {
    model_.SetAutoCategoryAxis(automatic);
}
bool TrendChart::AutoCategoryAxis() const {
    return model_.AutoCategoryAxis();
}
void TrendChart::SetLabelSpacing(int rows) {
    model_.SetLabelSpacing(rows);
}
int TrendChart::LabelSpacing() const {
    return model_.LabelSpacing();
}
void TrendChart::SetTickSpacing(int rows) {
    model_.SetTickSpacing(rows);
}
int TrendChart::TickSpacing() const {
    return model_.TickSpacing();
}
int TrendChart::LineWidthPixels(int width) {
    return ChartModel::LineWidthPixels(width);
}
QColor TrendChart::DefaultSeriesColor(int series) {
    return ChartModel::DefaultSeriesColor(series);
}

QCustomPlot* TrendChart::Plot() const {
    return plot_;
}

void TrendChart::Redraw() {
    const int shown = model_.SeriesCount();
    // Plottables are only ever added; those beyond the series count are hidden below, not deleted.
    while (static_cast<int>(plottables_.size()) < shown) {
        plottables_.push_back(new TrendSeries(
            model_, *painter_, static_cast<int>(plottables_.size()), plot_->xAxis, plot_->yAxis));
    }
    // The series count, the axis mode and every legend text; a change in any of them counts as a
    // new chart.
    QStringList identity{QString::number(shown),
                         model_.TimeAxis() ? QStringLiteral("time") : QStringLiteral("rows")};
    for (int k = 0; k < shown; ++k)
        identity.append(LegendText(k + 1));
    // The legend is built again only when its entries change: laying out its texts is a good
    // part of a replot.
    if (identity != shownIdentity_ || plot_->legend->itemCount() != shown) {
        plot_->legend->clearItems();
        for (int k = 0; k < static_cast<int>(plottables_.size()); ++k) {
            TrendSeries* series = plottables_[k];
            // Plottables past the shown count are hidden, so they draw nothing and have no legend
            // entry.
            bool visible = k < shown;
            series->setVisible(visible);
            if (visible) {
                // Legend texts count series from 1.
                series->setName(LegendText(k + 1));
                plot_->legend->addItem(new ChartLegendItem(plot_->legend, series));
            }
        }
    }

    // The full value range is brought up to date before Follow chooses the view from it.
    model_.UpdateFullValueRange();
    // The view: a new chart, or one without records, starts at the full range; a zoomed or
    // panned view stays, or follows the newest records when it showed them.
    navigator_->Follow(identity != shownIdentity_ || model_.RowCount() == 0);
    // Stored only after Follow, since Follow's argument compares against the previous identity.
    shownIdentity_ = identity;

    UpdateTitle();
    // Points may have moved, so any readout on screen would be wrong.
    tracker_->Hide();
    plot_->replot();
}

void TrendChart::Replot(bool immediate) {
    // A queued replot merges all requests made before the event loop next runs into one.
    plot_->replot(immediate ? QCustomPlot::rpImmediateRefresh : QCustomPlot::rpQueuedReplot);
}

void TrendChart::SetTitle(const QString& title) {
    title_ = title;
    // Clearing the shown title makes UpdateTitle emit even when the text is unchanged.
    shownTitle_.clear();
    UpdateTitle();
}

void TrendChart::UpdateTitle() {
    QString title = title_;
    // Untimed rows matter only on the time axis; with 3 of them the title gains " (3 records
    // without a readable receive time left out)".
    const int untimed = model_.TimeAxis() ? model_.UntimedRows() : 0;
    if (untimed > 0) {
        title += untimed == 1
                     ? QStringLiteral(" (1 record without a readable receive time left out)")
                     : QStringLiteral(" (%1 records without a readable receive time left out)")
                           .arg(untimed);
    }
    // Emitted only on change; an empty title is emitted every time, since an empty shownTitle_
    // never matches.
    if (title == shownTitle_ && !shownTitle_.isEmpty())
        return;
    shownTitle_ = title;
    emit TitleChanged(shownTitle_);
}

void TrendChart::SetTimeAxis(bool on) {
    model_.SetTimeAxis(on);
    if (timeAxis_->isChecked() != on) {
        // The blocker stops setChecked from firing toggled, which would call SetTimeAxis again and
        // redraw.
        const QSignalBlocker blocker(timeAxis_);
        timeAxis_->setChecked(on);
    }
    // The title's untimed note depends on the axis mode.
    UpdateTitle();
}

bool TrendChart::TimeAxis() const {
    return model_.TimeAxis();
}

int TrendChart::UntimedRows() const {
    return model_.UntimedRows();
}

std::pair<double, double> TrendChart::FullKeyRange() const {
    return model_.FullKeyRange();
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
    const auto [lower, upper] = KeyRange();
    // The rows whose keys fall within the current key axis range.
    return model_.RowsIn(lower, upper);
}

void TrendChart::ResetView() {
    navigator_->Reset();
    tracker_->Hide();
    Replot(true);
}

QString TrendChart::Readout() const {
    return tracker_->Readout();
}

ReportResult TrendChart::SavePng(const QString& path, int scale) {
    return export_->SavePng(path, scale);
}

ReportResult TrendChart::ExportCsv(const QString& path) {
    return export_->ExportCsv(path);
}

QByteArray TrendChart::CsvText() const {
    return export_->CsvText();
}

// The plot's pointer events go to the navigator (wheel, drag) and the tracker (hover, click).
bool TrendChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched != plot_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // One wheel notch is 120; integer division drops partial deltas, so a delta of 60 gives 0
        // steps.
        const int steps = wheel->angleDelta().y() / 120;
        navigator_->ZoomAt(wheel->position(), steps,
                           wheel->modifiers().testFlag(Qt::ControlModifier));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons go on to the plot, so a right press can still lead to the context menu.
        if (mouse->button() != Qt::LeftButton)
            return false;
        navigator_->Press(mouse->position());
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // When the navigator is not dragging, the move is a hover.
        if (!navigator_->Drag(mouse->position(), mouse->buttons().testFlag(Qt::LeftButton)))
            tracker_->Hover(mouse->position());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A release without the navigator's press is left to the plot.
        if (mouse->button() != Qt::LeftButton || !navigator_->Pressed())
            return false;
        // Only when Release returns true is the release passed on to the tracker as a click.
        if (navigator_->Release())
            tracker_->Click(mouse->position());
        return true;
    }
    case QEvent::MouseButtonDblClick:
        ResetView();
        return true;
    case QEvent::Leave:
        tracker_->Hide();
        // Returning false lets the plot handle the leave as well.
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
    // The menu deletes itself when closed; the actions belong to the chart and outlive it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(resetView_);
    menu->addAction(timeAxis_);
    menu->addSeparator();
    menu->addAction(savePng_);
    menu->addAction(exportCsv_);
    // popup does not block, so the menu stays on screen while this returns.
    menu->popup(pos);
}

void TrendChart::SetLimits(const std::optional<ChannelLimits>& limits) {
    // Every field is compared, so limits equal in value cause no replot.
    const auto same = [](const std::optional<ChannelLimits>& a,
                         const std::optional<ChannelLimits>& b) {
        if (a.has_value() != b.has_value())
            return false;
        if (!a)
            return true;
        return a->RedLow == b->RedLow && a->YellowLow == b->YellowLow &&
               a->YellowHigh == b->YellowHigh && a->RedHigh == b->RedHigh &&
               a->Allowed == b->Allowed && a->Persistence == b->Persistence;
    };
    if (same(model_.Limits(), limits))
        return;
    model_.SetLimits(limits);
    plot_->replot();
}

const std::optional<ChannelLimits>& TrendChart::Limits() const {
    return model_.Limits();
}

} // namespace varnok
