#pragma once

#include "config/StartupConfig.h"
#include "forward/OutboxDrainer.h"

#include <QAction>
#include <QLabel>

#include <vector>

class QTabWidget;

namespace varnok {

// The window's view of forwarding: a short line in the corner of the tab bar ("SatNOGS DB:
// 3 queued, 120 sent, 1 rejected"), red while the last attempt failed, with the last error
// and the next try in its tooltip. Hidden while forwarding is not configured. Its context menu
// holds "Send rejected again", enabled while rejected entries are kept.
class ForwardingDisplay : public QLabel {
    Q_OBJECT
public:
    explicit ForwardingDisplay(QTabWidget* tabs);

    // Forwarding was asked for but stays off: says so and names the problems.
    void ShowOff(const std::vector<ConfigError>& problems);
    // The current state of every sender.
    void ShowStatus(const std::vector<ForwardingStatus>& statuses);

    // The context menu's action that puts the rejected entries back into the queue.
    QAction* SendRejectedAgain() const { return sendRejectedAgain_; }

private:
    QAction* sendRejectedAgain_;
};

// The short line of one sender's state: "SatNOGS DB: 3 queued, 120 sent, 1 rejected".
QString ForwardingSummary(const ForwardingStatus& status);

} // namespace varnok
