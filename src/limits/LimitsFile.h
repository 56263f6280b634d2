#pragma once

#include "limits/ChannelLimits.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// The limits file, limits.ini: one line per channel, in the style of conf.ini.
//
//   # a comment (the line's first character is "#")
//   battery_voltage_v = 6.8 7.0 8.3 8.45
//   housekeeping.mcu_temperature_c = - - 60 70 persistence 3
//   adcs_mode = allowed 1 2
//
// The key is a channel's field name (docs/influx-fields.md); a name that several frame kinds
// share names all of them, "basic.", "housekeeping." or "extra." before it names one, and a
// line with such a prefix wins over one without; keys match in any case. The four numbers are red
// low, yellow low, yellow high and red high, "-" for a side without a limit; "allowed" lists the
// values a text channel (a mode, a flag: "true" and "false" stand for 1 and 0) may take;
// "persistence N" is the number of records in a row in a new range before the state changes
// (default 1).

// One bad line: where it is and what is wrong with it.
struct LimitsProblem {
    int Line = 0;
    std::string Message;
};

// The limits that the good lines set, and a problem for each bad line.
struct LimitsParseResult {
    LimitSet Limits;
    std::vector<LimitsProblem> Problems;
};

// Parses the text of a limits file.
LimitsParseResult ParseLimitsText(std::string_view text);

// What reading a limits file gave: the parse, or the reason it could not be read.
struct LimitsFileResult {
    bool Read = false;
    std::string Reason; // why the file could not be read
    LimitsParseResult Parsed;
};

// Reads and parses the limits file at `path` (at most 1 MiB).
LimitsFileResult LoadLimitsFile(const std::filesystem::path& path);

// "FILE:LINE: message", the form in which problems are reported.
std::string LimitsProblemText(std::string_view file, const LimitsProblem& problem);

// The channels a key (in any case) names: "battery_voltage_v" both of them,
// "basic.battery_voltage_v" one; empty for an unknown key.
std::vector<int> ChannelsOfLimitsKey(std::string_view key);

// The known key nearest to `key` by edit distance, for "did you mean" hints.
std::string NearestLimitsKey(std::string_view key);

// The key that names exactly channel `channel`: its field name, with its kind's prefix when
// another kind has a channel of that name.
std::string LimitsKeyOfChannel(int channel);

// The value part of a line for `limits` ("6.8 7 8.3 8.45", "- - 60 70 persistence 3").
std::string LimitsValueText(const ChannelLimits& limits);

// `text` with the line for `key` set to `valueText`: the first line with that key replaced,
// every other line (comments, order) kept; a new line at the end when there is none.
std::string WithLimitsLine(std::string_view text, std::string_view key, std::string_view valueText);

} // namespace varnok
