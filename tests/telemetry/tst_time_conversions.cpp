// Clock, time-zone offset, Unix seconds and the date-time texts.

#include "QtText.h"
#include "telemetry/TimeConversions.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <limits>

using namespace varnok;
using varnok::testing::Q;
using namespace std::chrono;

namespace {

// Sets the process's time zone for one test and puts the old one back afterwards.
class TimeZoneScope {
public:
    // Saves TZ only when it is set, since getenv gives null for an unset variable and the
    // destructor must then remove TZ rather than set it to an empty value.
    explicit TimeZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            hadOld_ = true;
            old_ = old;
        }
        setenv("TZ", zone, 1);
        // tzset makes the C library read TZ again; localtime_r is not required to do so, so
        // without this call the tests could see the previous zone.
        tzset();
    }
    // Restores the saved zone, or removes TZ if there was none, then calls tzset again so that
    // later tests run in the zone they started with.
    ~TimeZoneScope() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Copying is deleted because two copies would each restore TZ in their destructors.
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    bool hadOld_ = false;
    // A copy of the old value, because a later setenv may replace the text that getenv's pointer
    // refers to.
    std::string old_;
};

// Row values for the inputs that have no date: NaN and both infinities.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

} // namespace

// Each *_data slot fills a table of rows, and the slot of the same name runs once per row, reading
// that row's columns with QFETCH.
class TimeConversionsTest : public QObject {
    Q_OBJECT

private slots:
    void unixSecondsToDate_data();
    void unixSecondsToDate();
    void defaultDateTimeTextOfNoValueIsEmpty();
    void utcTimestampTextFromOneReading_data();
    void utcTimestampTextFromOneReading();
    void utcTimestampTextNowHasItsForm();
    void millisecondsTimestampText_data();
    void millisecondsTimestampText();
    void utcOffsetFollowsTheTimeZone_data();
    void utcOffsetFollowsTheTimeZone();
    void receiveTimeTexts_data();
    void receiveTimeTexts();
};

// Seconds are rounded to the nearest whole second, with halves away from zero. A result exactly at
// midnight shows the date alone. Results outside the signed 32-bit range, NaN and infinities give
// no value and empty text.
void TimeConversionsTest::unixSecondsToDate_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch at midnight shows the date alone") << 0.0 << "1970-01-01";
    QTest::newRow("2021-01-01 midnight") << 1609459200.0 << "2021-01-01";
    QTest::newRow("one second past midnight") << 1609459201.0 << "2021-01-01 00:00:01";
    QTest::newRow("time of day") << 1610000000.0 << "2021-01-07 06:13:20";
    // 0.5 rounds up to 1, so the text shows 00:00:01; -0.5 rounds to -1, one second before the
    // epoch.
    QTest::newRow("half a second rounds away from zero") << 0.5 << "1970-01-01 00:00:01";
    QTest::newRow("minus half a second rounds away from zero") << -0.5 << "1969-12-31 23:59:59";
    QTest::newRow("just below a half rounds down") << 1609459200.49 << "2021-01-01";
    QTest::newRow("largest signed 32-bit") << 2147483647.0 << "2038-01-19 03:14:07";
    QTest::newRow("rounds to the largest") << 2147483647.4 << "2038-01-19 03:14:07";
    // 2147483647.5 rounds to 2^31, one past the largest signed 32-bit value, so it gives no date.
    QTest::newRow("rounds past the largest: empty") << 2147483647.5 << "";
    QTest::newRow("2^31: empty") << 2147483648.0 << "";
    QTest::newRow("smallest signed 32-bit") << -2147483648.0 << "1901-12-13 20:45:52";
    QTest::newRow("below the smallest: empty") << -2147483648.5 << "";
    QTest::newRow("NaN: empty") << NaN << "";
    QTest::newRow("infinity: empty") << Infinity << "";
    QTest::newRow("minus infinity: empty") << -Infinity << "";
}

void TimeConversionsTest::unixSecondsToDate() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    const auto date = UnixSecondsToDate(seconds);
    // Empty expected text also means no value, so each row checks both the optional and its text.
    QCOMPARE(date.has_value(), !text.isEmpty());
    QCOMPARE(Q(DefaultDateTimeText(date)), text);
}

void TimeConversionsTest::defaultDateTimeTextOfNoValueIsEmpty() {
    QCOMPARE(Q(DefaultDateTimeText(std::nullopt)), QString());
}

// Microseconds go down to the millisecond below and are never rounded: 999999 microseconds show as
// .999 and stay in their second.
void TimeConversionsTest::utcTimestampTextFromOneReading_data() {
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("milliseconds of the second shown")
        << qint64(1610000000123000) << "2021-01-07 06:13:20.123";
    QTest::newRow("999.999 ms stays in its second")
        << qint64(1610000000999999) << "2021-01-07 06:13:20.999";
    QTest::newRow("whole second") << qint64(1610000000000000) << "2021-01-07 06:13:20.000";
    QTest::newRow("midnight keeps the time of day")
        << qint64(1609459200000000) << "2021-01-01 00:00:00.000";
    // -100000 microseconds are 0.1 s before the epoch. The time goes to the earlier second,
    // 23:59:59.900, and is not cut toward zero, which would show 00:00:00.
    QTest::newRow("before 1970") << qint64(-100000) << "1969-12-31 23:59:59.900";
}

