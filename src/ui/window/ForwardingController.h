#pragma once

#include "config/StartupConfig.h"

#include <QObject>

#include <memory>
#include <string_view>

class QTabWidget;
class QTimer;

namespace varnok {

class DebugLogView;
class ForwardingDisplay;
class ForwardingService;
class LiveReceiver;

// Forwarding of the frames received live: the outbox beside the captures, the configured
// senders, and their state in the corner of the tab bar, refreshed once a second.
class ForwardingController : public QObject {
    Q_OBJECT
public:
    // The receiver's frames are forwarded; the state display goes into the corner of `tabs`,
    // and what keeps forwarding off into the debug log.
    ForwardingController(LiveReceiver& receiver, QTabWidget* tabs, DebugLogView& log,
                         QObject* parent = nullptr);
    ~ForwardingController() override;

    // Opens the outbox beside the captures and starts the configured senders, or shows why
    // forwarding stays off.
    void SetUpForwarding(const StartupSettings& settings);
    // The outbox and senders of forwarding, null while forwarding is off.
    ForwardingService* ActiveForwarding() const { return forwarding_.get(); }

private:
    void ShowForwarding();
    // Puts every sender's rejected entries back into its queue (the display's action).
    void SendRejectedAgain();
    void AppendLog(std::string_view line);

    LiveReceiver* receiver_;
    QTabWidget* tabs_;
    DebugLogView& log_;
    std::unique_ptr<ForwardingService> forwarding_;
    ForwardingDisplay* forwardingDisplay_ = nullptr;
    QTimer* forwardingTimer_ = nullptr;
};

} // namespace varnok
