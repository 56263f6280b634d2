#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace varnok {

// One frame waiting in the outbox for one sender.
struct OutboxEntry {
    std::int64_t Id = 0;     // the frame's row; grows with the order of arrival
    std::string RxTimestamp; // the receive time, "yyyy-MM-dd HH:mm:ss.mmm UTC"
    std::string Frame;       // the frame's bytes after the KISS command byte
    int Attempts = 0;        // requests already made for it by this sender
    // The frame's place among the frames queued with the same receive time (0 for the first),
    // so that frames of one read can be told apart by their time and place.
    int SameTimeIndex = 0;
};

// A frame to be queued: its receive time and its bytes after the command byte.
struct OutboxFrame {
    std::string RxTimestamp;
    std::string Frame;
};

// A delivery that a sender's peer refused for good.
struct RejectedEntry {
    std::string Sender;
    std::string RxTimestamp;
    std::string Frame;
    int Status = 0;    // the peer's status code (HTTP status)
    std::string Reply; // the first bytes of the peer's reply
};

// Frames that gave way at the outbox's bound in one step.
struct OutboxDrop {
    std::int64_t Frames = 0;       // how many
    std::string OldestRxTimestamp; // the receive time of the oldest of them
};

// The durable queue of received frames for the senders that pass them on (SatNOGS DB, MQTT,
// InfluxDB...). One row per frame and one delivery row per sender that still has to pass it
// on; a frame leaves when its last delivery is done. Everything is committed to an SQLite
// database in write-ahead-log mode with full synchronisation before a caller goes on, so the
// queue survives a crash, kill -9 or a power loss of the process.
//
// The outbox holds MaxBytes bytes of frames (each frame counted with its share of the
// database's rows and indexes, EntryBytes): when more arrive while the peers stay away, the
// oldest frames are dropped down to the bound, counted (DroppedFrames) and reported (LastDrop),
// so that a station that runs for months without its peers cannot fill its disk. The drop
// waits until the bound is passed by DropSlack, so that a full outbox deletes its oldest frames
// in slices rather than a few in every transaction; no frame goes earlier than the bound asks. A frame is found again by a
// 64-bit hash of its receive time and bytes, and a duplicate is one whose stored time and bytes
// are equal: the bytes are stored once.
//
// A file that is not a database or fails SQLite's quick check is moved aside as
// "<name>.corrupt-<UTC time>" and a fresh outbox is started in its place (SetAside).
class Outbox {
public:
    // The file name of the outbox in the capture folder.
    static constexpr const char* FileName = "varnok-outbox.sqlite";
    // The default bound on the bytes held: 1024 MiB.
    static constexpr std::int64_t DefaultMaxBytes = 1024LL * 1024 * 1024;
    // How far the bytes held may pass the bound before the oldest frames are dropped down to
    // it: a 64th of the bound, at most 16 MiB.
    static constexpr std::int64_t DropSlack(std::int64_t maxBytes) {
        return std::min<std::int64_t>(maxBytes / 64, 16LL * 1024 * 1024);
    }
    // What a frame counts against the bound besides its bytes and receive time: its rows and
    // index entries (two senders).
    static constexpr std::int64_t FrameOverheadBytes = 128;
    // The database's page: a frame too large to share one with another takes one of its own.
    static constexpr std::int64_t PageBytes = 4096;
    // The bytes a frame counts against the bound: about what it takes on the disk.
    static constexpr std::int64_t EntryBytes(std::size_t rxBytes, std::size_t frameBytes) {
        const auto row = static_cast<std::int64_t>(rxBytes + frameBytes) + FrameOverheadBytes;
        return row > PageBytes / 2 - 64 && row < PageBytes + FrameOverheadBytes
                   ? PageBytes + FrameOverheadBytes
                   : row;
    }
    static std::int64_t EntryBytes(const OutboxFrame& frame) {
        return EntryBytes(frame.RxTimestamp.size(), frame.Frame.size());
    }
    // The most rejected entries kept; older ones are forgotten first.
    static constexpr std::int64_t MaxRejected = 10'000;
    // The most bytes of a peer's reply kept with a rejected entry.
    static constexpr std::size_t MaxReplyBytes = 200;

    // Opens (and creates when needed) the outbox database at `path`, holding at most
    // `maxBytes`. A corrupt file is set aside and a fresh outbox started (see SetAside). On
    // failure returns no outbox and sets `error` to the reason.
    static std::unique_ptr<Outbox> Open(const std::filesystem::path& path, std::string& error,
                                        std::int64_t maxBytes = DefaultMaxBytes);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Registers a sender by name: frames queued from now on get a delivery row for it.
    // Deliveries already queued for it (from an earlier run) stay and are sent first.
    void AddSender(const std::string& sender);