void TimeConversionsTest::utcTimestampTextFromOneReading() {
    QFETCH(qint64, microseconds);
    QFETCH(QString, text);
    const system_clock::time_point now{
        duration_cast<system_clock::duration>(std::chrono::microseconds{microseconds})};
    QCOMPARE(Q(UtcTimestampText(now)), text);
}

void TimeConversionsTest::utcTimestampTextNowHasItsForm() {
    // This rule keeps daylight time all year, so local time is two hours ahead of UTC and a text
    // in local time would fall outside the before and after bounds.
    TimeZoneScope zone("CET-1CEST,0/0,J365/25");
    // Two clock readings taken around the call without an argument. Because every text has the
    // same fixed width, comparing the strings orders them the same way as the times.
    const std::string before = UtcTimestampText(system_clock::now());
    const std::string text = UtcTimestampText();
    const std::string after = UtcTimestampText(system_clock::now());
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                .match(Q(text))
                .hasMatch());
    // The same form throughout, so the texts order like the times: UTC, not local time.
    QVERIFY2(before <= text && text <= after, (before + " " + text + " " + after).c_str());
    const auto now = UtcNow();
    // The two readings are up to two seconds apart, which allows for a second boundary between
    // them.
    QVERIFY(abs(now - floor<seconds>(system_clock::now())) <= seconds{2});
}

// Seconds outside the signed 32-bit range lose only the date and time, while the milliseconds and
// " UTC" are still written. For the largest count, 18446744073709551615 % 1000 is 615.
void TimeConversionsTest::millisecondsTimestampText_data() {
    QTest::addColumn<quint64>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole second: .000") << quint64(1610000000000) << "2021-01-07 06:13:20.000 UTC";
    QTest::newRow("600 ms are cut, not rounded")
        << quint64(1610000000600) << "2021-01-07 06:13:20.600 UTC";
    QTest::newRow("50 ms written with three digits")
        << quint64(1610000000050) << "2021-01-07 06:13:20.050 UTC";
    QTest::newRow("midnight keeps the time of day")
        << quint64(1609459200007) << "2021-01-01 00:00:00.007 UTC";
    QTest::newRow("epoch") << quint64(0) << "1970-01-01 00:00:00.000 UTC";
    QTest::newRow("last second of signed 32 bits")
        << quint64(2147483647999) << "2038-01-19 03:14:07.999 UTC";
    QTest::newRow("2^31 seconds: no date part") << quint64(2147483648000) << ".000 UTC";
    QTest::newRow("largest count: no date part")
        << std::numeric_limits<quint64>::max() << ".615 UTC";
}

void TimeConversionsTest::millisecondsTimestampText() {
    QFETCH(quint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(Q(MillisecondsTimestampText(milliseconds)), text);
}

// POSIX TZ offsets count west as positive, so "-5:30" is UTC+5:30, which is 330 minutes. CET-1
// with daylight time adds one hour to +60, giving 120. EST5 with daylight time is -300 + 60,
// giving -240.
void TimeConversionsTest::utcOffsetFollowsTheTimeZone_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("minutes");
    QTest::newRow("UTC") << "UTC0" << 0;
    QTest::newRow("half-hour zone east") << "<+0530>-5:30" << 330;
    QTest::newRow("zone west") << "<-03>3" << -180;
    QTest::newRow("daylight time all year at UTC+2") << "CET-1CEST,0/0,J365/25" << 120;
    QTest::newRow("daylight time all year west") << "EST5EDT,0/0,J365/25" << -240;
}

void TimeConversionsTest::utcOffsetFollowsTheTimeZone() {
    QFETCH(QString, zone);
    QFETCH(int, minutes);
    // setenv needs 8-bit text, and zoneText lasts for the whole test.
    const QByteArray zoneText = zone.toLatin1();
    TimeZoneScope scope(zoneText.constData());
    QCOMPARE(int(UtcOffsetMinutes()), minutes);
    // UTC itself does not move with the zone: local time less the offset.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto localSeconds =
        sys_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday} +
        hours{local.tm_hour} + std::chrono::minutes{local.tm_min} + seconds{local.tm_sec};
    QVERIFY(abs(UtcNow() - (localSeconds - std::chrono::minutes{minutes})) <= seconds{2});
}

