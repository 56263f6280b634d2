/*
 * Writes and reads the program's UTC date-time texts and converts them to and from counts since
 * 1970. The writers build "yyyy-MM-dd HH:mm:ss" into a stack buffer through PutDate, PutTime and
 * PutTwoDigits, which each return the next free position, and append milliseconds with
 * MillisecondsText. ReadReceiveTime checks a text character by character at fixed positions and
 * yields the day, the second of that day and the milliseconds. ReceiveTimeMilliseconds and
 * ReceiveTimeSeconds compute their counts from those three parts.
 */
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
    // For a negative year the minus sign takes one of the four places, so -5 becomes "-005" and 5
    // becomes "0005".
    int width = 4; // the sign counts
    if (year < 0) {
        *p++ = '-';
        year = -year;
        width = 3;
    }
    char digits[8];
    int count = 0;
    // Collects digits lowest first and pads with zeros up to `width`, so 5 gives '5','0','0','0',
    // which the next loop writes back in reverse.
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
    // The value differs from its day only when the time of day is not 00:00:00.
    if (!dateAloneAtMidnight || value != day) {
        *p++ = ' ';
        // Because floor moves to the earlier day also before 1970, this difference always lies
        // between 0 and 86399 seconds.
        p = PutTime(p, value - day);
    }
    return std::string(text, p);
}

std::string MillisecondsText(long long milliseconds) {
    char text[24];
    // Pads to three digits, so 7 gives "007" and 47 gives "047".
    std::snprintf(text, sizeof text, "%03lld", milliseconds);
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number that the `count` digits at `at` write; false when the text is shorter or holds
// anything else there.
bool ReadDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    // The check fails when the digits would run past the end of the text.
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// A receive time read from its text: the day, the second of that day and the milliseconds.
struct ReceiveTime {
    sys_days Day;
    int SecondOfDay;
    int Milliseconds;
};

std::optional<ReceiveTime> ReadReceiveTime(std::string_view text, ReceiveTimeForm form) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
    if (text.size() < 10 || !ReadDigits(text, 0, 4, year) || text[4] != '-' ||
        !ReadDigits(text, 5, 2, month) || text[7] != '-' || !ReadDigits(text, 8, 2, day))
        return std::nullopt;
    std::string_view rest = text.substr(10);
    // In ChartRow form a text that ends after the date is its midnight. Timestamp form always
    // needs the time.
    if (!rest.empty() || form == ReceiveTimeForm::Timestamp) {
        if (text.size() < 19 || text[10] != ' ' || !ReadDigits(text, 11, 2, hour) ||
            text[13] != ':' || !ReadDigits(text, 14, 2, minute) || text[16] != ':' ||
            !ReadDigits(text, 17, 2, second))
            return std::nullopt;
        rest = text.substr(19);
        if (!rest.empty() && rest.front() == '.') {
            std::size_t digits = 0;
            // Counts the digits after the point, stopping at the first non-digit or at the end.
            while (digits + 1 < rest.size() && IsDigit(rest[digits + 1]))
                ++digits;
            // More than three digits is rejected in both forms, so ".1234" fails.
            const std::size_t fewest = form == ReceiveTimeForm::Timestamp ? 1 : 3;
            if (digits < fewest || digits > 3)
                return std::nullopt;
            // The result is ignored because every one of these digits was already checked.
            ReadDigits(rest, 1, digits, milliseconds);
            // Scales to milliseconds, so ".5" gives 500 and ".05" gives 50.
            for (std::size_t i = digits; i < 3; ++i)
                milliseconds *= 10;
            rest = rest.substr(digits + 1);
        }
    }
    // Only " UTC" may follow, so a text ending in " CET" or holding a point with no digits is
    // rejected.
    if (!rest.empty() && rest != " UTC")
        return std::nullopt;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // ok() rejects days that do not exist, such as February 30. Hour 24 and second 60 are rejected
    // here.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return ReceiveTime{sys_days{date}, hour * 3600 + minute * 60 + second, milliseconds};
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
    // _mkgmtime reads the local broken-down time as if it were UTC, so the difference is the
    // offset. Two hours ahead gives 7200 s, which is 120 minutes.
    return static_cast<std::int16_t>((_mkgmtime(&local) - now) / 60);
#else
    tzset(); // follow a time zone that changed while the program runs
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    // tm_gmtoff counts seconds east of UTC.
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
    // A single reading supplies both parts. For 12:00:05.347 the whole seconds are 12:00:05 and
    // the remainder 347 gives ".347".
    const auto milliseconds = floor<std::chrono::milliseconds>(now);
    const auto wholeSeconds = floor<seconds>(milliseconds);
    return DateTimeText(wholeSeconds) + '.' +
           MillisecondsText((milliseconds - wholeSeconds).count());
}

std::optional<DateTime> UnixSecondsToDate(double seconds) {
    if (std::isnan(seconds))
        return std::nullopt;
    // 1.5 rounds to 2 and -1.5 to -2. The range check below tests this rounded value.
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
    // In that case only the ".mmm UTC" part is returned.
    if (wholeSeconds > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return fraction;
    return DateTimeText(DateTime{seconds{static_cast<std::int64_t>(wholeSeconds)}}) + fraction;
}

std::optional<std::int64_t> ReceiveTimeMilliseconds(std::string_view text, ReceiveTimeForm form) {
    const std::optional<ReceiveTime> time = ReadReceiveTime(text, form);
    if (!time)
        return std::nullopt;
    // For "1970-01-02 00:00:01.500" this is 1 * 86400000 + 1 * 1000 + 500 = 87401500.
    return time->Day.time_since_epoch().count() * std::int64_t{86'400'000} +
           time->SecondOfDay * std::int64_t{1000} + time->Milliseconds;
}

std::optional<double> ReceiveTimeSeconds(std::string_view text) {
    const std::optional<ReceiveTime> time = ReadReceiveTime(text, ReceiveTimeForm::ChartRow);
    if (!time)
        return std::nullopt;
    // Whole seconds first, exact in a double, then the fraction.
    const std::int64_t wholeSeconds =
        time->Day.time_since_epoch().count() * std::int64_t{86'400} + time->SecondOfDay;
    return static_cast<double>(wholeSeconds) + time->Milliseconds / 1000.0;
}

} // namespace varnok
