#include "outbox/Outbox.h"

#include <sqlite3.h>

#include <utility>

namespace varnok {

namespace {

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& BindText(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int index, std::string_view bytes) {
        // A zero-length blob is still a blob, not NULL.
        sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Bytes(int column) const {
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The tables: a frame row per received frame, a delivery row per sender that still has to
// pass it on, and the deliveries that a peer refused for good.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS frames(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rx_time TEXT NOT NULL,
    frame BLOB NOT NULL,
    UNIQUE(rx_time, frame));
CREATE TABLE IF NOT EXISTS deliveries(
    sender TEXT NOT NULL,
    frame_id INTEGER NOT NULL REFERENCES frames(id) ON DELETE CASCADE,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    PRIMARY KEY(sender, frame_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS deliveries_by_frame ON deliveries(frame_id);
CREATE TABLE IF NOT EXISTS rejected(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sender TEXT NOT NULL,
    rx_time TEXT NOT NULL,
    frame BLOB NOT NULL,
    status INTEGER NOT NULL,
    reply BLOB NOT NULL);
)sql";

} // namespace

std::unique_ptr<Outbox> Outbox::Open(const std::filesystem::path& path, std::string& error) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Outbox> outbox(new Outbox(db, path));
    // Another process on the same folder (a second station) waits a little instead of failing.
    sqlite3_busy_timeout(db, 2000);
    // WAL with full synchronisation: a commit is on the disk before Add returns.
    if (!outbox->Exec("PRAGMA journal_mode=WAL") || !outbox->Exec("PRAGMA synchronous=FULL") ||
        !outbox->Exec("PRAGMA foreign_keys=ON") || !outbox->Exec(Schema)) {
        error = outbox->lastError_;
        return nullptr;
    }
    Statement mode(db, "PRAGMA journal_mode");
    if (mode.Step() != SQLITE_ROW || mode.Bytes(0) != "wal") {
        error = "the database does not keep a write-ahead log";
        return nullptr;
    }
    return outbox;
}

Outbox::Outbox(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

Outbox::~Outbox() {
    sqlite3_close(db_);
}

bool Outbox::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        lastError_ = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return false;
    }
    lastError_.clear();
    return true;
}

bool Outbox::Fail(const char* what) {
    lastError_ = std::string(what) + ": " + sqlite3_errmsg(db_);
    return false;
}

void Outbox::AddSender(const std::string& sender) {
    for (const std::string& known : senders_)
        if (known == sender)
            return;
    senders_.push_back(sender);
}

bool Outbox::Add(const std::vector<OutboxFrame>& frames) {
    return AddFor(frames, senders_);
}

bool Outbox::AddFor(const std::vector<OutboxFrame>& frames,
                    const std::vector<std::string>& senders) {
    lastAdded_ = 0;
    if (frames.empty())
        return true;
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    const auto rollback = [this](const char* what) { return Rollback(what); };
    Statement insertFrame(db_, "INSERT OR IGNORE INTO frames(rx_time, frame) VALUES(?, ?)");
    Statement insertDelivery(db_, "INSERT INTO deliveries(sender, frame_id) VALUES(?, ?)");
    if (!insertFrame.Ok() || !insertDelivery.Ok())
        return rollback("the outbox cannot be written");
    std::int64_t added = 0;
    for (const OutboxFrame& frame : frames) {
        insertFrame.BindText(1, frame.RxTimestamp).BindBlob(2, frame.Frame);
        if (insertFrame.Step() != SQLITE_DONE)
            return rollback("a frame cannot be queued");
        insertFrame.Reset();
        if (sqlite3_changes(db_) == 0)
            continue; // already queued
        ++added;
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        for (const std::string& sender : senders) {
            insertDelivery.BindText(1, sender).Bind(2, id);
            if (insertDelivery.Step() != SQLITE_DONE)
                return rollback("a delivery cannot be queued");
            insertDelivery.Reset();
        }
    }
    if (added > 0 && maxFrames_ > 0) {
        // Over the bound, the oldest frames give way (their deliveries go with them). The span
        // of ids is an upper bound of the count that costs no scan; only when it exceeds the
        // bound are the frames counted.
        Statement span(db_, "SELECT coalesce(max(id) - min(id) + 1, 0) FROM frames");
        if (span.Step() != SQLITE_ROW)
            return rollback("the outbox cannot be read");
        if (span.Int(0) > maxFrames_) {
            Statement count(db_, "SELECT count(*) FROM frames");
            if (count.Step() != SQLITE_ROW)
                return rollback("the outbox cannot be read");
            const std::int64_t excess = count.Int(0) - maxFrames_;
            if (excess > 0) {
                Statement drop(db_, "DELETE FROM frames WHERE id IN "
                                    "(SELECT id FROM frames ORDER BY id LIMIT ?)");
                drop.Bind(1, excess);
                if (drop.Step() != SQLITE_DONE)
                    return rollback("the oldest frames cannot be dropped");
                droppedFrames_ += excess;
            }
        }
    }
    if (!Exec("COMMIT"))
        return rollback("the outbox cannot be committed");
    lastAdded_ = added;
    return true;
}

std::optional<OutboxEntry> Outbox::Next(const std::string& sender) {
    Statement next(db_, "SELECT f.id, f.rx_time, f.frame, d.attempts FROM deliveries d "
                        "JOIN frames f ON f.id = d.frame_id WHERE d.sender = ? "
                        "ORDER BY d.frame_id LIMIT 1");
    next.BindText(1, sender);
    const int step = next.Step();
    if (step != SQLITE_ROW) {
        if (step != SQLITE_DONE)
            Fail("the outbox cannot be read");
        return std::nullopt;
    }
    lastError_.clear();
    return OutboxEntry{next.Int(0), next.Bytes(1), next.Bytes(2), static_cast<int>(next.Int(3))};
}

std::vector<OutboxEntry> Outbox::NextEntries(const std::string& sender, int limit) {
    std::vector<OutboxEntry> entries;
    Statement next(db_, "SELECT f.id, f.rx_time, f.frame, d.attempts FROM deliveries d "
                        "JOIN frames f ON f.id = d.frame_id WHERE d.sender = ? "
                        "ORDER BY d.frame_id LIMIT ?");
    next.BindText(1, sender).Bind(2, limit);
    int step = SQLITE_ROW;
    while ((step = next.Step()) == SQLITE_ROW)
        entries.push_back(
            {next.Int(0), next.Bytes(1), next.Bytes(2), static_cast<int>(next.Int(3))});
    if (step != SQLITE_DONE)
        Fail("the outbox cannot be read");
    else
        lastError_.clear();
    return entries;
}

bool Outbox::MarkDelivered(const std::string& sender, const std::vector<std::int64_t>& ids) {
    if (ids.empty())
        return true;
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    if (!RemoveDeliveries(sender, ids))
        return Rollback("a delivery cannot be removed");
    return Exec("COMMIT") || Rollback("the outbox cannot be committed");
}

bool Outbox::RemoveDeliveries(const std::string& sender, const std::vector<std::int64_t>& ids) {
    // Prepared once for the whole batch.
    Statement done(db_, "DELETE FROM deliveries WHERE sender = ? AND frame_id = ?");
    Statement orphan(db_, "DELETE FROM frames WHERE id = ? AND NOT EXISTS "
                          "(SELECT 1 FROM deliveries WHERE frame_id = ?)");
    for (const std::int64_t id : ids) {
        done.BindText(1, sender).Bind(2, id);
        orphan.Bind(1, id).Bind(2, id);
        if (done.Step() != SQLITE_DONE || orphan.Step() != SQLITE_DONE)
            return false;
        done.Reset();
        orphan.Reset();
    }
    return true;
}

bool Outbox::Rollback(const char* what) {
    Fail(what);
    const std::string reason = lastError_;
    Exec("ROLLBACK");
    lastError_ = reason;
    return false;
}

bool Outbox::MarkDelivered(const std::string& sender, std::int64_t id) {
    return MarkDelivered(sender, std::vector<std::int64_t>{id});
}

bool Outbox::MarkRejected(const std::string& sender, std::int64_t id, int status,
                          std::string_view reply) {
    // The entry moves in one transaction, so that it is never both rejected and queued.
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    Statement keep(db_, "INSERT INTO rejected(sender, rx_time, frame, status, reply) "
                        "SELECT ?, rx_time, frame, ?, ? FROM frames WHERE id = ?");
    keep.BindText(1, sender)
        .Bind(2, status)
        .BindBlob(3, reply.substr(0, MaxReplyBytes))
        .Bind(4, id);
    Statement trim(db_, "DELETE FROM rejected WHERE id <= (SELECT max(id) FROM rejected) - ?");
    trim.Bind(1, MaxRejected);
    if (keep.Step() != SQLITE_DONE || trim.Step() != SQLITE_DONE || !RemoveDeliveries(sender, {id}))
        return Rollback("a rejected delivery cannot be kept");
    return Exec("COMMIT") || Rollback("the outbox cannot be committed");
}

bool Outbox::MarkAttemptFailed(const std::string& sender, std::int64_t id, std::string_view error) {
    Statement failed(db_, "UPDATE deliveries SET attempts = attempts + 1, last_error = ? "
                          "WHERE sender = ? AND frame_id = ?");
    failed.BindText(1, error).BindText(2, sender).Bind(3, id);
    if (failed.Step() != SQLITE_DONE)
        return Fail("a failed attempt cannot be noted");
    lastError_.clear();
    return true;
}

std::int64_t Outbox::QueuedCount(const std::string& sender) {
    Statement count(db_, "SELECT count(*) FROM deliveries WHERE sender = ?");
    count.BindText(1, sender);
    return count.Step() == SQLITE_ROW ? count.Int(0) : 0;
}

std::vector<RejectedEntry> Outbox::Rejected(const std::string& sender) {
    std::vector<RejectedEntry> entries;
    Statement list(db_, "SELECT rx_time, frame, status, reply FROM rejected WHERE sender = ? "
                        "ORDER BY id");
    list.BindText(1, sender);
    while (list.Step() == SQLITE_ROW)
        entries.push_back(
            {sender, list.Bytes(0), list.Bytes(1), static_cast<int>(list.Int(2)), list.Bytes(3)});
    return entries;
}

std::int64_t Outbox::RejectedCount(const std::string& sender) {
    Statement count(db_, "SELECT count(*) FROM rejected WHERE sender = ?");
    count.BindText(1, sender);
    return count.Step() == SQLITE_ROW ? count.Int(0) : 0;
}

std::int64_t Outbox::FrameCount() {
    Statement count(db_, "SELECT count(*) FROM frames");
    return count.Step() == SQLITE_ROW ? count.Int(0) : 0;
}

} // namespace varnok
