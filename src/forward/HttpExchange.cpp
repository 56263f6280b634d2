#include "forward/HttpExchange.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <utility>

namespace varnok {

HttpExchange::HttpExchange(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network) {
    deadlineTimer_.setSingleShot(true);
    connect(&deadlineTimer_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("no complete answer within %1").arg(DurationText(deadline_)));
    });
}

HttpExchange::~HttpExchange() {
    Abort();
}

void HttpExchange::Post(QNetworkRequest request, const QByteArray& body, Finished done) {
    Abort();
    done_ = std::move(done);
    body_.clear();
    url_ = request.url();
    // No redirect is ever followed: the 3xx comes back as the answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The overall deadline is ours; Qt's transfer timeout only fires on silence.
    request.setTransferTimeout(0);
    QNetworkReply* reply = network_.post(request, body);
    reply_ = reply;
    // Qt buffers no more than one reply's worth of bytes before they are read.
    reply->setReadBufferSize(MaxBodyBytes + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply == reply_ && length.isValid() && length.toLongLong() > MaxBodyBytes)
            Fail(QStringLiteral("reply longer than %1 KiB").arg(MaxBodyBytes / 1024));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == reply_)
            ReadSome();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == reply_)
            OnFinished();
    });
    deadlineTimer_.start(deadline_);
}

void HttpExchange::Abort() {
    done_ = nullptr;
    deadlineTimer_.stop();
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpExchange::ReadSome() {
    body_ += reply_->read(MaxBodyBytes + 1 - body_.size());
    if (body_.size() > MaxBodyBytes)
        Fail(QStringLiteral("reply longer than %1 KiB").arg(MaxBodyBytes / 1024));
}

void HttpExchange::Fail(const QString& error) {
    HttpAnswer answer;
    answer.Error = error;
    Finished done = std::exchange(done_, nullptr);
    Abort();
    if (done)
        done(answer);
}

void HttpExchange::OnFinished() {
    QNetworkReply* reply = reply_;
    ReadSome();
    if (reply_ != reply)
        return; // failed on the last bytes
    HttpAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.Status = status.isValid() ? status.toInt() : 0;
    if (answer.Status == 0) {
        // Qt's message may quote the whole URL, credentials in its query included.
        answer.Error = reply->errorString()
                           .replace(url_.toString(), DisplayUrl(url_))
                           .replace(url_.toString(QUrl::FullyEncoded), DisplayUrl(url_));
        const QString password = url_.password();
        if (!password.isEmpty())
            answer.Error.replace(password, QStringLiteral("***"));
    } else {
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
    Finished done = std::exchange(done_, nullptr);
    Abort();
    if (done)
        done(answer);
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(const QByteArray& value,
                                                         const QDateTime& now) {
    const QByteArray text = value.trimmed();
    std::chrono::milliseconds wait{0};
    bool isNumber = !text.isEmpty() && text.size() <= 12;
    for (const char c : text)
        isNumber = isNumber && c >= '0' && c <= '9';
    if (isNumber) {
        wait = std::chrono::seconds(text.toLongLong());
    } else {
        // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
        const QString date = QString::fromLatin1(text);
        QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
        if (!when.isValid() && date.size() == 29 && date.endsWith(QLatin1String(" GMT"))) {
            when = QLocale::c().toDateTime(date.mid(5, 20), QStringLiteral("dd MMM yyyy hh:mm:ss"));
            when.setTimeSpec(Qt::UTC);
        }
        if (!when.isValid())
            return std::nullopt;
        wait = std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(when)));
    }
    return std::min(wait, HttpExchange::MaxRetryAfter);
}

QString DisplayUrl(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString DurationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(duration.count() / 1000);
    return QStringLiteral("%1 ms").arg(duration.count());
}

} // namespace varnok
