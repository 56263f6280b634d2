#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace varnok {

// What became of a report: the status line text says it.
struct ReportResult {
    bool Ok = false;
    QString Path;
    QString Reason; // empty on success
    // "<path> has been written", or "<path> could not be written: <reason>".
    QString StatusText() const;
};

// Writes `bytes` to `path` through a temporary file in the same folder, replacing a file of
// that name only once all of it is written and on the disk. On failure the earlier file stays
// as it was, and a path that is not a regular file is refused unopened.
ReportResult WriteReportFile(const QString& path, const QByteArray& bytes);


// True when `path` names the same file as one of `files`: the same text, or the same
// existing file under another spelling.
bool NamesOneOf(const QString& path, const QStringList& files);

} // namespace varnok
