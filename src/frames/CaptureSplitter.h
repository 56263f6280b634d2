#pragma once

#include "frames/KissCodec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// Splits a KISS capture, fed in chunks of any size, into its unescaped frames just as the
// import of a whole capture does: only what lies between two FENDs is a frame, and empty
// pieces are skipped. Memory stays bounded whatever the input: a piece longer than
// LongPieceLimit bytes is handed over shortened to what gives it its meaning (see Feed).
class CaptureSplitter {
public:
    // Longer than any frame of a known length can be, escaped: 2 x 157 bytes.
    static constexpr std::size_t LongPieceLimit = 4096;

    // A piece that went beyond LongPieceLimit before it ended, as a log line shows it: its first
    // bytes and its length, both unescaped and counting the command byte.
    struct LongPiece {
        std::string_view Start;
        std::uint64_t Length = 0;
    };

    // Ignores long pieces: the decoders have nothing to take from them.
    struct IgnoreLongPiece {
        void operator()(const LongPiece&) const {}
    };

    // Makes every long piece that Feed would not hand over as a timestamp record reach its
    // onLongPiece, with its first `startBytes` bytes, so that a log can show every piece.
    void DescribeLongPieces(std::size_t startBytes) { describedStart_ = startBytes; }

    // Feeds the next bytes of the capture and calls onFrame(std::string_view frame) for each
    // frame that they complete; the view is valid during the call only. A data piece longer
    // than LongPieceLimit bytes is not handed over: no frame of a known length is that long. A
    // timestamp record that long is handed over as its command byte and the 27 characters of
    // the time that it carries, or as its command byte alone when it carries none. Once
    // DescribeLongPieces was called, a long piece that is not handed over so goes to
    // onLongPiece(const LongPiece&) instead; a piece that lies whole in one chunk is always
    // handed over whole, whatever its length.
    template <typename OnFrame, typename OnLongPiece = IgnoreLongPiece>
    void Feed(std::string_view bytes, OnFrame&& onFrame, OnLongPiece&& onLongPiece = {});

    // Forgets everything fed so far, for the next capture. A piece without its closing FEND
    // is no frame and is dropped.
    void Reset();

private:
    std::string_view Unescaped(std::string_view raw);
    void Hold(std::string_view segment);
    void EnterLongPiece();
    void ScanLongTimestamp(std::string_view raw);
    void CountLongPiece(std::string_view raw);
    bool DescribesHeldPiece() const;
    std::string_view CompleteHeldPiece();

    bool started_ = false; // a FEND has been seen
    std::string held_;     // the start of a piece that began in an earlier chunk
    std::string scratch_;  // the unescaped frame, where it had escapes

    // A piece beyond LongPieceLimit: whether it is a timestamp record, whether its meaning is
    // settled, and, while its first "UTC" is still to come, the last characters before it.
    bool long_ = false;
    bool longTimestamp_ = false;
    bool longSettled_ = false;
    bool heldFesc_ = false;
    std::uint64_t longLength_ = 0;
    std::string longTail_;
    std::string longFrame_;

    // With DescribeLongPieces: how many first bytes a long piece keeps, those bytes, its length
    // so far, and whether its last raw byte was a FESC whose follower is still to come.
    std::size_t describedStart_ = 0;
    std::string describedBytes_;
    std::uint64_t describedLength_ = 0;
    bool countFesc_ = false;
};

template <typename OnFrame, typename OnLongPiece>
void CaptureSplitter::Feed(std::string_view bytes, OnFrame&& onFrame, OnLongPiece&& onLongPiece) {
    std::size_t position = 0;
    if (!started_) {
        const std::size_t first = bytes.find(FEND);
        if (first == std::string_view::npos)
            return;
        started_ = true;
        position = first + 1;
    }
    while (position < bytes.size()) {
        const std::size_t end = bytes.find(FEND, position);
        if (end == std::string_view::npos) {
            Hold(bytes.substr(position));
            return;
        }
        const std::string_view segment = bytes.substr(position, end - position);
        position = end + 1;
        if (held_.empty() && !long_) {
            // The common case: the whole piece lies in this chunk.
            if (!segment.empty())
                onFrame(Unescaped(segment));
            continue;
        }
        Hold(segment);
        if (DescribesHeldPiece()) {
            onLongPiece(LongPiece{describedBytes_, describedLength_});
        } else {
            const std::string_view frame = CompleteHeldPiece();
            if (!frame.empty())
                onFrame(frame);
        }
        held_.clear();
        long_ = false;
    }
}

} // namespace varnok
