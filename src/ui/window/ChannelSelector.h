#pragma once

#include "telemetry/ChannelTable.h"

#include <QObject>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace varnok {

class RecordNavigator;
class TrendChart;
struct ChannelGroup;
struct TelemetryState;

// The channel selection: the 75 option buttons Option1 with their captions and units, the
// highlighted value box, the chart of the selected channel (or of its group: Shift or the
// right button) and the "B" check box Check1 that draws it in bars or lines. It owns the
// option buttons' keys: the arrows move among the buttons of the page on show.
class ChannelSelector : public QObject {
    Q_OBJECT
public:
    // The widgets it drives, named as in the window design.
    struct Widgets {
        std::array<QRadioButton*, ChannelCount> Option1{};
        std::array<QLineEdit*, ChannelCount> Text1{};
        std::array<QLabel*, ChannelCount> Label1{};
        TrendChart* MSChart1 = nullptr;
        QCheckBox* Check1 = nullptr;
    };

    // `showRecord` fills the grid with a record; a drawing ends by showing the navigator's.
    ChannelSelector(TelemetryState& state, const Widgets& widgets, RecordNavigator& navigator,
                    std::function<void(int)> showRecord, QObject* parent = nullptr);

    // Sets the captions of the 75 option buttons and unit labels from the channel catalogue.
    void InitChannelTable();
    // Selects channel `index`: frame title, counter, highlight and its chart (its group's chart
    // in group mode).
    void Option1_Click(int index, bool groupMode = false);
    // The "B" check box: the chart on show is drawn again in bars or lines.
    void Check1_Click();
    // Ticks channel 0 and selects it, as after an import.
    void SelectFirstChannel();
    // Selects SelectedChannel again, in the mode on show: its chart drawn with the new records.
    void RedrawSelection();

protected:
    // The option buttons' modifiers, arrow keys and right button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetHighlighted(int index);
    // An arrow key on option button `from`: moves to the nearest button in its direction on
    // the same, visible page. True when the key was handled.
    bool MoveAmongVisibleOptions(QRadioButton* from, int key);
    void UncheckOption(int index);
    void ShowCurrentRecord();

    TelemetryState& state_;
    Widgets w_;
    RecordNavigator& navigator_;
    std::function<void(int)> showRecord_;
    Qt::KeyboardModifiers lastModifiers_ = Qt::NoModifier;
    // The group the chart shows, or nullptr for a single channel.
    const ChannelGroup* shownGroup_ = nullptr;
};

// The accessible name of channel `channel`'s value box: its caption, followed by its tab in
// brackets where another channel has the same caption ("Battery Voltage (HK)").
QString ValueBoxAccessibleName(int channel);

} // namespace varnok
