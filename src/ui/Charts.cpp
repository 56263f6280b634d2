#include "Charts.h"

#include "TrendChart.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <array>

namespace varnok {

namespace {

constexpr std::array<int, 2> BatteryCurrentsBasic = {1, 2};
constexpr std::array<int, 2> BatteryCurrentsHousekeeping = {21, 22};
constexpr std::array<int, 3> Gyros = {16, 17, 18};
constexpr std::array<int, 3> SolarCurrents = {23, 25, 27};
constexpr std::array<int, 3> SolarVoltages = {24, 26, 28};
constexpr std::array<int, 3> BoardTemperatures = {37, 58, 59};
constexpr std::array<int, 9> PanelTemperatures = {40, 41, 42, 43, 44, 45, 46, 47, 48};
constexpr std::array<int, 6> P31Temperatures = {49, 50, 51, 52, 53, 54};

const ChannelGroup BatteryCurrentsBasicGroup{BatteryCurrentsBasic};
const ChannelGroup BatteryCurrentsHousekeepingGroup{BatteryCurrentsHousekeeping};
const ChannelGroup GyrosGroup{Gyros};
const ChannelGroup SolarCurrentsGroup{SolarCurrents};
const ChannelGroup SolarVoltagesGroup{SolarVoltages};
const ChannelGroup BoardTemperaturesGroup{BoardTemperatures};
const ChannelGroup PanelTemperaturesGroup{PanelTemperatures};
const ChannelGroup P31TemperaturesGroup{P31Temperatures};

// Series colours of the group charts, by series count.
const std::array<QColor, 2> TwoSeriesColors = {QColor(70, 130, 180), QColor(34, 139, 34)};
const std::array<QColor, 3> ThreeSeriesColors = {QColor(70, 130, 180), QColor(34, 139, 34),
                                                 QColor(176, 48, 96)};
const std::array<QColor, 9> ManySeriesColors = {
    QColor(0, 128, 170), QColor(255, 0, 255), QColor(255, 0, 0),
    QColor(255, 255, 0), QColor(0, 255, 0),   QColor(0, 255, 255),
    QColor(128, 0, 170), QColor(255, 128, 0), QColor(213, 0, 128)};

QColor GroupSeriesColor(int seriesCount, int series) {
    switch (seriesCount) {
    case 2:
        return TwoSeriesColors[series - 1];
    case 3:
        return ThreeSeriesColors[series - 1];
    default:
        return ManySeriesColors[series - 1];
    }
}

bool IsChannel(int channel) {
    return channel >= 0 && channel < ChannelCount;
}

QString Caption(int channel) {
    std::string_view caption = ChannelTable[channel].Caption;
    return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}

// Rows a chart draws from a store: its counter, never more than the store holds.
int RowsOf(const TelemetryState& state, StoreKind kind) {
    return std::clamp(state.Count(kind), 0, StoreCapacity);
}

// The category axis: automatic up to 100 rows, then about 50 labels and ticks.
void SetCategoryAxis(TrendChart& chart, int rows) {
    int spacing = CategorySpacing(rows);
    if (spacing == 0) {
        chart.SetAutoCategoryAxis(true);
        return;
    }
    chart.SetAutoCategoryAxis(false);
    chart.SetLabelSpacing(spacing);
    chart.SetTickSpacing(spacing);
}

// The label of a row: characters 12 to 19 of the receive time, its time of day. The time is
// a byte text, so each byte is one character.
QString RowLabel(const std::string& rxTimestamp) {
    if (rxTimestamp.size() <= 11)
        return QString();
    std::size_t length = std::min<std::size_t>(8, rxTimestamp.size() - 11);
    return QString::fromLatin1(rxTimestamp.data() + 11, static_cast<qsizetype>(length));
}

// Fills the data table (one column per channel) and the row labels from records 1 to `rows`,
// one pass over the records.
void FillChart(TrendChart& chart, const RecordStore& store, int rows,
               std::span<const int> channels) {
    std::vector<std::vector<double>> columns(channels.size());
    for (auto& column : columns)
        column.resize(static_cast<std::size_t>(rows));
    std::vector<QString> labels(static_cast<std::size_t>(rows));
    for (int r = 1; r <= rows; ++r) {
        const TelemetryRecord& record = store.At(r);
        for (std::size_t k = 0; k < channels.size(); ++k)
            columns[k][r - 1] = record.ChannelValues[channels[k]];
        labels[r - 1] = RowLabel(record.RxTimestamp);
    }
    // The labels go in after the data table, as the chart expects.
    chart.SetData(std::move(columns));
    chart.SetRowLabels(std::move(labels));
}

} // namespace

const ChannelGroup* GroupOfChannel(int channel) {
    switch (channel) {
    case 1:
    case 2:
        return &BatteryCurrentsBasicGroup;
    case 21:
    case 22:
        return &BatteryCurrentsHousekeepingGroup;
    case 16:
    case 17:
    case 18:
        return &GyrosGroup;
    case 23:
    case 25:
    case 27:
        return &SolarCurrentsGroup;
    case 24:
    case 26:
    case 28:
        return &SolarVoltagesGroup;
    case 37:
    case 58:
    case 59:
        return &BoardTemperaturesGroup;
    default:
        break;
    }
    if (channel >= 40 && channel <= 48)
        return &PanelTemperaturesGroup;
    if (channel >= 49 && channel <= 54)
        return &P31TemperaturesGroup;
    return nullptr;
}

int CategorySpacing(int rows) {
    if (rows <= 100)
        return 0;
    // rows / 50 rounded to the nearest whole number, halves to the even one.
    int quotient = rows / 50;
    int remainder = rows % 50;
    if (remainder > 25 || (remainder == 25 && quotient % 2 == 1))
        ++quotient;
    return quotient;
}

bool DrawSingleChart(const TelemetryState& state, TrendChart& chart, int channel, bool barsTicked,
                     const std::function<void()>& showRecordOne) {
    if (!IsChannel(channel) || !IsChannel(state.SelectedChannel))
        return false;
    StoreKind kind = StoreOfChannel(state.SelectedChannel);
    chart.SetRowCount(RowsOf(state, kind));
    int rows = chart.RowCount();
    if (rows == 0) {
        // Nothing to chart: the chart shows no rows, and the grid is left as it is.
        chart.Redraw();
        return false;
    }
    chart.SetSeriesCount(1);
    chart.SetLegendText(1, Caption(channel));
    SetCategoryAxis(chart, rows);
    if (barsTicked) {
        chart.SetChartType(TrendChart::Bars);
        chart.SetLineWidth(1, 1);
    } else {
        chart.SetChartType(TrendChart::Lines);
        chart.SetLineWidth(1, 30);
    }
    const int channels[] = {channel};
    FillChart(chart, state.Store(kind), rows, channels);
    chart.Redraw();
    if (showRecordOne)
        showRecordOne();
    return true;
}

bool DrawGroupChart(const TelemetryState& state, TrendChart& chart, const ChannelGroup& group,
                    const std::function<void()>& showRecordOne) {
    int seriesCount = static_cast<int>(group.Channels.size());
    if (seriesCount != 2 && seriesCount != 3 && seriesCount != 6 && seriesCount != 9)
        return false;
    if (!std::all_of(group.Channels.begin(), group.Channels.end(), IsChannel))
        return false;
    // Two- and three-series groups read the store of the selected channel's side (basic below
    // channel 20); the six- and nine-series groups are housekeeping channels only.
    StoreKind kind =
        seriesCount <= 3 && state.SelectedChannel < 20 ? StoreKind::Basic : StoreKind::Housekeeping;
    chart.SetRowCount(RowsOf(state, kind));
    int rows = chart.RowCount();
    if (rows == 0) {
        chart.Redraw();
        return false;
    }
    chart.SetSeriesCount(seriesCount);
    SetCategoryAxis(chart, rows);
    for (int k = 1; k <= seriesCount; ++k)
        chart.SetSeriesColor(k, GroupSeriesColor(seriesCount, k));
    for (int k = 1; k <= seriesCount; ++k)
        chart.SetLegendText(k, Caption(group.Channels[k - 1]));
    FillChart(chart, state.Store(kind), rows, group.Channels);
    chart.Redraw();
    if (showRecordOne)
        showRecordOne();
    return true;
}

} // namespace varnok
