/*
 * Throttles log lines per kind, where a kind is the text with each run of digits replaced by '#'.
 * Take first collects the summaries that are due, then writes the line or holds it back. Due
 * writes a summary for each kind whose second is over with lines held, and it forgets kinds that
 * stayed quiet for a full second. Rest returns every held summary and forgets all kinds.
 */
#include "station/RepeatedLines.h"

#include <QRegularExpression>

namespace varnok {

namespace {

constexpr std::chrono::seconds Interval(1);

// The kind of a line: its text with every number replaced.
QString KindOf(const QString& line) {
    // Built once and shared by all calls.
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    QString kind = line;
    return kind.replace(number, QStringLiteral("#"));
}

} // namespace

QString RepeatedLines::Summary(const Kind& kind) const {
    if (kind.Held == 1)
        return kind.Last;
    return QStringLiteral("%1 (%2 such lines in the last second, this the last of them)")
        .arg(kind.Last)
        .arg(kind.Held);
}

QStringList RepeatedLines::Take(const QString& line, Clock::time_point now) {
    QStringList out = Due(now);
    Kind& kind = kinds_[KindOf(line)];
    // A new kind, whose time is still the default, is written at once; e.g. "rx 12" at 0 s is
    // written, then "rx 13" at 0.3 s and "rx 14" at 0.6 s are held, leaving Held 2 and Last "rx
    // 14".
    if (kind.Held == 0 && (kind.Written == Clock::time_point{} || now - kind.Written >= Interval)) {
        kind.Written = now;
        out.append(line);
    } else {
        kind.Last = line;
        ++kind.Held;
    }
    return out;
}

QStringList RepeatedLines::Due(Clock::time_point now) {
    QStringList out;
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        // Continuing the example, Due at 1.0 s finds a full second and emits "rx 14" with the
        // count 2, and it restamps the time so the next such line is held until 2.0 s.
        if (now - it->Written < Interval) {
            ++it;
        } else if (it->Held > 0) {
            out.append(Summary(*it));
            it->Held = 0;
            it->Written = now;
            ++it;
        } else {
            // A kind with nothing held a second after its last write is dropped, so the next line
            // of that kind is written at once.
            it = kinds_.erase(it);
        }
    }
    return out;
}

QStringList RepeatedLines::Rest() {
    QStringList out;
    for (const Kind& kind : std::as_const(kinds_))
        if (kind.Held > 0)
            out.append(Summary(kind));
    kinds_.clear();
    return out;
}

} // namespace varnok
