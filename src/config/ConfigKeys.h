#pragma once

#include <span>
#include <string_view>

namespace varnok {

// One key that the programs read from conf.ini (or a station's settings file).
struct ConfigKey {
    std::string_view Name;     // as written in the file, "MQTT_PORT"
    std::string_view Group;    // the part of conf.ini it is listed in: "window", "live", ...
    std::string_view Default;  // the value that holds without the key; empty when there is none
    std::string_view Meaning;  // one line for conf.ini, the README and the manual pages
    std::string_view Programs; // the programs that read it, separated by blanks
};

// Every key that the programs read, grouped in the order conf.ini lists them. The parser takes
// a key that is not here as unknown; conf.ini, the README and the manual pages list the same
// keys (a test compares them). A new key is one more line here and in those files.
std::span<const ConfigKey> KnownConfigKeys();

// The entry of `name` (matched in any case), or null for a key that no program reads.
const ConfigKey* FindConfigKey(std::string_view name);

} // namespace varnok
