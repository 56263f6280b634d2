#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnok {

// A frame received live that is to be passed on: its receive time and its bytes after the
// command byte.
struct QueuedFrame {
    std::string RxTimestamp;
    std::string Frame;
};

// Where the live receiver hands the frames of a read once they are captured, so that whatever
// passes them on (the forwarding) has them durably before any request is made. The receive
// path knows nothing of how they are kept or sent.
class FrameQueue {
public:
    virtual ~FrameQueue() = default;
    // Keeps the frames of one read as one step. On failure nothing of them is kept and the
    // result is a status text that names the store and the reason.
    virtual std::optional<std::string> Enqueue(const std::vector<QueuedFrame>& frames) = 0;
};

} // namespace varnok
