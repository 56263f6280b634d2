#pragma once

#include <qcustomplot.h>

#include <QFont>
#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>
#include <utility>

namespace varnok {

class ChartModel;
class ChartNavigator;

// The horizontal axis: ticks and labels for the range on show. On the category axis they
// stand on rows and say each row's time of day, at the set spacing or, when automatic or
// zoomed, as close as the labels allow; on the time axis they stand on round UTC times. A date
// goes before the first label and before each label of a new day when the range crosses one.
class ChartTicker : public QCPAxisTicker {
public:
    // Ticks of `model` on `plot`'s key axis; `navigator` says whether the user zoomed.
    ChartTicker(const ChartModel& model, const ChartNavigator& navigator, const QCustomPlot& plot);

    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override;

private:
    // Ticks and labels for the range [lower, upper], built again only when something they
    // depend on changed.
    const std::pair<QVector<double>, QVector<QString>>& TicksFor(double lower, double upper) const;
    void GenerateTicks(double lower, double upper, double axisPixels, QVector<double>& ticks,
                       QVector<QString>& labels) const;

    const ChartModel& model_;
    const ChartNavigator& navigator_;
    const QCustomPlot& plot_;
    // What the ticks were last built from, and the label widths of the axis's font.
    struct TickInputs {
        double Lower, Upper, AxisPixels;
        std::uint64_t Version;
        bool TimeAxis;
        int Rows;
        bool Automatic; // steps chosen to fit, not the set spacing
        int TickSpacing, LabelSpacing;
        bool operator==(const TickInputs&) const = default;
    };
    mutable std::optional<std::pair<TickInputs, std::pair<QVector<double>, QVector<QString>>>>
        ticks_;
    mutable std::optional<QFont> labelFont_;
    mutable double timeLabelWidth_ = 0.0;
    mutable double dateLabelWidth_ = 0.0;
};

// The value axis: the stock numbers, kept until the range or the number format change, so
// that a redraw that changes neither builds no label.
class ValueTicker : public QCPAxisTicker {
public:
    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

private:
    struct Inputs {
        double Lower, Upper;
        QLocale Locale;
        QChar FormatChar;
        int Precision, TickCount;
        double TickOrigin;
        TickStepStrategy Strategy;
        bool WithSubTicks, WithLabels;
        bool operator==(const Inputs&) const = default;
    };
    std::optional<Inputs> built_;
    QVector<double> ticks_, subTicks_;
    QVector<QString> labels_;
};

} // namespace varnok
