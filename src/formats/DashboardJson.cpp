/*
 * Builds the JSON object that the dashboard gets for a decoded record. It reuses the batch
 * decoder's record text, then adds the time, the channel values, the file and the station. It also
 * formats milliseconds as ISO 8601 UTC.
 */
#include "formats/DashboardJson.h"

#include "formats/LineProtocol.h"
#include "formats/RecordFormats.h"
#include "telemetry/TimeConversions.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace varnok {

namespace {

// The last part of a path, after its last "/" (or "\" of a Windows path).
std::string_view BaseName(std::string_view path) {
    // Both separators are searched, so "C:\data\a.csv" and "/data/a.csv" both give "a.csv". A path
    // that ends in a separator gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string IsoUtcMillisecondsText(std::int64_t milliseconds) {
    using namespace std::chrono;
    const sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds{milliseconds}};
    // floor, not truncation, keeps times before 1970 on the right day: -1 gives
    // 1969-12-31T23:59:59.999Z.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::milliseconds> clock{time - day};
    char text[40];
    const int length = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    // If snprintf fails and returns a negative length, the result is an empty string.
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void AppendDashboardJsonRecord(std::string& out, std::string_view importedFile, StoreKind kind,
                               int record, const TelemetryRecord& values,
                               std::string_view station) {
    // The batch decoder's object, opened after its "file" and closed after its channels.
    constexpr std::string_view NoFile = "{\"file\":null,";
    std::string object;
    AppendJsonRecordOfFile(object, "null", kind, record, values);
    out += '{';
    // This relies on the record text starting with the 13 characters of NoFile and ending in
    // "}\n". The opening brace is written again, the prefix is skipped and the last two characters
    // are dropped, which leaves the object open for more members.
    out.append(object, NoFile.size(), object.size() - NoFile.size() - 2); // without "}\n"

    out += ",\"time\":";
    const std::optional<std::int64_t> time =
        ReceiveTimeMilliseconds(values.RxTimestamp, ReceiveTimeForm::Timestamp);
    if (time) {
        out += '"';
        out += IsoUtcMillisecondsText(*time);
        out += '"';
    } else {
        out += "null";
    }

    out += ",\"values\":{";
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        if (channel != FirstChannelOf(kind))
            out += ',';
        out += '"';
        out += InfluxFieldName(channel); // lower snake case: nothing to escape
        out += "\":";
        const double value = values.ChannelValues[static_cast<std::size_t>(channel)];
        // JSON has no NaN or infinity, so such values become null.
        if (std::isfinite(value))
            AppendShortestNumber(out, value);
        else
            out += "null";
    }
    out += '}';

    if (!importedFile.empty()) {
        out += ",\"file\":";
        AppendJsonTextString(out, BaseName(importedFile));
    }
    if (!station.empty()) {
        out += ",\"station\":";
        AppendJsonTextString(out, station);
    }
    out += '}';
}

} // namespace varnok
