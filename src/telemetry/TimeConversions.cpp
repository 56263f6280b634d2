#include "telemetry/TimeConversions.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace varnok {

namespace {

using namespace std::chrono;

// Two digits of a number below 100.
char* PutTwoDigits(char* p, unsigned value) {
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

// "yyyy-MM-dd" of a day, the year written as "%04d" writes it.
char* PutDate(char* p, const sys_days& day) {
    const year_month_day date{day};
    int year = static_cast<int>(date.year());
    int width = 4; // the sign counts
    if (year < 0) {
        *p++ = '-';
        year = -year;
        width = 3;
    }
    char digits[8];
    int count = 0;
    for (; year > 0 || count < width; year /= 10)
        digits[count++] = static_cast<char>('0' + year % 10);
    while (count > 0)
        *p++ = digits[--count];
    *p++ = '-';
    p = PutTwoDigits(p, static_cast<unsigned>(date.month()));
    *p++ = '-';
    return PutTwoDigits(p, static_cast<unsigned>(date.day()));
}

// "HH:mm:ss" of a time of day.
char* PutTime(char* p, seconds sinceMidnight) {
    const hh_mm_ss time{sinceMidnight};
    p = PutTwoDigits(p, static_cast<unsigned>(time.hours().count()));
    *p++ = ':';
    p = PutTwoDigits(p, static_cast<unsigned>(time.minutes().count()));
    *p++ = ':';
    return PutTwoDigits(p, static_cast<unsigned>(time.seconds().count()));
}

// "yyyy-MM-dd", and " HH:mm:ss" unless `dateAloneAtMidnight` and the time is 00:00:00.
std::string DateTimeText(const DateTime& value, bool dateAloneAtMidnight = false) {
    const auto day = floor<days>(value);
    char text[40];
    char* p = PutDate(text, day);
    if (!dateAloneAtMidnight || value != day) {
        *p++ = ' ';
        p = PutTime(p, value - day);
    }
    return std::string(text, p);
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
    return DateTimeText(*value, true);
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
