/*
 * Marks telemetry stores that have gone silent during live reception. LiveFrame restarts a store's
 * QElapsedTimer and starts a one-second timer on the first live frame. On each tick, Check
 * compares each store's elapsed time with staleAfterMs_, updates the tab tooltips and the status
 * line, and calls Apply when a stale flag flips. Apply greys or restores the value boxes for the
 * record in shown_, and Imported stops the timer and clears every store.
 */
#include "ui/window/StaleMarker.h"

#include "telemetry/TelemetryState.h"
#include "ui/window/StatusLine.h"
#include "ui/window/WindowPalette.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace varnok {

namespace {

// Apply recognises a greyed box by its text being exactly one of these two colours.
const QColor LightGrey(215, 215, 215);
const QColor DarkGrey(110, 110, 110);

// A store's enum value serves as its index into heard_ and stale_ and as its tab's position in
// tabs_.
constexpr StoreKind Kinds[] = {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra};

QString StoreName(StoreKind kind) {
    switch (kind) {
    case StoreKind::Basic:
        return QStringLiteral("Basic");
    case StoreKind::Housekeeping:
        return QStringLiteral("Housekeeping");
    case StoreKind::Extra:
        return QStringLiteral("Extra");
    }
    return {};
}

// Integer division truncates: 90000 ms gives "90 s ago", 600000 ms "10 min ago", 7199 s "119 min
// ago" and 7200 s "2 h ago".
QString AgoText(qint64 ms) {
    const qint64 seconds = ms / 1000;
    if (seconds < 120)
        return QObject::tr("%1 s ago").arg(seconds);
    if (seconds < 2 * 3600)
        return QObject::tr("%1 min ago").arg(seconds / 60);
    return QObject::tr("%1 h ago").arg(seconds / 3600);
}

} // namespace

StaleMarker::StaleMarker(const TelemetryState& state,
                         const std::array<QLineEdit*, ChannelCount>& boxes, QTabWidget* tabs,
                         StatusLine& status, QObject* parent)
    : QObject(parent), state_(state), boxes_(boxes), tabs_(tabs), status_(status) {
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &StaleMarker::Check);
}

void StaleMarker::SetStaleAfter(int seconds) {
    staleAfterMs_ = static_cast<qint64>(seconds) * 1000;
}

void StaleMarker::LiveFrame(StoreKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    heard_[index].start();
    if (!anyLive_) {
        anyLive_ = true;
        timer_->start();
    }
    // Clearing here, not at the next tick, ungreys the store's boxes as soon as its frame arrives.
    if (stale_[index]) {
        stale_[index] = false;
        if (tabs_ != nullptr)
            tabs_->setTabToolTip(static_cast<int>(index), QString());
        Apply(shown_);
    }
}

void StaleMarker::Imported() {
    if (!anyLive_)
        return;
    anyLive_ = false;
    timer_->stop();
    for (StoreKind kind : Kinds) {
        const auto index = static_cast<std::size_t>(kind);
        // An invalid timer makes Check treat the store as never heard, so it cannot turn stale.
        heard_[index].invalidate();
        stale_[index] = false;
        if (tabs_ != nullptr)
            tabs_->setTabToolTip(static_cast<int>(index), QString());
    }
    Apply(shown_);
}

QString StaleMarker::LastHeardText(StoreKind kind) const {
    const auto index = static_cast<std::size_t>(kind);
    if (!stale_[index])
        return {};
    return tr("%1: last heard %2").arg(StoreName(kind), AgoText(heard_[index].elapsed()));
}

QColor StaleMarker::StaleText(const QColor& normal) {
    // Grey that stays readable: light on the dark alarm backgrounds, dark on the others.
    return normal.lightness() > 128 ? LightGrey : DarkGrey;
}

void StaleMarker::Check() {
    QStringList heard;
    bool changed = false;
    for (StoreKind kind : Kinds) {
        const auto index = static_cast<std::size_t>(kind);
        // The comparison is strict: with the default 600000 ms, a store is stale from 600001 ms
        // on.
        const bool stale = heard_[index].isValid() && heard_[index].elapsed() > staleAfterMs_;
        changed = changed || stale != stale_[index];
        stale_[index] = stale;
        const QString text = LastHeardText(kind);
        if (tabs_ != nullptr && tabs_->tabToolTip(static_cast<int>(index)) != text)
            tabs_->setTabToolTip(static_cast<int>(index), text);
        if (!text.isEmpty())
            heard << text;
    }
    // The status line says it when it changes, and keeps it up to date while it shows it.
    const QString line = heard.join(QStringLiteral("; "));
    // After any flag flips, the line is shown if some store is still stale. Otherwise it is
    // refreshed only while the status still shows a last-heard text, and an empty line never
    // clears it.
    if (!line.isEmpty() && (changed || status_.Text().contains(QStringLiteral(": last heard "))))
        status_.Show(line);
    if (changed)
        Apply(shown_);
}

// shown_ is kept even on the early return, so LiveFrame and Check later reapply to the same
// record.
void StaleMarker::Apply(int n) {
    shown_ = n;
    // Each record shown comes here: with nothing stale and no box grey, no box is looked at.
    const bool anyStale = std::find(stale_.begin(), stale_.end(), true) != stale_.end();
    if (!anyStale && !greyed_)
        return;
    greyed_ = false;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QLineEdit* box = boxes_[static_cast<std::size_t>(channel)];
        if (box == nullptr)
            continue;
        const StoreKind kind = StoreOfChannel(channel);
        const int count = state_.Count(kind);
        // Only the newest record of a store is stale; an older one is history.
        const bool grey = stale_[static_cast<std::size_t>(kind)] && count > 0 && n == count;
        QPalette palette = box->palette();
        const QColor text = palette.color(QPalette::Text);
        const bool isGrey = text == LightGrey || text == DarkGrey;
        greyed_ = greyed_ || grey;
        // Boxes whose colour already matches are left alone, so their palettes are not reset on
        // every record.
        if (grey == isGrey)
            continue;
        // Back to the colour the other views gave it: white on a dark alarm background, else
        // the window's.
        palette.setColor(QPalette::Text, grey ? StaleText(text)
                                              : (text == LightGrey
                                                     ? QColor(255, 255, 255)
                                                     : QApplication::palette().color(QPalette::Text)));
        box->setPalette(palette);
    }
}

} // namespace varnok
