/*
 * Runs one HTTP request at a time through a QNetworkAccessManager, under a byte bound, one overall
 * deadline and a redirect rule. Post and Get go through Start, which aborts any earlier request,
 * stores the callback and starts the deadline; Send issues each hop and connects the reply's
 * signals, each guarded so that only the current reply acts. Bytes gather in ReadSome; a long
 * Content-Length, a long body, the deadline or the reply's end all lead to Finish, which takes the
 * callback, aborts and calls it once. Free helpers parse Retry-After and format URLs, sizes and
 * durations for messages.
 */
#include "forward/HttpExchange.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <utility>

namespace varnok {

namespace {

// -1 matches what QUrl::port gives for a missing port, so other schemes compare only the ports
// written out.
int DefaultPort(const QString& scheme) {
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return -1;
}

// "64 KiB", "16 MiB": a bound on a reply's bytes for a message.
QString SizeText(qint64 bytes) {
    // 16777216 gives "16 MiB", 65536 gives "64 KiB", 1500 gives "1500 bytes".
    if (bytes >= (qint64{1} << 20) && bytes % (qint64{1} << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

bool SameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(DefaultPort(scheme)) == b.port(DefaultPort(scheme));
}

HttpExchange::HttpExchange(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network) {
    deadlineTimer_.setSingleShot(true);
    connect(&deadlineTimer_, &QTimer::timeout, this, [this] {
        Fail(HttpFailure::TimedOut,
             QStringLiteral("no complete answer within %1").arg(DurationText(deadline_)));
    });
}

HttpExchange::~HttpExchange() {
    // Aborting here means the callback never runs after the exchange is gone.
    Abort();
}

void HttpExchange::Post(QNetworkRequest request, const QByteArray& body, Finished done) {
    Start(std::move(request), &body, std::move(done));
}

void HttpExchange::Get(QNetworkRequest request, Finished done) {
    Start(std::move(request), nullptr, std::move(done));
}

void HttpExchange::Start(QNetworkRequest request, const QByteArray* body, Finished done) {
    // The earlier request's callback is cleared, so it is never called.
    Abort();
    done_ = std::move(done);
    url_ = request.url();
    redirects_ = 0;
    // A GET's request goes again to a redirect's target; a POST is never sent elsewhere.
    request_ = body ? QNetworkRequest() : request;
    Send(std::move(request), body);
    // Started once per request: Send for a redirect does not restart it, so every hop shares one
    // deadline.
    deadlineTimer_.start(deadline_);
}

void HttpExchange::Send(QNetworkRequest request, const QByteArray* body) {
    // Cleared on each hop so a redirect's body is not added to the next reply's.
    body_.clear();
    // Qt follows no redirect itself: the 3xx comes back here, where the rule decides.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The overall deadline is ours; Qt's transfer timeout only fires on silence.
    request.setTransferTimeout(0);
    QNetworkReply* reply = body ? network_.post(request, *body) : network_.get(request);
    reply_ = reply;
    // Qt buffers no more than one reply's worth of bytes before they are read.
    reply->setReadBufferSize(maxBodyBytes_ + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // The reply == reply_ test ignores signals from a reply already dropped; a declared length
        // over the bound fails before any body is read.
        if (reply == reply_ && length.isValid() && length.toLongLong() > maxBodyBytes_)
            Fail(HttpFailure::TooLarge,
                 QStringLiteral("reply longer than %1").arg(SizeText(maxBodyBytes_)));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == reply_)
            ReadSome();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == reply_)
            OnFinished();
    });
}

void HttpExchange::Abort() {
    done_ = nullptr;
    deadlineTimer_.stop();
    DropReply();
}

void HttpExchange::DropReply() {
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        // Disconnected before abort so the aborted reply's finished signal cannot reach
        // OnFinished.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpExchange::ReadSome() {
    // Reads at most one byte past the bound: with a bound of 65536 and 65000 held, up to 537 more.
    body_ += reply_->read(maxBodyBytes_ + 1 - body_.size());
    if (body_.size() > maxBodyBytes_)
        Fail(HttpFailure::TooLarge,
             QStringLiteral("reply longer than %1").arg(SizeText(maxBodyBytes_)));
}

// A failure leaves Status at 0 and Body empty.
void HttpExchange::Fail(HttpFailure failure, const QString& error) {
    HttpAnswer answer;
    answer.Error = error;
    answer.Failure = failure;
    Finish(std::move(answer));
}

bool HttpExchange::FollowRedirect(QNetworkReply* reply, int status) {
    const QByteArray location = reply->rawHeader("Location");
    // Under RedirectRule::Never, or for 304, which carries no new target, the 3xx is returned as
    // the answer.
    if (redirectRule_ != RedirectRule::SameOrigin || status < 300 || status >= 400 ||
        status == 304 || location.isEmpty())
        return false;
    // A relative Location resolves against the current hop's URL.
    const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
    // Checked against the first URL, so a chain of hops cannot leave the origin.
    if (!SameOrigin(url_, target)) {
        Fail(HttpFailure::CrossOrigin,
             QStringLiteral("the server redirected to another origin (%1://%2), which is not "
                            "followed")
                 .arg(target.scheme(), target.host()));
        return true;
    }
    // With MaxRedirects 5, the sixth redirect fails.
    if (++redirects_ > MaxRedirects) {
        Fail(HttpFailure::NoAnswer, QStringLiteral("more than %1 redirects").arg(MaxRedirects));
        return true;
    }
    // The current reply is dropped before the next hop is sent; the deadline keeps running.
    DropReply();
    QNetworkRequest next = request_;
    next.setUrl(target);
    Send(std::move(next), nullptr);
    return true;
}

void HttpExchange::OnFinished() {
    QNetworkReply* reply = reply_;
    // Reads the last bytes; if they pass the bound, ReadSome has already finished the request and
    // reply_ has changed.
    ReadSome();
    if (reply_ != reply)
        return; // failed on the last bytes
    HttpAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.Status = status.isValid() ? status.toInt() : 0;
    if (answer.Status == 0) {
        // Qt's message may quote the whole URL, credentials in its query included.
        answer.Failure = HttpFailure::NoAnswer;
        answer.Error = reply->errorString()
                           .replace(url_.toString(), DisplayUrl(url_))
                           .replace(url_.toString(QUrl::FullyEncoded), DisplayUrl(url_));
        // The password is masked as well, in case the message shows it outside the URL.
        const QString password = url_.password();
        if (!password.isEmpty())
            answer.Error.replace(password, QStringLiteral("***"));
    } else {
        // Only a GET, which keeps request_, can follow a redirect.
        if (!request_.url().isEmpty() && FollowRedirect(reply, answer.Status))
            return;
        // An unfollowed 3xx keeps its Location, shown without credentials or query.
        answer.Body = body_;
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty())
            answer.Location = DisplayUrl(url_.resolved(QUrl::fromEncoded(location)));
        if (reply->hasRawHeader("Retry-After"))
            answer.RetryAfter =
                ParseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
    }
    Finish(std::move(answer));
}

