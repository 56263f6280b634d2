#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace varnok {

// The alarm list: one line per channel whose state left green and is not yet acknowledged
// back to normal, with buttons to acknowledge (also the key A), to shelve a channel for a
// chosen time and to export the event log as CSV. It shows what it is given and asks its
// controller to act through its signals.
class AlarmListView : public QWidget {
    Q_OBJECT
public:
    // One line of the list.
    struct Row {
        int Channel = 0;
        QString Name;   // the channel's caption and key
        QString State;  // the state on show: "green", "yellow", "red", "invalid"
        QString Status; // "unacknowledged", "acknowledged", "returned, unacknowledged", "shelved"
        QString Worst;
        QString FirstTime;
        QString Latest;
        int Record = 0;
    };

    // The shelving times offered, in seconds.
    static constexpr int ShelveChoices[] = {15 * 60, 60 * 60, 8 * 3600, 24 * 3600};

    explicit AlarmListView(QWidget* parent = nullptr);

    // Shows `rows` and the number of events logged.
    void SetRows(const std::vector<Row>& rows, int eventCount);
    // The channel of the selected line, -1 when none is selected.
    int SelectedChannel() const;
    // Selects the line of `channel`.
    void SelectChannel(int channel);

    QTableWidget* Table() const { return table_; }
    QPushButton* AcknowledgeButton() const { return acknowledge_; }
    QPushButton* AcknowledgeAllButton() const { return acknowledgeAll_; }
    QPushButton* ShelveButton() const { return shelve_; }
    QComboBox* ShelveTime() const { return shelveTime_; }
    QPushButton* ExportButton() const { return export_; }

signals:
    // Acknowledge `channel`'s alarm; -1 for every listed alarm.
    void AcknowledgeRequested(int channel);
    // Shelve `channel` for `seconds`.
    void ShelveRequested(int channel, int seconds);
    // Export the event log.
    void ExportRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AcknowledgeSelected();
    QTableWidget* table_ = nullptr;
    QPushButton* acknowledge_ = nullptr;
    QPushButton* acknowledgeAll_ = nullptr;
    QComboBox* shelveTime_ = nullptr;
    QPushButton* shelve_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* events_ = nullptr;
};

} // namespace varnok
