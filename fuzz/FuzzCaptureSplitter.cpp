// Fuzz target: a capture split in chunks must show every piece as the same capture split
// whole does. A piece that chunk ends cut beyond the splitter's limit keeps only its first
// bytes and its length, and those must be what the whole piece gives; a timestamp record must
// give the same time.
//
// Input: one steering byte (the chunk size, 1 to 256 bytes), then the capture.

#include "FuzzSupport.h"

#include "frames/CaptureFile.h"
#include "frames/CaptureSplitter.h"

#include <optional>
#include <string>
#include <vector>

namespace varnok::fuzz {

namespace {

// How many first bytes of a piece are compared.
constexpr std::size_t ShownBytes = 40;

// Every piece as a log would show it: its time, or its first bytes and its length.
std::vector<std::string> Shown(std::string_view capture, std::size_t chunk) {
    CaptureSplitter splitter;
    splitter.DescribeLongPieces(ShownBytes);
    std::vector<std::string> shown;
    const auto onFrame = [&](std::string_view frame) {
        Check(!frame.empty(), "a handed-over frame is never empty");
        if (const std::optional<std::string> time = TimestampRecordText(frame)) {
            shown.push_back("time " + *time);
            return;
        }
        std::string text(frame.substr(0, ShownBytes));
        text += " / " + std::to_string(frame.size());
        shown.push_back(std::move(text));
    };
    const auto onLongPiece = [&](const CaptureSplitter::LongPiece& piece) {
        Check(piece.Length > CaptureSplitter::LongPieceLimit / 2,
              "a long piece is longer than half the limit, unescaped");
        Check(piece.Start.size() == ShownBytes, "a long piece keeps the bytes asked for");
        std::string text(piece.Start);
        text += " / " + std::to_string(piece.Length);
        shown.push_back(std::move(text));
    };
    for (std::size_t at = 0; at < capture.size(); at += chunk)
        splitter.Feed(capture.substr(at, chunk), onFrame, onLongPiece);
    return shown;
}

} // namespace

int CaptureSplitterOneInput(const std::uint8_t* data, std::size_t size) {
    InputBytes input(data, size);
    const std::size_t chunk = std::size_t{input.Take()} + 1;
    const std::string_view capture = input.Rest();
    Check(Shown(capture, chunk) == Shown(capture, capture.size() + 1),
          "chunks show every piece as the whole capture does");
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::CaptureSplitterOneInput)
