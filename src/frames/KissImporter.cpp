#include "frames/CaptureFile.h"
#include "frames/CaptureSplitter.h"
#include "frames/FrameDispatch.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/LoggedHex.h"

namespace varnok {

namespace {

// The sink is asked to keep the window responsive after this many frames or bytes.
constexpr int PiecesPerPause = 64;
constexpr std::size_t BytesPerPause = std::size_t{64} << 10;

// A long piece keeps what its log line shows: the command byte and the bytes after it.
constexpr std::size_t LoggedStartBytes = 1 + MaxLoggedHexDigits / 2;

// Handles every piece between two FENDs in file order, as the capture splitter hands them
// over: logs each data frame, decodes those of a known length, and takes each receive time.
class PieceHandler {
public:
    PieceHandler(TelemetryState& state, ImportSink& sink) : state_(state), sink_(sink) {
        splitter_.DescribeLongPieces(LoggedStartBytes);
    }

    // Handles the pieces that the next bytes of the capture complete.
    void Feed(std::string_view bytes) {
        splitter_.Feed(
            bytes, [this](std::string_view frame) { HandleFrame(frame); },
            [this](const CaptureSplitter::LongPiece& piece) { HandleLongPiece(piece); });
    }

    // Lets the sink keep the window responsive. Events that run meanwhile (a live frame) may
    // set the receive time; the frames after the pause keep the one that this file gave.
    void Pause() {
        pieces_ = 0;
        bytes_ = 0;
        const std::string timestamp = state_.CurrentRxTimestamp;
        if (!sink_.KeepResponsive())
            stopped_ = true;
        state_.CurrentRxTimestamp = timestamp;
    }

    bool Stopped() const { return stopped_; }

private:
    void HandleFrame(std::string_view frame) {
        if (stopped_)
            return;
        // A frame with command byte 9 that carries no readable time is data, as the live path
        // decoded it.
        if (frame.front() == TimestampCommand && ReadTimestampRecord(state_, frame)) {
            Counted(frame.size());
            return;
        }
        Log(frame.substr(1), frame.size() - 1);
        if (const auto payload = KissDataPayload(frame))
            DecodeGuarded(state_, sink_, payload->Kind, payload->Bytes);
        Counted(frame.size());
    }

    // A piece too long for any frame of a known length: only its log line is left to write.
    void HandleLongPiece(const CaptureSplitter::LongPiece& piece) {
        if (stopped_)
            return;
        Log(piece.Start.substr(1), piece.Length - 1);
        Counted(LoggedStartBytes);
    }

    void Log(std::string_view start, std::uint64_t byteCount) {
        line_.assign(state_.CurrentRxTimestamp);
        line_ += " | ";
        AppendLoggedHexText(line_, start, byteCount);
        sink_.AppendLog(line_);
    }

    void Counted(std::size_t bytes) {
        bytes_ += bytes;
        if (++pieces_ >= PiecesPerPause || bytes_ >= BytesPerPause)
            Pause();
    }

    TelemetryState& state_;
    ImportSink& sink_;
    CaptureSplitter splitter_;
    std::string line_;
    int pieces_ = 0;
    std::size_t bytes_ = 0;
    bool stopped_ = false;
};

} // namespace

void ImportKissContent(TelemetryState& state, ImportSink& sink, std::string_view content) {
    // Only what lies between two FENDs is a frame: bytes before the first FEND and after the
    // last one belong to none.
    PieceHandler(state, sink).Feed(content);
}

void ImportKissFile(TelemetryState& state, ImportSink& sink, const std::filesystem::path& path) {
    // The file is read a chunk at a time, and the splitter keeps at most a few KiB of a piece
    // that a chunk's end cuts, so a capture of any size needs little memory and the window
    // answers throughout.
    std::ifstream file;
    std::string reason;
    if (OpenInputFile(path, file, reason)) {
        PieceHandler handler(state, sink);
        std::string buffer(InputChunkBytes, '\0');
        while (!handler.Stopped()) {
            const std::size_t got = ReadChunk(file, buffer.data(), buffer.size(), reason);
            if (!reason.empty()) {
                sink.FileFailed(path.string(), reason);
                break;
            }
            if (got == 0)
                break; // the unfinished piece at the end belongs to no frame
            handler.Feed(std::string_view(buffer.data(), got));
            handler.Pause();
        }
    } else {
        sink.FileFailed(path.string(), reason);
    }
    sink.BusyChanged(false);
    sink.FileImported();
}

} // namespace varnok
