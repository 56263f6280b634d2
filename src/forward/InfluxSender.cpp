/*
 * Batches line-protocol points from a FIFO queue into single HTTP POSTs to the write URL and
 * reports each point's outcome through Reported. Enqueue and the single-shot batch timer both lead
 * to SendBatch, which takes the front of the queue while no request is out. Finished classifies
 * the reply, calls Report to take settled points off the front, and sends again if points remain.
 * splitLimit_ and splitLeft_ carry a refused batch through smaller requests, and the refused
 * points stay at the front until each part is answered. Points stay queued until Report removes
 * them, so Pending counts the batch in flight.
 */
#include "forward/InfluxSender.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>

namespace varnok {

namespace {

// Caps the server text quoted in a detail: in characters for a JSON field, in bytes for a raw
// body.
constexpr int ReasonBytes = 200;

// The server's message: the "error" (1.x) or "message" (2.x) of a JSON reply, else its first
// bytes.
QString ServerReason(const QByteArray& body) {
    // A body that is not JSON, or not an object, gives an empty object, so both lookups fail and
    // the raw body is quoted; an empty body gives an empty reason.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    for (const char* key : {"error", "message"})
        if (object.value(QLatin1String(key)).isString())
            return object.value(QLatin1String(key)).toString().left(ReasonBytes);
    return QString::fromUtf8(body.left(ReasonBytes)).trimmed();
}

// The reason of a 404 as the user reads it: "database "varnok" not found".
QString NotFoundReason(const QUrl& url, const QByteArray& body) {
    const QUrlQuery query(url);
    // A 1.x URL names its database with db and a 2.x URL names its bucket; db wins when both are
    // present.
    const QString name =
        query.hasQueryItem("db") ? query.queryItemValue("db") : query.queryItemValue("bucket");
    if (!name.isEmpty())
        return QStringLiteral("%1 \"%2\" not found (HTTP 404: %3)")
            .arg(query.hasQueryItem("db") ? "database" : "bucket", name, ServerReason(body));
    return QStringLiteral("not found (HTTP 404: %1)").arg(ServerReason(body));
}

} // namespace

InfluxSender::InfluxSender(InfluxSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), network_(new QNetworkAccessManager(this)),
      exchange_(new HttpExchange(*network_, this)) {
    exchange_->SetDeadline(std::chrono::milliseconds(settings_.TimeoutMs));
    // Points carry nanoseconds: the receive time's milliseconds and the place of the frame
    // among those that share it.
    QUrlQuery query(settings_.WriteUrl);
    // Any precision the configured URL carried is removed first, so the request holds exactly one
    // precision=ns item.
    query.removeAllQueryItems("precision");
    query.addQueryItem("precision", "ns");
    settings_.WriteUrl.setQuery(query);
    // Single shot: ScheduleSend starts it only when it is not running, so MaxBatchDelayMs counts
    // from the first waiting point and later points do not extend it.
    batchTimer_.setSingleShot(true);
    connect(&batchTimer_, &QTimer::timeout, this, &InfluxSender::SendBatch);
}

InfluxSender::~InfluxSender() {
    exchange_->Abort();
}

void InfluxSender::Clear() {
    exchange_->Abort();
    batchTimer_.stop();
    queue_.clear();
    // batchSize_ and the split state describe positions at the front of the queue, so they are
    // reset along with it.
    batchSize_ = 0;
    splitLimit_ = 0;
    splitLeft_ = 0;
}

QString InfluxSender::DisplayUrl() const {
    return varnok::DisplayUrl(settings_.WriteUrl);
}

void InfluxSender::Enqueue(qint64 entry, const QByteArray& line) {
    queue_.push_back({entry, line});
    ScheduleSend();
}

void InfluxSender::ScheduleSend() {
    // While a request is out nothing starts; Finished sends the points that waited.
    if (exchange_->Busy() || queue_.empty())
        return;
    // A full batch goes at once; otherwise the timer bounds how long the first waiting point
    // waits.
    if (static_cast<int>(queue_.size()) >= settings_.MaxBatchPoints)
        SendBatch();
    else if (!batchTimer_.isActive())
        batchTimer_.start(settings_.MaxBatchDelayMs);
}

void InfluxSender::SendBatch() {
    batchTimer_.stop();
    if (exchange_->Busy() || queue_.empty())
        return;
    // Example: a refused batch of 5 gives splitLeft_ 5 and splitLimit_ 3, so the next request
    // carries 3 points; if those are delivered, splitLeft_ drops to 2 and the next request carries
    // min(3, 2) = 2.
    const int limit = splitLeft_ > 0 ? std::min(splitLimit_, splitLeft_) : settings_.MaxBatchPoints;
    // max(1, ...) keeps the batch from being empty when the limit is 0 or less; the queue size
    // caps it when fewer points wait.
    batchSize_ = std::min(static_cast<int>(queue_.size()), std::max(1, limit));
    QByteArray body;
    for (int i = 0; i < batchSize_; ++i)
        body += queue_[static_cast<std::size_t>(i)].Line;
    QNetworkRequest request(settings_.WriteUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain; charset=utf-8");
    // A token takes precedence; Basic credentials are sent only when no token is set.
    if (!settings_.Token.isEmpty())
        request.setRawHeader("Authorization", "Token " + settings_.Token);
    else if (!settings_.Username.isEmpty())
        request.setRawHeader("Authorization",
                             "Basic " + (settings_.Username + ':' + settings_.Password).toBase64());
    exchange_->Post(request, body, [this](const HttpAnswer& answer) { Finished(answer); });
}

void InfluxSender::Report(int count, DeliveryResult result, int status, const std::string& detail,
                          std::int64_t retryAfterMs) {
    // Clamped so the erase below never runs past the end of the queue.
    count = std::min(count, static_cast<int>(queue_.size()));
    DeliveryOutcomes reports;
    reports.reserve(count);
    for (int i = 0; i < count; ++i)
        reports.push_back({.Entry = queue_[static_cast<std::size_t>(i)].Entry,
                           .Result = result,
                           .Status = status,
                           .Detail = detail,
                           .RetryAfterMs = retryAfterMs});
    queue_.erase(queue_.begin(), queue_.begin() + count);
    // Settled points leave the refused span; once it reaches 0, Finished clears splitLimit_ and
    // batches return to MaxBatchPoints.
    if (splitLeft_ > 0)
        splitLeft_ = std::max(0, splitLeft_ - count);
    emit Reported(reports);
}

void InfluxSender::Finished(const HttpAnswer& answer) {
    const int status = answer.Status;
    // Reset here so the next SendBatch computes a fresh size.
    const int size = std::exchange(batchSize_, 0);
    const QString reason = ServerReason(answer.Body);
    if (status >= 200 && status < 300) {
        Report(size, DeliveryResult::Delivered, status, {});
    } else if ((status == 400 || status == 413) && size > 1) {
        // Halves until the refused points stand alone; the others go as before.
        splitLeft_ = std::max(splitLeft_, size);
        // splitLeft_ keeps the larger span, so a refused half does not shrink the region still
        // being split: a refused 3 out of an outstanding 5 keeps splitLeft_ at 5 and sets
        // splitLimit_ to 2. Nothing is reported, so the points stay at the front for the smaller
        // request.
        splitLimit_ = (size + 1) / 2;
    } else if (status >= 400 && status < 500 && status != 401 && status != 403 && status != 404 &&
               status != 408 && status != 429) {
        // A 400 or 413 on a single point also lands here, which is where splitting ends: that
        // point alone is rejected with the server's reason.
        Report(size, DeliveryResult::Rejected, status,
               QStringLiteral("HTTP %1: %2").arg(status).arg(reason).toStdString());
    } else {
        QString detail;
        if (status >= 300 && status < 400)
            detail = RedirectNotFollowedText(answer);
        else if (status == 401 || status == 403)
            detail = QStringLiteral("authorization failed (HTTP %1: %2)").arg(status).arg(reason);
        else if (status == 404)
            detail = NotFoundReason(settings_.WriteUrl, answer.Body);
        else if (status != 0)
            detail = QStringLiteral("HTTP %1: %2").arg(status).arg(reason);
        else
            detail = answer.Error;
        // Everything queued goes back to the owner, which sends it again in order.
        Report(static_cast<int>(queue_.size()), DeliveryResult::RetryLater, status,
               detail.toStdString(), RetryAfterMs(answer));
        // The whole queue was reported, so no refused span remains.
        splitLeft_ = 0;
    }
    if (splitLeft_ == 0)
        splitLimit_ = 0;
    // Points that waited while the batch was out go at once.
    if (!queue_.empty())
        SendBatch();
}

} // namespace varnok
