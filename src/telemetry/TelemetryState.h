#pragma once

#include "telemetry/ChannelTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varnok {

inline constexpr int StoreCapacity = 10000;
inline constexpr int FrameBytesSize = 255;

// One decoded frame. A decoder writes only the slots of its own channel group.
struct TelemetryRecord {
    std::array<double, ChannelCount> ChannelValues{};
    std::string RxTimestamp;       // receive time, copied from CurrentRxTimestamp
    std::string ObcTimestamp;      // on-board computer time (basic frames)
    std::string ConfigPathText;    // 50 bytes of an extra frame, as they stand
    std::string CustomMessageText; // 20 bytes of an extra frame, as they stand
};

// A fixed store of records numbered 1 to StoreCapacity; there is no record 0.
class RecordStore {
public:
    RecordStore() : records_(StoreCapacity) {}

    // Record n, 1 <= n <= StoreCapacity; anything else throws std::out_of_range.
    TelemetryRecord& At(int n) { return records_.at(Index(n)); }
    const TelemetryRecord& At(int n) const { return records_.at(Index(n)); }

    // True when n names a record of the store (1 to StoreCapacity).
    static constexpr bool Holds(int n) { return n >= 1 && n <= StoreCapacity; }

    // Sets every record back to zeros and empty texts.
    void Clear();

private:
    static std::size_t Index(int n);
    std::vector<TelemetryRecord> records_;
};

// The frame buffer, positions 1 to 255; element 0 is unused.
using FrameBuffer = std::array<std::uint8_t, FrameBytesSize + 1>;

// Everything the decoders and the display share, owned by the application.
struct TelemetryState {
    RecordStore BasicStore;
    RecordStore HousekeepingStore;
    RecordStore ExtraStore;
    int BasicCount = 0;
    int HousekeepingCount = 0;
    int ExtraCount = 0;
    FrameBuffer FrameBytes{};
    std::string CurrentRxTimestamp;
    int SelectedChannel = 0;
    // Frames dropped because their store was full, since the last reset.
    int DroppedFrames = 0;

    RecordStore& Store(StoreKind kind);
    const RecordStore& Store(StoreKind kind) const;
    int& Count(StoreKind kind);
    int Count(StoreKind kind) const;
};

// What an import command does before it reads files: counters to 0, every record emptied,
// the dropped-frame count to 0.
void EmptyStores(TelemetryState& state);

} // namespace varnok
