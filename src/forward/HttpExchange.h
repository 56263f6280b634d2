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
#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace varnok {

// Why an HTTP request has no answer to give.
enum class HttpFailure {
    None,        // the server answered: Status and Body hold it
    NoAnswer,    // no connection, or it broke off
    TimedOut,    // no complete answer before the deadline
    TooLarge,    // the reply passed the bound on its bytes
    CrossOrigin, // a redirect to another origin, not followed
};

// What one HTTP request came to.
struct HttpAnswer {
    int Status = 0;  // the server's status; 0 when there is no complete answer
    QByteArray Body; // the reply, at most the exchange's bound on its bytes
    // A redirect's target as it may be shown: without user information, query or fragment.
    QString Location;
    // When the server asked for the next attempt (Retry-After), capped at one hour.
    std::optional<std::chrono::milliseconds> RetryAfter;
    // Why there is no complete answer (no connection, deadline passed, reply too long); empty
    // when Status holds one. Never quotes the URL with its user information or query.
    QString Error;
    HttpFailure Failure = HttpFailure::None;
};

// Which redirects an exchange follows.
enum class RedirectRule {
    Never,      // a 3xx is the answer (a POST must never turn into a GET elsewhere)
    SameOrigin, // followed within the first URL's scheme, host and port, else CrossOrigin
};

// True when `a` and `b` share scheme, host and port, a missing port counting as the scheme's
// default (so "https://h/" and "https://h:443/" are one origin).
bool SameOrigin(const QUrl& a, const QUrl& b);

// The request rules that every HTTP client of the program keeps: no credential ever reaches
// another origin (by default no redirect is followed at all: a 3xx is an answer like any
// other), a reply is read up to a bound in bytes and a longer one aborts the request, and every
// request has one deadline from its start to its end, however slowly its bytes trickle in. One
// request at a time.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    using Finished = std::function<void(const HttpAnswer&)>;

    // The longest reply read by default; a longer one fails the request.
    static constexpr qint64 MaxBodyBytes = 64 * 1024;
    // The most redirects followed within the origin (RedirectRule::SameOrigin).
    static constexpr int MaxRedirects = 5;
    // The longest a request may take from its start to the end of its reply.
    static constexpr std::chrono::milliseconds DefaultDeadline{15'000};
    // The longest wait that a Retry-After can ask for.
    static constexpr std::chrono::milliseconds MaxRetryAfter{3'600'000};

    explicit HttpExchange(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~HttpExchange() override;

    // Sends `body` with `request` and calls `done` once with the answer (not after Abort()).
    void Post(QNetworkRequest request, const QByteArray& body, Finished done);
    // Sends a GET with `request` (its headers go along to any redirect followed) and calls
    // `done` once with the answer (not after Abort()).
    void Get(QNetworkRequest request, Finished done);
    // Drops the request in flight without calling its `done`.
    void Abort();
    bool Busy() const { return reply_ != nullptr; }

    // The deadline of each request (tests shorten it).
    void SetDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    std::chrono::milliseconds Deadline() const { return deadline_; }
    // The longest reply read (MaxBodyBytes unless set).
    void SetMaxBodyBytes(qint64 bytes) { maxBodyBytes_ = bytes; }
    // Which redirects are followed (Never unless set).
    void SetRedirectRule(RedirectRule rule) { redirectRule_ = rule; }

private:
    // Starts a request: a POST of `body`, or a GET when it is null.
    void Start(QNetworkRequest request, const QByteArray* body, Finished done);
    void Send(QNetworkRequest request, const QByteArray* body);
    void DropReply();
    void ReadSome();
    bool FollowRedirect(QNetworkReply* reply, int status);
    void Fail(HttpFailure failure, const QString& error);
    void OnFinished();
    void Finish(HttpAnswer answer);

    QNetworkAccessManager& network_;
    QPointer<QNetworkReply> reply_;
    QUrl url_;    // the first URL: its origin is the one redirects may stay in
    QNetworkRequest request_; // a GET's request, sent again to a redirect's target
    int redirects_ = 0;
    QByteArray body_;
    qint64 maxBodyBytes_ = MaxBodyBytes;
    RedirectRule redirectRule_ = RedirectRule::Never;
    QTimer deadlineTimer_;
    Finished done_;
    std::chrono::milliseconds deadline_ = DefaultDeadline;
};

// A Retry-After value (delay in seconds or an HTTP date) as a wait from `now`, capped at
// HttpExchange::MaxRetryAfter; empty when it is neither.
std::optional<std::chrono::milliseconds> ParseRetryAfter(const QByteArray& value,
                                                         const QDateTime& now);

// A sender's detail for a redirect, which it never follows: "HTTP 301 redirect to <target>
// (not followed; correct the URL)".
QString RedirectNotFollowedText(const HttpAnswer& answer);

// The wait in milliseconds (at least 1) that the answer's Retry-After asks for; 0 when it asks
// for none, so that the drainer's own back-off holds.
std::int64_t RetryAfterMs(const HttpAnswer& answer);

// A URL as it may be shown in a message or a log: without user information, query or fragment.
QString DisplayUrl(const QUrl& url);

// "1.5 s", "300 ms": a duration for a message.
QString DurationText(std::chrono::milliseconds duration);

} // namespace varnok
