#pragma once

#include "forward/InfluxSender.h"
#include "forward/MqttSender.h"

#include <QString>

#include <optional>

namespace varnok {

// Settings from the configuration's MQTT_HOST, MQTT_PORT, MQTT_TOPIC, MQTT_USERNAME,
// MQTT_PASSWORD_FILE, MQTT_TLS and MQTT_CA_FILE (empty texts for keys not given). Empty, with a
// message naming the key in `error`, for a bad port, topic, TLS value or a refused password
// file. The port is 8883 with TLS and 1883 without when not given.
std::optional<MqttSettings> ParseMqttSettings(const QString& host, const QString& port,
                                              const QString& topic, const QString& username,
                                              const QString& passwordFile, const QString& tls,
                                              const QString& caFile, QString& error);

// Settings from the configuration's INFLUX_URL, INFLUX_TOKEN_FILE, INFLUX_USERNAME and
// INFLUX_PASSWORD_FILE (may be empty; the last two, the InfluxDB 1.x login, go together).
// Empty, with a message in `error`, when the URL is not an http(s) write URL (a 2.x URL needs
// org and bucket), a secret file is refused, or a token and a login are both given.
std::optional<InfluxSettings> ParseInfluxSettings(const QString& url, const QString& tokenFile,
                                                  QString& error, const QString& username = {},
                                                  const QString& passwordFile = {});

} // namespace varnok
