#pragma once
// A loopback TCP server on a thread of its own that sends `bytes` to the first client as fast
// as it takes them, then closes.

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <string>

namespace varnok::testing {

class BlastServer : public QThread {
public:
    explicit BlastServer(const std::string& bytes) : bytes_(bytes) {}
    std::atomic<quint16> Port{0};
    std::atomic<bool> Listening{false};
    std::atomic<bool> Finished{false};

protected:
    void run() override {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            Port = server.serverPort();
        Listening = true;
        if (Port == 0 || !server.waitForNewConnection(30000))
            return;
        QTcpSocket* peer = server.nextPendingConnection();
        constexpr std::size_t Piece = 64 * 1024;
        for (std::size_t pos = 0; pos < bytes_.size(); pos += Piece) {
            peer->write(bytes_.data() + pos,
                        static_cast<qint64>(std::min(Piece, bytes_.size() - pos)));
            while (peer->bytesToWrite() > 0)
                if (!peer->waitForBytesWritten(30000))
                    return;
        }
        peer->disconnectFromHost();
        if (peer->state() != QAbstractSocket::UnconnectedState)
            peer->waitForDisconnected(30000);
        Finished = true;
    }

private:
    const std::string& bytes_;
};

} // namespace varnok::testing
