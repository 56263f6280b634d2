#pragma once

#include "telemetry/ChannelTable.h"

#include <string_view>

namespace varnok {

// The window updates that decoding makes. The window implements it; tests record the calls.
class DecodeSink {
public:
    virtual ~DecodeSink() = default;
    // The navigator's maximum becomes `maximum` (the count of the store just appended to).
    virtual void SetNavigatorMaximum(int maximum) = 0;
    // The frame's two header texts (Text6, Text7); the header line is text6 + " " + text7.
    virtual void SetHeaderTexts(std::string_view text6, std::string_view text7) = 0;
    // A frame of `kind` was dropped because its store holds StoreCapacity records;
    // `droppedFrames` counts all drops since the last reset.
    virtual void StoreFull(StoreKind kind, int droppedFrames) = 0;
};

// A sink that ignores every update.
class NullDecodeSink : public DecodeSink {
public:
    void SetNavigatorMaximum(int) override {}
    void SetHeaderTexts(std::string_view, std::string_view) override {}
    void StoreFull(StoreKind, int) override {}
};

// What became of one frame handed to a decoder.
enum class DecodeOutcome {
    Decoded,   // one record appended
    StoreFull, // dropped before the counter moved; the sink was told
    TooLong,   // longer than FrameBytesSize: refused before FrameBytes was touched
};

} // namespace varnok
