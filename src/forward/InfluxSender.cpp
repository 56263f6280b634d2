#include "forward/InfluxSender.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace varnok {

namespace {

constexpr int ReasonBytes = 200;

} // namespace

InfluxSender::InfluxSender(InfluxSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), network_(new QNetworkAccessManager(this)) {
    batchTimer_.setSingleShot(true);
    connect(&batchTimer_, &QTimer::timeout, this, &InfluxSender::SendBatch);
    connect(network_, &QNetworkAccessManager::finished, this, &InfluxSender::Finished);
}

InfluxSender::~InfluxSender() {
    if (inFlight_) {
        inFlight_->disconnect(this);
        inFlight_->abort();
    }
}

void InfluxSender::Clear() {
    if (inFlight_) {
        QNetworkReply* reply = inFlight_;
        inFlight_ = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
    batchTimer_.stop();
    queue_.clear();
    batchSize_ = 0;
}

QString InfluxSender::DisplayUrl() const {
    return settings_.WriteUrl.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

void InfluxSender::Enqueue(qint64 entry, const QByteArray& line) {
    queue_.push_back({entry, line});
    ScheduleSend();
}

void InfluxSender::ScheduleSend() {
    if (inFlight_ || queue_.empty())
        return;
    if (static_cast<int>(queue_.size()) >= settings_.MaxBatchPoints)
        SendBatch();
    else if (!batchTimer_.isActive())
        batchTimer_.start(settings_.MaxBatchDelayMs);
}

void InfluxSender::SendBatch() {
    batchTimer_.stop();
    if (inFlight_ || queue_.empty())
        return;
    batchSize_ = std::min(static_cast<int>(queue_.size()), settings_.MaxBatchPoints);
    QByteArray body;
    for (int i = 0; i < batchSize_; ++i)
        body += queue_[static_cast<std::size_t>(i)].Line;
    QNetworkRequest request(settings_.WriteUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain; charset=utf-8");
    request.setTransferTimeout(settings_.TimeoutMs);
    if (!settings_.Token.isEmpty())
        request.setRawHeader("Authorization", "Token " + settings_.Token);
    else if (!settings_.Username.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (settings_.Username + ':' + settings_.Password).toBase64());
    inFlight_ = network_->post(request, body);
}

void InfluxSender::Finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != inFlight_)
        return;
    inFlight_ = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    DeliveryResult state = DeliveryResult::RetryLater;
    QString reason;
    if (status >= 200 && status < 300) {
        state = DeliveryResult::Delivered;
    } else if (status >= 400 && status < 500 && status != 408 && status != 429) {
        state = DeliveryResult::Rejected;
        reason = QString("HTTP %1: %2")
                     .arg(status)
                     .arg(QString::fromUtf8(reply->read(ReasonBytes)).trimmed());
    } else if (status != 0) {
        reason = QString("HTTP %1: %2")
                     .arg(status)
                     .arg(QString::fromUtf8(reply->read(ReasonBytes)).trimmed());
    } else {
        // Qt's message may quote the whole URL, credentials in its query included.
        reason = reply->errorString().replace(settings_.WriteUrl.toString(), DisplayUrl());
    }

    const std::string detail = reason.toStdString();
    DeliveryOutcomes reports;
    reports.reserve(batchSize_);
    for (int i = 0; i < batchSize_; ++i)
        reports.push_back({.Entry = queue_[static_cast<std::size_t>(i)].Entry,
                           .Result = state,
                           .Status = status,
                           .Detail = detail});
    queue_.erase(queue_.begin(), queue_.begin() + batchSize_);
    batchSize_ = 0;
    emit Reported(reports);
    // Points that waited while the batch was out go at once, as one batch.
    if (!queue_.empty())
        SendBatch();
}

} // namespace varnok
