// Fuzz target: a SatNOGS export's content through the importer.
//
// Input: one steering byte (the counters' start, see StartCount), then the file's content.

#include "FuzzSupport.h"

#include "sources/Importers.h"

#include <algorithm>
#include <string>

namespace varnok::fuzz {

int SatnogsImportOneInput(const std::uint8_t *data, std::size_t size) {
    InputBytes input(data, size);
    const int startCount = StartCount(input.Take());
    const std::string_view content = input.Rest();

    TelemetryState &state = ProcessState(0);
    ResetState(state, startCount);
    QuietImportSink sink;
    ImportSatnogsContent(state, sink, content);

    // One record at most per line; the text after the last line end is never imported.
    const auto lineEnds = static_cast<int>(std::count(content.begin(), content.end(), '\n'));
    const int added = state.BasicCount + state.HousekeepingCount + state.ExtraCount -
                      3 * startCount + state.DroppedFrames;
    Check(added >= 0 && added <= lineEnds, "records and drops bounded by the lines of the file");
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra})
        Check(state.Count(kind) <= StoreCapacity, "a counter never passes the store's capacity");

    // Line ends are made CR LF only where the text holds none.
    const std::string normalised = NormaliseLineEnds(std::string(content));
    if (content.find("\r\n") != std::string_view::npos)
        Check(normalised == content, "text with CR LF keeps its line ends");
    else
        Check(normalised.size() == content.size() + static_cast<std::size_t>(lineEnds),
              "every LF gains a CR");
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::SatnogsImportOneInput)
