#include "frames/FrameDispatch.h"
#include "frames/Importers.h"
#include "frames/LoggedHex.h"
#include "telemetry/FrameDecoders.h"
#include "telemetry/ByteTexts.h"

#include <algorithm>
#include <string>

namespace varnok {

namespace {

constexpr int ProgressStep = 100;

// Long work asks the sink to keep the window responsive after this many lines or bytes.
constexpr std::size_t LinesPerPause = 64;
constexpr std::size_t BytesPerPause = std::size_t{256} << 10;

// Counts lines and bytes and asks the sink to keep the window responsive now and then; false
// once the sink wants the import to stop.
class Pacer {
public:
    explicit Pacer(ImportSink& sink) : sink_(sink) {}
    bool Step(std::size_t bytes) {
        bytes_ += bytes;
        if (++lines_ < LinesPerPause && bytes_ < BytesPerPause)
            return !stopped_;
        lines_ = 0;
        bytes_ = 0;
        if (!sink_.KeepResponsive())
            stopped_ = true;
        return !stopped_;
    }
    bool Stopped() const { return stopped_; }

private:
    ImportSink& sink_;
    std::size_t lines_ = 0;
    std::size_t bytes_ = 0;
    bool stopped_ = false;
};

// The lines of `text` between line ends, as views into it. Empty text has no lines; otherwise
// the text after the last line end is the last entry, empty when the text ends with one. The
// line end is CR LF; in a text without any CR LF it is LF, which gives the lines that the text
// would have with every LF made CR LF, without a copy of it.
std::vector<std::string_view> SplitLines(std::string_view text, Pacer& pacer) {
    std::vector<std::string_view> lines;
    if (text.empty())
        return lines;
    const bool crLf = text.find("\r\n") != std::string_view::npos;
    const std::string_view end = crLf ? std::string_view("\r\n") : std::string_view("\n");
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(end, start);
        if (found == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, found - start));
        if (!pacer.Step(found - start))
            return lines;
        start = found + end.size();
    }
}

void ImportLine(TelemetryState& state, ImportSink& sink, std::string_view text, std::string& frame,
                std::string& line) {
    state.CurrentRxTimestamp.assign(text.substr(0, SatnogsTimestampLength));
    const std::string_view hex = text.size() > SatnogsHexStart ? text.substr(SatnogsHexStart) : "";

    // Only a frame of a decoder's length is built: a line of megabytes is logged, not decoded.
    const std::size_t frameBytes = (hex.size() + 1) / 2;
    const std::optional<StoreKind> kind = SatnogsFrameStore(frameBytes);

    line.assign(state.CurrentRxTimestamp);
    line += " | ";
    AppendLoggedDigits(line, hex, frameBytes); // as it stands, in its own case
    sink.AppendLog(line);

    if (!kind)
        return; // logged only
    SatnogsFrameBytes(hex, frame);
    DecodeGuarded(state, sink, *kind, frame);
}

// The list without entries that repeat the entry kept before them; progress to the sink.
template <typename Text>
std::vector<Text> RemoveRepeats(const std::vector<Text>& lines, ImportSink& sink, Pacer& pacer) {
    std::vector<Text> kept;
    if (lines.empty())
        return kept;
    kept.reserve(lines.size());
    kept.push_back(lines.front());
    for (std::size_t i = 1; i < lines.size() && pacer.Step(lines[i].size()); ++i) {
        if (lines[i] != kept.back())
            kept.push_back(lines[i]);
        sink.ProgressMade(static_cast<int>(i));
    }
    return kept;
}

} // namespace

int HexPairValue(std::string_view piece) {
    int value = 0;
    for (const char c : piece) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

std::optional<StoreKind> SatnogsFrameStore(std::size_t bytes) {
    switch (bytes) {
    case BasicFrameLength:
        return StoreKind::Basic;
    case ExtraFrameLength:
        return StoreKind::Extra;
    case HousekeepingFrameLength:
        return StoreKind::Housekeeping;
    default:
        return std::nullopt;
    }
}

void SatnogsFrameBytes(std::string_view hex, std::string& frame) {
    frame.resize((hex.size() + 1) / 2);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(HexPairValue(hex.substr(2 * i, 2)));
}

std::string NormaliseLineEnds(std::string text) {
    if (text.find("\r\n") != std::string::npos)
        return text;
    std::string result;
    result.reserve(text.size() + text.size() / 32 + 1);
    for (const char c : text) {
        if (c == '\n')
            result.push_back('\r');
        result.push_back(c);
    }
    return result;
}

std::vector<std::string> RemoveAdjacentDuplicates(const std::vector<std::string>& lines,
                                                  ImportSink& sink) {
    Pacer pacer(sink);
    return RemoveRepeats(lines, sink, pacer);
}

void ImportSatnogsContent(TelemetryState& state, ImportSink& sink, std::string_view content) {
    // The lines are views into the content: an export of hundreds of megabytes is held once.
    Pacer pacer(sink);
    const std::vector<std::string_view> lines = SplitLines(content, pacer);
    if (pacer.Stopped())
        return;
    sink.AppendLog("records from SatNOGS: " +
                   std::to_string(static_cast<long long>(lines.size()) - 1));
    const std::vector<std::string_view> kept = RemoveRepeats(lines, sink, pacer);
    if (pacer.Stopped())
        return;
    sink.AppendLog("after removing duplicates: " +
                   std::to_string(static_cast<long long>(kept.size()) - 1));

    // The last entry (the text after the last line end) is never imported; the others are
    // decoded from the end of the file to its start, oldest first in a newest-first export.
    // When that text repeated the line before it, the repeat removal has dropped it already and
    // the last kept entry is that line, whose frame must not be lost.
    long long last = static_cast<long long>(kept.size()) - 2;
    if (lines.size() >= 2 && !lines.back().empty() && lines.back() == lines[lines.size() - 2])
        ++last;
    std::string frame;
    std::string line;
    for (long long k = last; k >= 0; --k) {
        if (k % ProgressStep == 0) {
            sink.ProgressMade(static_cast<int>(k));
            sink.YieldToEvents();
        }
        const std::string_view text = kept[static_cast<std::size_t>(k)];
        ImportLine(state, sink, text, frame, line);
        if (!pacer.Step(std::min(text.size(), MaxLoggedHexDigits)))
            return;
    }
}

void ImportSatnogsCsv(TelemetryState& state, ImportSink& sink, const std::filesystem::path& path) {
    sink.BusyChanged(true);
    std::string content;
    std::string reason;
    bool stopped = false;
    const auto keepResponsive = [&] { return !(stopped = !sink.KeepResponsive()); };
    if (ReadWholeFile(path, content, reason, keepResponsive))
        ImportSatnogsContent(state, sink, content);
    else if (!stopped)
        sink.FileFailed(path.string(), reason);
    sink.BusyChanged(false);
    sink.FileImported();
}

} // namespace varnok
