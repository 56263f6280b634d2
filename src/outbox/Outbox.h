#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace varnok {

// One frame waiting in the outbox for one sender.
struct OutboxEntry {
    std::int64_t Id = 0;     // the frame's row; grows with the order of arrival
    std::string RxTimestamp; // the receive time, "yyyy-MM-dd HH:mm:ss.mmm UTC"
    std::string Frame;       // the frame's bytes after the KISS command byte
    int Attempts = 0;        // requests already made for it by this sender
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

// The durable queue of received frames for the senders that pass them on (SatNOGS DB, MQTT,
// InfluxDB...). One row per frame and one delivery row per sender that still has to pass it
// on; a frame leaves when its last delivery is done. Everything is committed to an SQLite
// database in write-ahead-log mode with full synchronisation before a caller goes on, so the
// queue survives a crash, kill -9 or a power loss of the process.
//
// The outbox holds at most MaxFrames frames: when more arrive while the peers stay away, the
// oldest frames are dropped and counted (DroppedFrames), so that a station that runs for
// months without its peers cannot fill its disk.
class Outbox {
public:
    // The file name of the outbox in the capture folder.
    static constexpr const char* FileName = "varnok-outbox.sqlite";
    // The default bound on the frames held (about 1 GB of the largest frames).
    static constexpr std::int64_t DefaultMaxFrames = 2'000'000;
    // The most rejected entries kept; older ones are forgotten first.
    static constexpr std::int64_t MaxRejected = 10'000;
    // The most bytes of a peer's reply kept with a rejected entry.
    static constexpr std::size_t MaxReplyBytes = 200;

    // Opens (and creates when needed) the outbox database at `path`. On failure returns no
    // outbox and sets `error` to the reason.
    static std::unique_ptr<Outbox> Open(const std::filesystem::path& path, std::string& error);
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
    // The frames held (waiting for at least one sender).
    std::int64_t FrameCount();

    // The bound on the frames held (see the class comment).
    void SetMaxFrames(std::int64_t maxFrames) { maxFrames_ = maxFrames; }
    // The frames dropped because the outbox was full, since it was opened.
    std::int64_t DroppedFrames() const { return droppedFrames_; }
    // The frames that the last successful Add queued (duplicates not counted).
    std::int64_t LastAddedFrames() const { return lastAdded_; }

    // Why the last operation failed; empty after a success.
    const std::string& LastError() const { return lastError_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    explicit Outbox(sqlite3* db, std::filesystem::path path);
    bool Exec(const char* sql);
    bool Fail(const char* what);
    // Fails with `what`, rolls the open transaction back and keeps the reason.
    bool Rollback(const char* what);
    // Removes the deliveries of `ids` by `sender`, and each frame that no other sender needs.
    bool RemoveDeliveries(const std::string& sender, const std::vector<std::int64_t>& ids);

    sqlite3* db_;
    std::filesystem::path path_;
    std::vector<std::string> senders_;
    std::int64_t maxFrames_ = DefaultMaxFrames;
    std::int64_t droppedFrames_ = 0;
    std::int64_t lastAdded_ = 0;
    std::string lastError_;
};

} // namespace varnok
