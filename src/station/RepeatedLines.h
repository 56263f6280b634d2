#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>

namespace varnok {

// Holds back log lines that repeat: a line of one kind (the same text but for its numbers) is
// written at most once a second; the lines held back in between are written as their last one
// with their count, so a flood of one event becomes one line a second and no event goes
// uncounted.
class RepeatedLines {
public:
    using Clock = std::chrono::steady_clock;

    // The lines to write now for `line` arriving at `now`: the line itself, or nothing when a
    // line of its kind was written less than a second ago.
    QStringList Take(const QString& line, Clock::time_point now);
    // The lines held back whose second is over, each with the count it stands for.
    QStringList Due(Clock::time_point now);
    // Every line still held back, for the stop.
    QStringList Rest();

private:
    struct Kind {
        QString Last;
        int Held = 0;
        Clock::time_point Written;
    };
    QString Summary(const Kind& kind) const;

    QHash<QString, Kind> kinds_;
};

} // namespace varnok
