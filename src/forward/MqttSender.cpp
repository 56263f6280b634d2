#include "forward/MqttSender.h"

#include <QFile>
#include <QFileInfo>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace varnok {

namespace {

// Entries published and not yet acknowledged, at most.
constexpr int PublishWindow = 100;

void InitLibraryOnce() {
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

QString ErrorText(int code) {
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

// What the library's thread knows of its sender: the connection it belongs to, and while the
// sender stops, the message ids the broker acknowledged.
struct MqttSender::Callbacks {
    MqttSender* Sender;
    int Generation;
    std::mutex Lock;
    std::condition_variable Acknowledged;
    bool Stopping = false;
    std::vector<int> AcknowledgedWhileStopping;

    static void Connected(mosquitto*, void* self, int code) {
        auto* callbacks = static_cast<Callbacks*>(self);
        QMetaObject::invokeMethod(
            callbacks->Sender,
            [sender = callbacks->Sender, generation = callbacks->Generation, code] {
                sender->OnConnected(generation, code);
            },
            Qt::QueuedConnection);
    }
    static void Disconnected(mosquitto*, void* self, int code) {
        auto* callbacks = static_cast<Callbacks*>(self);
        QMetaObject::invokeMethod(
            callbacks->Sender,
            [sender = callbacks->Sender, generation = callbacks->Generation, code] {
                sender->OnDisconnected(generation, code);
            },
            Qt::QueuedConnection);
    }
    static void Published(mosquitto*, void* self, int mid) {
        auto* callbacks = static_cast<Callbacks*>(self);
        {
            const std::lock_guard<std::mutex> lock(callbacks->Lock);
            if (callbacks->Stopping) {
                callbacks->AcknowledgedWhileStopping.push_back(mid);
                callbacks->Acknowledged.notify_all();
                return;
            }
        }
        QMetaObject::invokeMethod(
            callbacks->Sender,
            [sender = callbacks->Sender, generation = callbacks->Generation, mid] {
                sender->OnPublished(generation, mid);
            },
            Qt::QueuedConnection);
    }
};

MqttSender::MqttSender(MqttSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      backoff_(settings_.RetryFirst, settings_.RetryCap, 0.1, RetryBackoff::JitterLimit::PastCap),
      statusTopic_((settings_.Topic + "/status").toUtf8()) {
    InitLibraryOnce();
    retryTimer_.setSingleShot(true);
    connectTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &MqttSender::Connect);
    connect(&connectTimer_, &QTimer::timeout, this,
            [this] { Failed("no answer from the broker"); });
}

MqttSender::~MqttSender() {
    Stop(0);
}

void MqttSender::Start() {
    wanted_ = true;
    if (!client_ && !retryTimer_.isActive())
        Connect();
}

void MqttSender::Enqueue(qint64 entry, const QString& subtopic, const QByteArray& payload,
                         bool retain) {
    queue_.push_back({entry, (settings_.Topic + '/' + subtopic).toUtf8(), payload, -1, retain});
    PublishWaiting();
}

void MqttSender::Clear() {
    queue_.clear();
    published_ = 0;
}

void MqttSender::Connect() {
    TearDown();
    if (!wanted_)
        return;
    ++generation_;
    callbacks_ = std::make_unique<Callbacks>();
    callbacks_->Sender = this;
    callbacks_->Generation = generation_;
    client_ = mosquitto_new(nullptr, true, callbacks_.get());
    if (!client_) {
        Failed("the MQTT client could not be made");
        return;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(client_, PublishWindow + 1);
    // This sender reconnects itself, with a fresh client; the library's own retry stays idle.
    mosquitto_reconnect_delay_set(client_, 3600, 3600, false);
    mosquitto_connect_callback_set(client_, &Callbacks::Connected);
    mosquitto_disconnect_callback_set(client_, &Callbacks::Disconnected);
    mosquitto_publish_callback_set(client_, &Callbacks::Published);
    mosquitto_will_set(client_, statusTopic_.constData(), 7, "offline", 1, true);
    if (!settings_.Username.isEmpty()) {
        const QByteArray user = settings_.Username.toUtf8();
        mosquitto_username_pw_set(client_, user.constData(),
                                  settings_.Password.isEmpty() ? nullptr
                                                               : settings_.Password.constData());
    }
    if (settings_.Tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (settings_.CaFile.isEmpty()) {
            rc = mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = QFile::encodeName(settings_.CaFile);
            rc = mosquitto_tls_set(client_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            Failed("TLS: " + ErrorText(rc));
            return;
        }
    }
    const QByteArray host = settings_.Host.toUtf8();
    int rc = mosquitto_connect_async(client_, host.constData(), settings_.Port,
                                     settings_.KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        Failed(ErrorText(rc));
        return;
    }
    rc = mosquitto_loop_start(client_);
    if (rc != MOSQ_ERR_SUCCESS) {
        Failed(ErrorText(rc));
        return;
    }
    connectTimer_.start(settings_.ConnectTimeoutMs);
}

void MqttSender::TearDown() {
    connectTimer_.stop();
    if (client_) {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
        client_ = nullptr;
    }
    callbacks_.reset();
    connected_ = false;
    // Whatever was in flight goes out again, in order, on the next connection.
    for (std::size_t i = 0; i < published_; ++i)
        queue_[i].Mid = -1;
    published_ = 0;
}

void MqttSender::Failed(const QString& reason) {
    const bool wasConnected = connected_;
    DeliveryOutcomes reports;
    for (std::size_t i = 0; i < published_; ++i)
        reports.push_back({.Entry = queue_[i].Entry,
                           .Result = DeliveryResult::RetryLater,
                           .Detail = reason.toStdString()});
    TearDown();
    if (!reports.isEmpty())
        emit Reported(reports);
    if (wanted_) {
        ++failures_;
        retryTimer_.start(backoff_.NextDelay());
    }
    if (wasConnected || failures_ <= 1)
        emit ConnectionChanged(false, reason);
}

void MqttSender::OnConnected(int generation, int code) {
    if (generation != generation_ || !client_)
        return;
    if (code != 0) {
        Failed(QString::fromUtf8(mosquitto_connack_string(code)));
        return;
    }
    connectTimer_.stop();
    connected_ = true;
    failures_ = 0;
    backoff_.Reset();
    mosquitto_publish(client_, nullptr, statusTopic_.constData(), 6, "online", 1, true);
    emit ConnectionChanged(true, QString());
    PublishWaiting();
}

void MqttSender::OnDisconnected(int generation, int code) {
    if (generation != generation_ || !client_)
        return;
    Failed(code == 0 ? QString("disconnected") : "connection lost: " + ErrorText(code));
}

void MqttSender::OnPublished(int generation, int mid) {
    if (generation != generation_)
        return;
    for (std::size_t i = 0; i < published_; ++i) {
        if (queue_[i].Mid != mid)
            continue;
        // Acknowledgements come in publishing order; an earlier entry that is still open
        // keeps the later ones in the queue until it is acknowledged too.
        queue_[i].Mid = -2;
        break;
    }
    DeliveryOutcomes reports;
    while (published_ > 0 && queue_.front().Mid == -2) {
        reports.push_back({.Entry = queue_.front().Entry, .Result = DeliveryResult::Delivered});
        queue_.pop_front();
        --published_;
    }
    if (!reports.isEmpty())
        emit Reported(reports);
    PublishWaiting();
}

void MqttSender::PublishWaiting() {
    if (!connected_ || !client_)
        return;
    while (published_ < queue_.size() && published_ < static_cast<std::size_t>(PublishWindow)) {
        Queued& entry = queue_[published_];
        int mid = 0;
        const int rc = mosquitto_publish(client_, &mid, entry.Topic.constData(),
                                         static_cast<int>(entry.Payload.size()),
                                         entry.Payload.constData(), 1, entry.Retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
                Failed(ErrorText(rc));
            } else {
                // The broker will never take this one (too large, a bad topic): say so and
                // go on with the next.
                const DeliveryOutcomes rejected{{.Entry = entry.Entry,
                                                 .Result = DeliveryResult::Rejected,
                                                 .Detail = ErrorText(rc).toStdString()}};
                queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(published_));
                emit Reported(rejected);
                continue;
            }
            return;
        }
        entry.Mid = mid;
        ++published_;
    }
}

void MqttSender::Stop(int waitMs) {
    wanted_ = false;
    retryTimer_.stop();
    if (connected_ && client_ && callbacks_) {
        std::unique_lock<std::mutex> lock(callbacks_->Lock);
        callbacks_->Stopping = true;
        lock.unlock();
        int statusMid = -1;
        const int rc =
            mosquitto_publish(client_, &statusMid, statusTopic_.constData(), 7, "offline", 1, true);
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS && waitMs > 0) {
            callbacks_->Acknowledged.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
                const auto& acked = callbacks_->AcknowledgedWhileStopping;
                return std::find(acked.begin(), acked.end(), statusMid) != acked.end();
            });
        }
        const std::vector<int> acked = callbacks_->AcknowledgedWhileStopping;
        lock.unlock();
        for (const int mid : acked)
            OnPublished(generation_, mid);
    }
    TearDown();
}

} // namespace varnok
