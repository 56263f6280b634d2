/*
 * Publishes queued entries through a libmosquitto client whose network loop runs on the library's
 * own thread. Connect builds a fresh client and Callbacks object for each attempt under a new
 * generation number. The static callbacks post to OnConnected, OnDisconnected and OnPublished on
 * the sender's thread, where events from an older generation are dropped. queue_ holds every
 * unsettled entry in order, and its first published_ entries are in flight with their message ids.
 * PublishWaiting extends that window and OnPublished settles its front, while Failed reports the
 * window as RetryLater, tears the client down and arms the back-off timer that calls Connect
 * again.
 */
#include "forward/MqttSender.h"

#include <QFile>
#include <QFileInfo>

#include <mosquitto.h>
#include <mqtt_protocol.h>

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
    // A function-local static is initialised once per process and thread-safely, so every sender
    // shares one library initialisation.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

QString ErrorText(int code) {
    // MOSQ_ERR_ERRNO means a system call failed, so the errno text is more specific than the
    // library's generic string.
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

// What the library's thread knows of its sender: the connection it belongs to, and while the
// sender stops, the message ids the broker acknowledged.
struct MqttSender::Callbacks {
    // Set in Connect before the client exists and only read afterwards, from the library's thread.
    MqttSender* Sender;
    // The generation_ at creation, carried into each posted call so the On handlers can ignore
    // events from a torn-down client.
    int Generation;
    std::mutex Lock;
    std::condition_variable Acknowledged;
    // Set by Stop while it blocks the sender's thread; posted calls could not run then, so
    // Published records the ids here instead.
    bool Stopping = false;
    std::vector<int> AcknowledgedWhileStopping;
    std::string LastTlsError; // the library's last OpenSSL message, under Lock

    static void Logged(mosquitto*, void* self, int, const char* text) {
        // The reason of a TLS failure (an unknown certificate, a host name mismatch) is only
        // in the library's log.
        if (text == nullptr || std::strncmp(text, "OpenSSL Error", 13) != 0)
            return;
        auto* callbacks = static_cast<Callbacks*>(self);
        const std::lock_guard<std::mutex> lock(callbacks->Lock);
        // Only the latest message is kept; TlsReason appends it to connection failures.
        callbacks->LastTlsError = text;
    }
    static void Connected(mosquitto*, void* self, int code, int, const mosquitto_property*) {
        auto* callbacks = static_cast<Callbacks*>(self);
        // Queued to the sender's thread so that all sender state is touched from one thread. The
        // lambda captures copies of Sender and Generation rather than the Callbacks object, which
        // TearDown may have freed by the time it runs.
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
    static void Published(mosquitto*, void* self, int mid, int reasonCode,
                          const mosquitto_property*) {
        auto* callbacks = static_cast<Callbacks*>(self);
        {
            const std::lock_guard<std::mutex> lock(callbacks->Lock);
            if (callbacks->Stopping) {
                callbacks->AcknowledgedWhileStopping.push_back(mid);
                // Wakes the wait_for in Stop, whose predicate checks whether the offline status
                // message's id has arrived.
                callbacks->Acknowledged.notify_all();
                return;
            }
        }
        QMetaObject::invokeMethod(
            callbacks->Sender,
            [sender = callbacks->Sender, generation = callbacks->Generation, mid, reasonCode] {
                sender->OnPublished(generation, mid, reasonCode);
            },
            Qt::QueuedConnection);
    }
};

// Builds the status topic: Topic "varnok" with StatusName "X1" gives "varnok/status/X1". The
// back-off adds up to a tenth of each delay at random.
MqttSender::MqttSender(MqttSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      backoff_(settings_.RetryFirst, settings_.RetryCap, 0.1, RetryBackoff::JitterLimit::PastCap),
      statusTopic_((settings_.Topic + "/status" +
                    (settings_.StatusName.isEmpty() ? QString() : '/' + settings_.StatusName))
                       .toUtf8()) {
    InitLibraryOnce();
    retryTimer_.setSingleShot(true);
    connectTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &MqttSender::Connect);
    // A broker that never answers the connect fails the attempt like any other failure, with the
    // last TLS message when there is one.
    connect(&connectTimer_, &QTimer::timeout, this,
            [this] { Failed("no answer from the broker" + TlsReason()); });
}

MqttSender::~MqttSender() {
    Stop(0);
}

void MqttSender::Start() {
    wanted_ = true;
    // While a retry is pending its timer will call Connect; an existing client is already
    // connecting or connected.
    if (!client_ && !retryTimer_.isActive())
        Connect();
}

void MqttSender::Enqueue(qint64 entry, const QString& subtopic, const QByteArray& payload,
                         bool retain) {
    queue_.push_back({.Entry = entry,
                      .Topic = (settings_.Topic + '/' + subtopic).toUtf8(),
                      .Payload = payload,
                      .Retain = retain});
    // Does nothing until connected; OnConnected publishes whatever waited.
    PublishWaiting();
}

void MqttSender::Clear() {
    queue_.clear();
    // With no entries in flight, OnPublished finds no match for late acknowledgements of the
    // cleared entries.
    published_ = 0;
}

void MqttSender::Connect() {
    // TearDown comes first so that a retry or a protocol downgrade never leaves two clients
    // running.
    TearDown();
    if (!wanted_)
        return;
    // A new generation makes events still queued from the previous client fail the check in the On
    // handlers.
    ++generation_;
    callbacks_ = std::make_unique<Callbacks>();
    callbacks_->Sender = this;
    callbacks_->Generation = generation_;
    // A null id with a clean session has the library pick a random client id, so no session
    // carries over between connections; this is why in-flight entries are published again.
    client_ = mosquitto_new(nullptr, true, callbacks_.get());
    if (!client_) {
        Failed("the MQTT client could not be made");
        return;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION,
                         mqtt5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // One slot beyond the window leaves room for the retained status message next to PublishWindow
    // entries.
    mosquitto_max_inflight_messages_set(client_, PublishWindow + 1);
    // This sender reconnects itself, with a fresh client; the library's own retry stays idle.
    mosquitto_reconnect_delay_set(client_, 3600, 3600, false);
    mosquitto_connect_v5_callback_set(client_, &Callbacks::Connected);
    mosquitto_disconnect_callback_set(client_, &Callbacks::Disconnected);
    mosquitto_publish_v5_callback_set(client_, &Callbacks::Published);
    mosquitto_log_callback_set(client_, &Callbacks::Logged);
    // 7 here and 6 in OnConnected are the byte lengths of "offline" and "online". The will is QoS
    // 1 and retained, so the broker sets the status itself when the connection ends without a
    // disconnect.
    mosquitto_will_set(client_, statusTopic_.constData(), 7, "offline", 1, true);
    if (!settings_.Username.isEmpty()) {
        const QByteArray user = settings_.Username.toUtf8();
        // An empty password is passed as null, so only the user name is sent.
        mosquitto_username_pw_set(client_, user.constData(),
                                  settings_.Password.isEmpty() ? nullptr
                                                               : settings_.Password.constData());
    }
    if (settings_.Tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (settings_.CaFile.isEmpty()) {
            // Without a CA file, the operating system's certificate store verifies the broker.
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
    // Asynchronous: the result arrives later through Callbacks::Connected, and connectTimer_
    // bounds the wait for it.
    int rc = mosquitto_connect_async(client_, host.constData(), settings_.Port,
                                     settings_.KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        Failed(ErrorText(rc) + TlsReason());
        return;
    }
    // Starts the library's network thread, which runs every Callbacks function.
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
        // Without force, loop_stop waits for the network thread to end, so no callback touches
        // callbacks_ after the reset below.
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
        client_ = nullptr;
    }
    callbacks_.reset();
    connected_ = false;
    // Whatever was in flight goes out again, in order, on the next connection.
    for (std::size_t i = 0; i < published_; ++i)
        queue_[i].Mid = Queued::NotPublished;
    published_ = 0;
}

void MqttSender::Failed(const QString& reason) {
    // Read before TearDown clears it. Only the loss of a working connection, or the first failure
    // in a row, is announced, so a broker that stays down gives one message rather than one per
    // retry.
    const bool wasConnected = connected_;
    DeliveryOutcomes reports;
    // Built before TearDown, which resets published_; the entries themselves stay queued for the
    // next connection.
    for (std::size_t i = 0; i < published_; ++i)
        reports.push_back({.Entry = queue_[i].Entry,
                           .Result = DeliveryResult::RetryLater,
                           .Detail = reason.toStdString()});
    TearDown();
    if (!reports.isEmpty())
        emit Reported(reports);
    if (wanted_) {
        ++failures_;
        // Each failure lengthens the next delay, up to RetryCap; Stop clears wanted_ so that no
        // retry is armed after it.
        retryTimer_.start(backoff_.NextDelay());
    }
    if (wasConnected || failures_ <= 1)
        emit ConnectionChanged(false, reason);
}

void MqttSender::OnConnected(int generation, int code) {
    // !client_ drops events left behind by a TearDown without a new Connect, such as the
    // disconnect that Stop itself causes.
    if (generation != generation_ || !client_)
        return;
    if (code != 0) {
        // A 3.1.1 broker turns MQTT 5 down: speak 3.1.1 with it from now on.
        if (mqtt5_ && (code == 1 || code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION)) {
            // Code 1 is the 3.1.1 CONNACK refusal of the protocol version; the downgrade
            // reconnects at once, without back-off.
            mqtt5_ = false;
            Connect();
            return;
        }
        // Other refusals, such as bad credentials, go through Failed and the back-off; the text
        // comes from the reason table that matches the protocol in use.
        Failed(QString::fromUtf8(mqtt5_ ? mosquitto_reason_string(code)
                                        : mosquitto_connack_string(code)));
        return;
    }
    connectTimer_.stop();
    connected_ = true;
    failures_ = 0;
    // After a PUBACK refusal the back-off keeps growing across reconnects until an entry is
    // actually delivered, so a broker that keeps refusing is not retried at the first delay each
    // time.
    if (!refusedSinceDelivery_)
        backoff_.Reset();
    // No message id is kept for it, so its acknowledgement matches no queue entry and changes
    // nothing.
    mosquitto_publish(client_, nullptr, statusTopic_.constData(), 6, "online", 1, true);
    emit ConnectionChanged(true, QString());
    PublishWaiting();
}

void MqttSender::OnDisconnected(int generation, int code) {
    if (generation != generation_ || !client_)
        return;
    // Code 0 is a disconnect the client asked for; any other code is a loss, given with the
    // library's text.
    Failed((code == 0 ? QString("disconnected") : "connection lost: " + ErrorText(code)) +
           TlsReason());
}

QString MqttSender::TlsReason() const {
    // Empty before the first Connect and after TearDown.
    if (!callbacks_)
        return {};
    const std::lock_guard<std::mutex> lock(callbacks_->Lock);
    if (callbacks_->LastTlsError.empty())
        return {};
    return " (" + QString::fromStdString(callbacks_->LastTlsError) + ')';
}

void MqttSender::OnPublished(int generation, int mid, int reasonCode) {
    if (generation != generation_)
        return;
    // Acknowledgements come in publishing order; an earlier entry that is still open keeps
    // the later ones in the queue until it is acknowledged too. The status message is none of
    // the queue's: its refusal changes nothing.
    const auto published = queue_.begin() + static_cast<std::ptrdiff_t>(published_);
    // Only the in-flight span is searched, so the ids of cleared entries and of the status message
    // find nothing.
    const auto entry = std::find_if(queue_.begin(), published,
                                    [mid](const Queued& queued) { return queued.Mid == mid; });
    if (entry != published && reasonCode >= 0x80) {
        // 0x80 and above: the broker did not take the message (MQTT 5 only).
        const QString reason = QStringLiteral("the broker refused a message: %1 (0x%2)")
                                   .arg(QString::fromUtf8(mosquitto_reason_string(reasonCode)))
                                   .arg(reasonCode, 2, 16, QLatin1Char('0'));
        // These codes mean the message itself is bad and resending cannot help, so the entry is
        // marked and then rejected when it reaches the front.
        const bool malformed = reasonCode == MQTT_RC_TOPIC_NAME_INVALID ||
                               reasonCode == MQTT_RC_PAYLOAD_FORMAT_INVALID ||
                               reasonCode == MQTT_RC_PACKET_TOO_LARGE;
        if (!malformed) {
            // Not authorized, quota exceeded, unspecified: the entry stays queued and goes out
            // again after the back-off, once the broker is put right.
            refusedSinceDelivery_ = true;
            // Failed reports the whole in-flight window as RetryLater and reconnects after the
            // back-off; the refused entry keeps its place in the queue.
            Failed(reason);
            return;
        }
        entry->Mid = Queued::Refused;
        entry->Refusal = reason;
        entry->RefusalCode = reasonCode;
    } else if (entry != published) {
        entry->Mid = Queued::Acknowledged;
    }
    DeliveryOutcomes reports;
    // Example: with ids 5, 6 and 7 in flight and 6 acknowledged first, 6 is marked but 5 still
    // blocks the front, so nothing is reported. When 5 arrives, 5 and 6 are reported together and
    // 7 stays in flight.
    while (published_ > 0 && (queue_.front().Mid == Queued::Acknowledged ||
                              queue_.front().Mid == Queued::Refused)) {
        if (queue_.front().Mid == Queued::Refused) {
            reports.push_back({.Entry = queue_.front().Entry,
                               .Result = DeliveryResult::Rejected,
                               .Status = queue_.front().RefusalCode,
                               .Detail = queue_.front().Refusal.toStdString()});
        } else {
            reports.push_back(
                {.Entry = queue_.front().Entry, .Result = DeliveryResult::Delivered});
            refusedSinceDelivery_ = false;
            backoff_.Reset();
        }
        queue_.pop_front();
        --published_;
    }
    if (!reports.isEmpty())
        emit Reported(reports);
    // The popped entries free window slots for waiting ones.
    PublishWaiting();
}

void MqttSender::PublishWaiting() {
    if (!connected_ || !client_)
        return;
    // At most PublishWindow entries are unacknowledged at once.
    while (published_ < queue_.size() && published_ < static_cast<std::size_t>(PublishWindow)) {
        Queued& entry = queue_[published_];
        int mid = 0;
        const int rc = mosquitto_publish(client_, &mid, entry.Topic.constData(),
                                         static_cast<int>(entry.Payload.size()),
                                         entry.Payload.constData(), 1, entry.Retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            // These codes mean the connection is gone: Failed reconnects, and the entry is
            // published again later.
            if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
                Failed(ErrorText(rc));
            } else {
                // The broker will never take this one (too large, a bad topic): say so and
                // go on with the next.
                const DeliveryOutcomes rejected{{.Entry = entry.Entry,
                                                 .Result = DeliveryResult::Rejected,
                                                 .Detail = ErrorText(rc).toStdString()}};
                // Erased at published_ without advancing, so the next waiting entry takes this
                // slot on the next pass.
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
    // Only a live connection can carry the offline message; otherwise the will or the last status
    // stands.
    if (connected_ && client_ && callbacks_) {
        std::unique_lock<std::mutex> lock(callbacks_->Lock);
        // Set before publishing, so an acknowledgement that races the publish is recorded here
        // rather than posted to a thread that is blocked below.
        callbacks_->Stopping = true;
        lock.unlock();
        int statusMid = -1;
        const int rc =
            mosquitto_publish(client_, &statusMid, statusTopic_.constData(), 7, "offline", 1, true);
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS && waitMs > 0) {
            // Blocks the sender's thread for up to waitMs; a waitMs of 0, as in the destructor,
            // skips the wait.
            callbacks_->Acknowledged.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
                const auto& acked = callbacks_->AcknowledgedWhileStopping;
                return std::find(acked.begin(), acked.end(), statusMid) != acked.end();
            });
        }
        // Copied and unlocked before the replay, because OnPublished can reach Failed through
        // PublishWaiting and free callbacks_.
        const std::vector<int> acked = callbacks_->AcknowledgedWhileStopping;
        lock.unlock();
        // Replays the gathered acknowledgements with reason 0, so entries the broker took during
        // the wait are reported as delivered before TearDown marks the rest NotPublished.
        for (const int mid : acked)
            OnPublished(generation_, mid, 0);
    }
    TearDown();
}

} // namespace varnok
