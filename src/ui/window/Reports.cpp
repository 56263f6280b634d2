#include "ui/window/Reports.h"

#include "config/PathText.h"
#include "ui/chart/LocaleTexts.h"
#include "common/OutputFile.h"
#include "formats/RecordFormats.h"
#include "telemetry/ChannelTable.h"

#include <QFileInfo>

#include <algorithm>

namespace varnok {

namespace {

constexpr int EqualsSigns = 55;
constexpr int ReportedChannels = 74; // 0 to 73; channel 74 is not in the TLM report
constexpr int CaptionWidth = 20;
constexpr int ValueWidth = 8;
constexpr int UnitWidth = 4;
const QString LineEnd = QStringLiteral("\r\n");

qsizetype FileNameStart(const QString& path) {
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
#ifdef _WIN32
    slash = std::max(slash, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return slash + 1;
}

const ChannelRowTexts& RowOf(std::span<const ChannelRowTexts> rows, int channel) {
    static const ChannelRowTexts empty;
    return channel < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(channel)]
                                                   : empty;
}

void AppendChannel(QString& line, const ChannelRowTexts& row) {
    // leftJustified pads to the width and, with truncate false, never cuts a longer text.
    line += row.Caption.leftJustified(CaptionWidth);
    line += row.Value.leftJustified(ValueWidth);
    line += row.Unit.leftJustified(UnitWidth);
}

} // namespace

QString FileNamePart(const QString& path) {
    return path.mid(FileNameStart(path));
}

QString ReplaceFromFirstDot(const QString& path, const QString& extension) {
    const qsizetype nameStart = FileNameStart(path);
    const qsizetype dot = path.indexOf(QLatin1Char('.'), nameStart + 1);
    if (dot < 0 || nameStart >= path.size())
        return path + extension;
    return path.left(dot) + extension;
}

bool MayReplace(const QString& path, const std::function<bool(const QByteArray&)>& isOwn) {
    const std::filesystem::path file = PathFromText(path);
    // A path that is not a regular file is never opened here; the write refuses it by name.
    if (NotRegularFileReason(file))
        return true;
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return true;
    const std::optional<std::string> head = ReadFileHead(file, OwnOutputHeadBytes);
    return head && isOwn(QByteArray(head->data(), static_cast<qsizetype>(head->size())));
}

QString NumberedSuffix(const QString& suffix, int n) {
    return n > 1 ? suffix + QLatin1Char('-') + QString::number(n) : suffix;
}

bool IsOwnTlmReport(const QByteArray& head) {
    return head.startsWith(TlmReportTitle);
}

QByteArray CsvExportHeaderLine() {
    const std::string& row = CsvHeaderRow();
    return QByteArray(row.data(), static_cast<qsizetype>(row.size() - 2)); // without CR LF
}

bool IsOwnCsvExport(const QByteArray& head) {
    qsizetype end = head.indexOf('\n');
    if (end < 0)
        return false;
    if (end > 0 && head.at(end - 1) == '\r')
        --end;
    return head.left(end) == CsvExportHeaderLine();
}

namespace {

// The input's path up to its first dot with `extension`, or with `suffix` (and "-2", "-3" and
// so on) before it: the first of these that names none of `taken` and no file that the
// program did not write.
QString OutputPathBesideInput(const QString& currentInputPath, const QStringList& taken,
                              const QString& extension, const QString& suffix,
                              const std::function<bool(const QByteArray&)>& isOwn) {
    QString path = ReplaceFromFirstDot(currentInputPath, extension);
    for (int n = 1; NamesOneOf(path, taken) || !MayReplace(path, isOwn); ++n)
        path = ReplaceFromFirstDot(currentInputPath, NumberedSuffix(suffix, n) + extension);
    return path;
}

} // namespace

QString TlmReportPath(const QString& currentInputPath, const QStringList& inputs) {
    // The current input may be the report's own default name, which a new report replaces.
    return OutputPathBesideInput(
        currentInputPath.isEmpty() ? QString::fromLatin1(DefaultTlmInputPath) : currentInputPath,
        inputs, QStringLiteral(".tlm"), QStringLiteral("_report"), IsOwnTlmReport);
}

QString CsvReportPath(const QString& currentInputPath, const QStringList& inputs) {
    const QString input =
        currentInputPath.isEmpty() ? QString::fromLatin1(DefaultCsvInputPath) : currentInputPath;
    // The current input may be the report's own default name, which a new report replaces;
    // any other current input is never written over, even when it was not read.
    const bool ownName = input == QLatin1String(DefaultCsvInputPath);
    return OutputPathBesideInput(input, ownName ? inputs : inputs + QStringList{input},
                                 QStringLiteral(".csv"), QStringLiteral("_export"), IsOwnCsvExport);
}

QString TlmReportHeading(int record, const QString& rxTimestamp) {
    QString heading =
        QStringLiteral("%1  Record #%2").arg(QString::fromLatin1(TlmReportTitle)).arg(record);
    if (!rxTimestamp.isEmpty())
        heading += QStringLiteral("  RX Timestamp: ") + rxTimestamp;
    return heading;
}

QString TlmReportText(std::span<const ChannelRowTexts> rows, const QString& heading) {
    QString text;
    text.reserve(45 * 100);
    text += (heading.isEmpty() ? QString::fromLatin1(TlmReportTitle) : heading) + LineEnd;
    text += QString(EqualsSigns, QLatin1Char('=')) + LineEnd;
    text += LineEnd;
    for (int channel = 0; channel < ReportedChannels; channel += 2) {
        QString line;
        AppendChannel(line, RowOf(rows, channel));
        line += QStringLiteral(" |  ");
        AppendChannel(line, RowOf(rows, channel + 1));
        text += line + LineEnd;
    }
    return text;
}

QByteArray CsvReportText(const TelemetryState& state) {
    std::string text = CsvHeaderRow();
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        const RecordStore& store = state.Store(kind);
        const int count = std::min(StoreCapacity, state.Count(kind));
        text.reserve(text.size() + static_cast<std::size_t>(count) * 600);
        for (int n = 1; n <= count; ++n)
            AppendCsvRecord(text, kind, n, store.At(n));
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

ReportResult WriteTlmReport(const QString& path, std::span<const ChannelRowTexts> rows,
                            const QString& heading) {
    return WriteReportFile(path, TlmReportText(rows, heading).toUtf8());
}

ReportResult WriteCsvReport(const QString& path, const TelemetryState& state) {
    return WriteReportFile(path, CsvReportText(state));
}

} // namespace varnok
