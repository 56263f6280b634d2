/*
 * Ties a scroll bar to a counter text and a show callback, with the bar's value as the current
 * record number. Each value change writes "#n / maximum" into the line edit and calls the callback
 * with n. ShowRecord clamps the wanted number into the bar's range. It then either moves the bar
 * and lets valueChanged do the rest, or, when the bar already stands there, calls ValueChanged
 * itself so the record is still shown.
 */
#include "RecordNavigator.h"

#include "telemetry/TelemetryState.h"

#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

namespace varnok {

RecordNavigator::RecordNavigator(QScrollBar* scrollBar, QLineEdit* counter,
                                 std::function<void(int)> show, QObject* parent)
    : QObject(parent), scrollBar_(scrollBar), counter_(counter), show_(std::move(show)) {
    scrollBar_->setRange(1, DefaultMaximum);
    scrollBar_->setValue(1);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(10);
    // Tab reaches the navigator; the scroll bar's own keys then step through the records:
    // Left/Right one, PgUp/PgDn ten, Home/End to the first and the last.
    scrollBar_->setFocusPolicy(Qt::StrongFocus);
    connect(scrollBar_, &QScrollBar::valueChanged, this, &RecordNavigator::ValueChanged);
}

QString RecordNavigator::CounterText(int n, int maximum) {
    return QStringLiteral("#%1 / %2").arg(n).arg(maximum);
}

int RecordNavigator::LastRecord(const TelemetryState& state) {
    return std::max({state.BasicCount, state.HousekeepingCount, state.ExtraCount});
}

void RecordNavigator::ShowRecord(int n) {
    const int wanted = std::clamp(n, scrollBar_->minimum(), scrollBar_->maximum());
    if (wanted != scrollBar_->value()) {
        scrollBar_->setValue(wanted); // ValueChanged shows it
        return;
    }
    ValueChanged();
}

int RecordNavigator::Current() const {
    return scrollBar_->value();
}

int RecordNavigator::Maximum() const {
    return scrollBar_->maximum();
}

void RecordNavigator::SetMaximum(int maximum) {
    // The maximum stays between 1 and StoreCapacity, so with no records the range is 1 to 1 and
    // never empty.
    scrollBar_->setMaximum(std::clamp(maximum, 1, StoreCapacity));
}

void RecordNavigator::UpdateCounter() {
    counter_->setText(CounterText(scrollBar_->value(), scrollBar_->maximum()));
}

void RecordNavigator::ValueChanged() {
    UpdateCounter();
    if (show_)
        show_(scrollBar_->value());
}

} // namespace varnok
