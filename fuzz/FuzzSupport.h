#pragma once
// Shared by the fuzz targets: sinks that take every update the window would get, the steering
// bytes at the front of an input, one telemetry state per process, and the checks that stop a
// run when a promise of the code is broken.

#include "frames/ImportSink.h"
#include "frames/LiveReceiver.h"
#include "telemetry/TelemetryState.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace varnok::fuzz {

// Stops the run with a message when `condition` is false. libFuzzer keeps the input that did
// it; the corpus replay test fails on it.
inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Reads every byte of a view handed to a sink, so that the sanitizer sees a view of memory
// that is no longer (or never was) the caller's.
inline volatile unsigned TouchedSum = 0;
inline void Touch(std::string_view text) {
    unsigned sum = 0;
    for (const char c : text)
        sum += static_cast<unsigned char>(c);
    TouchedSum = sum;
}

// A window that accepts every update of an import and checks the numbers it is given.
class QuietImportSink : public ImportSink {
public:
    void RecordCountChanged(int maximum) override {
        Check(maximum >= 0 && maximum <= StoreCapacity, "navigator maximum within the store");
    }
    void FrameHeaderRead(std::string_view text6, std::string_view text7) override {
        Touch(text6);
        Touch(text7);
    }
    void StoreFull(StoreKind, int droppedFrames) override {
        Check(droppedFrames > 0, "a full store reports at least one dropped frame");
    }
    void AppendLog(std::string_view line) override { Touch(line); }
    void ProgressMade(int number) override { Check(number >= 0, "progress is not negative"); }
    void FileFailed(std::string_view path, std::string_view reason) override {
        Touch(path);
        Touch(reason);
    }
    void FrameDecoded(StoreKind, int recordNumber) override {
        Check(RecordStore::Holds(recordNumber), "a decoded frame names a record of its store");
    }
};

// The same for the live receive path.
class QuietLiveSink : public LiveSink {
public:
    void RecordCountChanged(int maximum) override { import_.RecordCountChanged(maximum); }
    void FrameHeaderRead(std::string_view text6, std::string_view text7) override {
        import_.FrameHeaderRead(text6, text7);
    }
    void StoreFull(StoreKind kind, int droppedFrames) override {
        import_.StoreFull(kind, droppedFrames);
    }
    void AppendLog(std::string_view line) override { import_.AppendLog(line); }
    void ProgressMade(int number) override { import_.ProgressMade(number); }
    void FileFailed(std::string_view path, std::string_view reason) override {
        import_.FileFailed(path, reason);
    }
    void FrameDecoded(StoreKind kind, int recordNumber) override {
        import_.FrameDecoded(kind, recordNumber);
    }
    void StatusChanged(std::string_view text) override { Touch(text); }
    void LiveReadHandled() override {}

private:
    QuietImportSink import_;
};

// The front of an input steers the target; what follows is the data. An input too short for
// its steering bytes reads zeros.
class InputBytes {
public:
    InputBytes(const std::uint8_t* data, std::size_t size)
        : text_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t Take() {
        if (text_.empty())
            return 0;
        const auto byte = static_cast<std::uint8_t>(text_.front());
        text_.remove_prefix(1);
        return byte;
    }
    std::string_view Rest() const { return text_; }

private:
    std::string_view text_;
};

// A telemetry state that lives as long as the process (one is 22 MB, too much to build per
// input). `slot` tells the states of one target apart.
inline TelemetryState& ProcessState(int slot) {
    static TelemetryState* states[2] = {new TelemetryState, new TelemetryState};
    return *states[slot];
}

// Prepares a state for the next input: counters at `startCount` (so that the full store can
// be reached), no drops, no receive time, a zeroed frame buffer. Records keep what earlier
// inputs wrote; the decoders overwrite every field that they own.
inline void ResetState(TelemetryState& state, int startCount) {
    state.BasicCount = startCount;
    state.HousekeepingCount = startCount;
    state.ExtraCount = startCount;
    state.DroppedFrames = 0;
    state.CurrentRxTimestamp.clear();
    state.FrameBytes.fill(0);
    state.SelectedChannel = 0;
}

// The counters' start for an input: 0 mostly, one or two records short of full otherwise.
inline int StartCount(std::uint8_t steering) {
    switch (steering % 8) {
    case 6:
        return StoreCapacity - 2;
    case 7:
        return StoreCapacity;
    default:
        return 0;
    }
}

// Frames of each kind that an import should decode, counted by a target's own reading of the
// input; Check that the state's counters and drops match them.
struct KindCounts {
    int Basic = 0;
    int Housekeeping = 0;
    int Extra = 0;
};

inline void CheckCounts(const TelemetryState& state, int startCount, const KindCounts& frames) {
    int dropped = 0;
    const auto expect = [&](StoreKind kind, int count) {
        const int wanted = startCount + count;
        dropped += wanted > StoreCapacity ? wanted - std::max(startCount, StoreCapacity) : 0;
        Check(state.Count(kind) == std::min(wanted, StoreCapacity),
              "every frame of a known length becomes a record while its store has room");
    };
    expect(StoreKind::Basic, frames.Basic);
    expect(StoreKind::Housekeeping, frames.Housekeeping);
    expect(StoreKind::Extra, frames.Extra);
    Check(state.DroppedFrames == dropped, "every frame that meets a full store is counted");
}

// The entry of each fuzz target, as the corpus replay test calls it.
int KissImportOneInput(const std::uint8_t* data, std::size_t size);
int SatnogsImportOneInput(const std::uint8_t* data, std::size_t size);
int FrameDecodersOneInput(const std::uint8_t* data, std::size_t size);
int LiveStreamOneInput(const std::uint8_t* data, std::size_t size);
int ConfigOneInput(const std::uint8_t* data, std::size_t size);
int CaptureSplitterOneInput(const std::uint8_t* data, std::size_t size);

} // namespace varnok::fuzz

// Each target's file defines libFuzzer's entry, except in the corpus replay test, which links
// all of them into one program.
#ifdef VARNOK_FUZZ_REPLAY
#define VARNOK_FUZZ_ENTRY(function)
#else
#define VARNOK_FUZZ_ENTRY(function)                                                                \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {            \
        return function(data, size);                                                               \
    }
#endif
