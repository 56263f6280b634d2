#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QScrollBar;

namespace varnok {

struct TelemetryState;

// The record navigator: the scroll bar HScroll1, the counter Text2 and the keys that step
// through the records. It is the one place that builds the counter text, so that the counter
// always names the record that the grid shows.
class RecordNavigator : public QObject {
    Q_OBJECT
public:
    // The navigator's maximum before any frame was decoded.
    static constexpr int DefaultMaximum = 32767;

    // `show` fills the grid with record n; it is called with the navigator's value whenever
    // that value changes.
    RecordNavigator(QScrollBar* scrollBar, QLineEdit* counter, std::function<void(int)> show,
                    QObject* parent = nullptr);

    // "#n / max".
    static QString CounterText(int n, int maximum);

    // The largest of the three counts: the last record that any store holds.
    static int LastRecord(const TelemetryState& state);

    // Moves the navigator to record n (kept within 1 and the maximum) and shows it with the
    // counter, also when the navigator stood there already.
    void ShowRecord(int n);
    // The record on display.
    int Current() const;
    int Maximum() const;
    // Sets the maximum, kept within 1 and the store capacity; a value above it moves down.
    void SetMaximum(int maximum);
    // Writes the counter for the navigator's value and maximum.
    void UpdateCounter();

protected:
    // The navigator's keys: Left/Up one back, Right/Down one on, PgUp/PgDn ten, Home/End to
    // the first and the last record.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ValueChanged();

    QScrollBar* scrollBar_;
    QLineEdit* counter_;
    std::function<void(int)> show_;
};

} // namespace varnok
