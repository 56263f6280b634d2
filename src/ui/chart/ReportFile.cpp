/*
 * Writes report bytes through WriteFileAtomically and turns the outcome into a status line, and
 * tells whether a path names one of a list of files, so a report can be kept off files that are in
 * use.
 */
#include "ui/chart/ReportFile.h"

#include "common/OutputFile.h"
#include "config/PathText.h"

#include <QFileInfo>

#include <algorithm>
#include <string_view>

namespace varnok {

namespace {

// True when `a` and `b` name the same file: the same text, or the same existing file.
bool SameFile(const QString& a, const QString& b) {
    // Identical text counts as the same file even when it does not exist yet.
    if (a == b)
        return true;
    const QFileInfo first(a);
    const QFileInfo second(b);
    // A path that does not exist has no canonical form, so two missing files spelled differently
    // count as different.
    if (!first.exists() || !second.exists())
        return false;
    // Canonical paths resolve links and "." or ".." parts, so two spellings of one file compare
    // equal.
    return first.canonicalFilePath() == second.canonicalFilePath();
}

} // namespace

bool NamesOneOf(const QString& path, const QStringList& files) {
    return std::any_of(files.begin(), files.end(),
                       [&](const QString& file) { return SameFile(path, file); });
}


QString ReportResult::StatusText() const {
    if (Ok)
        return Path + QStringLiteral(" has been written");
    return Path + QStringLiteral(" could not be written: ") + Reason;
}

ReportResult WriteReportFile(const QString& path, const QByteArray& bytes) {
    ReportResult result;
    result.Path = path;
    const OutputWriteResult written = WriteFileAtomically(
        PathFromText(path), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    result.Ok = written.Ok;
    // The writer's reason becomes the status line's tail after "could not be written: ".
    result.Reason = QString::fromStdString(written.Reason);
    return result;
}

} // namespace varnok
