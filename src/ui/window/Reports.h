#pragma once

#include "ui/chart/ReportFile.h"

#include "telemetry/TelemetryState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>

namespace varnok {

// The first line of the TLM report.
inline constexpr char TlmReportTitle[] = "VARNOK-1 Telemetry Decoder (QX7ZZ)";
// The report name when no input was processed; the caller also makes it CurrentInputPath.
inline constexpr char DefaultTlmInputPath[] = "varnok.tlm";
// The CSV report name when no input was processed.
inline constexpr char DefaultCsvInputPath[] = "tolvane.csv";

// The texts of one channel row of the grid: caption, value box and unit label.
struct ChannelRowTexts {
    QString Caption;
    QString Value;
    QString Unit;
};

// The file-name part of a path: the text after its last folder separator ("/", and "\" on
// Windows), all of it when it has none.
QString FileNamePart(const QString& path);

// `path` up to the first "." of its file name (a leading "." of a hidden file's name does not
// count), followed by `extension` (".tlm"); the whole path followed by it when the name has no
// other ".".
QString ReplaceFromFirstDot(const QString& path, const QString& extension);

// How many bytes from the start of an existing file tell whether the program wrote it.
inline constexpr std::size_t OwnOutputHeadBytes = 64 * 1024;

// True when the file at `path` may be replaced by an output: it does not exist, `isOwn` finds
// its first bytes to be one of the program's own outputs, or it is not a regular file (the
// write then refuses it by name; it is never opened here).
bool MayReplace(const QString& path, const std::function<bool(const QByteArray&)>& isOwn);

// The suffix of the n-th name that an output tries: "_export" for 1, "_export-2" for 2.
QString NumberedSuffix(const QString& suffix, int n);

// True when a file's first bytes are those of a TLM report: it starts with TlmReportTitle.
bool IsOwnTlmReport(const QByteArray& head);

// The first line of "Write CSV File", the batch decoder's CSV header row, without its line end.
QByteArray CsvExportHeaderLine();

// True when a file's first line is CsvExportHeaderLine().
bool IsOwnCsvExport(const QByteArray& head);

// The TLM report's path for the input last processed: "/data/pass.2021.kss" gives
// "/data/pass.tlm". A report never replaces an input nor a file that the program did not
// write: where that path names one of `inputs` (the files read) or such a file,
// "_report.tlm" stands in place of ".tlm" ("_report-2.tlm" and so on when that is taken too).
// An empty input gives DefaultTlmInputPath.
QString TlmReportPath(const QString& currentInputPath, const QStringList& inputs = {});

// The CSV report's path by the same rule with ".csv", and "_export.csv" in its place where
// ".csv" would name the current input, one of `inputs` or a file that is no export of this
// program (a SatNOGS export). An empty input gives DefaultCsvInputPath, and so does that name
// as the current input unless it was read: a report written twice keeps its name.
QString CsvReportPath(const QString& currentInputPath, const QStringList& inputs = {});

// The first line of the TLM report: the title, then the record on display and the receive time
// of its basic record, so that a report says which record it holds:
// "VARNOK-1 Telemetry Decoder (QX7ZZ)  Record #5  RX Timestamp: 2021-01-07 06:13:20.000 UTC".
// The receive-time part is left out when `rxTimestamp` is empty.
QString TlmReportHeading(int record, const QString& rxTimestamp);

// The 40 lines of the TLM report, each ended by CR LF: `heading` (the title alone when it is
// empty), 55 "=", an empty line, then channels 0 to 73, two to a line, in columns of at least
// 20, 8 and 4 characters. `rows` holds the grid's rows by channel number; a missing row counts
// as empty.
QString TlmReportText(std::span<const ChannelRowTexts> rows, const QString& heading = {});

// The CSV report of every record held, in the columns of varnok-decode's CSV and written by
// the same writer: its header row, then the basic records in order, the housekeeping records
// and the extra records. Lines end with CR LF; numbers are written with ".".
QByteArray CsvReportText(const TelemetryState& state);

// Writes the TLM report to `path`, replacing a file of that name once all of it is written.
ReportResult WriteTlmReport(const QString& path, std::span<const ChannelRowTexts> rows,
                            const QString& heading = {});

// Writes the CSV report to `path`, replacing a file of that name once all of it is written.
ReportResult WriteCsvReport(const QString& path, const TelemetryState& state);

} // namespace varnok