void HttpExchange::Finish(HttpAnswer answer) {
    // Taken before Abort, which clears done_; the call comes after Abort, so the callback may
    // start a new request.
    Finished done = std::exchange(done_, nullptr);
    Abort();
    if (done)
        done(answer);
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(const QByteArray& value,
                                                         const QDateTime& now) {
    const QByteArray text = value.trimmed();
    std::chrono::milliseconds wait{0};
    // At most 12 digits keeps the seconds far from overflowing in milliseconds; a longer number
    // fails as a date.
    bool isNumber = !text.isEmpty() && text.size() <= 12;
    for (const char c : text)
        isNumber = isNumber && c >= '0' && c <= '9';
    if (isNumber) {
        wait = std::chrono::seconds(text.toLongLong());
    } else {
        // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
        const QString date = QString::fromLatin1(text);
        // RFC 2822 parsing comes first; the fallback reads "Sun, 06 Nov 1994 08:49:37 GMT" (29
        // characters) from "06 Nov 1994 08:49:37" in the C locale for English month names.
        QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
        if (!when.isValid() && date.size() == 29 && date.endsWith(QLatin1String(" GMT"))) {
            when = QLocale::c().toDateTime(date.mid(5, 20), QStringLiteral("dd MMM yyyy hh:mm:ss"));
            when.setTimeSpec(Qt::UTC);
        }
        if (!when.isValid())
            return std::nullopt;
        // A date in the past gives a wait of 0.
        wait = std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(when)));
    }
    return std::min(wait, HttpExchange::MaxRetryAfter);
}

QString RedirectNotFollowedText(const HttpAnswer& answer) {
    return QStringLiteral("HTTP %1 redirect to %2 (not followed; correct the URL)")
        .arg(answer.Status)
        .arg(answer.Location.isEmpty() ? QStringLiteral("nowhere") : answer.Location);
}

std::int64_t RetryAfterMs(const HttpAnswer& answer) {
    // At least 1, so that "Retry-After: 0" still differs from no header at all.
    return answer.RetryAfter ? std::max<std::int64_t>(1, answer.RetryAfter->count()) : 0;
}

QString DisplayUrl(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString DurationText(std::chrono::milliseconds duration) {
    // 15000 gives "15 s", 1500 gives "1500 ms".
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(duration.count() / 1000);
    return QStringLiteral("%1 ms").arg(duration.count());
}

} // namespace varnok
