// Fuzz target: a KISS capture file's content through the importer, and the KISS codec's
// escape and unescape on the same bytes.
//
// Input: one steering byte (the counters' start, see StartCount), then the file's content.

#include "FuzzSupport.h"

#include "sources/Importers.h"
#include "sources/KissCodec.h"

#include <algorithm>
#include <string>

namespace varnok::fuzz {

int KissImportOneInput(const std::uint8_t *data, std::size_t size) {
    InputBytes input(data, size);
    const int startCount = StartCount(input.Take());
    const std::string_view content = input.Rest();

    TelemetryState &state = ProcessState(0);
    ResetState(state, startCount);
    QuietImportSink sink;
    ImportKissContent(state, sink, content);

    // A frame needs a FEND on each side, so there are never more records than FENDs.
    const auto fends = static_cast<int>(std::count(content.begin(), content.end(), FEND));
    const int added = state.BasicCount + state.HousekeepingCount + state.ExtraCount -
                      3 * startCount + state.DroppedFrames;
    Check(added >= 0 && added <= fends, "records and drops bounded by the frames in the file");
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra})
        Check(state.Count(kind) <= StoreCapacity, "a counter never passes the store's capacity");

    // Escaping makes any bytes safe to frame, and unescaping gives them back.
    const std::string escaped = KissEscape(content);
    Check(escaped.find(FEND) == std::string::npos, "escaped bytes hold no FEND");
    Check(KissUnescape(escaped) == content, "unescape undoes escape");
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::KissImportOneInput)
