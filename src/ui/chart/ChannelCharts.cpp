#include "ui/chart/ChannelCharts.h"

#include "ui/chart/TrendChart.h"
#include "ui/chart/LocaleTexts.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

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

const ChannelGroup BatteryCurrentsBasicGroup{BatteryCurrentsBasic, "Battery currents"};
const ChannelGroup BatteryCurrentsHousekeepingGroup{BatteryCurrentsHousekeeping,
                                                    "Battery currents"};
const ChannelGroup GyrosGroup{Gyros, "Gyros"};
const ChannelGroup SolarCurrentsGroup{SolarCurrents, "Solar currents"};
const ChannelGroup SolarVoltagesGroup{SolarVoltages, "Solar voltages"};
const ChannelGroup BoardTemperaturesGroup{BoardTemperatures, "Board temperatures"};
const ChannelGroup PanelTemperaturesGroup{PanelTemperatures, "Panel temperatures"};
const ChannelGroup P31TemperaturesGroup{P31Temperatures, "P31 temperatures"};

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

// True when row `row` (from 1) of the chart holds what record `row` of the store holds.
bool RowHolds(const TrendChart& chart, const RecordStore& store, int row,
              std::span<const int> channels) {
    const TelemetryRecord& record = store.At(row);
    const auto index = static_cast<std::size_t>(row - 1);
    if (chart.RowTimes()[index] != record.RxTimestamp)
        return false;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const double value = record.ChannelValues[channels[k]];
        // Bit for bit, so that a NaN that stays counts as the same.
        if (std::memcmp(&chart.Data()[k][index], &value, sizeof value) != 0)
            return false;
    }
    return true;
}

// Brings the chart's data table (one column per channel) and receive times to records 1 to
// `rows`. A record below the counter never changes until the stores are emptied, so rows the
// chart already holds from the same store and channels are kept (their first and last are
// checked, which tells a store emptied and filled again) and only new records are read: a
// redraw without new records reads, copies and allocates nothing.
void FillChart(TrendChart& chart, const RecordStore& store, int rows,
               std::span<const int> channels) {
    std::string source = std::to_string(reinterpret_cast<std::uintptr_t>(&store));
    for (int channel : channels)
        source += ',' + std::to_string(channel);
    std::vector<std::vector<double>>& columns = chart.EditData();
    std::vector<std::string>& times = chart.EditRowTimes();
    int held = 0;
    if (chart.Source() == source && columns.size() == channels.size()) {
        held = static_cast<int>(times.size());
        for (const auto& column : columns)
            held = std::min(held, static_cast<int>(column.size()));
        if (held > rows || (held > 0 && (!RowHolds(chart, store, 1, channels) ||
                                         !RowHolds(chart, store, held, channels))))
            held = 0;
    }
    if (held == rows && static_cast<int>(times.size()) == rows)
        return;
    chart.SetSource(source);
    const auto count = static_cast<std::size_t>(rows);
    columns.resize(channels.size());
    for (auto& column : columns)
        column.resize(count);
    times.resize(count);
    for (int r = held + 1; r <= rows; ++r) {
        const TelemetryRecord& record = store.At(r);
        for (std::size_t k = 0; k < channels.size(); ++k)
            columns[k][r - 1] = record.ChannelValues[channels[k]];
        times[r - 1] = record.RxTimestamp;
    }
    chart.DataChanged();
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

QString GroupTitle(const ChannelGroup& group) {
    QString title = QString::fromLatin1(group.Name);
    if (group.Channels.empty() || !IsChannel(group.Channels.front()))
        return title;
    // The unit, where every channel of the group has the same one.
    const QString unit = ChannelUnit(group.Channels.front());
    for (int channel : group.Channels) {
        if (!IsChannel(channel) || ChannelUnit(channel) != unit)
            return title;
    }
    return unit.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, unit);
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
    chart.SetLegendText(1, ChannelCaption(channel));
    chart.SetSeriesUnit(1, ChannelUnit(channel));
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
    for (int k = 1; k <= seriesCount; ++k) {
        chart.SetLegendText(k, ChannelCaption(group.Channels[k - 1]));
        chart.SetSeriesUnit(k, ChannelUnit(group.Channels[k - 1]));
    }
    FillChart(chart, state.Store(kind), rows, group.Channels);
    chart.Redraw();
    if (showRecordOne)
        showRecordOne();
    return true;
}

} // namespace varnok
