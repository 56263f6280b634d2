#include "FrameDispatch.h"
#include "Importers.h"
#include "telemetry/FrameDecoders.h"
#include "telemetry/TextRoutines.h"

#include <string>

namespace varnok {

namespace {

constexpr std::size_t TimestampLength = 19;
constexpr std::size_t HexStart = 20; // the separator is character 20, the digits follow
constexpr int ProgressStep = 100;

// The lines of `text` between CR LF pairs, as views into it. Empty text has no lines; otherwise
// the text after the last CR LF is the last entry, empty when the text ends with a line end.
std::vector<std::string_view> SplitAtCrLf(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty())
        return lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
}

void ImportLine(TelemetryState& state, ImportSink& sink, std::string_view text, std::string& frame,
                std::string& line) {
    state.CurrentRxTimestamp.assign(text.substr(0, TimestampLength));
    const std::string_view hex = text.size() > HexStart ? text.substr(HexStart) : "";

    frame.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2)
        frame.push_back(static_cast<char>(HexPairValue(hex.substr(i, 2))));

    line.assign(state.CurrentRxTimestamp);
    line += " | ";
    line += hex; // logged as it stands, in its own case
    sink.AppendLog(line);

    switch (frame.size()) {
    case BasicFrameLength:
        DecodeGuarded(state, sink, StoreKind::Basic, frame);
        break;
    case ExtraFrameLength:
        DecodeGuarded(state, sink, StoreKind::Extra, frame);
        break;
    case HousekeepingFrameLength:
        DecodeGuarded(state, sink, StoreKind::Housekeeping, frame);
        break;
    default:
        break; // logged only
    }
}

// The list without entries that repeat the entry kept before them; progress to the sink.
template <typename Text>
std::vector<Text> RemoveRepeats(const std::vector<Text>& lines, ImportSink& sink) {
    std::vector<Text> kept;
    if (lines.empty())
        return kept;
    kept.reserve(lines.size());
    kept.push_back(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] != kept.back())
            kept.push_back(lines[i]);
        sink.ShowProgress(static_cast<int>(i));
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
    return RemoveRepeats(lines, sink);
}

void ImportSatnogsContent(TelemetryState& state, ImportSink& sink, std::string_view content) {
    // The lines are views into the content (or into its copy with CR LF line ends, made only
    // when it has none): an export of hundreds of megabytes is not held three or four times.
    std::string normalised;
    std::string_view text = content;
    if (content.find("\r\n") == std::string_view::npos &&
        content.find('\n') != std::string_view::npos) {
        normalised = NormaliseLineEnds(std::string(content));
        text = normalised;
    }
    const std::vector<std::string_view> lines = SplitAtCrLf(text);
    sink.AppendLog("records from SatNOGS: " +
                   std::to_string(static_cast<long long>(lines.size()) - 1));
    const std::vector<std::string_view> kept = RemoveRepeats(lines, sink);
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
            sink.ShowProgress(static_cast<int>(k));
            sink.YieldToEvents();
        }
        ImportLine(state, sink, kept[static_cast<std::size_t>(k)], frame, line);
    }
}

void ImportSatnogsCsv(TelemetryState& state, ImportSink& sink, const std::filesystem::path& path) {
    sink.SetBusyPointer(true);
    std::string content;
    std::string reason;
    if (ReadWholeFile(path, content, reason))
        ImportSatnogsContent(state, sink, content);
    else
        sink.FileFailed(path.string(), reason);
    sink.SetBusyPointer(false);
    sink.RefreshDisplay();
}

} // namespace varnok
