/*
 * Builds the chart's axis ticks and labels. ChartTicker::generate asks TicksFor, which measures
 * the label widths once per axis font and gathers everything the result depends on into a
 * TickInputs. It calls GenerateTicks only when those inputs differ from the cached ones.
 * GenerateTicks places ticks on rows of the category axis or on round UTC times of the time axis,
 * spaced so that labels of the measured width fit. ValueTicker wraps the stock ticker with the
 * same kind of cache, copying its last ticks, sub-ticks and labels out until the range, format or
 * ticker settings change.
 */
#include "ui/chart/ChartAxes.h"

#include "ui/chart/ChartModel.h"
#include "ui/chart/ChartNavigator.h"
#include "ui/chart/LocaleTexts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace varnok {

namespace {

constexpr int SecondsPerDay = 86400;

// Nice category step of 1, 2 or 5 times a power of ten that is at least `minimum` rows.
int NiceRowStep(double minimum) {
    // This also catches NaN, for which the comparison is false; a minimum of 1 or less needs no
    // more than every row.
    if (!(minimum > 1.0))
        return 1;
    // Example: a minimum of 37 gives magnitude 10, and the factors try 10, 20 and then 50, the
    // first that is not below 37; the result never exceeds MaxRows.
    double magnitude = std::pow(10.0, std::floor(std::log10(minimum)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * magnitude >= minimum)
            return static_cast<int>(std::min(factor * magnitude, double(ChartModel::MaxRows)));
    }
    return ChartModel::MaxRows;
}

// Tick step on the time axis: the smallest round step of at least `minimum` seconds.
double NiceTimeStep(double minimum) {
    // Round steps up to two weeks; for example, a minimum of 100 seconds picks 120.
    static constexpr std::array<double, 21> steps = {
        1,    2,    5,    10,    15,    30,    60,    120,       300,       600,       900,
        1800, 3600, 7200, 10800, 21600, 43200, 86400, 2 * 86400, 7 * 86400, 14 * 86400};
    for (double step : steps) {
        if (step >= minimum)
            return step;
    }
    // Past two weeks, 28 days is doubled until it suffices. The 1e15 bound ends the loop for an
    // infinite minimum, and a NaN minimum fails every test and gets 28 days.
    double step = 28.0 * SecondsPerDay;
    while (step < minimum && step < 1e15)
        step *= 2;
    return step;
}

struct CivilDate {
    int Year, Month, Day;
};

// Turns a count of days since the epoch into a Gregorian year, month and day through 400-year
// eras. Inside an era the years run from March, so the (m <= 2) term moves January and February
// into the next year. Negative counts round the era down, so days before the epoch work too.
CivilDate CivilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp + (mp < 10 ? 3 : -9);
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// Floors rather than truncates, so a negative time falls on the day before and not on day zero.
long long DayOf(double seconds) {
    return static_cast<long long>(std::floor(seconds / SecondsPerDay));
}

QString DateText(long long day) {
    const CivilDate date = CivilFromDays(day);
    return QStringLiteral("%1-%2-%3")
        .arg(date.Year, 4, 10, QLatin1Char('0'))
        .arg(date.Month, 2, 10, QLatin1Char('0'))
        .arg(date.Day, 2, 10, QLatin1Char('0'));
}

// Time of day of `seconds` since the epoch (UTC), "HH:mm:ss" or, `withSeconds` false, "HH:mm".
QString TimeOfDayText(double seconds, bool withSeconds) {
    // The small nudge lets a time a hair below a whole second, from sums such as t += step, print
    // as that second. Subtracting the floored day keeps the time of day between 0 and 86399, even
    // for times before the epoch.
    long long whole = static_cast<long long>(std::floor(seconds + 1e-6));
    long long ofDay = whole - DayOf(static_cast<double>(whole)) * SecondsPerDay;
    int h = static_cast<int>(ofDay / 3600), m = static_cast<int>(ofDay / 60 % 60),
        s = static_cast<int>(ofDay % 60);
    QString text =
        QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
    if (withSeconds)
        text += QStringLiteral(":%1").arg(s, 2, 10, QLatin1Char('0'));
    return text;
}

} // namespace

ChartTicker::ChartTicker(const ChartModel& model, const ChartNavigator& navigator,
                         const QCustomPlot& plot)
    : model_(model), navigator_(navigator), plot_(plot) {}

