#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace varnok {

// What one HTTP request came to.
struct HttpAnswer {
    int Status = 0;  // the server's status; 0 when there is no complete answer
    QByteArray Body; // the reply, at most HttpExchange::MaxBodyBytes
    // A redirect's target as it may be shown: without user information, query or fragment.
    QString Location;
    // When the server asked for the next attempt (Retry-After), capped at one hour.
    std::optional<std::chrono::milliseconds> RetryAfter;
    // Why there is no complete answer (no connection, deadline passed, reply too long); empty
    // when Status holds one. Never quotes the URL with its user information or query.
    QString Error;
};

// The request rules that every HTTP client of the program keeps: no redirect is followed (a
// 3xx is an answer like any other, so no credential ever reaches another origin), a reply is
// read up to MaxBodyBytes and a longer one aborts the request, and every request has one
// deadline from its start to its end, however slowly its bytes trickle in. One request at a
// time.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    using Finished = std::function<void(const HttpAnswer&)>;

    // The longest reply read; a longer one fails the request.
    static constexpr qint64 MaxBodyBytes = 64 * 1024;
    // The longest a request may take from its start to the end of its reply.
    static constexpr std::chrono::milliseconds DefaultDeadline{15'000};
    // The longest wait that a Retry-After can ask for.
    static constexpr std::chrono::milliseconds MaxRetryAfter{3'600'000};

    explicit HttpExchange(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~HttpExchange() override;

    // Sends `body` with `request` and calls `done` once with the answer (not after Abort()).
    void Post(QNetworkRequest request, const QByteArray& body, Finished done);
    // Drops the request in flight without calling its `done`.
    void Abort();
    bool Busy() const { return reply_ != nullptr; }

    // The deadline of each request (tests shorten it).
    void SetDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    std::chrono::milliseconds Deadline() const { return deadline_; }

private:
    void ReadSome();
    void Fail(const QString& error);
    void OnFinished();
    void Finish(HttpAnswer answer);

    QNetworkAccessManager& network_;
    QPointer<QNetworkReply> reply_;
    QUrl url_;
    QByteArray body_;
    QTimer deadlineTimer_;
    Finished done_;
    std::chrono::milliseconds deadline_ = DefaultDeadline;
};

// A Retry-After value (delay in seconds or an HTTP date) as a wait from `now`, capped at
// HttpExchange::MaxRetryAfter; empty when it is neither.
std::optional<std::chrono::milliseconds> ParseRetryAfter(const QByteArray& value,
                                                         const QDateTime& now);

// A URL as it may be shown in a message or a log: without user information, query or fragment.
QString DisplayUrl(const QUrl& url);

// "1.5 s", "300 ms": a duration for a message.
QString DurationText(std::chrono::milliseconds duration);

} // namespace varnok
