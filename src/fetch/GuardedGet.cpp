/*
 * Runs one HTTP GET through a shared QNetworkAccessManager under limits on size, time and
 * redirects, and reports how it ended through Finished. Start records the first URL as the origin
 * and starts one deadline that covers every redirect hop. Send issues each hop with manual
 * redirects, so OnFinished decides whether to follow. OnReadyRead collects the body, and Stop
 * aborts the reply; the reply's finished signal then reaches OnFinished, which reports the stored
 * stop kind. Every handler checks reply_, and OnFinished clears it, so late signals do nothing.
 */
#include "fetch/GuardedGet.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace varnok {

namespace {

// Gives the port that QUrl::port should assume when a URL names none. Any other scheme gets -1, so
// two such URLs without ports compare -1 with -1.
int DefaultPort(const QString& scheme) {
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return -1;
}

} // namespace

bool SameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(DefaultPort(scheme)) == b.port(DefaultPort(scheme));
}

GuardedGet::GuardedGet(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network) {
    deadline_.setSingleShot(true);
    // The timer is started in Start, not in Send, so all redirect hops share one budget: with a 60
    // s deadline, three hops of 25 s each time out during the third.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        Stop(GetOutcome::Kind::TimedOut,
             QStringLiteral("no complete answer within %1 s")
                 .arg(static_cast<double>(limits_.Deadline.count()) / 1000.0));
    });
}

GuardedGet::~GuardedGet() {
    if (reply_) {
        // The reply is disconnected before the abort, so the finished signal it raises cannot
        // reach OnFinished on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void GuardedGet::Start(const QUrl& url, const QByteArray& authorization, const GetLimits& limits) {
    origin_ = url;
    authorization_ = authorization;
    limits_ = limits;
    redirects_ = 0;
    deadline_.start(limits_.Deadline);
    Send(url);
}

void GuardedGet::Abort() {
    Stop(GetOutcome::Kind::Aborted, QStringLiteral("stopped"));
}

void GuardedGet::Send(const QUrl& url) {
    // Each hop starts with an empty body and a cleared stop flag, because the previous reply's
    // bytes belonged to a redirect answer.
    body_.clear();
    stopped_ = false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    // The same authorization goes on every hop; OnFinished calls Send only for a target with the
    // first URL's origin.
    if (!authorization_.isEmpty())
        request.setRawHeader("Authorization", authorization_);
    reply_ = network_.get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &GuardedGet::OnReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &GuardedGet::OnFinished);
}

void GuardedGet::OnReadyRead() {
    if (!reply_ || stopped_)
        return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // A declared Content-Length over the limit stops the GET before any bytes are read.
    if (length.isValid() && length.toLongLong() > limits_.MaxBodyBytes) {
        Stop(GetOutcome::Kind::TooLarge,
             QStringLiteral("the answer is larger than %1 MiB").arg(limits_.MaxBodyBytes >> 20));
        return;
    }
    // This reads at most one byte past the limit, so going over can be detected without buffering
    // the rest: with 16 MiB held and a 16 MiB limit, it asks for 1 byte.
    body_ += reply_->read(limits_.MaxBodyBytes + 1 - body_.size());
    if (body_.size() > limits_.MaxBodyBytes)
        Stop(GetOutcome::Kind::TooLarge,
             QStringLiteral("the answer is larger than %1 MiB").arg(limits_.MaxBodyBytes >> 20));
}

void GuardedGet::Stop(GetOutcome::Kind kind, const QString& problem) {
    // Repeat stops, and stops after the finish, do nothing; the first kind and problem are kept.
    if (!reply_ || stopped_)
        return;
    stopped_ = true;
    stoppedAs_ = kind;
    stopProblem_ = problem;
    reply_->abort(); // finished follows at once
}

void GuardedGet::OnFinished() {
    QNetworkReply* reply = reply_;
    if (reply == nullptr)
        return;
    // reply_ is cleared before Finished is emitted, so Running() is false inside handlers and a
    // Start made from there begins cleanly.
    reply_.clear();
    reply->deleteLater();
    GetOutcome outcome;
    if (stopped_) {
        deadline_.stop();
        outcome.Result = stoppedAs_;
        outcome.Problem = stopProblem_;
        emit Finished(outcome);
        return;
    }
    // This picks up bytes that readyRead has not yet delivered, with the same one-past-the-limit
    // bound.
    body_ += reply->read(limits_.MaxBodyBytes + 1 - body_.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came, such as a refused connection; the reply's error text
    // becomes the problem.
    if (status == 0) {
        deadline_.stop();
        outcome.Result = GetOutcome::Kind::NoAnswer;
        outcome.Problem = reply->errorString();
        emit Finished(outcome);
        return;
    }
    if (body_.size() > limits_.MaxBodyBytes) {
        deadline_.stop();
        outcome.Result = GetOutcome::Kind::TooLarge;
        outcome.Problem =
            QStringLiteral("the answer is larger than %1 MiB").arg(limits_.MaxBodyBytes >> 20);
        emit Finished(outcome);
        return;
    }
    const QByteArray location = reply->rawHeader("Location");
    // A 3xx without a Location header falls through and is reported as Answered with its status.
    if (status >= 300 && status < 400 && !location.isEmpty()) {
        // The target is resolved against the reply's URL, so a relative Location stays on the
        // current host.
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        if (!SameOrigin(origin_, target)) {
            deadline_.stop();
            outcome.Result = GetOutcome::Kind::CrossOrigin;
            outcome.Status = status;
            outcome.Problem = QStringLiteral("the server redirected to another origin (%1://%2), "
                                             "which is not followed")
                                  .arg(target.scheme(), target.host());
            emit Finished(outcome);
            return;
        }
        // With MaxRedirects 5, the sixth redirect is refused: the counter reaches 6 before Send.
        if (++redirects_ > limits_.MaxRedirects) {
            deadline_.stop();
            outcome.Result = GetOutcome::Kind::NoAnswer;
            outcome.Status = status;
            outcome.Problem = QStringLiteral("more than %1 redirects").arg(limits_.MaxRedirects);
            emit Finished(outcome);
            return;
        }
        Send(target);
        return;
    }
    deadline_.stop();
    outcome.Result = GetOutcome::Kind::Answered;
    outcome.Status = status;
    outcome.Body = body_;
    outcome.RetryAfter = reply->rawHeader("Retry-After");
    emit Finished(outcome);
}

} // namespace varnok
