/*
 * Serves a fixture telemetry listing over plain HTTP on a loopback port, so a test can drive a
 * real client against it. Each connection is read until its header ends, then logged, answered
 * once and closed. A Fault scheduled for the request's 1-based arrival number comes before every
 * check. Otherwise the token, path and satellite are checked, and Results are filtered by start
 * and end and cut into pages of PageSize. Tests set the public fields before the client runs and
 * read Log afterwards.
 */
#pragma once
// A stand-in for the SatNOGS DB's telemetry listing on a loopback port: it serves a fixture of
// results page by page with cursor links, enforces the token, answers 400 without `satellite`
// and 404 for another satellite, and plays the faults it is told by request number. It logs
// every request with its arrival time.

#include "fetch/DbFrames.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace dbtest {

// What the stand-in does with one request instead of answering it normally.
enum class Fault {
    TooManyWithRetryAfter, // 429 with Retry-After: RetryAfterSeconds
    TooManyWithout,        // 429 without Retry-After
    ServerError,           // 503
    Cut,                   // closes the connection without an answer
    ForeignNext,           // a normal page whose next link names ForeignPort
    Endless,               // a 200 whose body never ends
    NotJson,               // a 200 whose body is no JSON
    RedirectForeign,       // 302 to the same target on ForeignPort
};

// One entry for each request whose header arrived, appended in arrival order, so an entry's index
// plus one is the number Faults are keyed by.
struct LoggedRequest {
    qint64 AtMs = 0;   // since the stand-in started
    QByteArray Target; // path and query
    // The header's value, with its name and blanks removed; it stays empty when none was sent,
    // which draws a 401 unless a fault answers first.
    QByteArray Authorization;
    QUrlQuery Query;
};

class SatnogsDbStandIn {
public:
    // The clock starts here, so every AtMs counts from construction.
    SatnogsDbStandIn() {
        clock_.start();
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] { Accept(); });
    }
    // Listens on a port the system picks, so Port() and Api() mean something only after this
    // returns true.
    bool Listen() { return server_.listen(QHostAddress::LocalHost); }
    quint16 Port() const { return server_.serverPort(); }
    QString Api() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(Port()); }

    QByteArray Token = "0123456789abcdef-test-token";
    int Norad = 99999;
    // Results per page: 7 matching results at 3 per page come as pages of 3, 3 and 1.
    int PageSize = 3;
    QList<QJsonObject> Results; // newest first, as the DB lists them
    // A number not listed is answered normally; a listed fault replaces the whole answer, token
    // check included, except ForeignNext.
    QMap<int, Fault> Faults;    // by request number, from 1
    int RetryAfterSeconds = 2;
    // Read only by the ForeignNext and RedirectForeign faults.
    quint16 ForeignPort = 0;
    QList<LoggedRequest> Log;

