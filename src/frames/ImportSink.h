#pragma once

#include "telemetry/DecodeSink.h"

#include <string_view>

namespace varnok {

// What the importers tell the window while they work. The window implements it; the batch
// decoder and the tests use their own.
class ImportSink : public DecodeSink {
public:
    // One line for the debug log, without its line end. Bytes are Latin-1.
    virtual void AppendLog(std::string_view line) = 0;
    // A progress number for the counter box (SatNOGS import).
    virtual void ShowProgress(int number) = 0;
    // Lets pending events run (painting, timer, socket data, user input).
    virtual void YieldToEvents() = 0;
    // Hourglass (true) or the default arrow (false).
    virtual void SetBusyPointer(bool busy) = 0;
    // The end of every imported file: select channel 0 and show the navigator's record.
    virtual void RefreshDisplay() = 0;
    // A file could not be opened or read; the import goes on.
    virtual void FileFailed(std::string_view path, std::string_view reason) = 0;
    // Called every few dozen frames or lines of long work. The window lets pending events
    // run when it has not done so for a while; false when the import should stop (the window
    // is closing).
    virtual bool KeepResponsive() { return true; }
    // A frame became record `recordNumber` of the store of `kind`.
    virtual void FrameDecoded(StoreKind kind, int recordNumber) {
        (void)kind;
        (void)recordNumber;
    }
};

// A sink that ignores everything; one that keeps only some of it overrides just that.
class NullImportSink : public ImportSink {
public:
    void SetNavigatorMaximum(int) override {}
    void SetHeaderTexts(std::string_view, std::string_view) override {}
    void StoreFull(StoreKind, int) override {}
    void AppendLog(std::string_view) override {}
    void ShowProgress(int) override {}
    void YieldToEvents() override {}
    void SetBusyPointer(bool) override {}
    void RefreshDisplay() override {}
    void FileFailed(std::string_view, std::string_view) override {}
};

} // namespace varnok
