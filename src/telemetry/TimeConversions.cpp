#include "TimeConversions.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace varnok {

namespace {

using namespace std::chrono;

// "yyyy-MM-dd" of the day that holds `value`.
std::string DateText(const sys_days& day) {
    const year_month_day date{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// "HH:mm:ss" of a time of day.
std::string TimeText(seconds sinceMidnight) {
    const hh_mm_ss time{sinceMidnight};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// "yyyy-MM-dd HH:mm:ss", always with the time of day.
std::string DateTimeText(const DateTime& value) {
    const auto day = floor<days>(value);
    return DateText(day) + ' ' + TimeText(value - day);
}

std::string MillisecondsText(long long milliseconds) {
    char text[24];
    std::snprintf(text, sizeof text, "%03lld", milliseconds);
    return text;
}

} // namespace

std::int16_t UtcOffsetMinutes() {
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        return 0;
    std::tm local{};
#ifdef _WIN32
    _tzset();
    if (localtime_s(&local, &now) != 0)
        return 0;
    return static_cast<std::int16_t>((_mkgmtime(&local) - now) / 60);
#else
    tzset(); // follow a time zone that changed while the program runs
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return static_cast<std::int16_t>(local.tm_gmtoff / 60);
#endif
}

DateTime UtcNow() {
    return floor<seconds>(system_clock::now());
}

std::string UtcTimestampText() {
    return UtcTimestampText(system_clock::now());
}

std::string UtcTimestampText(system_clock::time_point now) {
    const auto milliseconds = floor<std::chrono::milliseconds>(now);
    const auto wholeSeconds = floor<seconds>(milliseconds);
    return DateTimeText(wholeSeconds) + '.' +
           MillisecondsText((milliseconds - wholeSeconds).count());
}

std::optional<DateTime> UnixSecondsToDate(double seconds) {
    if (std::isnan(seconds))
        return std::nullopt;
    const double rounded = std::round(seconds); // half away from zero
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return DateTime{std::chrono::seconds{static_cast<std::int64_t>(rounded)}};
}

std::string DefaultDateTimeText(const std::optional<DateTime>& value) {
    if (!value)
        return {};
    const auto day = floor<days>(*value);
    if (*value == day)
        return DateText(day);
    return DateText(day) + ' ' + TimeText(*value - day);
}

std::string MillisecondsTimestampText(std::uint64_t milliseconds) {
    const std::uint64_t wholeSeconds = milliseconds / 1000;
    const std::string fraction =
        '.' + MillisecondsText(static_cast<long long>(milliseconds % 1000)) + " UTC";
    if (wholeSeconds > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return fraction;
    return DateTimeText(DateTime{seconds{static_cast<std::int64_t>(wholeSeconds)}}) + fraction;
}

} // namespace varnok
