#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

// A calendar date-time to the whole second, read as UTC.
using DateTime = std::chrono::sys_seconds;

// Minutes to add to UTC to get local time (+120 in central European summer time).
std::int16_t UtcOffsetMinutes();

// The current UTC date-time to the whole second.
DateTime UtcNow();

// "yyyy-MM-dd HH:mm:ss.mmm" in UTC; date, time and milliseconds come from one clock reading.
std::string UtcTimestampText();
std::string UtcTimestampText(std::chrono::system_clock::time_point now);

// 1970-01-01 00:00:00 plus `seconds`, rounded to whole seconds; empty when the rounded
// value does not fit a signed 32-bit integer or is not a number.
std::optional<DateTime> UnixSecondsToDate(double seconds);

// "yyyy-MM-dd HH:mm:ss", the date alone at exactly 00:00:00, the empty text for no value.
std::string DefaultDateTimeText(const std::optional<DateTime>& value);

// The receive time of a numeric timestamp: "yyyy-MM-dd HH:mm:ss.mmm UTC" from a count of
// milliseconds since 1970. The date part is left out (".mmm UTC") when the whole seconds
// do not fit a signed 32-bit integer.
std::string MillisecondsTimestampText(std::uint64_t milliseconds);

// What a receive-time text may hold besides "yyyy-MM-dd HH:mm:ss" and an optional " UTC" at
// its end. The program reads receive times in two places that have always differed here.
enum class ReceiveTimeForm {
    // A point and one to three digits may follow the seconds (".5" is half a second); the date
    // alone is no time. The texts as the sources write them, read for a timestamp that leaves
    // the program (the line protocol).
    Timestamp,
    // A point and exactly three digits may follow the seconds; the date alone is its midnight,
    // as DefaultDateTimeText writes it. The texts of the chart's rows, for its time axis.
    ChartRow,
};

// Milliseconds since 1970-01-01 00:00:00 UTC of a receive-time text of `form`. Empty for any
// other text: an empty text, one cut short or that lost its date, another zone, a date or a
// time of day that does not exist.
std::optional<std::int64_t>
ReceiveTimeMilliseconds(std::string_view text, ReceiveTimeForm form = ReceiveTimeForm::Timestamp);

// Seconds since 1970-01-01 00:00:00 UTC of a receive-time text of the chart's rows
// (ReceiveTimeForm::ChartRow), the milliseconds as a fraction; empty for any other text.
std::optional<double> ReceiveTimeSeconds(std::string_view text);

} // namespace varnok
