/*
 * Maps record numbers onto store slots, picks a store or its counter by StoreKind, and empties all
 * three stores with their counters. The const overloads of Store and Count cast away const and
 * call the non-const ones, so each mapping lives in one switch. A kind that matches neither Basic
 * nor Housekeeping falls through to Extra.
 */
#include "telemetry/TelemetryState.h"

#include <stdexcept>

namespace varnok {

std::size_t RecordStore::Index(int n) {
    if (!Holds(n))
        throw std::out_of_range("record number outside 1 to 10000");
    // Record 1 is slot 0 and record 10000 is slot 9999.
    return static_cast<std::size_t>(n - 1);
}

void RecordStore::Clear() {
    for (auto& record : records_)
        record = TelemetryRecord{};
}

RecordStore& TelemetryState::Store(StoreKind kind) {
    switch (kind) {
    case StoreKind::Basic:
        return BasicStore;
    case StoreKind::Housekeeping:
        return HousekeepingStore;
    case StoreKind::Extra:
        break;
    }
    return ExtraStore;
}

const RecordStore& TelemetryState::Store(StoreKind kind) const {
    return const_cast<TelemetryState*>(this)->Store(kind);
}

int& TelemetryState::Count(StoreKind kind) {
    switch (kind) {
    case StoreKind::Basic:
        return BasicCount;
    case StoreKind::Housekeeping:
        return HousekeepingCount;
    case StoreKind::Extra:
        break;
    }
    return ExtraCount;
}

int TelemetryState::Count(StoreKind kind) const {
    return const_cast<TelemetryState*>(this)->Count(kind);
}

void EmptyStores(TelemetryState& state) {
    state.BasicStore.Clear();
    state.HousekeepingStore.Clear();
    state.ExtraStore.Clear();
    state.BasicCount = 0;
    state.HousekeepingCount = 0;
    state.ExtraCount = 0;
    state.DroppedFrames = 0;
}

} // namespace varnok
