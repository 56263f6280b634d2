#pragma once

#include "forward/InfluxSender.h"
#include "forward/MqttSender.h"
#include "forward/SidsSender.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace varnok {

// Why conf.ini could not be used: the file, the line number (0 when the problem concerns the
// whole file) and what is wrong.
struct ConfigError {
    QString File;
    int Line = 0;
    QString Problem;

    // One text for a message box that names the file, the line and the problem.
    QString Message() const;
    // The same on one line, "FILE:LINE: PROBLEM", for a log.
    QString OneLine() const;
};

// The settings that conf.ini can make. Every member keeps its default when its key is absent.
struct StartupSettings {
    // Prefix of screenshot file names (IMAGE_PATH), in the case in which it was written.
    std::optional<QString> ImagePath;
    // Remote host of the live client (TCP_SERVER), upper-cased like every value but IMAGE_PATH.
    QString RemoteHost;
    // Remote port of the live client (TCP_PORT), 1 to 65535; 0 when not configured.
    int RemotePort = 0;
    // The "[server:port]" caption, present once a TCP_SERVER or TCP_PORT line was read.
    std::optional<QString> ServerCaption;
    // Whether the screenshot button "S" is shown (SCREENSHOT = YES, or no SCREENSHOT key).
    bool ScreenshotButtonVisible = true;
    // Whether the live client connects again by itself after a lost or failed connection
    // (RECONNECT = YES, the default; NO keeps the connection's last state until the user acts).
    bool Reconnect = true;
    // Forwarding to the SatNOGS DB (SIDS_URL, NORAD_ID, CALLSIGN, LATITUDE, LONGITUDE; their
    // values keep their case). No value while forwarding is off: not asked for (none of
    // SIDS_URL, LATITUDE, LONGITUDE given; NORAD_ID and CALLSIGN alone ask for nothing), or
    // one of the keys missing or malformed. Version is left empty for the program to fill in.
    std::optional<SidsSettings> Sids;
    // The station's call sign (CALLSIGN, as written), when it is a valid one: the station of
    // the MQTT messages and InfluxDB points.
    QString Callsign;
    // Publishing to an MQTT broker (MQTT_HOST and the other MQTT_ keys); none without MQTT_HOST.
    std::optional<MqttSettings> Mqtt;
    // Writing to InfluxDB (INFLUX_URL, INFLUX_TOKEN_FILE); none without INFLUX_URL.
    std::optional<InfluxSettings> Influx;
    // Why forwarding stays off although some of its keys were given: one problem each, naming
    // its key (and its line, 0 for a key that is missing).
    std::vector<ConfigError> ForwardingProblems;
    // The keys that varnok-fetch reads (SATNOGS_DB_* and NORAD_ID), as written, each with its
    // line number; varnok-fetch checks them itself.
    QHash<QString, std::pair<QString, int>> FetchKeys;
    // The limits file (LIMITS_FILE, as written; relative to the settings file's folder). No
    // value: limits.ini beside the settings file, when there is one.
    std::optional<QString> LimitsFile;
    // The largest size of the outbox in MiB (OUTBOX_MAX_MB, a whole number from 1).
    std::int64_t OutboxMaxMb = 1024;
    // Lines that the program does not follow although they were written: an unknown key (with
    // the known key it is close to), a key given twice (the last one is used) or a value out
    // of range (the default is used). The station refuses to start with any of them; the
    // window starts and lists them.
    std::vector<ConfigError> SettingProblems;
    // Seconds without a frame of a kind after which the window marks its values stale
    // (STALE_AFTER).
    int StaleAfterSeconds = 600;
    // Hours without any frame after which the station raises an alarm; 0 is off
    // (SILENT_ALARM_HOURS).
    int SilentAlarmHours = 0;
};

using ConfigResult = std::variant<StartupSettings, ConfigError>;

// The known key that `key` is most probably a misspelling of; empty when none is close.
QString NearestConfigKey(const QString& key);

// The name of the settings file in the application folder.
inline constexpr const char* ConfigFileName = "conf.ini";
// The largest conf.ini that is read; a longer file is an error.
inline constexpr std::size_t MaxConfigFileBytes = 64 * 1024;
// A line that a message quotes is cut to this many characters.
inline constexpr qsizetype QuotedLineLength = 80;

// Reads the settings from the content of a conf.ini. Lines end with CR LF, LF or a lone CR; a
// line whose first character is "#" is a comment; every other non-empty line is KEY = VALUE.
// `fileName` only names the file in an error.
ConfigResult ParseConfig(const QString& fileName, const QByteArray& content);

// Reads conf.ini from `folder` and parses it. A missing, unreadable or empty file, one that is
// not a regular file (it is never opened then) and one larger than MaxConfigFileBytes are
// errors.
ConfigResult ReadConfigInFolder(const std::filesystem::path& folder);
ConfigResult ReadConfigInFolder(const QString& folder);

// Reads and parses the settings file at `path`, with the same rules.
ConfigResult ReadConfigPath(const QString& path);

} // namespace varnok
