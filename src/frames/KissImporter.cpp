#include "frames/CaptureFile.h"
#include "frames/FrameDispatch.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/LoggedHex.h"

namespace varnok {

namespace {

// The sink is asked to keep the window responsive after this many pieces or bytes.
constexpr int PiecesPerPause = 64;
constexpr std::size_t BytesPerPause = std::size_t{64} << 10;

// Splits capture bytes at FEND and handles every piece between two FENDs in file order. The
// bytes may come in chunks: the caller keeps the unfinished piece for the next one.
class PieceHandler {
public:
    PieceHandler(TelemetryState& state, ImportSink& sink) : state_(state), sink_(sink) {}

    // Handles the pieces of `text` that begin at the FEND at `start`; FENDs before `searchFrom`
    // have been looked for already. Returns the position of the last FEND, where the
    // unfinished piece begins.
    std::size_t HandlePieces(std::string_view text, std::size_t start, std::size_t searchFrom) {
        std::size_t from = std::max(start + 1, searchFrom);
        while (!stopped_) {
            const std::size_t end = text.find(FEND, from);
            if (end == std::string_view::npos)
                break;
            const std::string_view piece = text.substr(start + 1, end - start - 1);
            start = end;
            from = end + 1;
            if (piece.empty())
                continue;
            HandlePiece(piece);
            bytes_ += piece.size();
            if (++pieces_ >= PiecesPerPause || bytes_ >= BytesPerPause)
                Pause();
        }
        return start;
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
    void HandlePiece(std::string_view piece) {
        // Most pieces hold no escape and are used where they lie.
        std::string_view frame = piece;
        if (piece.find(FESC) != std::string_view::npos) {
            KissUnescapeInto(piece, frame_);
            frame = frame_;
        }
        // A frame with command byte 9 that carries no readable time is data, as the live path
        // decoded it.
        if (frame.front() == TimestampCommand && ReadTimestampRecord(state_, frame))
            return;
        line_.assign(state_.CurrentRxTimestamp);
        line_ += " | ";
        AppendLoggedHexText(line_, frame.substr(1));
        sink_.AppendLog(line_);

        if (const auto payload = KissDataPayload(frame))
            DecodeGuarded(state_, sink_, payload->Kind, payload->Bytes);
    }

    TelemetryState& state_;
    ImportSink& sink_;
    std::string frame_; // a piece with escapes, unescaped; its memory kept for the next
    std::string line_;
    int pieces_ = 0;
    std::size_t bytes_ = 0;
    bool stopped_ = false;
};

} // namespace

void ImportKissContent(TelemetryState& state, ImportSink& sink, std::string_view content) {
    // Only what lies between two FENDs is a frame: bytes before the first FEND and after the
    // last one belong to none.
    const std::size_t start = content.find(FEND);
    if (start == std::string_view::npos)
        return;
    PieceHandler(state, sink).HandlePieces(content, start, 0);
}

void ImportKissFile(TelemetryState& state, ImportSink& sink, const std::filesystem::path& path) {
    // The file is read a chunk at a time and only the unfinished piece at a chunk's end is
    // kept, so a capture of any size needs little memory and the window answers throughout.
    std::ifstream file;
    std::string reason;
    if (OpenInputFile(path, file, reason)) {
        PieceHandler handler(state, sink);
        std::string buffer; // from the FEND that opens the unfinished piece on
        buffer.reserve(InputChunkBytes);
        bool fendSeen = false;
        while (!handler.Stopped()) {
            // The chunk fills the buffer's room after the unfinished piece; only a piece that
            // fills most of it makes it grow.
            const std::size_t kept = buffer.size();
            const std::size_t room = buffer.capacity() - kept;
            const std::size_t wanted = room >= InputChunkBytes / 4 ? room : InputChunkBytes;
            buffer.resize(kept + wanted);
            const std::size_t got = ReadChunk(file, buffer.data() + kept, wanted, reason);
            buffer.resize(kept + got);
            if (!reason.empty()) {
                sink.FileFailed(path.string(), reason);
                break;
            }
            if (got == 0)
                break; // the unfinished piece at the end belongs to no frame
            std::size_t start = 0;
            if (!fendSeen) {
                start = buffer.find(FEND);
                if (start == std::string::npos) {
                    buffer.clear(); // bytes before the first FEND
                    continue;
                }
                fendSeen = true;
            }
            const std::size_t last = handler.HandlePieces(buffer, start, kept);
            buffer.erase(0, last);
            handler.Pause();
        }
    } else {
        sink.FileFailed(path.string(), reason);
    }
    sink.SetBusyPointer(false);
    sink.FileImported();
}

} // namespace varnok
