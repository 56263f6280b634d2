#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace varnok {

// True when `a` and `b` share scheme, host and port, a missing port counting as the scheme's
// default (so "https://h/" and "https://h:443/" are one origin).
bool SameOrigin(const QUrl& a, const QUrl& b);

// The limits of one GET.
struct GetLimits {
    qint64 MaxBodyBytes = qint64{16} << 20;
    std::chrono::milliseconds Deadline{std::chrono::seconds(60)}; // for the whole exchange
    int MaxRedirects = 5;
};

// How one GET ended.
struct GetOutcome {
    enum class Kind {
        Answered,    // the server answered with Status and Body
        TooLarge,    // the body passed MaxBodyBytes
        TimedOut,    // no complete answer before the deadline
        NoAnswer,    // no connection, or it broke off (Problem says why)
        CrossOrigin, // a redirect to another origin, not followed
        Aborted,     // Abort() was called
    };
    Kind Result = Kind::NoAnswer;
    int Status = 0;
    QByteArray Body;
    QByteArray RetryAfter; // the Retry-After header as sent, empty when none
    QString Problem;       // for everything but Answered; never holds a credential
};

// One GET with the rules of every request that carries a credential: redirects are followed
// only within the origin of the first URL (the credential goes nowhere else), the body is
// bounded in bytes and the whole exchange in time.
class GuardedGet : public QObject {
    Q_OBJECT
public:
    explicit GuardedGet(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~GuardedGet() override;

    // Starts a GET of `url` with `authorization` as its Authorization header (none when
    // empty); Finished follows once, unless Abort() comes first.
    void Start(const QUrl& url, const QByteArray& authorization, const GetLimits& limits);
    // Stops the request in hand; Finished follows with Aborted.
    void Abort();
    bool Running() const { return !reply_.isNull(); }

signals:
    void Finished(const varnok::GetOutcome& outcome);

private:
    void Send(const QUrl& url);
    void OnReadyRead();
    void OnFinished();
    void Stop(GetOutcome::Kind kind, const QString& problem);

    QNetworkAccessManager& network_;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_;
    QUrl origin_;
    QByteArray authorization_;
    GetLimits limits_;
    QByteArray body_;
    int redirects_ = 0;
    GetOutcome::Kind stoppedAs_ = GetOutcome::Kind::Answered;
    QString stopProblem_;
    bool stopped_ = false;
};

} // namespace varnok
