#pragma once

// An ImportSink for tests: remembers every call in order, as short texts.

#include "frames/ImportSink.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnok::testing {

class RecordingImportSink : public ImportSink {
public:
    std::vector<std::string> Events;   // every call, in order
    std::vector<std::string> LogLines; // AppendLog lines only
    std::vector<int> Progress;         // ProgressMade numbers only
    int Yields = 0;
    int Refreshes = 0;
    int Decoded = 0;

    void AppendLog(std::string_view line) override {
        LogLines.emplace_back(line);
        Events.push_back("log " + std::string(line));
    }
    void ProgressMade(int number) override {
        Progress.push_back(number);
        Events.push_back("progress " + std::to_string(number));
    }
    void YieldToEvents() override {
        ++Yields;
        Events.emplace_back("yield");
    }
    void BusyChanged(bool busy) override { Events.emplace_back(busy ? "busy" : "arrow"); }
    void FileImported() override {
        ++Refreshes;
        Events.emplace_back("refresh");
    }
    void FileFailed(std::string_view path, std::string_view reason) override {
        Events.push_back("failed " + std::string(path) + ": " + std::string(reason));
    }
    void FrameDecoded(StoreKind kind, int recordNumber) override {
        ++Decoded;
        Events.push_back("decoded " + std::string(KindName(kind)) + " " +
                         std::to_string(recordNumber));
    }
    void StoreFull(StoreKind kind, int dropped) override {
        Events.push_back("full " + std::string(KindName(kind)) + " " + std::to_string(dropped));
    }

    // The events without the log lines, progress numbers and yields: what happened to files
    // and frames.
    std::vector<std::string> Outline() const {
        std::vector<std::string> outline;
        for (const std::string& event : Events) {
            if (event.rfind("log ", 0) != 0 && event.rfind("progress ", 0) != 0 && event != "yield")
                outline.push_back(event);
        }
        return outline;
    }
};

} // namespace varnok::testing
