#pragma once

#include "common/RetryBackoff.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>

namespace varnok {

class LiveReceiver;

// The state numbers that the window shows for the live connection.
inline constexpr int SocketClosed = 0;
inline constexpr int SocketOpen = 1;
inline constexpr int SocketListening = 2;
inline constexpr int SocketResolvingHost = 4;
inline constexpr int SocketConnecting = 6;
inline constexpr int SocketConnected = 7;
inline constexpr int SocketPeerClosing = 8;
inline constexpr int SocketError = 9;

// A colour of the state lamp.
struct LampColor {
    std::uint8_t Red;
    std::uint8_t Green;
    std::uint8_t Blue;
    bool operator==(const LampColor&) const = default;
};

// The text of a state number ("Closed", "Connected", ...); empty for a number outside 0 to 9.
std::string SocketStateText(int stateNumber);

// The lamp colour of a state number: silver for 0, green for 7, red for 9, yellow for the
// others of 1 to 8; no value (the lamp keeps its colour) outside 0 to 9.
std::optional<LampColor> SocketLampColor(int stateNumber);

// The client of a KISS TCP server: connects, reads the byte stream and hands every read to
// the live receiver. It reports its state as a number 0 to 9; a failed or lost connection
// keeps its "Error" (9) or "Peer is closing the connection" (8) until Close() or the next
// Connect(). With reconnecting on (SetReconnect), a connection that failed or was lost while
// it is wanted is tried again after 1 s, the wait doubling up to 30 s with some jitter; a
// connection that stays up for a minute starts the waits again from 1 s.
class TcpKissClient : public QObject {
    Q_OBJECT
public:
    explicit TcpKissClient(LiveReceiver& receiver, QObject* parent = nullptr);
    // Drops the connection without handing anything more to the receiver.
    ~TcpKissClient() override;

    // Starts connecting to `host`:`port`. A request that cannot even start (no host, a port
    // outside 1 to 65535) gives state 9 at once and returns false.
    bool Connect(const QString& host, int port);
    // Handles the bytes already received, then closes the connection; the state is 0 at once.
    // The connection is no longer wanted: no reconnect follows.
    void Close();

    // Whether a lost or failed connection is tried again by itself (off by default).
    void SetReconnect(bool on);
    // True while a reconnect waits for its time.
    bool ReconnectPending() const { return reconnectTimer_.isActive(); }
    // Whole seconds left until the next reconnect, rounded up; 0 when none is waiting.
    int ReconnectSecondsLeft() const;
    // The waits between reconnects and the time a connection must stay up to count as stable
    // (tests shorten them).
    void SetReconnectDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap,
                            std::chrono::milliseconds stable);

    // The state number of the connection (see SocketStateText).
    int StateNumber() const;
    // What went wrong last (the socket's error text), empty while nothing did.
    QString LastErrorText() const { return lastError_; }

    // True while received bytes wait for a later slice (see MaxBytesPerRead).
    bool HasUnreadBytes() const { return socket_.bytesAvailable() > 0; }

    // The most bytes handed to the receiver in one go. A burst that arrived while the window
    // was busy is handled a slice at a time, the rest in later passes of the event loop, so
    // that painting, timers and input run in between.
    static constexpr qint64 MaxBytesPerRead = 8 * 1024;
    // The most received bytes held in memory; the rest waits in the connection.
    static constexpr qint64 MaxBufferedBytes = 8 * MaxBytesPerRead;

signals:
    // A read from the connection was handled; `frames` is the number of frames it completed.
    void ReadHandled(int frames);
    // The connection was made.
    void Connected();
    // The connection failed or was lost; `reason` says why.
    void ConnectionLost(const QString& reason);
    // A reconnect is due in `waitMs` milliseconds.
    void ReconnectScheduled(qint64 waitMs, const QString& reason);
    // `bytes` of a frame that the end of the connection cut off were discarded.
    void PartialFrameDiscarded(qint64 bytes);
    // The state number may have changed.
    void StateNumberChanged(int stateNumber);

private:
    void ReadAvailable();
    // Handles one slice of the bytes received; true when bytes are left over.
    bool ReadSlice();
    void OnError(QAbstractSocket::SocketError error);
    void OnSocketStateChanged(QAbstractSocket::SocketState state);
    void OnConnected();
    void OnDisconnected();
    // The connection has ended: handles what it left, drops a cut frame, and schedules a
    // reconnect when the connection is still wanted.
    void ConnectionEnded();
    void Reconnect();

    LiveReceiver& receiver_;
    QTcpSocket socket_;
    std::optional<int> heldState_;
    bool moreScheduled_ = false;
    QString lastError_;
    QString host_;
    quint16 port_ = 0;
    bool wanted_ = false;
    bool ended_ = true; // the current connection attempt has been handled as ended
    bool reconnect_ = false;
    RetryBackoff backoff_{std::chrono::seconds(1), std::chrono::seconds(30), 0.25};
    QTimer reconnectTimer_;
    QTimer stableTimer_;
};

} // namespace varnok
