/*
 * Connects to a TCP server with a QTcpSocket and passes what it reads to a LiveReceiver in bounded
 * slices. Connection state is reported as numbers, with texts and lamp colors. Connect and Close
 * decide whether a connection is wanted. When a connection ends, ConnectionEnded handles the
 * remaining bytes, drops any partial frame and, if the connection is wanted and reconnect is on,
 * schedules Reconnect after the backoff's next delay. A connection that stays up for the stable
 * interval resets the backoff. heldState_ overrides the socket's own state after an error or a
 * refused request, until the next attempt.
 */
#include "link/TcpKissClient.h"

#include "frames/LiveReceiver.h"

#include <QTimer>

#include <array>
#include <exception>

namespace varnok {

namespace {

constexpr std::array<const char*, 10> StateTexts = {"Closed",
                                                    "Open",
                                                    "Listening",
                                                    "Connection pending",
                                                    "Resolving host",
                                                    "Host resolved",
                                                    "Connecting",
                                                    "Connected",
                                                    "Peer is closing the connection",
                                                    "Error"};

constexpr LampColor Silver{192, 192, 192};
constexpr LampColor Yellow{255, 255, 0};
constexpr LampColor Green{0, 255, 0};
constexpr LampColor Red{255, 0, 0};

} // namespace

std::string SocketStateText(int stateNumber) {
    // Numbers outside the table give an empty string.
    if (stateNumber < 0 || stateNumber >= static_cast<int>(StateTexts.size()))
        return {};
    return StateTexts[static_cast<std::size_t>(stateNumber)];
}

std::optional<LampColor> SocketLampColor(int stateNumber) {
    switch (stateNumber) {
    case SocketClosed:
        return Silver;
    case SocketConnected:
        return Green;
    case SocketError:
        return Red;
    default:
        break;
    }
    // Every number from 1 to 8 that is not closed, connected or error shows yellow; numbers
    // outside 0 to 9 have no color.
    if (stateNumber >= 1 && stateNumber <= 8)
        return Yellow;
    return std::nullopt;
}

TcpKissClient::TcpKissClient(LiveReceiver& receiver, QObject* parent)
    : QObject(parent), receiver_(receiver) {
    // What the window has not yet handled waits in the connection, not in memory: a server
    // that sends faster than the window decodes is slowed down by TCP itself.
    socket_.setReadBufferSize(MaxBufferedBytes);
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpKissClient::ReadAvailable);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpKissClient::OnError);
    connect(&socket_, &QTcpSocket::stateChanged, this, &TcpKissClient::OnSocketStateChanged);
    connect(&socket_, &QTcpSocket::connected, this, &TcpKissClient::OnConnected);
    // Bytes that came with the peer's close are still handled.
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpKissClient::OnDisconnected);
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, &TcpKissClient::Reconnect);
    stableTimer_.setSingleShot(true);
    stableTimer_.setInterval(std::chrono::minutes(1));
    // The stable timer starts in OnConnected and stops when the connection ends. Only a connection
    // that lasts the whole interval (one minute unless changed) makes the reconnect delays start
    // over.
    connect(&stableTimer_, &QTimer::timeout, this, [this] { backoff_.Reset(); });
}

TcpKissClient::~TcpKissClient() {
    // The receiver and its window may already be on their way out.
    socket_.disconnect(this);
    socket_.abort();
}

bool TcpKissClient::Connect(const QString& host, int port) {
    // Everything is reset before the new attempt. ended_ is set to true and wanted_ to false
    // before the abort, so a disconnect signal from the old socket returns early in
    // ConnectionEnded and schedules no reconnect.
    heldState_.reset();
    lastError_.clear();
    reconnectTimer_.stop();
    stableTimer_.stop();
    backoff_.Reset();
    wanted_ = false;
    ended_ = true;
    socket_.abort();
    receiver_.ResetStream();
    // A rejected request holds SocketError with a message and leaves wanted_ false, so nothing
    // retries it.
    if (host.trimmed().isEmpty() || port < 1 || port > 65535) {
        // A request that cannot start never will: there is nothing to retry.
        heldState_ = SocketError;
        lastError_ = host.trimmed().isEmpty()
                         ? QStringLiteral("No host to connect to")
                         : QStringLiteral("Port %1 is not 1 to 65535").arg(port);
        emit StateNumberChanged(StateNumber());
        return false;
    }
    host_ = host.trimmed();
    port_ = static_cast<quint16>(port);
    wanted_ = true;
    ended_ = false;
    // Returning true means only that the attempt started; its outcome arrives through the socket's
    // signals.
    socket_.connectToHost(host_, port_);
    return true;
}

void TcpKissClient::Close() {
    wanted_ = false;
    reconnectTimer_.stop();
    stableTimer_.stop();
    // Bytes already buffered go to the receiver before the abort. ended_ is set first, so a
    // disconnect signal caused by the abort does nothing.
    while (ReadSlice()) {
    }
    ended_ = true;
    socket_.abort();
    heldState_.reset();
    receiver_.ResetStream();
    emit StateNumberChanged(StateNumber());
}

void TcpKissClient::SetReconnect(bool on) {
    reconnect_ = on;
    if (!on)
        reconnectTimer_.stop();
}

