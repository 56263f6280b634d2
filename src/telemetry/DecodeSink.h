#pragma once

#include "telemetry/ChannelTable.h"

#include <string_view>

namespace varnok {

// What happens while frames are decoded. Every event does nothing unless a listener (the
// window, a test) overrides it, so a listener takes only the events it needs.
class DecodeSink {
public:
    virtual ~DecodeSink() = default;
    // A record was appended: the store just appended to now holds `count` records.
    virtual void RecordCountChanged(int count) { (void)count; }
    // The frame's two header texts were read: its sender and its frame name, each cut to its
    // field (for example "VRNK-1" and "BASIC-BCN").
    virtual void FrameHeaderRead(std::string_view sender, std::string_view frameName) {
        (void)sender;
        (void)frameName;
    }
    // A frame of `kind` was dropped because its store holds StoreCapacity records;
    // `droppedFrames` counts all drops since the last reset.
    virtual void StoreFull(StoreKind kind, int droppedFrames) {
        (void)kind;
        (void)droppedFrames;
    }
};

// A sink that ignores every event.
class NullDecodeSink : public DecodeSink {};

// What became of one frame handed to a decoder.
enum class DecodeOutcome {
    Decoded,   // one record appended
    StoreFull, // dropped before the counter moved; the sink was told
    TooLong,   // longer than FrameBytesSize: refused before FrameBytes was touched
};

} // namespace varnok
