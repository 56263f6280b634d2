#pragma once

#include <array>
#include <string_view>

namespace varnok {

// Which store a channel's value lives in; also names the three frame kinds.
enum class StoreKind { Basic, Housekeeping, Extra };

// The tab of the value grid on which a channel's row sits.
enum class ChannelTab { None, Basic, HK, Extra };

inline constexpr int ChannelCount = 75;

// One channel of the catalogue: its number, caption, unit (empty when it has none),
// the store that carries its value and the tab of its grid row.
struct ChannelInfo {
    int Number;
    std::string_view Caption;
    std::string_view Unit;
    StoreKind Store;
    ChannelTab Tab;
};

// The catalogue of all 75 channels, indexed by channel number.
extern const std::array<ChannelInfo, ChannelCount> ChannelTable;

// The store that carries channel `channel` (0-19 basic, 20-66 housekeeping, 67-74 extra).
constexpr StoreKind StoreOfChannel(int channel) {
    return channel <= 19 ? StoreKind::Basic
                         : (channel <= 66 ? StoreKind::Housekeeping : StoreKind::Extra);
}

// First and last channel number that a frame kind carries.
constexpr int FirstChannelOf(StoreKind kind) {
    return kind == StoreKind::Basic ? 0 : (kind == StoreKind::Housekeeping ? 20 : 67);
}
constexpr int LastChannelOf(StoreKind kind) {
    return kind == StoreKind::Basic ? 19 : (kind == StoreKind::Housekeeping ? 66 : 74);
}

// Lower-case name of a frame kind: "basic", "housekeeping" or "extra".
std::string_view KindName(StoreKind kind);

} // namespace varnok
