// Fuzz target: a KISS capture file's content through the importer, and the KISS codec's
// escape and unescape on the same bytes.
//
// Input: one steering byte (the counters' start, see StartCount), then the file's content.

#include "FuzzSupport.h"

#include "frames/CaptureFile.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"

#include <string>

namespace varnok::fuzz {

namespace {

// The frames that a capture file holds, read here on its own: every run of bytes between two
// FENDs, unescaped; command byte 9 with a readable time marks a timestamp record (without one,
// the frame is data); 70, 151 and 157 bytes with the command byte are the three kinds.
KindCounts FramesOfKnownLength(std::string_view content) {
    KindCounts counts;
    std::size_t start = content.find(FEND);
    while (start != std::string_view::npos) {
        const std::size_t end = content.find(FEND, start + 1);
        if (end == std::string_view::npos)
            break;
        const std::string frame = KissUnescape(content.substr(start + 1, end - start - 1));
        start = end;
        if (frame.empty() || IsTimestampRecord(frame))
            continue;
        counts.Basic += frame.size() == 70 ? 1 : 0;
        counts.Extra += frame.size() == 151 ? 1 : 0;
        counts.Housekeeping += frame.size() == 157 ? 1 : 0;
    }
    return counts;
}

} // namespace

int KissImportOneInput(const std::uint8_t* data, std::size_t size) {
    InputBytes input(data, size);
    const int startCount = StartCount(input.Take());
    const std::string_view content = input.Rest();

    TelemetryState& state = ProcessState(0);
    ResetState(state, startCount);
    QuietImportSink sink;
    ImportKissContent(state, sink, content);

    CheckCounts(state, startCount, FramesOfKnownLength(content));

    // Escaping makes any bytes safe to frame, and unescaping gives them back.
    const std::string escaped = KissEscape(content);
    Check(escaped.find(FEND) == std::string::npos, "escaped bytes hold no FEND");
    Check(KissUnescape(escaped) == content, "unescape undoes escape");
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::KissImportOneInput)
