#pragma once

#include "common/FolderLock.h"
#include "frames/LiveReceiver.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QColor;
class QFrame;
class QLabel;
class QTimer;

namespace varnok {

class StatusLine;
class TcpKissClient;
struct StartupSettings;

// The live KISS client: the "TCP client" check box Check5, the connection lamp Shape10, the
// state text Label2 with its once-a-second refresh Timer1, reconnecting, and the receive path
// that hands the client's frames to the window's sink.
class LiveController : public QObject {
    Q_OBJECT
public:
    // The widgets it drives, named as in the window design.
    struct Widgets {
        QCheckBox* Check5 = nullptr;
        QFrame* Shape10 = nullptr;
        QLabel* Label2 = nullptr;
        QTimer* Timer1 = nullptr;
    };

    // Frames received are decoded into `state` and reported to `sink`; capture files go to
    // the program's folder until Form_Load names another.
    LiveController(TelemetryState& state, LiveSink& sink, const Widgets& widgets,
                   StatusLine& status, QObject* parent = nullptr);
    ~LiveController() override;

    // The server, the state caption and reconnecting from the settings file.
    void ApplySettings(const StartupSettings& settings);
    // Connects at start, as if the user ticked "TCP client".
    void ConnectOnStart();

    // The check box was ticked or cleared: connects to the configured server or closes.
    void Check5_Click();
    // The once-a-second refresh of the state text.
    void Timer1_Timer();
    // The connection state text of the live client; sets the lamp's colour to match.
    QString Winsock_State();
    // Shows the live client's new state; a failed or lost connection names its reason in the
    // status line and the state's tooltip.
    void ConnectionStateChanged(int stateNumber);
    // The fill colour of the connection lamp Shape10.
    void SetLampColor(const QColor& color);

    // Takes the lock on the capture folder that live capture and forwarding write to, once;
    // the message to show when another process (a station, another window) holds it.
    std::optional<QString> HoldCaptureFolder();

    // True while the client holds bytes that it has not handed on yet.
    bool HasUnreadBytes() const;

    // The live client's server (conf.ini), and its port; 0 when not configured.
    const QString& RemoteHost() const { return remoteHost_; }
    int RemotePort() const { return remotePort_; }

    // The live client (Winsock1) and the receive path that it hands its bytes to.
    TcpKissClient* Client() const { return client_.get(); }
    LiveReceiver& Receiver() { return *receiver_; }
    const LiveReceiver& Receiver() const { return *receiver_; }

private:
    Widgets w_;
    StatusLine& status_;
    QString remoteHost_;
    int remotePort_ = 0;
    int shownStateNumber_ = 0;
    FolderLock folderLock_;
    bool folderUnwritable_ = false; // the last lock failed because the folder is not writable
    std::unique_ptr<LiveReceiver> receiver_;
    // Declared after the receiver, so that it goes first: nothing may reach the receiver
    // while the window is torn down.
    std::unique_ptr<TcpKissClient> client_;
};

} // namespace varnok