// The locale, number format and precision go unused because the labels come from the model's
// times; no sub-ticks are made.
void ChartTicker::generate(const QCPRange& range, const QLocale&, QChar, int,
                           QVector<double>& ticks, QVector<double>* subTicks,
                           QVector<QString>* tickLabels) {
    if (subTicks)
        subTicks->clear();
    // TicksFor returns a reference into the cache, so the results are copied out here before a
    // later call can replace it.
    const auto& [built, labels] = TicksFor(range.lower, range.upper);
    ticks = built;
    if (tickLabels)
        *tickLabels = labels;
}

const std::pair<QVector<double>, QVector<QString>>& ChartTicker::TicksFor(double lower,
                                                                          double upper) const {
    const QFont font = plot_.xAxis->tickLabelFont();
    // The label widths depend on the font, which is not part of TickInputs, so a new font also
    // drops the cached ticks.
    if (!labelFont_ || !(font == *labelFont_)) {
        const QFontMetricsF metrics(font);
        // Pixels kept free between neighbouring labels.
        const double gap = 12.0;
        labelFont_ = font;
        timeLabelWidth_ = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + gap;
        dateLabelWidth_ = metrics.horizontalAdvance(QStringLiteral("0000-00-00")) + gap;
        ticks_.reset();
    }
    // The plot's width from the last layout; before the first one an estimate from the widget.
    double axisPixels = plot_.axisRect()->width();
    // Example: a 600 px widget with no layout yet gives 450 px.
    if (axisPixels < 50)
        axisPixels = std::max(100.0, plot_.width() * 0.75);
    // Everything the ticks and labels are made of: the same again gives the same ticks, and a
    // redraw that changes neither builds no label.
    const TickInputs inputs{lower,
                            upper,
                            axisPixels,
                            model_.Version(),
                            model_.TimeAxis(),
                            model_.RowCount(),
                            model_.AutoCategoryAxis() || navigator_.KeyViewSet(),
                            model_.TickSpacing(),
                            model_.LabelSpacing()};
    // The fields are compared exactly, doubles included, so any scroll or resize builds the ticks
    // again.
    if (!ticks_ || !(ticks_->first == inputs)) {
        QVector<double> ticks;
        QVector<QString> labels;
        GenerateTicks(lower, upper, axisPixels, ticks, labels);
        ticks_.emplace(inputs, std::make_pair(std::move(ticks), std::move(labels)));
    }
    return ticks_->second;
}

