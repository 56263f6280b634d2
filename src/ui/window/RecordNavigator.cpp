/*
 * Ties a scroll bar to a counter box so that the scroll bar's value is the record on display.
 * Every change of that value, whether from the mouse, the keys or ShowRecord, goes through
 * ValueChanged, which rewrites the counter and calls the show callback. Keys are caught by an
 * event filter and turned into slider actions, so they take the same path. The maximum is kept
 * within 1 and StoreCapacity.
 */
#include "ui/window/RecordNavigator.h"

#include "telemetry/TelemetryState.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

namespace varnok {

RecordNavigator::RecordNavigator(QScrollBar* scrollBar, QLineEdit* counter,
                                 std::function<void(int)> show, QObject* parent)
    : QObject(parent), scrollBar_(scrollBar), counter_(counter), show_(std::move(show)) {
    // Records are numbered from 1. DefaultMaximum stands until SetMaximum is called.
    scrollBar_->setRange(1, DefaultMaximum);
    scrollBar_->setValue(1);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(10);
    // Tab reaches the navigator, and its keys step through the records.
    scrollBar_->setFocusPolicy(Qt::StrongFocus);
    scrollBar_->installEventFilter(this);
    connect(scrollBar_, &QScrollBar::valueChanged, this, &RecordNavigator::ValueChanged);
}

QString RecordNavigator::CounterText(int n, int maximum) {
    return QStringLiteral("#%1 / %2").arg(n).arg(maximum);
}

int RecordNavigator::LastRecord(const TelemetryState& state) {
    return std::max({state.BasicCount, state.HousekeepingCount, state.ExtraCount});
}

void RecordNavigator::ShowRecord(int n) {
    // With a maximum of 50, n = 0 gives 1 and n = 80 gives 50.
    const int wanted = std::clamp(n, scrollBar_->minimum(), scrollBar_->maximum());
    if (wanted != scrollBar_->value()) {
        scrollBar_->setValue(wanted); // ValueChanged shows it
        return;
    }
    // setValue emits valueChanged only when the value differs, so an unchanged value is redrawn
    // here by a direct call.
    ValueChanged();
}

int RecordNavigator::Current() const {
    return scrollBar_->value();
}

int RecordNavigator::Maximum() const {
    return scrollBar_->maximum();
}

void RecordNavigator::SetMaximum(int maximum) {
    // For example, 0 becomes 1. The scroll bar pulls its value down to a lower maximum, and that
    // change reaches ValueChanged.
    scrollBar_->setMaximum(std::clamp(maximum, 1, StoreCapacity));
}

void RecordNavigator::UpdateCounter() {
    counter_->setText(CounterText(scrollBar_->value(), scrollBar_->maximum()));
}

bool RecordNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched != scrollBar_ || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // The scroll bar's own Left and Right are swapped (its controls are inverted for the
    // wheel), so the keys are handled here.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Any modifier besides the keypad one (Shift, Ctrl) returns false, leaving the key to the
    // scroll bar itself.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // triggerAction changes the value by the single step of 1 and so reaches ValueChanged.
        // Returning true keeps the scroll bar from handling the key as well.
        scrollBar_->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        scrollBar_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
        scrollBar_->triggerAction(QAbstractSlider::SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
        scrollBar_->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return true;
    case Qt::Key_Home:
        scrollBar_->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        scrollBar_->triggerAction(QAbstractSlider::SliderToMaximum);
        return true;
    default:
        return false;
    }
}

void RecordNavigator::ValueChanged() {
    UpdateCounter();
    // The counter is updated even when no show callback was given.
    if (show_)
        show_(scrollBar_->value());
}

} // namespace varnok