int TcpKissClient::ReconnectSecondsLeft() const {
    if (!reconnectTimer_.isActive())
        return 0;
    // The time is rounded up: 1500 ms left gives 2 and 1 ms gives 1. When no reconnect is pending,
    // the result is 0.
    return static_cast<int>((reconnectTimer_.remainingTime() + 999) / 1000);
}

void TcpKissClient::SetReconnectDelays(std::chrono::milliseconds first,
                                       std::chrono::milliseconds cap,
                                       std::chrono::milliseconds stable) {
    // The new delays take effect from the next NextDelay; the stable interval takes effect the
    // next time the timer starts.
    backoff_.SetDelays(first, cap);
    stableTimer_.setInterval(stable);
}

void TcpKissClient::OnConnected() {
    stableTimer_.start();
    emit Connected();
}

void TcpKissClient::OnDisconnected() {
    // Bytes that arrived with the close are read before the connection is ended.
    ReadAvailable();
    ConnectionEnded();
}

void TcpKissClient::ConnectionEnded() {
    // ended_ makes this run once per connection, though both OnDisconnected and OnError's deferred
    // call can reach it.
    if (ended_)
        return;
    ended_ = true;
    stableTimer_.stop();
    // Whatever the connection delivered is handled; only a frame without its end is dropped.
    while (ReadSlice()) {
    }
    // A non-zero result from the receiver is reported through PartialFrameDiscarded.
    const auto cut = static_cast<qint64>(receiver_.DiscardPartialFrame());
    if (cut > 0)
        emit PartialFrameDiscarded(cut);
    const QString reason = lastError_.isEmpty() ? QStringLiteral("Connection closed") : lastError_;
    emit ConnectionLost(reason);
    // A retry is scheduled only while a connection is wanted and reconnect is on; each call takes
    // the backoff's next delay.
    if (wanted_ && reconnect_) {
        const auto wait = backoff_.NextDelay();
        reconnectTimer_.start(wait);
        emit ReconnectScheduled(wait.count(), reason);
    }
    emit StateNumberChanged(StateNumber());
}

void TcpKissClient::Reconnect() {
    if (!wanted_)
        return;
    // The held state is cleared so StateNumber follows the socket again, and ended_ is cleared so
    // the next end of this attempt is handled.
    heldState_.reset();
    lastError_.clear();
    socket_.abort();
    ended_ = false;
    socket_.connectToHost(host_, port_);
}

int TcpKissClient::StateNumber() const {
    if (heldState_)
        return *heldState_;
    // A held state wins. Otherwise the socket's state is mapped, and any state not listed gives
    // SocketError.
    switch (socket_.state()) {
    case QAbstractSocket::UnconnectedState:
        return SocketClosed;
    case QAbstractSocket::HostLookupState:
        return SocketResolvingHost;
    case QAbstractSocket::ConnectingState:
        return SocketConnecting;
    case QAbstractSocket::ConnectedState:
        return SocketConnected;
    case QAbstractSocket::BoundState:
        return SocketOpen;
    case QAbstractSocket::ListeningState:
        return SocketListening;
    case QAbstractSocket::ClosingState:
        return SocketPeerClosing;
    }
    return SocketError;
}

void TcpKissClient::ReadAvailable() {
    // New bytes do not raise readyRead again for what is already buffered, so the rest of a
    // burst is handled on a later pass of the event loop.
    if (ReadSlice() && !moreScheduled_) {
        moreScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            moreScheduled_ = false;
            ReadAvailable();
        });
    }
}

bool TcpKissClient::ReadSlice() {
    if (socket_.bytesAvailable() <= 0)
        return false;
    const QByteArray bytes = socket_.read(MaxBytesPerRead);
    // Comparing the receiver's logged and short frame counts before and after the read gives the
    // frames this slice completed, for ReadHandled.
    const int framesBefore =
        receiver_.Statistics().FramesLogged + receiver_.Statistics().ShortFrames;
    // ReadHandled is still emitted after an exception, counting whatever frames were completed
    // before it.
    try {
        receiver_.HandleRead(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception&) {
        // Nothing may escape into the event loop; the next read starts afresh.
    } catch (...) {
    }
    const int frames =
        receiver_.Statistics().FramesLogged + receiver_.Statistics().ShortFrames - framesBefore;
    emit ReadHandled(frames);
    return socket_.bytesAvailable() > 0;
}

void TcpKissClient::OnError(QAbstractSocket::SocketError error) {
    lastError_ = socket_.errorString();
    // A remote close is shown as the peer closing, not as an error.
    heldState_ = error == QAbstractSocket::RemoteHostClosedError ? SocketPeerClosing : SocketError;
    emit StateNumberChanged(StateNumber());
    // A connect that failed never reaches "disconnected"; a lost connection does, and its
    // last bytes are handled there.
    if (socket_.state() == QAbstractSocket::UnconnectedState &&
        error != QAbstractSocket::RemoteHostClosedError)
        QTimer::singleShot(0, this, [this] {
            if (socket_.state() == QAbstractSocket::UnconnectedState)
                ConnectionEnded();
        });
}

void TcpKissClient::OnSocketStateChanged(QAbstractSocket::SocketState) {
    emit StateNumberChanged(StateNumber());
}

} // namespace varnok
