/*
 * Keeps a bounded log of channel state changes, renders it as CSV and renders limits as text.
 * Receive times are stored back to back in one string, and sources are stored once for each run of
 * equal ones. AlarmEventSource gives the source index that AddAlarmEvent stores. AlarmEventAt
 * rebuilds a full event from an entry by indexing Times at its offset minus TimesBase, and
 * AlarmEventsCsv walks the entries oldest first. Trimming the oldest entries also cuts the front
 * of Times and raises TimesBase, so the offsets of kept entries stay valid without being
 * rewritten.
 */
#include "limits/AlarmEvents.h"

#include "formats/LineProtocol.h"
#include "formats/RecordFormats.h"
#include "limits/LimitsFile.h"

#include <algorithm>

namespace varnok {

std::uint32_t AlarmEventSource(AlarmEventLog& log, std::string_view source) {
    // Only the last source is compared, so a source that returns after a different one gets a
    // second index; an empty list always gets its first one here.
    if (log.Sources.empty() || log.Sources.back() != source)
        log.Sources.emplace_back(source);
    return static_cast<std::uint32_t>(log.Sources.size() - 1);
}

void AddAlarmEvent(AlarmEventLog& log, std::string_view time, int channel, LimitState oldState,
                   LimitState newState, double value, int record, std::uint32_t source) {
    if (log.Entries.size() >= log.Limit && !log.Entries.empty()) {
        // Drops the oldest tenth and the times that only they used.
        const std::size_t drop = std::min(log.Entries.size() - 1, std::max<std::size_t>(1, log.Limit / 10));
        const std::uint32_t firstKept = log.Entries[drop].TimeOffset;
        log.Entries.erase(log.Entries.begin(), log.Entries.begin() + static_cast<std::ptrdiff_t>(drop));
        // Entries take time text in order, so all bytes before the first kept entry's offset
        // belong only to dropped entries; the uint32 subtraction stays right when offsets wrap
        // modulo 2^32.
        log.Times.erase(0, firstKept - log.TimesBase);
        log.TimesBase = firstKept;
    }
    AlarmEventLog::Entry entry;
    // Truncation keeps the length within the uint8 TimeLength.
    time = time.substr(0, AlarmEventLog::MaxTimeLength);
    const auto timeLength = static_cast<std::uint8_t>(time.size());
    const AlarmEventLog::Entry* last = log.Entries.empty() ? nullptr : &log.Entries.back();
    // Only the previous entry's time is checked; an equal one is shared, so the events of one
    // frame store their time once.
    if (last != nullptr && last->TimeLength == timeLength &&
        std::string_view(log.Times).substr(last->TimeOffset - log.TimesBase, timeLength) == time) {
        entry.TimeOffset = last->TimeOffset;
    } else {
        entry.TimeOffset = log.TimesBase + static_cast<std::uint32_t>(log.Times.size());
        log.Times += time;
    }
    entry.TimeLength = timeLength;
    entry.Source = source;
    entry.Channel = static_cast<std::uint8_t>(channel);
    entry.Old = static_cast<std::uint8_t>(oldState);
    entry.New = static_cast<std::uint8_t>(newState);
    entry.Value = value;
    entry.Record = record;
    log.Entries.push_back(entry);
}

AlarmEvent AlarmEventAt(const AlarmEventLog& log, std::size_t index) {
    const AlarmEventLog::Entry& entry = log.Entries.at(index);
    return AlarmEvent{log.Times.substr(entry.TimeOffset - log.TimesBase, entry.TimeLength),
                      entry.Channel,
                      static_cast<LimitState>(entry.Old),
                      static_cast<LimitState>(entry.New),
                      entry.Value,
                      entry.Record,
                      log.Sources[entry.Source]};
}

std::string AlarmEventsCsv(const AlarmEventLog& log) {
    std::string out = "time,channel,field,caption,old,new,value,record,source\r\n";
    for (std::size_t index = 0; index < log.Entries.size(); ++index) {
        const AlarmEvent event = AlarmEventAt(log, index);
        AppendCsvTextCell(out, event.Time);
        out += ',';
        out += std::to_string(event.Channel);
        out += ',';
        out += LimitsKeyOfChannel(event.Channel);
        out += ',';
        AppendCsvTextCell(out, ChannelTable[static_cast<std::size_t>(event.Channel)].Caption);
        out += ',';
        out += LimitStateName(event.Old);
        out += ',';
        out += LimitStateName(event.New);
        out += ',';
        AppendShortestNumber(out, event.Value);
        out += ',';
        out += std::to_string(event.Record);
        out += ',';
        AppendCsvTextCell(out, event.Source);
        out += "\r\n";
    }
    return out;
}

std::string LimitsDescription(const ChannelLimits& limits) {
    std::string out;
    // Writes ", " only between parts and nothing for a missing limit.
    const auto add = [&out](std::string_view what, const std::optional<double>& value) {
        if (!value)
            return;
        if (!out.empty())
            out += ", ";
        out += what;
        AppendShortestNumber(out, *value);
    };
    // When allowed values exist they alone are described; the numeric limits are not.
    if (!limits.Allowed.empty()) {
        out = "allowed: ";
        for (std::size_t i = 0; i < limits.Allowed.size(); ++i) {
            if (i > 0)
                out += ", ";
            AppendShortestNumber(out, limits.Allowed[i]);
        }
    } else {
        add("red \u2264 ", limits.RedLow);
        add("yellow \u2264 ", limits.YellowLow);
        add("yellow \u2265 ", limits.YellowHigh);
        add("red \u2265 ", limits.RedHigh);
    }
    if (limits.Persistence != 1)
        out += ", persistence " + std::to_string(limits.Persistence);
    return out;
}

} // namespace varnok
