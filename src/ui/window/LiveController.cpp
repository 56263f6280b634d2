#include "ui/window/LiveController.h"

#include "config/ProgramFolders.h"
#include "config/StartupConfig.h"
#include "link/TcpKissClient.h"
#include "ui/window/StatusLine.h"
#include "ui/window/WindowPalette.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QFrame>
#include <QLabel>
#include <QTimer>

namespace varnok {

LiveController::LiveController(TelemetryState& state, LiveSink& sink, const Widgets& widgets,
                               StatusLine& status, QObject* parent)
    : QObject(parent), w_(widgets), status_(status),
      receiver_(std::make_unique<LiveReceiver>(state, sink, ProgramFolderPath())),
      client_(std::make_unique<TcpKissClient>(*receiver_)) {
    client_->setObjectName(QStringLiteral("Winsock1"));
    // Toggled, not clicked: the box connects however it is ticked (mouse, Space, or a screen
    // reader's toggle action), so the connection always matches it.
    connect(w_.Check5, &QCheckBox::toggled, this, &LiveController::Check5_Click);
    connect(client_.get(), &TcpKissClient::StateNumberChanged, this,
            &LiveController::ConnectionStateChanged);
    connect(w_.Timer1, &QTimer::timeout, this, &LiveController::Timer1_Timer);
    w_.Timer1->start();
}

LiveController::~LiveController() = default;

void LiveController::ApplySettings(const StartupSettings& settings) {
    remoteHost_ = settings.RemoteHost;
    remotePort_ = settings.RemotePort;
    if (settings.ServerCaption)
        w_.Label2->setText(*settings.ServerCaption);
    client_->SetReconnect(settings.Reconnect);
}

void LiveController::ConnectOnStart() {
    // Ticking the box connects; a box ticked already connects again.
    if (w_.Check5->isChecked())
        Check5_Click();
    else
        w_.Check5->setChecked(true);
}

void LiveController::Check5_Click() {
    if (w_.Check5->isChecked()) {
        // Another process writing to the same captures and outbox would double them: the
        // box does not stay ticked then, and the status line says who holds the folder.
        // A folder that this user may not write to holds no capture of this window: the
        // frames are still decoded and shown, and each failed capture says so.
        const std::optional<QString> refused = HoldCaptureFolder();
        if (refused && folderUnwritable_) {
            status_.Show(QStringLiteral("Captures cannot be written: %1").arg(*refused));
        } else if (refused) {
            status_.Show(QStringLiteral("TCP client refused: %1").arg(*refused));
            const QSignalBlocker blocker(w_.Check5);
            w_.Check5->setChecked(false);
            return;
        }
        // A connect that cannot even start (no host configured) shows "Error" at once.
        if (!client_->Connect(remoteHost_, remotePort_))
            w_.Label2->setText(Winsock_State());
        w_.Timer1->start();
    } else {
        client_->Close();
        w_.Label2->setText(Winsock_State());
        w_.Timer1->stop();
    }
}

void LiveController::Timer1_Timer() {
    w_.Label2->setText(Winsock_State());
}

void LiveController::ConnectionStateChanged(int stateNumber) {
    // Winsock_State also sets the tooltip, by the one rule for it.
    w_.Label2->setText(Winsock_State());
    const bool failed = stateNumber == SocketError || stateNumber == SocketPeerClosing;
    const QString reason = failed ? client_->LastErrorText() : QString();
    if (failed && stateNumber != shownStateNumber_ && !reason.isEmpty()) {
        const QString peer = remoteHost_.isEmpty()
                                 ? QStringLiteral("TCP client")
                                 : QStringLiteral("%1:%2").arg(remoteHost_).arg(remotePort_);
        status_.Show(QStringLiteral("%1: %2").arg(peer, reason));
    }
    shownStateNumber_ = stateNumber;
}

QString LiveController::Winsock_State() {
    const int number = client_->StateNumber();
    if (const auto color = SocketLampColor(number))
        SetLampColor(QColor(color->Red, color->Green, color->Blue));
    // While a reconnect waits, the lamp keeps the colour of what ended the connection.
    // The reason of a failure stays in the tooltip while it is on show or a reconnect waits;
    // a closed or working connection shows none.
    const bool waiting = client_->ReconnectPending();
    const bool failed = waiting || number == SocketError || number == SocketPeerClosing;
    const QString reason = failed ? client_->LastErrorText() : QString();
    w_.Label2->setToolTip(reason);
    w_.Label2->setAccessibleDescription(reason);
    if (waiting)
        return QStringLiteral("Reconnecting in %1 s").arg(client_->ReconnectSecondsLeft());
    return QString::fromStdString(SocketStateText(number));
}

void LiveController::SetLampColor(const QColor& color) {
    SetColors(w_.Shape10, color, QColor(), QPalette::Window);
}

std::optional<QString> LiveController::HoldCaptureFolder() {
    if (folderLock_.Held())
        return std::nullopt;
    FolderLockAttempt attempt = LockFolder(receiver_->CaptureFolder());
    folderUnwritable_ = attempt.FolderUnwritable;
    if (!attempt.Lock.Held())
        return QString::fromStdString(attempt.Problem);
    folderLock_ = std::move(attempt.Lock);
    return std::nullopt;
}

bool LiveController::HasUnreadBytes() const {
    return client_ != nullptr && client_->HasUnreadBytes();
}

} // namespace varnok
