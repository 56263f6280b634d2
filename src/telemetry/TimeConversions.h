#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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

} // namespace varnok
