#include "Reports.h"

#include "sources/BatchOutput.h"
#include "telemetry/ChannelTable.h"

#include <QFileInfo>
#include <QSaveFile>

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

// True when `a` and `b` name the same file: the same text, or the same existing file.
bool SameFile(const QString& a, const QString& b) {
    if (a == b)
        return true;
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (!first.exists() || !second.exists())
        return false;
    return first.canonicalFilePath() == second.canonicalFilePath();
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

bool NamesOneOf(const QString& path, const QStringList& files) {
    return std::any_of(files.begin(), files.end(),
                       [&](const QString& file) { return SameFile(path, file); });
}

namespace {

// The input's path up to its first dot with `extension`, or with `suffix` (and a number from
// 2 on) before it, the first of these that names none of `taken`.
QString OutputPathBesideInput(const QString& currentInputPath, const QStringList& taken,
                              const QString& extension, const QString& suffix) {
    QString path = ReplaceFromFirstDot(currentInputPath, extension);
    for (int n = 1; NamesOneOf(path, taken); ++n)
        path = ReplaceFromFirstDot(currentInputPath,
                                   suffix + (n > 1 ? QString::number(n) : QString()) + extension);
    return path;
}

} // namespace

QString TlmReportPath(const QString& currentInputPath, const QStringList& inputs) {
    if (currentInputPath.isEmpty())
        return QString::fromLatin1(DefaultTlmInputPath);
    // The current input may be the report's own default name, which a new report replaces.
    return OutputPathBesideInput(currentInputPath, inputs, QStringLiteral(".tlm"),
                                 QStringLiteral("_report"));
}

QString CsvReportPath(const QString& currentInputPath, const QStringList& inputs) {
    if (currentInputPath.isEmpty())
        return QString::fromLatin1(DefaultCsvInputPath);
    // The current input may be the report's own default name, which a new report replaces;
    // any other current input is never written over, even when it was not read.
    const bool ownName = currentInputPath == QLatin1String(DefaultCsvInputPath);
    return OutputPathBesideInput(currentInputPath,
                                 ownName ? inputs : inputs + QStringList{currentInputPath},
                                 QStringLiteral(".csv"), QStringLiteral("_export"));
}

QString TlmReportText(std::span<const ChannelRowTexts> rows) {
    QString text;
    text.reserve(45 * 100);
    text += QString::fromLatin1(TlmReportTitle) + LineEnd;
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

QString ReportResult::StatusText() const {
    if (Ok)
        return Path + QStringLiteral(" has been written");
    return Path + QStringLiteral(" could not be written: ") + Reason;
}

ReportResult WriteReportFile(const QString& path, const QByteArray& bytes) {
    ReportResult result;
    result.Path = path;
    QSaveFile file(path);
    // Where the folder does not let us place a temporary file beside the report, write the
    // report in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        result.Reason = file.errorString();
        return result;
    }
    if (file.write(bytes) != bytes.size()) {
        result.Reason = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.Reason = file.errorString();
        return result;
    }
    result.Ok = true;
    return result;
}

ReportResult WriteTlmReport(const QString& path, std::span<const ChannelRowTexts> rows) {
    return WriteReportFile(path, TlmReportText(rows).toUtf8());
}

ReportResult WriteCsvReport(const QString& path, const TelemetryState& state) {
    return WriteReportFile(path, CsvReportText(state));
}

} // namespace varnok
