// Forwarding received frames: the outbox beside the captures, its senders and the state
// display.
#include "ui/window/ForwardingController.h"
#include "config/PathText.h"
#include "forward/ForwardingAssembly.h"
#include "frames/LiveReceiver.h"
#include "ui/window/DebugLogView.h"
#include "ui/window/ForwardingDisplay.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

namespace varnok {

ForwardingController::ForwardingController(LiveReceiver& receiver, QTabWidget* tabs,
                                           DebugLogView& log, QObject* parent)
    : QObject(parent), receiver_(&receiver), tabs_(tabs), log_(log) {}

// Only a running service is attached to the receiver, so only then is the receiver's frame queue
// cleared; this body runs before the forwarding_ member is destroyed, so the receiver stops
// pointing at the service before it goes.
ForwardingController::~ForwardingController() {
    if (forwarding_)
        receiver_->SetFrameQueue(nullptr);
}

void ForwardingController::AppendLog(std::string_view line) {
    log_.AppendLog(line);
}

// This may run more than once. Any previous service is detached and dropped first. The display and
// timer are reused. Then exactly one of these happens: the problems are shown, nothing is done (no
// sender configured), an outbox failure is shown, or a new service is started.
void ForwardingController::SetUpForwarding(const StartupSettings& settings) {
    // The queue is detached before reset() so the receiver never holds a service that has already
    // been freed.
    if (forwarding_) {
        receiver_->SetFrameQueue(nullptr);
        forwarding_.reset();
    }
    // The display, the timer and their connections are made on the first call only; later calls
    // reuse them, so the slots are not connected twice.
    if (forwardingDisplay_ == nullptr) {
        forwardingDisplay_ = new ForwardingDisplay(tabs_);
        forwardingTimer_ = new QTimer(this);
        // 1000 ms, so the timer refreshes the status once a second.
        forwardingTimer_->setInterval(1000);
        connect(forwardingTimer_, &QTimer::timeout, this, &ForwardingController::ShowForwarding);
        connect(forwardingDisplay_->SendRejectedAgain(), &QAction::triggered, this,
                &ForwardingController::SendRejectedAgain);
    }
    // With the timer stopped and the display hidden, any early return below leaves no stale
    // status. The display appears again only through ShowOff or ShowStatus.
    forwardingTimer_->stop();
    forwardingDisplay_->hide();
    // Configuration problems take precedence over everything else: no service is built, and each
    // problem is logged on its own line.
    if (!settings.ForwardingProblems.empty()) {
        forwardingDisplay_->ShowOff(settings.ForwardingProblems);
        for (const ConfigError& problem : settings.ForwardingProblems)
            AppendLog(
                ("Forwarding to the SatNOGS DB stays off: " + problem.OneLine()).toStdString());
        return;
    }
    // With no sender configured, the display stays hidden and nothing is logged.
    if (!settings.Sids && !settings.Mqtt && !settings.Influx)
        return;

    // The copy is stamped with the program version, which the VARNOK_VERSION macro joins onto the
    // literal at compile time; the const settings stay as they were.
    std::optional<SidsSettings> sids = settings.Sids;
    if (sids)
        sids->Version = QStringLiteral("varnok-telemetry " VARNOK_VERSION);
    AssembledForwarding assembled = AssembleForwarding(
        receiver_->CaptureFolder(), sids, settings.Mqtt, settings.Influx,
        {settings.Callsign.toStdString()}, *receiver_);
    // Without a service, the error is reported as a problem of the outbox file beside the
    // captures, with line number 0.
    if (!assembled.Service) {
        const ConfigError problem{TextFromPath(receiver_->CaptureFolder() / Outbox::FileName), 0,
                                  QString::fromStdString(assembled.Error)};
        forwardingDisplay_->ShowOff({problem});
        AppendLog(("The outbox cannot be opened: " + problem.OneLine()).toStdString());
        return;
    }
    std::unique_ptr<ForwardingService> forwarding = std::move(assembled.Service);
    // The signals are connected before the service is moved into the member. StatusChanged
    // refreshes the display at once, on top of the timer's once-a-second refresh.
    connect(forwarding.get(), &ForwardingService::StatusChanged, this,
            &ForwardingController::ShowForwarding);
    connect(forwarding.get(), &ForwardingService::Problem, this,
            [this](const QString& line) { AppendLog(line.toStdString()); });
    forwarding_ = std::move(forwarding);
    forwarding_->Start();
    forwardingTimer_->start();
    ShowForwarding();
}

// Does nothing while forwarding is off. For example, a result of 3 with error "disk full" logs
// "Forwarding: 3 rejected entries queued again; the rest could not be: disk full".
void ForwardingController::SendRejectedAgain() {
    if (!forwarding_)
        return;
    std::string error;
    const std::int64_t moved = forwarding_->RequeueRejected({}, error);
    QString line = QStringLiteral("Forwarding: %1 rejected entries queued again").arg(moved);
    if (!error.empty())
        line += QStringLiteral("; the rest could not be: %1").arg(QString::fromStdString(error));
    AppendLog(line.toStdString());
    ShowForwarding();
}

// Both the timer and StatusChanged call this; the guard covers calls that arrive while no service
// exists.
void ForwardingController::ShowForwarding() {
    if (forwarding_)
        forwardingDisplay_->ShowStatus(forwarding_->Status());
}

} // namespace varnok
