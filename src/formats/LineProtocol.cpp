/*
 * Writes InfluxDB line protocol points for telemetry records and builds each channel's field name
 * from its caption and unit. The names are built once, on first use, and InfluxFieldName hands the
 * same names to the dashboard JSON. AppendInfluxPoint writes the measurement, the escaped tags,
 * the finite channel values and the string fields of the kind, then a timestamp in nanoseconds. If
 * a point would have no field, the output is rolled back.
 */
#include "formats/LineProtocol.h"

#include "telemetry/TimeConversions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace varnok {

namespace {

// Lower snake case of caption and unit: letters and digits kept in lower case, every other
// run of characters one "_", none at either end.
std::string SnakeCaseName(std::string_view caption, std::string_view unit) {
    std::string name;
    bool gap = false;
    const auto append = [&](std::string_view text) {
        for (const char c : text) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (!letter && !digit) {
                // A separator only counts once something has been written, so leading punctuation
                // adds no "_"; a pending gap is written only before the next letter or digit, so
                // none trails.
                gap = !name.empty();
                continue;
            }
            if (gap)
                name.push_back('_');
            gap = false;
            name.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        // This marks a gap between caption and unit: "Battery voltage" with "V" gives
        // "battery_voltage_v".
        gap = !name.empty();
    };
    append(caption);
    append(unit);
    return name;
}

// The field names of all channels, built once; a name that its kind already holds gets the
// channel number appended, so that no two fields of one point share a name.
const std::array<std::string, ChannelCount>& FieldNames() {
    static const std::array<std::string, ChannelCount> names = [] {
        std::array<std::string, ChannelCount> built;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
            std::string name = SnakeCaseName(info.Caption, info.Unit);
            // Only earlier channels of the same kind are compared, from the kind's first channel
            // on; a second "temperature_c" at channel 12 becomes "temperature_c_12".
            for (int other = FirstChannelOf(info.Store); other < channel; ++other) {
                if (built[static_cast<std::size_t>(other)] == name) {
                    name += "_" + std::to_string(channel);
                    break;
                }
            }
            built[static_cast<std::size_t>(channel)] = std::move(name);
        }
        return built;
    }();
    return names;
}

// A string field value: each byte b stands for the code point b (Latin-1) and is written as
// UTF-8; quotes and backslashes are escaped.
void AppendStringField(std::string& out, std::string_view name, std::string_view bytes) {
    out += name;
    out += "=\"";
    for (const char c : bytes) {
        const auto value = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out.push_back('\\');
        if (value < 0x80) {
            out.push_back(c);
        } else {
            // A Latin-1 byte becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (value >> 6)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    out.push_back('"');
}

void AppendNumber(std::string& out, double value) {
    std::array<char, 32> buffer{};
    // to_chars without a format writes the shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

} // namespace

void AppendEscapedTagValue(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Comma, equals sign and space separate parts of a tag in line protocol, so each gets a
        // backslash.
        if (c == ',' || c == '=' || c == ' ')
            out.push_back('\\');
        out.push_back(c);
    }
}

std::string_view InfluxFieldName(int channel) {
    return FieldNames()[static_cast<std::size_t>(channel)];
}

bool IsValidStationTag(std::string_view station) {
    for (const char c : station) {
        // Only printable ASCII other than backslash passes, and an empty station passes too.
        if (c < 0x20 || c > 0x7E || c == '\\')
            return false;
    }
    return true;
}

std::string InfluxMeasurement(StoreKind kind) {
    std::string name = "varnok_";
    name += KindName(kind);
    return name;
}

InfluxPointResult AppendInfluxPoint(std::string& out, StoreKind kind, const TelemetryRecord& values,
                                    std::string_view station, std::string_view source,
                                    int sameTimeIndex) {
    InfluxPointResult result;
    const std::optional<std::int64_t> time =
        ReceiveTimeMilliseconds(values.RxTimestamp, ReceiveTimeForm::Timestamp);
    // A record whose receive time cannot be read is not written, and out stays unchanged.
    if (!time) {
        result.TimeUnreadable = true;
        return result;
    }
    result.Written = true;
    const std::size_t start = out.size();
    out += "varnok_";
    out += KindName(kind);
    out += ",source=";
    AppendEscapedTagValue(out, source);
    if (!station.empty()) {
        out += ",station=";
        AppendEscapedTagValue(out, station);
    }
    // The first field follows the tags after a space, and each later field after a comma.
    char separator = ' ';
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        const double value = values.ChannelValues[static_cast<std::size_t>(channel)];
        if (!std::isfinite(value)) {
            ++result.NonFiniteLeftOut;
            continue;
        }
        out.push_back(separator);
        separator = ',';
        out += InfluxFieldName(channel);
        out.push_back('=');
        AppendNumber(out, value);
    }
    // Basic and Extra always add string fields, so their points have a field even when every
    // number was not finite.
    if (kind == StoreKind::Basic) {
        out.push_back(separator);
        AppendStringField(out, "obc_time", values.ObcTimestamp);
    } else if (kind == StoreKind::Extra) {
        out.push_back(separator);
        AppendStringField(out, "config_path", values.ConfigPathText);
        out.push_back(',');
        AppendStringField(out, "custom_message", values.CustomMessageText);
    } else if (separator == ' ') {
        // A point needs one field at least: a frame whose every value was lost gives none.
        out.resize(start);
        result.Written = false;
        return result;
    }
    out.push_back(' ');
    // Records in the same millisecond get distinct nanosecond timestamps from their index:
    // 1610000000559 ms with index 2 gives 1610000000559000002.
    const std::int64_t place = std::clamp(sameTimeIndex, 0, MaxSameTimeIndex);
    out += std::to_string(*time * 1'000'000 + place);
    out.push_back('\n');
    return result;
}

} // namespace varnok
