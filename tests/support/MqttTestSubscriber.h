/*
 * Runs a mosquitto client whose network loop lives on its own thread: its callbacks subscribe to
 * the filter on each accepted connect, count subscription acknowledgements and append each message
 * under `lock_`. The test thread reads copies through Subscriptions, Messages and Payloads. Clean
 * session is off, so the broker keeps the session and its QoS 1 messages while the client is away.
 */
#pragma once
// A subscriber for the MQTT tests on Mosquitto's client library: a persistent session with
// QoS 1, so that a broker restart loses none of its messages.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <mosquitto.h>

namespace forwardtest {

struct ReceivedMessage {
    QString Topic;
    QByteArray Payload;
    bool Retained = false;
};

class MqttTestSubscriber {
public:
    MqttTestSubscriber(quint16 port, const QString& filter, const QString& clientId = "sub")
        : filter_(filter.toUtf8()) {
        mosquitto_lib_init();
        // `false` turns clean session off; `this` becomes the `self` pointer passed to every
        // callback.
        client_ = mosquitto_new(clientId.toUtf8().constData(), false, this);
        // Reconnects after a fixed one-second delay, with no backoff.
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int code) {
            auto* subscriber = static_cast<MqttTestSubscriber*>(self);
            if (code == 0) {
                // Subscribing on every accepted connect (code 0) renews the subscription after
                // each reconnect.
                mosquitto_subscribe(client, nullptr, subscriber->filter_.constData(), 1);
            }
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            auto* subscriber = static_cast<MqttTestSubscriber*>(self);
            // Callbacks run on the loop thread, so the shared counter and list are touched only
            // under `lock_`.
            QMutexLocker lock(&subscriber->lock_);
            ++subscriber->subscriptions_;
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* subscriber = static_cast<MqttTestSubscriber*>(self);
                QMutexLocker lock(&subscriber->lock_);
                subscriber->messages_.push_back(
                    {QString::fromUtf8(message->topic),
                     QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                     message->retain});
            });
        // Returns at once; the loop thread started next does the connecting and any reconnects,
        // with a 30-second keepalive.
        mosquitto_connect_async(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
    }
    ~MqttTestSubscriber() {
        // Disconnecting first lets the non-forced loop_stop end, because it waits for the loop
        // thread to exit.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }

    int Subscriptions() {
        QMutexLocker lock(&lock_);
        return subscriptions_;
    }
    QList<ReceivedMessage> Messages() {
        QMutexLocker lock(&lock_);
        // Returns a copy, so callers read it without holding the lock.
        return messages_;
    }
    // The payloads received on `topic`, in order of arrival.
    QList<QByteArray> Payloads(const QString& topic) {
        QList<QByteArray> payloads;
        for (const ReceivedMessage& message : Messages()) {
            // Matches the exact topic string, not an MQTT wildcard filter.
            if (message.Topic == topic)
                payloads << message.Payload;
        }
        return payloads;
    }

private:
    QByteArray filter_;
    mosquitto* client_ = nullptr;
    QMutex lock_;
    QList<ReceivedMessage> messages_;
    int subscriptions_ = 0;
};

} // namespace forwardtest
