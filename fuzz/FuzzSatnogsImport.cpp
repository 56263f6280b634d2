// Fuzz target: a SatNOGS export's content through the importer.
//
// Input: one steering byte (the counters' start, see StartCount), then the file's content.

#include "FuzzSupport.h"

#include "frames/Importers.h"
#include "telemetry/FrameDecoders.h"

#include <algorithm>
#include <string>

namespace varnok::fuzz {

namespace {

// The frames that an export holds, read here on its own: lines end with CR LF, or with LF in a
// file that has no CR LF at all; a line equal to the line kept before it is a repeat; the text
// after the last line end is no line; a frame is the hexadecimal text from character 21 on, one
// byte per two characters (an odd last character makes a byte of its own).
KindCounts FramesOfKnownLength(std::string_view content) {
    const std::string_view end = content.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    KindCounts counts;
    std::string_view kept;
    bool first = true;
    std::size_t start = 0;
    for (std::size_t next; (next = content.find(end, start)) != std::string_view::npos;
         start = next + end.size()) {
        const std::string_view line = content.substr(start, next - start);
        if (!first && line == kept)
            continue;
        first = false;
        kept = line;
        const std::size_t hexLength = line.size() > 20 ? line.size() - 20 : 0;
        const std::size_t bytes = (hexLength + 1) / 2;
        counts.Basic += bytes == BasicFrameLength ? 1 : 0;
        counts.Extra += bytes == ExtraFrameLength ? 1 : 0;
        counts.Housekeeping += bytes == HousekeepingFrameLength ? 1 : 0;
    }
    return counts;
}

} // namespace

int SatnogsImportOneInput(const std::uint8_t* data, std::size_t size) {
    InputBytes input(data, size);
    const int startCount = StartCount(input.Take());
    const std::string_view content = input.Rest();

    TelemetryState& state = ProcessState(0);
    ResetState(state, startCount);
    QuietImportSink sink;
    ImportSatnogsContent(state, sink, content);

    CheckCounts(state, startCount, FramesOfKnownLength(content));

    // Line ends are made CR LF only where the text holds none.
    const auto lineEnds =
        static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    const std::string normalised = NormaliseLineEnds(std::string(content));
    if (content.find("\r\n") != std::string_view::npos)
        Check(normalised == content, "text with CR LF keeps its line ends");
    else
        Check(normalised.size() == content.size() + lineEnds, "every LF gains a CR");
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::SatnogsImportOneInput)
