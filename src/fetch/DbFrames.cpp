/*
 * Parses and formats UTC times, folds DB results into unique frames, and keeps the archive of
 * export lines. FrameFolder::Add joins each result to earlier frames with the same upper-cased
 * bytes whose hearing span lies within FoldWindowMs, and merges any frames that one hearing
 * bridges. Frames and Lines then read the surviving frames newest first. On the archive side,
 * ParseExportText reads text into ExportLine values, MergeIntoExport folds fetched frames in under
 * the same window, and ExportText writes the lines back. Times are carried as milliseconds or
 * seconds since the Unix epoch, converted by a civil-date algorithm whose floor divisions also
 * handle negative days.
 */
#include "fetch/DbFrames.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>

namespace varnok {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads exactly `digits` decimal digits starting at `at`, with no sign or blank allowed; text too
// short gives none, so one call checks both the length and the digits.
std::optional<int> Number(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Uses March-based years: January and February count as the end of the previous year, so the
    // leap day falls last and the month offsets need no leap test.
    year -= month <= 2 ? 1 : 0;
    // Floor division into 400-year eras, so negative years land in the era below instead of
    // rounding toward zero.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Traced for 1970-01-01: year becomes 1969, era 4, yearOfEra 369, dayOfYear (153*10+2)/5 =
    // 306, dayOfEra 135080, and 4*146097 + 135080 - 719468 gives 0.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Civil {
    std::int64_t Year;
    unsigned Month;
    unsigned Day;
};

// Inverse of DaysFromCivil: finds the era and day of era, removes the leap corrections to get the
// year of the era, takes the March-based month and day, and moves January and February back into
// the next calendar year.
Civil CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Floors to whole seconds and days, because C++ division truncates toward zero. For example, -1 ms
// gives seconds -1, then rest -1 becomes 86399 with days -1, which is 23:59:59 of the day before
// day 0.
std::string TimeText(std::int64_t milliseconds, char separator) {
    std::int64_t seconds = milliseconds / 1000;
    if (milliseconds % 1000 < 0)
        --seconds;
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const Civil date = CivilFromDays(days);
    // The hand-written path has room for exactly four year digits and no sign, so years outside 0
    // to 9999 go through snprintf, whose %04lld prints a sign and any width.
    if (date.Year < 0 || date.Year > 9999) {
        char text[40];
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u%c%02d:%02d:%02d",
                      static_cast<long long>(date.Year), date.Month, date.Day, separator,
                      static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                      static_cast<int>(rest % 60));
        return text;
    }
    // The digits by hand: the archive is rewritten often during a fetch, and snprintf took most
    // of that time.
    std::string text = "0000-00-00T00:00:00";
    // Writes `value` into `digits` places from the right, so short values get leading zeros.
    const auto put = [&text](std::size_t at, std::size_t digits, std::int64_t value) {
        for (std::size_t i = digits; i-- > 0; value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, date.Year);
    put(5, 2, date.Month);
    put(8, 2, date.Day);
    text[10] = separator;
    put(11, 2, rest / 3600);
    put(14, 2, rest / 60 % 60);
    put(17, 2, rest % 60);
    return text;
}

std::string UpperHex(std::string_view hex) {
    std::string upper(hex);
    for (char& c : upper)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Accepts only whole bytes: a non-empty, even count of hex digits in either case.
bool IsHexText(std::string_view text) {
    return !text.empty() && text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), IsHexDigit);
}

} // namespace

// An observer whose only dash is its first character gives an empty station.
std::string StationOfObserver(std::string_view observer) {
    const std::size_t dash = observer.rfind('-');
    return std::string(dash == std::string_view::npos ? observer : observer.substr(0, dash));
}

