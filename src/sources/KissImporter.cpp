#include "CaptureFile.h"
#include "FrameDispatch.h"
#include "Importers.h"
#include "KissCodec.h"
#include "telemetry/TextRoutines.h"

namespace varnok {

namespace {

// Lengths of unescaped KISS frames, command byte included.
constexpr std::size_t KissBasicLength = 70;
constexpr std::size_t KissExtraLength = 151;
constexpr std::size_t KissHousekeepingLength = 157;

// Bytes that precede the decoder's part of a housekeeping frame: the command byte and four
// bytes of the radio's header.
constexpr std::size_t KissHousekeepingSkip = 5;

void HandleDataFrame(TelemetryState& state, ImportSink& sink, std::string_view frame,
                     std::string& line) {
    line.assign(state.CurrentRxTimestamp);
    line += " | ";
    AppendHexText(line, frame.substr(1));
    sink.AppendLog(line);

    switch (frame.size()) {
    case KissBasicLength:
        DecodeGuarded(state, sink, StoreKind::Basic, frame.substr(1));
        break;
    case KissExtraLength:
        DecodeGuarded(state, sink, StoreKind::Extra, frame.substr(1));
        break;
    case KissHousekeepingLength:
        DecodeGuarded(state, sink, StoreKind::Housekeeping, frame.substr(KissHousekeepingSkip));
        break;
    default:
        break; // logged only
    }
}

} // namespace

void ImportKissContent(TelemetryState& state, ImportSink& sink, std::string_view content) {
    // Only what lies between two FENDs is a frame: bytes before the first FEND and after the
    // last one belong to none.
    std::size_t start = content.find(FEND);
    std::string line;
    while (start != std::string_view::npos) {
        const std::size_t end = content.find(FEND, start + 1);
        if (end == std::string_view::npos)
            break;
        const std::string_view piece = content.substr(start + 1, end - start - 1);
        start = end;
        if (piece.empty())
            continue;
        const std::string frame = KissUnescape(piece);
        // A frame with command byte 9 that carries no readable time is data, as the live
        // path decoded it.
        if (frame.front() == TimestampCommand && ReadTimestampRecord(state, frame))
            continue;
        HandleDataFrame(state, sink, frame, line);
    }
}

void ImportKissFile(TelemetryState& state, ImportSink& sink, const std::filesystem::path& path) {
    std::string content;
    std::string reason;
    if (ReadWholeFile(path, content, reason))
        ImportKissContent(state, sink, content);
    else
        sink.FileFailed(path.string(), reason);
    sink.SetBusyPointer(false);
    sink.RefreshDisplay();
}

} // namespace varnok
