#pragma once

#include "telemetry/ChannelTable.h"

#include <QObject>

#include <array>

class QLabel;
class QLineEdit;

namespace varnok {

class TrendChart;
struct TelemetryState;

// The record on display: the 75 value boxes of the grid, the "extra" texts Text8 and Text9,
// the two timestamp captions and, while nothing is shown, the header caption and the chart.
class RecordView : public QObject {
    Q_OBJECT
public:
    // The widgets the record is shown in, named as in the window design.
    struct Widgets {
        std::array<QLineEdit*, ChannelCount> Text1{};
        QLineEdit* Text8 = nullptr;
        QLineEdit* Text9 = nullptr;
        QLabel* Label3 = nullptr;
        QLabel* Label4 = nullptr;
        QLabel* Label5 = nullptr;
        TrendChart* MSChart1 = nullptr;
    };

    RecordView(const TelemetryState& state, const Widgets& widgets, QObject* parent = nullptr);

    // Fills the grid, the "extra" texts and the two timestamp captions from record n of the
    // three stores. A store without record n leaves its boxes (and, for the basic store, the
    // timestamp captions) empty. An n outside 1 to 10000 changes nothing.
    void ShowRecord(int n);
    // Empties the 75 value boxes.
    void ClearValues();
    // Nothing of an earlier import stays on show: texts, captions, header and chart emptied.
    void ClearShownRecord();

private:
    const TelemetryState& state_;
    Widgets w_;
};

} // namespace varnok