std::optional<std::int64_t> IsoMilliseconds(std::string_view text) {
    const auto year = Number(text, 0, 4);
    const auto month = Number(text, 5, 2);
    const auto day = Number(text, 8, 2);
    const auto hour = Number(text, 11, 2);
    const auto minute = Number(text, 14, 2);
    const auto second = Number(text, 17, 2);
    // The Number call for the seconds already needs the text to be at least 19 long, and the ||
    // stops before any text[] read when a number is missing.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    // Only ranges are checked here; a second of 60 passes and then counts as second 0 of the next
    // minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    int millis = 0;
    // Only the first three fraction digits count, and fewer are padded: ".5" reads 5, then ×10 ×10
    // gives 500 ms; ".123456" gives 123.
    if (at < text.size() && text[at] == '.') {
        ++at;
        int digits = 0;
        while (at < text.size() && IsDigit(text[at])) {
            if (digits < 3)
                millis = millis * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0)
            return std::nullopt;
        for (int i = digits; i < 3; ++i)
            millis *= 10;
    }
    std::int64_t offsetMinutes = 0;
    const std::string_view zone = text.substr(at);
    // Anything else after the seconds or fraction, trailing blanks included, makes the text
    // unreadable.
    if (zone == "Z" || zone.empty()) {
        // UTC
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto hours = Number(zone, 1, 2);
        const auto minutes = Number(zone, 4, 2);
        if (!hours || !minutes)
            return std::nullopt;
        // The offset is subtracted below to reach UTC: "+02:00" gives 120 minutes, so 12:00 at
        // that offset is 10:00 UTC.
        offsetMinutes = (*hours * 60 + *minutes) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t days =
        DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    const std::int64_t seconds =
        days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

std::string ExportTimeText(std::int64_t milliseconds) {
    return TimeText(milliseconds, ' ');
}

std::string QueryTimeText(std::int64_t milliseconds) {
    return TimeText(milliseconds, 'T');
}

void FrameFolder::Add(const DbResult& result) {
    // Every call is counted, skipped ones included; a skipped result leaves oldest_ unchanged.
    ++results_;
    const std::optional<std::int64_t> time =
        result.Timestamp ? IsoMilliseconds(*result.Timestamp) : std::nullopt;
    if (!time || !result.Frame || !IsHexText(*result.Frame)) {
        ++skipped_;
        return;
    }
    DbHearing hearing{result.Observer,   StationOfObserver(result.Observer),
                      result.StationId,  result.ObservationId,
                      *result.Timestamp, *time,
                      result.AppSource};
    // Upper-casing the key folds the same bytes submitted in different case together.
    const std::string hex = UpperHex(*result.Frame);
    oldest_ = oldest_ ? std::min(*oldest_, *time) : *time;

    // Every frame of these bytes whose hearings lie within the window of this one; a hearing
    // between two of them joins them into one.
    std::vector<std::size_t> matches;
    // Each frame's whole span is tested, widened by FoldWindowMs on both sides. Frames at 0 ms and
    // 50000 ms stay apart, but a hearing at 25000 ms lies within 30000 of both, so both match and
    // become one frame spanning 0 to 50000.
    const auto [begin, end] = byHex_.equal_range(hex);
    for (auto it = begin; it != end; ++it) {
        const UniqueFrame& frame = frames_[it->second];
        if (*time >= frame.FirstMs - FoldWindowMs && *time <= frame.LastMs + FoldWindowMs)
            matches.push_back(it->second);
    }
    if (matches.empty()) {
        byHex_.emplace(hex, frames_.size());
        frames_.push_back(UniqueFrame{hex, *time, *time, {std::move(hearing)}});
        return;
    }
    // A multimap keeps equal keys in insertion order, so the first match is the oldest frame of
    // these bytes. The others are emptied rather than removed, so the indices held in byHex_ stay
    // valid.
    UniqueFrame& kept = frames_[matches.front()];
    kept.HeardBy.push_back(std::move(hearing));
    for (std::size_t i = 1; i < matches.size(); ++i) {
        UniqueFrame& other = frames_[matches[i]];
        kept.HeardBy.insert(kept.HeardBy.end(), other.HeardBy.begin(), other.HeardBy.end());
        other = UniqueFrame{};
        // Each frame index appears in byHex_ once, so removing the first entry that holds it drops
        // the merged frame from UniqueCount.
        for (auto it = byHex_.begin(); it != byHex_.end(); ++it)
            if (it->second == matches[i]) {
                byHex_.erase(it);
                break;
            }
    }
    // Earliest first; at equal times the station names decide, so that the result does not
    // depend on the order of the pages.
    std::stable_sort(kept.HeardBy.begin(), kept.HeardBy.end(),
                     [](const DbHearing& a, const DbHearing& b) {
                         return a.Milliseconds != b.Milliseconds ? a.Milliseconds < b.Milliseconds
                                                                 : a.Station < b.Station;
                     });
    // After the sort, the span is the first and last hearing, which also covers the spans of the
    // merged frames.
    kept.FirstMs = kept.HeardBy.front().Milliseconds;
    kept.LastMs = kept.HeardBy.back().Milliseconds;
}

// Copies each surviving frame with all its hearings; the stable sort keeps frames with equal first
// times in creation order.
std::vector<UniqueFrame> FrameFolder::Frames() const {
    std::vector<UniqueFrame> frames;
    for (const UniqueFrame& frame : frames_)
        if (!frame.HeardBy.empty())
            frames.push_back(frame);
    std::stable_sort(frames.begin(), frames.end(), [](const UniqueFrame& a, const UniqueFrame& b) {
        return a.FirstMs > b.FirstMs;
    });
    return frames;
}

// Selects and orders frames as Frames does, but sorts pointers and copies only time and bytes;
// dividing by 1000 truncates toward zero.
std::vector<ExportLine> FrameFolder::Lines() const {
    std::vector<const UniqueFrame*> frames;
    frames.reserve(frames_.size());
    for (const UniqueFrame& frame : frames_)
        if (!frame.HeardBy.empty())
            frames.push_back(&frame);
    std::stable_sort(frames.begin(), frames.end(), [](const UniqueFrame* a, const UniqueFrame* b) {
        return a->FirstMs > b->FirstMs;
    });
    std::vector<ExportLine> lines;
    lines.reserve(frames.size());
    for (const UniqueFrame* frame : frames)
        lines.push_back(ExportLine{frame->FirstMs / 1000, frame->Hex});
    return lines;
}

std::size_t FrameFolder::UniqueCount() const {
    return byHex_.size();
}

// A set makes a station count once per frame even when it heard the frame several times. HeardOnly
// needs exactly one distinct station. HeardFirst goes to the front hearing, which Add's sort makes
// the earliest, with station name breaking ties.
std::map<std::string, StationCounts> SummariseStations(const std::vector<UniqueFrame>& frames) {
    std::map<std::string, StationCounts> summary;
    for (const UniqueFrame& frame : frames) {
        std::set<std::string> stations;
        for (const DbHearing& hearing : frame.HeardBy)
            stations.insert(hearing.Station);
        for (const std::string& station : stations) {
            StationCounts& counts = summary[station];
            ++counts.Heard;
            if (stations.size() == 1)
                ++counts.HeardOnly;
        }
        if (!frame.HeardBy.empty())
            ++summary[frame.HeardBy.front().Station].HeardFirst;
    }
    return summary;
}

// A line needs 19 time characters, a "|" and at least one more character, which is kept as the
// bytes unchecked and in its own case. The time is read as UTC because no zone follows it. Blank
// lines are skipped without being counted, and a last line without a newline is still read.
std::vector<ExportLine> ParseExportText(std::string_view text, std::size_t& unreadable) {
    std::vector<ExportLine> lines;
    unreadable = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Dropping the CR makes CR LF files read like LF files.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const std::optional<std::int64_t> time = line.size() > 20 && line[19] == '|'
                                                     ? IsoMilliseconds(line.substr(0, 19))
                                                     : std::nullopt;
        if (!time) {
            ++unreadable;
            continue;
        }
        lines.push_back(ExportLine{*time / 1000, std::string(line.substr(20))});
    }
    return lines;
}

std::string ExportText(const std::vector<ExportLine>& lines) {
    std::string text;
    std::size_t size = 0;
    for (const ExportLine& line : lines)
        size += 22 + line.Hex.size();
    text.reserve(size);
    for (const ExportLine& line : lines) {
        text += ExportTimeText(line.Seconds * 1000);
        text += '|';
        text += line.Hex;
        text += "\r\n";
    }
    return text;
}

std::vector<ExportLine> MergeIntoExport(std::vector<ExportLine> lines,
                                        const std::vector<UniqueFrame>& frames) {
    std::vector<ExportLine> fetched;
    fetched.reserve(frames.size());
    for (const UniqueFrame& frame : frames)
        fetched.push_back(ExportLine{frame.FirstMs / 1000, frame.Hex});
    return MergeIntoExport(std::move(lines), fetched);
}

// Fetched Hex is looked up as given against upper-cased archive keys, so it must already be upper
// case, as FrameFolder's frames are.
std::vector<ExportLine> MergeIntoExport(std::vector<ExportLine> lines,
                                        const std::vector<ExportLine>& fetched) {
    // Hashed: the archive is merged again on every write.
    std::unordered_multimap<std::string, std::size_t> byHex;
    byHex.reserve(lines.size() + fetched.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        byHex.emplace(UpperHex(lines[i].Hex), i);
    // The window in whole seconds: 30 for 30000 ms.
    constexpr std::int64_t windowSeconds = FoldWindowMs / 1000;
    for (const ExportLine& frame : fetched) {
        const std::int64_t seconds = frame.Seconds;
        // Of the lines with these bytes within the window, the first in the archive takes it.
        std::optional<std::size_t> into;
        const auto [begin, end] = byHex.equal_range(frame.Hex);
        for (auto it = begin; it != end; ++it) {
            const ExportLine& line = lines[it->second];
            // The lowest index wins among matches. An archive line at 1000 s takes a fetched frame
            // at 980 s (20 ≤ 30) and moves to 980 s; a frame at 1040 s matches neither and becomes
            // its own line.
            if (seconds >= line.Seconds - windowSeconds &&
                seconds <= line.Seconds + windowSeconds && (!into || it->second < *into))
                into = it->second;
        }
        if (into) {
            lines[*into].Seconds = std::min(lines[*into].Seconds, seconds);
        } else {
            // Indexing the new line lets later fetched entries of the same bytes fold into it
            // instead of adding more lines.
            byHex.emplace(frame.Hex, lines.size());
            lines.push_back(ExportLine{seconds, frame.Hex});
        }
    }
    // Stable, so lines with equal seconds keep archive order, followed by the added lines.
    std::stable_sort(lines.begin(), lines.end(), [](const ExportLine& a, const ExportLine& b) {
        return a.Seconds > b.Seconds;
    });
    return lines;
}

} // namespace varnok