    // Queues the frames in order, in one transaction, with a delivery for every registered
    // sender. A frame already queued with the same receive time and bytes is not queued
    // again. Returns false (and the reason in LastError) when the transaction failed.
    bool Add(const std::vector<OutboxFrame>& frames);
    // Queues entries as Add does, with a delivery for each of `senders` (registered or not)
    // instead: entries that are not frames, for the senders that pass them on.
    bool AddFor(const std::vector<OutboxFrame>& frames, const std::vector<std::string>& senders);

    // The oldest entry that `sender` still has to deliver.
    std::optional<OutboxEntry> Next(const std::string& sender);
    // The delivery of `id` by `sender` is done; the frame leaves once no sender needs it.
    bool MarkDelivered(const std::string& sender, std::int64_t id);
    // The peer refused `id` for good: it moves to the rejected list and is never retried.
    bool MarkRejected(const std::string& sender, std::int64_t id, int status,
                      std::string_view reply);
    // An attempt of `sender` at `id` failed and will be retried; `error` is kept with it.
    bool MarkAttemptFailed(const std::string& sender, std::int64_t id, std::string_view error);

    // Up to `limit` of the oldest entries that `sender` still has to deliver, oldest first.
    std::vector<OutboxEntry> NextEntries(const std::string& sender, int limit);
    // The deliveries of all `ids` by `sender` are done, in one transaction.
    bool MarkDelivered(const std::string& sender, const std::vector<std::int64_t>& ids);

    // The deliveries that `sender` still has to make.
    std::int64_t QueuedCount(const std::string& sender);
    // The rejected entries of `sender`, oldest first.
    std::vector<RejectedEntry> Rejected(const std::string& sender);
    std::int64_t RejectedCount(const std::string& sender);
    // Moves the rejected entries of `sender` back into its queue, in order of receipt, behind
    // what is queued. Returns how many moved, or no value (and LastError) on failure.
    std::optional<std::int64_t> RequeueRejected(const std::string& sender);
    // The frames held (waiting for at least one sender).
    std::int64_t FrameCount();

    // The bound on the bytes held (see the class comment).
    void SetMaxBytes(std::int64_t maxBytes) { maxBytes_ = maxBytes; }
    std::int64_t MaxBytes() const { return maxBytes_; }
    // The bytes that the frames held count against the bound.
    std::int64_t HeldBytes() const { return heldBytes_; }
    // The frames dropped because the outbox was full, since it was opened.
    std::int64_t DroppedFrames() const { return droppedFrames_; }
    // The frames that the last successful Add dropped at the bound (none: Frames is 0).
    const OutboxDrop& LastDrop() const { return lastDrop_; }
    // Where a corrupt outbox file was moved when this one was opened, with the reason; empty
    // when the file was sound.
    const std::string& SetAside() const { return setAside_; }
    // The frames that the last successful Add queued (duplicates not counted).
    std::int64_t LastAddedFrames() const { return lastAdded_; }

    // Why the last operation failed; empty after a success.
    const std::string& LastError() const { return lastError_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    explicit Outbox(sqlite3* db, std::filesystem::path path);
    // Opens the file as it is; `corrupt` tells a file that is no sound database from other
    // failures.
    static std::unique_ptr<Outbox> OpenFile(const std::filesystem::path& path, std::string& error,
                                            bool& corrupt);
    // Brings a file of the earlier layout (frame bytes in the unique index) to this one.
    bool Upgrade();
    // Drops the oldest frames until the bytes held are within the bound, in the open
    // transaction.
    bool DropOverBound();
    bool Exec(const char* sql);
    // Commits the open transaction and counts the bytes it freed.
    bool Commit();
    bool Fail(const char* what);
    // Fails with `what`, rolls the open transaction back and keeps the reason.
    bool Rollback(const char* what);
    // Removes the deliveries of `ids` by `sender`, and each frame that no other sender needs.
    bool RemoveDeliveries(const std::string& sender, const std::vector<std::int64_t>& ids);

    sqlite3* db_;
    std::filesystem::path path_;
    std::vector<std::string> senders_;
    std::int64_t maxBytes_ = DefaultMaxBytes;
    std::int64_t heldBytes_ = 0;
    std::int64_t pendingFreed_ = 0; // freed by the open transaction
    std::int64_t droppedFrames_ = 0;
    OutboxDrop lastDrop_;
    std::string setAside_;
    // The receive time of the last frame queued and the place of the next frame with it.
    std::string lastRxTimestamp_;
    int nextSameTimeIndex_ = 0;
    std::int64_t lastAdded_ = 0;
    std::string lastError_;
};

} // namespace varnok
