#include "limits/AlarmEvents.h"

#include "formats/LineProtocol.h"
#include "formats/RecordFormats.h"
#include "limits/LimitsFile.h"

namespace varnok {

std::string AlarmEventsCsv(const std::vector<AlarmEvent>& events) {
    std::string out = "time,channel,field,caption,old,new,value,record,source\r\n";
    for (const AlarmEvent& event : events) {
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
    const auto add = [&out](std::string_view what, const std::optional<double>& value) {
        if (!value)
            return;
        if (!out.empty())
            out += ", ";
        out += what;
        AppendShortestNumber(out, *value);
    };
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
