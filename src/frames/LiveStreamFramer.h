#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// Cuts a KISS byte stream that arrives in chunks of any size into whole frames. A frame is
// handed out as received, from its opening FEND to its closing FEND (both included); two
// frames may share the FEND between them. Bytes before the first FEND belong to no frame and
// are dropped; FENDs in a row delimit empty frames, which are skipped.
class LiveStreamFramer {
public:
    // The longest run of bytes between two FENDs that is kept; the longest frame of the
    // satellite is 157 bytes, and even fully escaped it stays far below this.
    static constexpr std::size_t DefaultMaxFrameBytes = 2048;

    explicit LiveStreamFramer(std::size_t maxFrameBytes = DefaultMaxFrameBytes);

    // Takes the next chunk of the stream and returns every frame that it completes, in order.
    std::vector<std::string> Feed(std::string_view chunk);

    // Forgets the partial frame and the position in the stream (a new connection).
    void Reset();

    // Bytes since the last FEND of a frame not yet closed (kept for the next chunk).
    std::size_t PendingBytes() const { return partial_.size(); }
    // Bytes dropped because they stood before the first FEND.
    std::size_t GarbageBytes() const { return garbageBytes_; }
    // Runs without FEND that grew longer than the limit and were discarded whole.
    int DiscardedRuns() const { return discardedRuns_; }

private:
    enum class Phase {
        BeforeFirstFend, // nothing seen but garbage
        InFrame,         // after a FEND; partial_ holds the bytes since it
        Discarding,      // an over-long run: drop everything up to the next FEND
    };

    std::size_t maxFrameBytes_;
    Phase phase_ = Phase::BeforeFirstFend;
    std::string partial_; // bytes after the opening FEND, FEND excluded
    std::size_t garbageBytes_ = 0;
    int discardedRuns_ = 0;
};

} // namespace varnok
