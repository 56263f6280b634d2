#pragma once
// A small HTTP server on a loopback port for the senders' tests: it records every request and
// answers with the statuses it is told (with extra headers such as Location or Retry-After),
// hangs without answering, streams an endless body, drips its body a byte at a time, or
// refuses connections.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <deque>
#include <memory>

namespace httptest {

struct Request {
    QByteArray Method;
    QByteArray Path;
    QMap<QByteArray, QByteArray> Headers; // names in lower case
    QByteArray Body;

    // The form fields of the body, decoded.
    QMap<QString, QString> Form() const {
        QMap<QString, QString> fields;
        for (const QByteArray& pair : Body.split('&')) {
            const qsizetype equals = pair.indexOf('=');
            auto decode = [](QByteArray text) {
                return QUrl::fromPercentEncoding(text.replace('+', ' '));
            };
            fields.insert(decode(pair.left(equals)), decode(pair.mid(equals + 1)));
        }
        return fields;
    }
};

class HttpTestServer {
public:
    // The answer to a request: a status, or 0 to hang without answering.
    static constexpr int Hang = 0;

    // A plain HTTP server, or HTTPS with the certificate and key of `tls`.
    explicit HttpTestServer(const std::optional<QSslConfiguration>& tls = std::nullopt) {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            server_ = std::move(server);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        https_ = tls.has_value();
        // Emitted once a connection is ready for use, after the handshake for HTTPS.
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable,
                         [this] { Accept(); });
    }

    bool Listen() {
        if (!server_->listen(QHostAddress::LocalHost, port_))
            return false;
        port_ = server_->serverPort();
        return true;
    }
    // Stops accepting: connections to the port are refused until Listen() again.
    void Refuse() {
        server_->close();
        for (QTcpSocket* socket : std::as_const(open_))
            socket->abort();
    }
    quint16 Port() const { return port_; }
    QString Url() const {
        return QStringLiteral("%1://127.0.0.1:%2/api/telemetry/")
            .arg(https_ ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(port_);
    }

    // How an answer's body is sent.
    enum class BodyMode {
        Whole,   // at once, with its length
        Endless, // 64 KiB after 64 KiB without end, no length given
        Drip,    // one byte per DripInterval, with its length
    };
    // One answer in full.
    struct Answer {
        int Status = 200;
        QList<std::pair<QByteArray, QByteArray>> Headers{};
        BodyMode Mode = BodyMode::Whole;
    };
    // The next answers in full, in order; they come before Statuses.
    std::deque<Answer> Answers;
    int DripIntervalMs = 1000;

    // The statuses of the next answers, in order; afterwards every request gets DefaultStatus.
    std::deque<int> Statuses;
    int DefaultStatus = 201;
    QByteArray ReplyBody = "{\"detail\":\"test reply\"}";
    QList<Request> Requests;

private:
    void Accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            open_.append(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                buffers_[socket] += socket->readAll();
                TryAnswer(socket);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                open_.removeAll(socket);
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void TryAnswer(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.Headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.Headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.Body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        Requests.append(request);

        Answer answer{DefaultStatus};
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        } else if (!Statuses.empty()) {
            answer.Status = Statuses.front();
            Statuses.pop_front();
        }
        if (answer.Status == Hang)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.Status) +
                          " Test\r\nContent-Type: application/json\r\nConnection: close\r\n";
        for (const auto& [name, value] : std::as_const(answer.Headers))
            head += name + ": " + value + "\r\n";
        if (answer.Mode != BodyMode::Endless)
            head += "Content-Length: " + QByteArray::number(ReplyBody.size()) + "\r\n";
        socket->write(head + "\r\n");
        if (answer.Mode == BodyMode::Whole) {
            socket->write(ReplyBody);
            socket->disconnectFromHost();
            return;
        }
        // Endless or dripping: a timer that lives as long as the connection.
        auto* timer = new QTimer(socket);
        const bool endless = answer.Mode == BodyMode::Endless;
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, endless] {
            if (endless) {
                if (socket->bytesToWrite() < 1024 * 1024)
                    BytesStreamed += socket->write(QByteArray(64 * 1024, 'x'));
            } else {
                const qint64 sent = socket->property("dripped").toLongLong();
                if (sent >= ReplyBody.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(ReplyBody.mid(sent, 1));
                socket->setProperty("dripped", sent + 1);
            }
        });
        timer->start(endless ? 1 : DripIntervalMs);
    }

public:
    // The bytes of endless bodies handed to the sockets so far.
    qint64 BytesStreamed = 0;

private:
    std::unique_ptr<QTcpServer> server_;
    bool https_ = false;
    quint16 port_ = 0;
    QList<QTcpSocket*> open_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

} // namespace httptest
