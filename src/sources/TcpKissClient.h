#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>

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
    friend bool operator==(const LampColor&, const LampColor&) = default;
};

// The text of a state number ("Closed", "Connected", ...); empty for a number outside 0 to 9.
std::string SocketStateText(int stateNumber);

// The lamp colour of a state number: silver for 0, green for 7, red for 9, yellow for the
// others of 1 to 8; no value (the lamp keeps its colour) outside 0 to 9.
std::optional<LampColor> SocketLampColor(int stateNumber);

// The client of a KISS TCP server: connects, reads the byte stream and hands every read to
// the live receiver. It reports its state as a number 0 to 9; a failed or lost connection
// keeps its "Error" (9) or "Peer is closing the connection" (8) until Close() or the next
// Connect(). It never reconnects by itself.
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
    void Close();

    // The state number of the connection (see SocketStateText).
    int StateNumber() const;
    // What went wrong last (the socket's error text), empty while nothing did.
    QString LastErrorText() const { return lastError_; }

    // True while received bytes wait for a later slice (see MaxBytesPerRead).
    bool HasUnreadBytes() const { return socket_.bytesAvailable() > 0; }

    // The local port of the connection, 0 when not connected (tests use it).
    quint16 LocalPort() const { return socket_.localPort(); }

    // The most bytes handed to the receiver in one go. A burst that arrived while the window
    // was busy is handled a slice at a time, the rest in later passes of the event loop, so
    // that painting, timers and input run in between.
    static constexpr qint64 MaxBytesPerRead = 8 * 1024;
    // The most received bytes held in memory; the rest waits in the connection.
    static constexpr qint64 MaxBufferedBytes = 8 * MaxBytesPerRead;

signals:
    // A read from the connection was handled; `frames` is the number of frames it completed.
    void ReadHandled(int frames);
    // The state number may have changed.
    void StateNumberChanged(int stateNumber);

private:
    void ReadAvailable();
    // Handles one slice of the bytes received; true when bytes are left over.
    bool ReadSlice();
    void OnError(QAbstractSocket::SocketError error);
    void OnSocketStateChanged(QAbstractSocket::SocketState state);

    LiveReceiver& receiver_;
    QTcpSocket socket_;
    std::optional<int> heldState_;
    bool moreScheduled_ = false;
    QString lastError_;
};

} // namespace varnok