private:
    // Each socket keeps its own buffer, because a header may arrive over several reads; the
    // lambdas use the socket as context, so they end with it when it deletes itself after
    // disconnecting.
    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                buffers_[socket] += socket->readAll();
                TryAnswer(socket);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    }

    // Closes its side after writing, so a connection carries one answer. Each line in extraHeaders
    // must end in CRLF.
    static void Reply(QTcpSocket* socket, int status, const QByteArray& body,
                      const QByteArray& extraHeaders = {}) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Stand-in\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n" + extraHeaders +
                      "Connection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    void TryAnswer(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        // Nothing is answered until the blank line that ends the header has arrived; a request
        // body is never read.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // Emptied once the header is taken, so later bytes on this connection are not parsed as a
        // second request.
        buffer.clear();
        LoggedRequest request;
        request.AtMs = clock_.elapsed();
        // The second field of the request line, for example /api/telemetry/?satellite=99999 out of
        // GET /api/telemetry/?satellite=99999 HTTP/1.1.
        request.Target = lines.value(0).trimmed().split(' ').value(1);
        // Header names match without regard to case, the 14 characters skipped being the name and
        // colon; a repeated header keeps the last value.
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("authorization:"))
                request.Authorization = line.mid(14).trimmed();
        // A scheme and host are put in front of the bare target only so that its path and query
        // can be parsed.
        const QUrl url = QUrl::fromEncoded("http://x" + request.Target);
        request.Query = QUrlQuery(url);
        Log.append(request);
        // The first request is Log[0] and is looked up as Faults[1].
        const int number = static_cast<int>(Log.size());

        if (Faults.contains(number)) {
            switch (Faults.value(number)) {
            case Fault::TooManyWithRetryAfter:
                Reply(socket, 429, R"({"detail":"Request was throttled."})",
                      "Retry-After: " + QByteArray::number(RetryAfterSeconds) + "\r\n");
                return;
            case Fault::TooManyWithout:
                Reply(socket, 429, R"({"detail":"Request was throttled."})");
                return;
            case Fault::ServerError:
                Reply(socket, 503, "<html>busy</html>");
                return;
            case Fault::Cut:
                socket->abort();
                return;
            case Fault::Endless:
                // No Content-Length is sent. Each bytesWritten adds another mebibyte of blanks
                // whenever less than one is queued, so the array never closes and the body grows
                // until the client stops reading.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Connection: close\r\n\r\n{\"next\":null,\"results\":[");
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                    if (socket->bytesToWrite() < (1 << 20))
                        socket->write(QByteArray(1 << 20, ' '));
                });
                socket->write(QByteArray(1 << 20, ' '));
                return;
            case Fault::NotJson:
                Reply(socket, 200, "<html>maintenance</html>");
                return;
            case Fault::RedirectForeign:
                Reply(socket, 302, {},
                      "Location: http://127.0.0.1:" + QByteArray::number(ForeignPort) +
                          request.Target + "\r\n");
                return;
            case Fault::ForeignNext:
                // Falls through to the normal answer; only the port of the next link changes.
                break;
            }
        }
        if (request.Authorization.isEmpty()) {
            Reply(socket, 401, R"({"detail":"Authentication credentials were not provided."})",
                  "WWW-Authenticate: Token\r\n");
            return;
        }
        if (request.Authorization != "Token " + Token) {
            Reply(socket, 401, R"({"detail":"Invalid token."})", "WWW-Authenticate: Token\r\n");
            return;
        }
        if (url.path() != u"/api/telemetry/") {
            Reply(socket, 404, R"({"detail":"Not found."})");
            return;
        }
        const QUrlQuery& query = request.Query;
        if (!query.hasQueryItem(QStringLiteral("satellite"))) {
            Reply(socket, 400, R"({"satellite":["This field is required."]})");
            return;
        }
        if (query.queryItemValue(QStringLiteral("satellite")).toInt() != Norad) {
            Reply(socket, 404, R"({"detail":"Not found."})");
            return;
        }
        // A bound for which IsoMilliseconds gives no value leaves that side of the range open.
        const auto bound = [&](const char* key) {
            return varnok::IsoMilliseconds(query.queryItemValue(QLatin1String(key)).toStdString());
        };
        const auto start = bound("start");
        const auto end = bound("end");
        QJsonArray selected;
        for (const QJsonObject& result : std::as_const(Results)) {
            const auto time = varnok::IsoMilliseconds(
                result.value(QLatin1String("timestamp")).toString().toStdString());
            // A result whose timestamp gives no value is always kept; the bounds are inclusive, so
            // a result exactly at start or end stays.
            if (time && ((start && *time < *start) || (end && *time > *end)))
                continue;
            selected.append(result);
        }
        // The cursor is a decimal offset into the filtered list, Base64-encoded as the next link
        // below writes it; a request without one starts at offset 0.
        const int offset =
            QByteArray::fromBase64(query.queryItemValue(QStringLiteral("cursor")).toLatin1())
                .toInt();
        QJsonArray page;
        for (int i = offset; i < selected.size() && i < offset + PageSize; ++i)
            page.append(selected[i]);
        QJsonObject answer;
        answer.insert(QStringLiteral("previous"), QJsonValue::Null);
        answer.insert(QStringLiteral("results"), page);
        // For example, 7 results at 3 per page: offset 0 links to 3, 3 links to 6, and 6 gets one
        // result and a null next.
        if (offset + PageSize < selected.size()) {
            // All other query items, start and end included, are carried over, so following the
            // link keeps the same filter.
            QUrlQuery next = query;
            next.removeAllQueryItems(QStringLiteral("cursor"));
            next.addQueryItem(
                QStringLiteral("cursor"),
                QString::fromLatin1(QByteArray::number(offset + PageSize).toBase64()));
            QUrl link = url;
            link.setHost(QStringLiteral("127.0.0.1"));
            link.setPort(Faults.value(number) == Fault::ForeignNext && Faults.contains(number)
                             ? ForeignPort
                             : Port());
            link.setQuery(next);
            answer.insert(QStringLiteral("next"), link.toString(QUrl::FullyEncoded));
        } else {
            answer.insert(QStringLiteral("next"), QJsonValue::Null);
        }
        Reply(socket, 200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }

    QTcpServer server_;
    QElapsedTimer clock_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// One result of the listing as the DB gives it.
inline QJsonObject DbResult(const QString& frame, const QString& timestamp, const QString& observer,
                            QJsonValue stationId,
                            const QString& source = QStringLiteral("network")) {
    // A null frame or timestamp string becomes JSON null rather than an empty string.
    QJsonObject result;
    result.insert(QStringLiteral("sat_id"), QStringLiteral("ABCD-1234-EFGH-5678"));
    result.insert(QStringLiteral("norad_cat_id"), 99999);
    result.insert(QStringLiteral("transmitter"), QStringLiteral("tx1"));
    result.insert(QStringLiteral("app_source"), source);
    result.insert(QStringLiteral("decoded"), QString());
    result.insert(QStringLiteral("frame"),
                  frame.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(frame));
    result.insert(QStringLiteral("observer"), observer);
    result.insert(QStringLiteral("timestamp"),
                  timestamp.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(timestamp));
    result.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    // Derived from the station: station 12 gives 7012, and a null station id gives a null
    // observation id.
    result.insert(QStringLiteral("observation_id"), stationId.isNull()
                                                        ? QJsonValue(QJsonValue::Null)
                                                        : QJsonValue(7000 + stationId.toInt()));
    result.insert(QStringLiteral("station_id"), stationId);
    result.insert(QStringLiteral("associated_satellites"), QJsonArray());
    return result;
}

} // namespace dbtest