void ChartTicker::GenerateTicks(double lower, double upper, double axisPixels,
                                QVector<double>& ticks, QVector<QString>& labels) const {
    const double timeWidth = timeLabelWidth_;
    // An empty or reversed range, or a NaN bound, yields no ticks.
    if (!(upper > lower))
        return;
    // Pixels per row or per second; a label W pixels wide needs W / pixelsPerKey keys of room.
    const double pixelsPerKey = axisPixels / (upper - lower);
    // At most one label per so many ticks; a guard against absurd ranges.
    constexpr int MaxTicks = 2000;

    if (!model_.TimeAxis()) {
        // Rows run from 1 to RowCount, and the clamps keep the loop inside them whatever the
        // range.
        const int first =
            static_cast<int>(std::ceil(std::clamp(lower, 1.0, double(ChartModel::MaxRows))));
        const int last =
            static_cast<int>(std::floor(std::clamp(upper, 0.0, double(model_.RowCount()))));
        if (first > last)
            return;
        int tickStep = 1, labelStep = 1;
        if (model_.AutoCategoryAxis() || navigator_.KeyViewSet()) {
            // The smallest round step whose labels stand side by side.
            tickStep = labelStep = NiceRowStep(timeWidth / pixelsPerKey);
        } else {
            // The full range keeps its ticks; labels go on every so many of them, as fit.
            tickStep = model_.TickSpacing();
            // Example: a label spacing of 5, a label 60 px wide and 2 px per row give ceil(60 /
            // 10) = 6, so every 30th row is labelled.
            labelStep = model_.LabelSpacing() *
                        std::max(1, static_cast<int>(std::ceil(
                                        timeWidth / (model_.LabelSpacing() * pixelsPerKey))));
        }
        // A row's date is the first ten characters of its time text, or all of it when shorter;
        // RowTimes is indexed from 0 and rows from 1.
        const auto dateOf = [this](int row) -> std::string_view {
            const std::string& time = model_.RowTimes()[static_cast<std::size_t>(row - 1)];
            return std::string_view(time).substr(0, std::min<std::size_t>(10, time.size()));
        };
        // Dates are read only when every row up to last has a time, so dateOf never indexes past
        // RowTimes.
        const bool haveTimes = last <= static_cast<int>(model_.RowTimes().size());
        const bool crossesDay = haveTimes && dateOf(first) != dateOf(last);
        std::string_view previousDate;
        bool firstLabel = true;
        // Frames less than a second apart share their label's second: a label that would
        // repeat the one before it is left off (its tick stays), so no two labels read alike.
        QString previousTime;
        // Starts at the first row of the form 1 + k * tickStep that lies in range, so ticks stay
        // on the same rows while scrolling; for example, first 7 and step 5 give 11, 16 and so on.
        for (int row = 1 + ((first - 1 + tickStep - 1) / tickStep) * tickStep;
             row <= last && ticks.size() < MaxTicks; row += tickStep) {
            ticks.append(row);
            // An unlabelled tick keeps its place with an empty label, so ticks and labels stay the
            // same length.
            if ((row - 1) % labelStep != 0) {
                labels.append(QString());
                continue;
            }
            QString label = model_.RowLabel(row);
            if (!label.isEmpty() && label == previousTime) {
                labels.append(QString());
                continue;
            }
            previousTime = label;
            // The date goes on the first label shown and afterwards only where it differs from
            // that of the last labelled row.
            if (crossesDay) {
                const std::string_view date = dateOf(row);
                if (firstLabel || date != previousDate)
                    label = FromLatin1(date) + QLatin1Char('\n') + label;
                previousDate = date;
            }
            firstLabel = false;
            labels.append(label);
        }
        return;
    }

    // The time axis: ticks on round UTC times, as close as their labels allow.
    const double dateWidth = dateLabelWidth_;
    // Example: a label 80 px wide at 0.5 px per second needs 160 s, so ticks fall every 300 s.
    double step = NiceTimeStep(timeWidth / pixelsPerKey);
    // From a day up the labels are dates alone, so the step is chosen again for the width of a
    // date.
    if (step >= SecondsPerDay)
        step = NiceTimeStep(dateWidth / pixelsPerKey);
    const bool crossesDay = DayOf(lower) != DayOf(upper);
    // The lowest value makes the first tick of a range that crosses a day carry its date.
    long long previousDay = std::numeric_limits<long long>::min();
    // Ticks sit on whole multiples of step counted from the epoch, so they stay in place while
    // scrolling.
    for (double t = std::ceil(lower / step) * step; t <= upper && ticks.size() < MaxTicks;
         t += step) {
        ticks.append(t);
        // Nudged as in TimeOfDayText, so a tick a hair short of midnight counts as the new day.
        const long long day = DayOf(t + 1e-6);
        QString label;
        if (step >= SecondsPerDay) {
            label = DateText(day);
        } else {
            // Seconds are shown only when the step is under a minute.
            label = TimeOfDayText(t, step < 60);
            if (crossesDay && day != previousDay)
                label = DateText(day) + QLatin1Char('\n') + label;
        }
        previousDay = day;
        labels.append(label);
    }
}

void ValueTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar,
                           int precision, QVector<double>& ticks, QVector<double>* subTicks,
                           QVector<QString>* tickLabels) {
    // Whether sub-ticks and labels were asked for is part of the key, so a build made without them
    // is never handed to a caller that wants them.
    Inputs inputs{range.lower,         range.upper,          locale,       formatChar,
                  precision,           tickCount(),          tickOrigin(), tickStepStrategy(),
                  subTicks != nullptr, tickLabels != nullptr};
    if (!built_ || !(inputs == *built_)) {
        // The stock ticker fills the members, which then serve every call until the inputs change.
        QCPAxisTicker::generate(range, locale, formatChar, precision, ticks_,
                                subTicks ? &subTicks_ : nullptr, tickLabels ? &labels_ : nullptr);
        built_ = std::move(inputs);
    }
    ticks = ticks_;
    if (subTicks)
        *subTicks = subTicks_;
    if (tickLabels)
        *tickLabels = labels_;
}

} // namespace varnok
