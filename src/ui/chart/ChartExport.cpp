/*
 * Writes the chart's PNG and CSV exports. The Ask routines take a path from a file dialog and
 * report through ExportFinished. SavePng and ExportCsv build the whole file in memory and pass it
 * to WriteOwnFile. WriteOwnFile refuses anything that is not a regular file, any link, and any
 * existing file missing from writtenFiles_. It records each path it writes so that a later export
 * may replace it. CsvText covers the records in the key axis's visible range.
 */
#include "ui/chart/ChartExport.h"

#include "common/RegularFile.h"
#include "config/PathText.h"

#include "ui/chart/ChartModel.h"
#include "ui/chart/ChartTracker.h"
#include "ui/chart/LocaleTexts.h"
#include "formats/RecordFormats.h"
#include "telemetry/NumberText.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QPixmap>

#include <algorithm>
#include <string>

namespace varnok {

namespace {

// A CSV cell by the one quoting rule of every CSV file the program writes.
QByteArray CsvField(const QString& text) {
    std::string cell;
    AppendCsvTextCell(cell, text.toStdString());
    return QByteArray::fromStdString(cell);
}

} // namespace

ChartExport::ChartExport(const ChartModel& model, QCustomPlot* plot, const ChartTracker& tracker,
                         QWidget* chart)
    : QObject(chart), model_(model), plot_(plot), tracker_(tracker), chart_(chart) {}

ReportResult ChartExport::WriteOwnFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (const std::optional<std::string> reason = NotRegularFileReason(PathFromText(path)))
        return ReportResult{false, path, QString::fromStdString(*reason)};
    // An export never writes through a link, not even to a regular file.
    if (info.isSymLink())
        return ReportResult{false, path, QStringLiteral("is not a regular file")};
    // A name not yet taken passes this check; a taken one passes only if this object wrote it
    // earlier.
    if (info.exists() && !NamesOneOf(path, writtenFiles_))
        return ReportResult{false, path,
                            QStringLiteral("a file of that name exists that this program did "
                                           "not write; choose another name")};
    ReportResult result = WriteReportFile(path, bytes);
    // Stored once as the absolute path, so a later export to the same file is allowed.
    if (result.Ok && !NamesOneOf(path, writtenFiles_))
        writtenFiles_.append(QFileInfo(path).absoluteFilePath());
    return result;
}

ReportResult ChartExport::SavePng(const QString& path, int scale) {
    // Scale 2 doubles the pixels; other values are clamped into 1 to 2.
    scale = std::clamp(scale, 1, 2);
    const double ratio = chart_->devicePixelRatioF() * scale;
    QPixmap picture = plot_->toPixmap(plot_->width(), plot_->height(), ratio);
    // The tracker's readout is painted onto the picture at the same ratio, so the file shows what
    // the screen does.
    tracker_.DrawOnto(picture, ratio);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The picture is encoded into memory first, so a drawing failure writes nothing.
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "PNG"))
        return ReportResult{false, path, QStringLiteral("the chart could not be drawn")};
    return WriteOwnFile(path, bytes);
}

QByteArray ChartExport::CsvText() const {
    const std::vector<std::vector<double>>& data = model_.Data();
    // Only series that have both a count and a data column get a column.
    const int shown = std::min(model_.SeriesCount(), static_cast<int>(data.size()));
    QByteArray text = "record,receive time";
    for (int k = 1; k <= shown; ++k) {
        QString header = model_.LegendText(k);
        if (!model_.SeriesUnit(k).isEmpty())
            header += QStringLiteral(" (%1)").arg(model_.SeriesUnit(k));
        text += ',' + CsvField(header);
    }
    text += "\r\n";
    const QCPRange range = plot_->xAxis->range();
    // RowsIn gives 1-based record numbers, in time order on the time axis; the data columns are
    // indexed from 0.
    for (int record : model_.RowsIn(range.lower, range.upper)) {
        const int row = record - 1;
        text += QByteArray::number(record);
        text += ',';
        // A row without a time, or a series shorter than the row, leaves its cell empty, so every
        // line has the same number of fields.
        if (row < static_cast<int>(model_.RowTimes().size()))
            text += CsvField(FromLatin1(model_.RowTimes()[static_cast<std::size_t>(row)]));
        for (int k = 0; k < shown; ++k) {
            text += ',';
            const std::vector<double>& column = data[static_cast<std::size_t>(k)];
            if (row < static_cast<int>(column.size())) {
                const std::string number = GeneralNumberText(column[row]);
                text.append(number.data(), static_cast<qsizetype>(number.size()));
            }
        }
        text += "\r\n";
    }
    return text;
}

ReportResult ChartExport::ExportCsv(const QString& path) {
    return WriteOwnFile(path, CsvText());
}

void ChartExport::AskSavePng() {
    const QString path =
        QFileDialog::getSaveFileName(chart_, QStringLiteral("Save chart as PNG"), QString(),
                                     QStringLiteral("PNG images (*.png)"));
    if (path.isEmpty())
        return;
    const QStringList sizes = {QStringLiteral("Screen resolution"),
                               QStringLiteral("Twice the screen resolution")};
    bool chosen = false;
    const QString size =
        QInputDialog::getItem(chart_, QStringLiteral("Save chart as PNG"),
                              QStringLiteral("Resolution:"), sizes, 0, false, &chosen);
    if (!chosen)
        return;
    // Index 1 of the list means scale 2; cancelling either dialog writes nothing.
    emit ExportFinished(SavePng(path, size == sizes[1] ? 2 : 1).StatusText());
}

void ChartExport::AskExportCsv() {
    const QString path =
        QFileDialog::getSaveFileName(chart_, QStringLiteral("Export chart data as CSV"), QString(),
                                     QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    emit ExportFinished(ExportCsv(path).StatusText());
}

} // namespace varnok
