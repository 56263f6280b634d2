#pragma once

#include "telemetry/DecodeSink.h"

#include <string_view>

namespace varnok {

// What happens while the importers work. The window listens to all of it; the batch decoder,
// the station and the tests override only the events they need.
class ImportSink : public DecodeSink {
public:
    // One line for the debug log, without its line end. Bytes are Latin-1.
    virtual void AppendLog(std::string_view line) { (void)line; }
    // Work went on to `number` (SatNOGS import: the line reached).
    virtual void ProgressMade(int number) { (void)number; }
    // Lets pending events run (painting, timer, socket data, user input).
    virtual void YieldToEvents() {}
    // Long work starts (true) or ends (false).
    virtual void BusyChanged(bool busy) { (void)busy; }
    // A file was imported to its end.
    virtual void FileImported() {}
    // A file could not be opened or read; the import goes on.
    virtual void FileFailed(std::string_view path, std::string_view reason) {
        (void)path;
        (void)reason;
    }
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
class NullImportSink : public ImportSink {};

} // namespace varnok
