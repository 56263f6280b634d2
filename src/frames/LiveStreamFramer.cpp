/*
 * Splits the stream into FEND-delimited frames with a three-phase state machine kept across Feed
 * calls. Bytes before any FEND count as garbage, bytes after a FEND gather in partial_ until the
 * next FEND closes a frame, and a run over the limit switches to dropping bytes until the next
 * FEND. Reset returns to the first phase but keeps both totals.
 */
#include "frames/LiveStreamFramer.h"

#include <cstring>

namespace varnok {

namespace {
constexpr char Fend = static_cast<char>(0xC0);
} // namespace

LiveStreamFramer::LiveStreamFramer(std::size_t maxFrameBytes)
    : maxFrameBytes_(maxFrameBytes == 0 ? 1 : maxFrameBytes) {}

std::vector<std::string> LiveStreamFramer::Feed(std::string_view chunk) {
    std::vector<std::string> frames;
    std::size_t pos = 0;
    while (pos < chunk.size()) {
        const void* hit = std::memchr(chunk.data() + pos, Fend, chunk.size() - pos);
        const std::size_t fend =
            hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - chunk.data())
                : chunk.size();
        const std::string_view run = chunk.substr(pos, fend - pos);

        switch (phase_) {
        case Phase::BeforeFirstFend:
            garbageBytes_ += run.size();
            break;
        case Phase::Discarding:
            break;
        case Phase::InFrame:
            // Example with 2048: 2000 pending plus a 100-byte run makes 2100, so both are dropped
            // and the run counts once however long it grows.
            if (partial_.size() + run.size() > maxFrameBytes_) {
                partial_.clear();
                ++discardedRuns_;
                phase_ = Phase::Discarding;
            } else {
                partial_.append(run);
            }
            break;
        }

        if (!hit)
            break;
        // A FEND closes the frame in progress (if it holds anything) and opens the next.
        if (phase_ == Phase::InFrame && !partial_.empty()) {
            std::string frame;
            frame.reserve(partial_.size() + 2);
            frame.push_back(Fend);
            frame.append(partial_);
            frame.push_back(Fend);
            frames.push_back(std::move(frame));
            partial_.clear();
        }
        phase_ = Phase::InFrame;
        pos = fend + 1;
    }
    return frames;
}

void LiveStreamFramer::Reset() {
    phase_ = Phase::BeforeFirstFend;
    partial_.clear();
    partial_.shrink_to_fit();
}

} // namespace varnok
