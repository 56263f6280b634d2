/*
 * Turns a stored channel value into the text of its grid cell, choosing the format by channel
 * number.
 */
#include "telemetry/DisplayText.h"

#include "telemetry/NumberText.h"

namespace varnok {

std::optional<std::string> ChannelDisplayText(const TelemetryState& state, int channel, int n,
                                              char decimalSeparator) {
    // Channel and index are checked before any store is reached, so At is only called with an
    // index that RecordStore::Holds accepts.
    if (channel < 0 || channel >= ChannelCount || !RecordStore::Holds(n))
        return std::nullopt;
    const double value =
        state.Store(StoreOfChannel(channel)).At(n).ChannelValues[static_cast<std::size_t>(channel)];
    switch (channel) {
    case 16:
    case 17:
    case 18:
        return TwoDecimalsText(value, decimalSeparator);
    case 57:
    case 67:
        return std::string(value != 0 ? "True" : "False");
    case 74:
        // The value must equal 0, 1 or 2 exactly; 1.5 or -1 yields no value.
        for (int mode = 0; mode < 3; ++mode)
            if (value == mode)
                return std::string(AdcsModeTexts[mode]);
        return std::nullopt;
    default:
        return GeneralNumberText(value, decimalSeparator);
    }
}

} // namespace varnok
