// Form1's part in forwarding received frames: the outbox beside the captures, its senders and
// the state display.
#include "ui/window/Form1.h"
#include "ui/window/ForwardingDisplay.h"
#include "config/PathText.h"
#include "forward/ForwardingAssembly.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

namespace varnok {

// Rebuilds forwarding from the start-up settings and may be called again. A running service is
// taken down first, and each call ends in one of four states: a problem in the settings keeps
// forwarding off with the problems on show, no target leaves it off and hidden, a failed outbox
// shows that failure, or the service runs with its status refreshed every second and on each
// change.
void Form1::SetUpForwarding(const StartupSettings& settings) {
    if (forwarding_) {
        // The receiver's frame queue is cleared before the service is destroyed, so the receiver
        // never holds a pointer into a freed outbox.
        receiver_->SetFrameQueue(nullptr);
        forwarding_.reset();
    }
    // The display and its timer are made on the first call only; later calls reuse them after
    // stopping the timer and hiding the display.
    if (forwardingDisplay_ == nullptr) {
        forwardingDisplay_ = new ForwardingDisplay(SSTab1);
        forwardingTimer_ = new QTimer(this);
        forwardingTimer_->setInterval(1000);
        connect(forwardingTimer_, &QTimer::timeout, this, &Form1::ShowForwarding);
    }
    forwardingTimer_->stop();
    forwardingDisplay_->hide();
    // Any problem keeps all of forwarding off, even targets that were set correctly; each problem
    // also goes to the debug log.
    if (!settings.ForwardingProblems.empty()) {
        forwardingDisplay_->ShowOff(settings.ForwardingProblems);
        for (const ConfigError& problem : settings.ForwardingProblems)
            AppendLog(
                ("Forwarding to the SatNOGS DB stays off: " + problem.OneLine()).toStdString());
        return;
    }
    // No SIDS, MQTT or Influx target: the display stays hidden and no service starts.
    if (!settings.Sids && !settings.Mqtt && !settings.Influx)
        return;

    // The version is set on a copy, so `settings` itself stays unchanged.
    std::optional<SidsSettings> sids = settings.Sids;
    if (sids)
        sids->Version = QStringLiteral("varnok-telemetry " VARNOK_VERSION);
    AssembledForwarding assembled = AssembleForwarding(
        receiver_->CaptureFolder(), sids, settings.Mqtt, settings.Influx,
        {settings.Callsign.toStdString(), receiver_->CaptureFolder()}, *receiver_);
    if (!assembled.Service) {
        // The outbox file beside the captures is named as the file of the error, with 0 given as
        // its line.
        const ConfigError problem{TextFromPath(receiver_->CaptureFolder() / Outbox::FileName), 0,
                                  QString::fromStdString(assembled.Error)};
        forwardingDisplay_->ShowOff({problem});
        AppendLog(("The outbox cannot be opened: " + problem.OneLine()).toStdString());
        return;
    }
    std::unique_ptr<ForwardingService> forwarding = std::move(assembled.Service);
    // Connected before Start, so a status change raised while starting is already shown.
    connect(forwarding.get(), &ForwardingService::StatusChanged, this, &Form1::ShowForwarding);
    forwarding_ = std::move(forwarding);
    forwarding_->Start();
    forwardingTimer_->start();
    ShowForwarding();
}

void Form1::ShowForwarding() {
    if (forwarding_)
        forwardingDisplay_->ShowStatus(forwarding_->Status());
}

} // namespace varnok
