/*
 * Turns the texts of the MQTT and InfluxDB keys into sender settings and stops at the first bad
 * value. Every error text starts with the key it concerns and a colon, so a caller such as
 * ReadNetworkOutputs can find the key's line from the text before the first colon. A key that
 * depends on another (a password file on a user name, a CA file on TLS, a password on a login) is
 * checked after the key it needs.
 */
#include "config/ForwardingSettings.h"

#include "config/SecretFile.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace varnok {

namespace {

// The secret that the setting `key` names (ReadSecretSetting); no value, with "<key>: <why>"
// in `error`, when it cannot be read.
std::optional<QByteArray> ReadSecretOfKey(const char* key, const QString& value, QString& error) {
    // ReadSecretSetting's reason goes to a local text first, so that the key name can be put
    // before it.
    QString reason;
    std::optional<QByteArray> secret = ReadSecretSetting(value, reason);
    if (!secret)
        error = QLatin1String(key) + QStringLiteral(": ") + reason;
    return secret;
}

} // namespace

std::optional<MqttSettings> ParseMqttSettings(const QString& host, const QString& port,
                                                     const QString& topic, const QString& username,
                                                     const QString& passwordFile,
                                                     const QString& tls, const QString& caFile,
                                                     QString& error) {
    MqttSettings settings;
    settings.Host = host.trimmed();
    if (settings.Host.isEmpty()) {
        error = "MQTT_HOST: no host";
        return std::nullopt;
    }
    // An empty port keeps the Port that MqttSettings starts with; "0" or "70000" parse as numbers
    // but fall outside the range and are refused.
    if (!port.trimmed().isEmpty()) {
        bool ok = false;
        settings.Port = port.trimmed().toInt(&ok);
        if (!ok || settings.Port < 1 || settings.Port > 65535) {
            error = "MQTT_PORT: not a port number from 1 to 65535";
            return std::nullopt;
        }
    }
    if (!topic.trimmed().isEmpty()) {
        settings.Topic = topic.trimmed();
        // Trailing slashes are dropped: "site/" becomes "site", and "//" becomes empty and is
        // refused below. An empty MQTT_TOPIC keeps the default topic.
        while (settings.Topic.endsWith('/'))
            settings.Topic.chop(1);
        if (settings.Topic.isEmpty() || settings.Topic.contains('+') ||
            settings.Topic.contains('#') || settings.Topic.contains(QChar(0))) {
            error = "MQTT_TOPIC: a topic without wildcards (+, #) is needed";
            return std::nullopt;
        }
    }
    settings.Username = username;
    // A user name without a password file is accepted; a password file without a user name is not.
    if (!passwordFile.isEmpty()) {
        if (username.isEmpty()) {
            error = "MQTT_PASSWORD_FILE: needs MQTT_USERNAME";
            return std::nullopt;
        }
        const std::optional<QByteArray> password =
            ReadSecretOfKey("MQTT_PASSWORD_FILE", passwordFile, error);
        if (!password)
            return std::nullopt;
        settings.Password = *password;
    }
    // Case and surrounding blanks do not count, so " yes " is YES; an empty value leaves TLS off.
    const QString tlsValue = tls.trimmed().toUpper();
    if (tlsValue == "YES") {
        settings.Tls = true;
    } else if (!tlsValue.isEmpty() && tlsValue != "NO") {
        error = "MQTT_TLS: YES or NO";
        return std::nullopt;
    }
    // This runs after both the port and TLS are known, and only when no port was written, so
    // MQTT_PORT=1883 with TLS stays 1883.
    if (settings.Tls && port.trimmed().isEmpty())
        settings.Port = 8883; // MQTT over TLS
    if (!caFile.isEmpty()) {
        if (!settings.Tls) {
            error = "MQTT_CA_FILE: needs MQTT_TLS=YES";
            return std::nullopt;
        }
        // A folder, or a file that this process cannot read, fails here when the settings are
        // parsed.
        if (!QFileInfo(caFile).isFile() || !QFileInfo(caFile).isReadable()) {
            error = "MQTT_CA_FILE: " + caFile + ": not a readable file";
            return std::nullopt;
        }
        settings.CaFile = caFile;
    }
    return settings;
}

std::optional<InfluxSettings> ParseInfluxSettings(const QString& url, const QString& tokenFile,
                                                  QString& error, const QString& username,
                                                  const QString& passwordFile) {
    InfluxSettings settings;
    QUrl writeUrl(url, QUrl::StrictMode);
    const QString scheme = writeUrl.scheme().toLower();
    // StrictMode makes a URL with parse errors invalid, and such a URL is refused here along with
    // other schemes and a missing host.
    if (!writeUrl.isValid() || (scheme != "http" && scheme != "https") ||
        writeUrl.host().isEmpty()) {
        error = "INFLUX_URL: not an http or https URL";
        return std::nullopt;
    }
    QUrlQuery query(writeUrl);
    const QString path = writeUrl.path();
    // The 2.x path is tested first because "/api/v2/write" also ends with "/write" and would
    // otherwise be judged by the db item.
    if (path.endsWith("/api/v2/write")) {
        if (query.queryItemValue("org").isEmpty() || query.queryItemValue("bucket").isEmpty()) {
            error = "INFLUX_URL: a /api/v2/write URL needs org and bucket";
            return std::nullopt;
        }
    } else if (path.endsWith("/write")) {
        if (query.queryItemValue("db").isEmpty()) {
            error = "INFLUX_URL: a /write URL needs db";
            return std::nullopt;
        }
    } else {
        error = "INFLUX_URL: neither a /write nor a /api/v2/write URL";
        return std::nullopt;
    }
    // The points carry milliseconds.
    query.removeAllQueryItems("precision");
    query.addQueryItem("precision", "ms");
    writeUrl.setQuery(query);
    settings.WriteUrl = writeUrl;
    // The token file is read before the login pair is checked, so an unreadable token is reported
    // even when the login keys are also wrong.
    if (!tokenFile.isEmpty()) {
        const std::optional<QByteArray> token =
            ReadSecretOfKey("INFLUX_TOKEN_FILE", tokenFile, error);
        if (!token)
            return std::nullopt;
        settings.Token = *token;
    }
    // The two login keys must be given together or not at all.
    if (username.isEmpty() != passwordFile.isEmpty()) {
        error = username.isEmpty() ? "INFLUX_PASSWORD_FILE: needs INFLUX_USERNAME"
                                   : "INFLUX_USERNAME: needs INFLUX_PASSWORD_FILE";
        return std::nullopt;
    }
    if (!username.isEmpty()) {
        if (!tokenFile.isEmpty()) {
            error = "INFLUX_USERNAME: give either INFLUX_TOKEN_FILE or the login, not both";
            return std::nullopt;
        }
        if (username.contains(':')) {
            error = "INFLUX_USERNAME: a user name without \":\" is needed";
            return std::nullopt;
        }
        const std::optional<QByteArray> password =
            ReadSecretOfKey("INFLUX_PASSWORD_FILE", passwordFile, error);
        if (!password)
            return std::nullopt;
        settings.Username = username.toUtf8();
        settings.Password = *password;
    }
    return settings;
}

} // namespace varnok
