#pragma once

#include "ui/chart/ReportFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QCustomPlot;
class QWidget;

namespace varnok {

class ChartModel;
class ChartTracker;

// What the chart shows, as files: a PNG picture of the chart with its readout, and the
// records of the visible range as CSV. The writers take a path and return what became of it;
// the Ask routines ask the user for the path first and report through ExportFinished. A file
// of the chosen name is replaced only when this chart wrote it.
class ChartExport : public QObject {
    Q_OBJECT
public:
    // Exports what `plot` shows of `model`, with `tracker`'s readout; `chart` is the widget
    // the dialogs belong to and whose resolution the picture takes.
    ChartExport(const ChartModel& model, QCustomPlot* plot, const ChartTracker& tracker,
                QWidget* chart);

    // Writes the chart as shown as PNG, at `scale` (1 or 2) times the screen's resolution.
    ReportResult SavePng(const QString& path, int scale);
    // Writes the visible range as CSV: record, receive time, one column per series.
    ReportResult ExportCsv(const QString& path);
    QByteArray CsvText() const;

    // The context menu's commands: ask for a path (and the resolution), then write.
    void AskSavePng();
    void AskExportCsv();

signals:
    // An export that the user asked for finished; the text says where it went or why it failed.
    void ExportFinished(const QString& statusText);

private:
    ReportResult WriteOwnFile(const QString& path, const QByteArray& bytes);

    const ChartModel& model_;
    QCustomPlot* plot_;
    const ChartTracker& tracker_;
    QWidget* chart_;
    QStringList writtenFiles_; // exports this chart wrote, which it may replace
};

} // namespace varnok
