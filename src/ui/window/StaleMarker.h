#pragma once

#include "telemetry/ChannelTable.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>

class QLineEdit;
class QTabWidget;
class QTimer;

namespace varnok {

class StatusLine;
struct TelemetryState;

// "Silent since": while live, a store whose last frame arrived more than STALE_AFTER seconds
// ago says so ("Basic: last heard 12 min ago" in the status line and its tab's tooltip), and
// the values on display of that store are greyed (their background kept) until a frame of
// its kind arrives. Only the newest record counts: browsing stored records, and imports,
// never show stale.
class StaleMarker : public QObject {
    Q_OBJECT
public:
    StaleMarker(const TelemetryState& state, const std::array<QLineEdit*, ChannelCount>& boxes,
                QTabWidget* tabs, StatusLine& status, QObject* parent = nullptr);

    // The seconds without a frame after which a store is stale.
    void SetStaleAfter(int seconds);
    // A frame of `kind` arrived live.
    void LiveFrame(StoreKind kind);
    // A frame was imported: the stores hold no live records any more.
    void Imported();
    // Greys or restores the value boxes after record `n` was shown (call after the other
    // views painted it).
    void Apply(int n);
    // Looks at the time since each store's last live frame (a timer does it each second).
    void Check();

    // True while `kind` is stale.
    bool IsStale(StoreKind kind) const { return stale_[static_cast<std::size_t>(kind)]; }
    // "Basic: last heard 12 min ago"; empty while not stale.
    QString LastHeardText(StoreKind kind) const;
    // The colour of a stale value's text on a background whose text was `normal`.
    static QColor StaleText(const QColor& normal);

private:
    const TelemetryState& state_;
    std::array<QLineEdit*, ChannelCount> boxes_;
    QTabWidget* tabs_;
    StatusLine& status_;
    QTimer* timer_ = nullptr;
    qint64 staleAfterMs_ = 600'000;
    std::array<QElapsedTimer, 3> heard_{}; // invalid: no live frame of the kind
    std::array<bool, 3> stale_{};
    int shown_ = 0;
    bool anyLive_ = false;
    bool greyed_ = false; // a box was left grey by the last Apply
};

} // namespace varnok