// The receive-time parser in both its forms: where they agree and the two places they differ
// (fraction digits, the date alone). -1: no time.
void TimeConversionsTest::receiveTimeTexts_data() {
    // Each row gives the expected milliseconds for both parser forms.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("timestamp"); // ReceiveTimeForm::Timestamp
    QTest::addColumn<qint64>("chartRow");  // ReceiveTimeForm::ChartRow
    const qint64 day = 1609977600000;      // 2021-01-07 00:00:00
    // 22400000 ms is 22400 s, which is 6 × 3600 + 13 × 60 + 20, or 06:13:20.
    const qint64 time = day + 22400000;    // 06:13:20
    QTest::newRow("milliseconds and UTC")
        << QByteArray("2021-01-07 06:13:20.559 UTC") << time + 559 << time + 559;
    QTest::newRow("milliseconds without UTC")
        << QByteArray("2021-01-07 06:13:20.559") << time + 559 << time + 559;
    QTest::newRow("whole seconds") << QByteArray("2021-01-07 06:13:20") << time << time;
    QTest::newRow("whole seconds and UTC") << QByteArray("2021-01-07 06:13:20 UTC") << time << time;
    // The Timestamp form scales one to three fraction digits to milliseconds, so .5 becomes 500
    // and .55 becomes 550. The ChartRow form accepts exactly three digits or none.
    QTest::newRow("one fraction digit")
        << QByteArray("2021-01-07 06:13:20.5 UTC") << time + 500 << qint64(-1);
    QTest::newRow("two fraction digits")
        << QByteArray("2021-01-07 06:13:20.55") << time + 550 << qint64(-1);
    QTest::newRow("four fraction digits")
        << QByteArray("2021-01-07 06:13:20.5590") << qint64(-1) << qint64(-1);
    QTest::newRow("point without digits")
        << QByteArray("2021-01-07 06:13:20. UTC") << qint64(-1) << qint64(-1);
    // Only the ChartRow form reads a bare date, as that day's midnight. Adding " UTC" or a
    // trailing blank makes both forms reject it.
    QTest::newRow("date alone") << QByteArray("2021-01-07") << qint64(-1) << day;
    QTest::newRow("date alone and UTC") << QByteArray("2021-01-07 UTC") << qint64(-1) << qint64(-1);
    QTest::newRow("date and a blank") << QByteArray("2021-01-07 ") << qint64(-1) << qint64(-1);
    QTest::newRow("cut after the minutes")
        << QByteArray("2021-01-07 06:13") << qint64(-1) << qint64(-1);
    // 2024 is a leap year, so 29 February is valid and its last millisecond is 1709251199999.
    QTest::newRow("last millisecond of a leap day")
        << QByteArray("2024-02-29 23:59:59.999 UTC") << qint64(1709251199999)
        << qint64(1709251199999);
    QTest::newRow("before 1970")
        << QByteArray("1969-12-31 23:59:59.000 UTC") << qint64(-1000) << qint64(-1000);
    // 2021 is a common year, so 29 February is rejected, as are month 13, hour 24 and second 60.
    QTest::newRow("29 February of a common year")
        << QByteArray("2021-02-29 00:00:00") << qint64(-1) << qint64(-1);
    QTest::newRow("month 13") << QByteArray("2021-13-01") << qint64(-1) << qint64(-1);
    QTest::newRow("hour 24") << QByteArray("2021-01-07 24:00:00") << qint64(-1) << qint64(-1);
    QTest::newRow("second 60") << QByteArray("2021-01-07 23:59:60") << qint64(-1) << qint64(-1);
    QTest::newRow("T between date and time")
        << QByteArray("2021-01-07T06:13:20") << qint64(-1) << qint64(-1);
    QTest::newRow("other zone") << QByteArray("2021-01-07 06:13:20 CET") << qint64(-1) << qint64(-1);
    QTest::newRow("text after the zone")
        << QByteArray("2021-01-07 06:13:20 UTCX") << qint64(-1) << qint64(-1);
    QTest::newRow("letter in the year")
        << QByteArray("2O21-01-07 06:13:20") << qint64(-1) << qint64(-1);
    QTest::newRow("date lost") << QByteArray(".600 UTC") << qint64(-1) << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(-1);
}

void TimeConversionsTest::receiveTimeTexts() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, timestamp);
    QFETCH(qint64, chartRow);
    // The view is built from the data pointer and size, so an empty QByteArray gives a view of
    // length zero.
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    QCOMPARE(ReceiveTimeMilliseconds(view, ReceiveTimeForm::Timestamp).value_or(-1), timestamp);
    // The form argument is left out here; the row's timestamp column is expected, the same as the
    // explicit Timestamp form.
    QCOMPARE(ReceiveTimeMilliseconds(view).value_or(-1), timestamp);
    QCOMPARE(ReceiveTimeMilliseconds(view, ReceiveTimeForm::ChartRow).value_or(-1), chartRow);
    // The chart's seconds are the same time.
    const std::optional<double> seconds = ReceiveTimeSeconds(view);
    // Seconds exist only when the ChartRow form gives a time, in milliseconds divided by 1000. For
    // example, "2021-01-07" gives 1609977600.0.
    QCOMPARE(seconds.has_value(), chartRow != -1);
    if (seconds)
        QCOMPARE(*seconds, chartRow / 1000.0);
}

// The tests need only QCoreApplication, so no windowing is set up.
QTEST_GUILESS_MAIN(TimeConversionsTest)
#include "tst_time_conversions.moc"
