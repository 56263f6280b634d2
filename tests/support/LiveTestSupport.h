#pragma once
// Shared by the live-reception tests: a sink that records what the window would be told, and
// frames of each known length.

#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"

#include <string>
#include <vector>

namespace livetest {

// Records every call the receive path makes, in order.
class RecordingSink : public varnok::LiveSink {
public:
    std::vector<std::string> Log;
    std::vector<std::string> Status;
    std::vector<std::string> Events; // "status", "storefull", "refresh", in order
    int Refreshes = 0;
    int StoreFullCalls = 0;
    int NavigatorMaximum = -1;

    void RecordCountChanged(int maximum) override { NavigatorMaximum = maximum; }
    void StoreFull(varnok::StoreKind, int) override {
        ++StoreFullCalls;
        Events.push_back("storefull");
    }
    void AppendLog(std::string_view line) override { Log.emplace_back(line); }
    void StatusChanged(std::string_view text) override {
        Status.emplace_back(text);
        Events.push_back("status");
    }
    void LiveReadHandled() override {
        ++Refreshes;
        Events.push_back("refresh");
    }
};

// `length` data bytes that need no escaping, varied by `seed`.
inline std::string PlainBytes(std::size_t length, int seed = 0) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(0x01 + (i * 7 + static_cast<std::size_t>(seed) * 13) % 0xB0);
    return bytes;
}

// A KISS data frame (command byte 0) of the given body, escaped.
inline std::string DataFrame(const std::string& body) {
    return varnok::KissFrame('\0', body);
}

} // namespace livetest
