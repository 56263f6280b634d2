/*
 * Holds one fixed table of the configuration keys the programs read, each with its name, a group
 * label, a value text, a description and the space-separated names of the programs it concerns.
 * KnownConfigKeys hands out the whole table in its written order, and FindConfigKey looks up one
 * entry by name without regard to letter case. Both return views into the same static array, so
 * the results stay valid for the life of the process and the table is never copied.
 */
#include "config/ConfigKeys.h"

#include <array>
#include <cctype>

namespace varnok {

namespace {

// The program lists that many entries share, separated by spaces; entries for other programs spell
// out their list in place.
constexpr std::string_view Window = "varnok-telemetry";
constexpr std::string_view WindowAndStation = "varnok-telemetry varnok-station";

// The element type and count are deduced from the list, so adding an entry needs no count changed.
// Its written order is the order KnownConfigKeys yields, and names must stay distinct even with
// case ignored, because FindConfigKey returns only the first match.
constexpr std::array Keys{
    // The window.
    ConfigKey{"IMAGE_PATH", "window", "",
              "prefix of screenshot file names, normally a folder ending in \"/\" (default: the "
              "data folder)",
              Window},
    ConfigKey{"SCREENSHOT", "window", "YES",
              "YES shows the screenshot button \"S\", any other value hides it", Window},
    ConfigKey{"RECONNECT", "window", "YES",
              "YES: the TCP client connects again by itself after a lost connection; NO: it does "
              "not (the station always does)",
              Window},
    // The live KISS TCP server.
    ConfigKey{"TCP_SERVER", "live", "", "host of the KISS TCP server (Dire Wolf, soundmodem)",
              WindowAndStation},
    ConfigKey{"TCP_PORT", "live", "", "its TCP port, 1 to 65535 (Dire Wolf: 8001)",
              WindowAndStation},
    // Forwarding to the SatNOGS DB: on when NORAD_ID, CALLSIGN, LATITUDE and LONGITUDE are given;
    // asked for by SIDS_URL, LATITUDE or LONGITUDE (NORAD_ID and CALLSIGN alone ask for nothing).
    ConfigKey{"SIDS_URL", "SatNOGS DB", "https://db.satnogs.org/api/telemetry/",
              "where frames are posted; http:// is allowed for a local relay", WindowAndStation},
    ConfigKey{"NORAD_ID", "SatNOGS DB", "", "the satellite's NORAD catalogue number",
              "varnok-telemetry varnok-station varnok-fetch"},
    ConfigKey{"CALLSIGN", "SatNOGS DB", "",
              "your call sign: the frames' source, and the station tag of MQTT and InfluxDB",
              WindowAndStation},
    ConfigKey{"LATITUDE", "SatNOGS DB", "",
              "the station's latitude in decimal degrees, north positive", WindowAndStation},
    ConfigKey{"LONGITUDE", "SatNOGS DB", "",
              "the station's longitude in decimal degrees, east positive", WindowAndStation},
    // Publishing to an MQTT broker: on when MQTT_HOST is given.
    ConfigKey{"MQTT_HOST", "MQTT", "", "the broker's host name or address", WindowAndStation},
    ConfigKey{"MQTT_PORT", "MQTT", "1883", "the broker's port (8883 is usual with TLS)",
              WindowAndStation},
    ConfigKey{"MQTT_TOPIC", "MQTT", "varnok",
              "the topic prefix: <prefix>/basic, /housekeeping, /extra, /status", WindowAndStation},
    ConfigKey{"MQTT_USERNAME", "MQTT", "", "the login name, when the broker wants one",
              WindowAndStation},
    ConfigKey{"MQTT_PASSWORD_FILE", "MQTT", "",
              "a file holding the password, readable by its owner only (chmod 600)",
              WindowAndStation},
    ConfigKey{"MQTT_TLS", "MQTT", "NO", "YES connects with TLS", WindowAndStation},
    ConfigKey{"MQTT_CA_FILE", "MQTT", "",
              "the CA certificate that signed the broker's (default: the system's CAs)",
              WindowAndStation},
    // Writing to InfluxDB: on when INFLUX_URL is given.
    ConfigKey{"INFLUX_URL", "InfluxDB", "",
              "a 1.x write URL (http://localhost:8086/write?db=varnok) or a 2.x one "
              "(/api/v2/write?org=ORG&bucket=varnok)",
              WindowAndStation},
    ConfigKey{"INFLUX_TOKEN_FILE", "InfluxDB", "",
              "a file holding the 2.x API token, readable by its owner only", WindowAndStation},
    ConfigKey{"INFLUX_USERNAME", "InfluxDB", "",
              "the 1.x login name, sent as HTTP basic authentication", WindowAndStation},
    ConfigKey{"INFLUX_PASSWORD_FILE", "InfluxDB", "",
              "a file holding the 1.x password, readable by its owner only", WindowAndStation},
    // The outbox that holds frames until every output took them.
    ConfigKey{"OUTBOX_MAX_MB", "outbox", "1024",
              "the outbox's bound in MiB; the oldest frames make room when it is full",
              "varnok-station"},
    // Limits and alarms.
    ConfigKey{"LIMITS_FILE", "limits", "limits.ini",
              "the limits file, beside conf.ini unless a path is given", WindowAndStation},
    ConfigKey{"STALE_AFTER", "limits", "600",
              "seconds without a frame of a kind after which its values are marked stale", Window},
    ConfigKey{"SILENT_ALARM_HOURS", "limits", "0",
              "hours without any frame after which the station raises an alarm; 0 is off",
              "varnok-station"},
    // Fetching from the SatNOGS DB.
    ConfigKey{"SATNOGS_DB_API", "fetch", "https://db.satnogs.org/api",
              "the base address of the SatNOGS DB API", "varnok-telemetry varnok-fetch"},
    ConfigKey{"SATNOGS_DB_TOKEN_FILE", "fetch", "",
              "a file holding the SatNOGS DB API token, readable by its owner only",
              "varnok-telemetry varnok-fetch"},
    ConfigKey{"SATNOGS_DB_RATE", "fetch", "6", "requests per minute at most",
              "varnok-telemetry varnok-fetch"},
};

// Compares letter by letter with toupper, so "tcp_port" matches "TCP_PORT"; names of different
// lengths fail at once. The cast to unsigned char keeps a byte above 127 from reaching toupper as
// a negative value.
bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// The span covers the whole static array, so it never dangles.
std::span<const ConfigKey> KnownConfigKeys() {
    return Keys;
}

// A linear scan over the table: the pointer names the first entry whose name matches with case
// ignored, and is null when none does, so callers must check it before use.
const ConfigKey* FindConfigKey(std::string_view name) {
    for (const ConfigKey& key : Keys) {
        if (SameKey(key.Name, name))
            return &key;
    }
    return nullptr;
}

} // namespace varnok
