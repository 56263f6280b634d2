/*
 * Keeps received frames in an SQLite database until every sender named for them has passed them
 * on. Open goes through OpenFile, which opens the file, sets WAL, full sync and foreign keys, runs
 * a quick check, upgrades an older layout, applies the schema, reads the journal mode back and
 * sums the stored sizes into heldBytes_. Writes run in BEGIN IMMEDIATE transactions: AddFor queues
 * frames through FrameInserter with one delivery row per sender and may drop the oldest frames
 * over the bound, while MarkDelivered, MarkRejected and RequeueRejected move or remove deliveries.
 * heldBytes_ mirrors sum(frames.size): inserts add to it at once, deletes go through pendingFreed_
 * until Commit, and every rollback path puts it back.
 */
#include "outbox/Outbox.h"

#include <sqlite3.h>

#include <ctime>
#include <utility>

namespace varnok {

namespace {

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    // A failed prepare leaves stmt_ null, so Ok() is false and Step() gives SQLITE_ERROR instead
    // of touching a bad handle.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    // sqlite3_finalize on a null statement does nothing, so a failed prepare needs no special case
    // here.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& BindText(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may go away right
        // after binding.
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
        // Both reset and clear are needed before reuse: reset rewinds the statement, and clearing
        // the bindings stops an old value from leaking into the next use.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Bytes(int column) const {
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        // A zero-length or NULL column gives a null pointer; both become an empty string.
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Queues frames in an open transaction, with its statements prepared once for all of them.
class FrameInserter {
public:
    // Both statements are prepared once and reused for every frame of a transaction; Insert resets
    // them after each use.
    explicit FrameInserter(sqlite3* db)
        : db_(db), find_(db, "SELECT id, rx_time, frame FROM frames WHERE hash = ?"),
          insert_(db, "INSERT INTO frames(rx_time, frame, hash, seq, size) VALUES(?, ?, ?, ?, ?)") {}

    bool Ok() const { return find_.Ok() && insert_.Ok(); }

    // The frame's id, and whether it is new (its counted bytes then added to `heldBytes`);
    // none on failure.
    std::optional<std::pair<std::int64_t, bool>> Insert(const OutboxFrame& frame, int seq,
                                                         std::int64_t& heldBytes);

private:
    sqlite3* db_;
    Statement find_;
    Statement insert_;
};

// The tables: a frame row per received frame, a delivery row per sender that still has to
// pass it on, and the deliveries that a peer refused for good.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS frames(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rx_time TEXT NOT NULL,
    frame BLOB NOT NULL,
    hash INTEGER NOT NULL,
    seq INTEGER NOT NULL DEFAULT 0,
    size INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS frames_by_hash ON frames(hash);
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
    reply BLOB NOT NULL,
    seq INTEGER NOT NULL DEFAULT 0);
)sql";

// 64-bit FNV-1a of the receive time and the frame's bytes: the key a duplicate is looked up by.
std::int64_t FrameHash(std::string_view rxTimestamp, std::string_view frame) {
    // The NUL byte mixed between the two parts keeps pairs such as ("ab","c") and ("a","bc") from
    // hashing alike.
    std::uint64_t hash = 14695981039346656037ULL;
    const auto mix = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
    };
    mix(rxTimestamp);
    mix(std::string_view("\0", 1));
    mix(frame);
    // The unsigned result is reinterpreted as signed because SQLite integers are signed 64-bit;
    // equal inputs still give equal keys.
    return static_cast<std::int64_t>(hash);
}

// Gives an empty view for a NULL or zero-length value, matching Statement::Bytes.
std::string_view ValueBytes(sqlite3_value* value) {
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view();
}

// varnok_hash(rx_time, frame) for the upgrade of an earlier file.
void HashFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // Computes the same key as FrameHash over the stored values, so rows carried over by Upgrade
    // are found again by FrameInserter::Insert.
    const std::string rx(ValueBytes(values[0]));
    sqlite3_result_int64(context, FrameHash(rx, ValueBytes(values[1])));
}

// varnok_entry_bytes(rx_time bytes, frame bytes): what a frame counts against the bound.
void EntryBytesFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // Takes lengths, not contents: the upgrade passes length(rx_time) and length(frame), so the
    // stored size follows the same EntryBytes rule as new frames.
    sqlite3_result_int64(
        context, Outbox::EntryBytes(static_cast<std::size_t>(sqlite3_value_int64(values[0])),
                                    static_cast<std::size_t>(sqlite3_value_int64(values[1]))));
}

// "20261213T150102Z": the time a corrupt file was set aside, for its name.
std::string UtcStamp() {
    // gmtime_r fills a caller-owned struct; strftime writes 16 characters plus the terminator,
    // well inside the 32-byte buffer.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace

std::unique_ptr<Outbox> Outbox::Open(const std::filesystem::path& path, std::string& error,
                                     std::int64_t maxBytes) {
    // Only a damaged file is moved aside; other failures, such as a missing folder or a locked
    // file, return their error unchanged.
    bool corrupt = false;
    std::unique_ptr<Outbox> outbox = OpenFile(path, error, corrupt);
    std::string setAside;
    if (!outbox && corrupt) {
        // A damaged outbox must not stop the capture: it is kept for a look and a fresh one
        // starts.
        const std::string reason = error;
        std::filesystem::path aside = path;
        aside += ".corrupt-" + UtcStamp();
        std::error_code failed;
        std::filesystem::rename(path, aside, failed);
        if (failed) {
            error = "the outbox is damaged (" + reason +
                    ") and cannot be moved aside: " + failed.message();
            return nullptr;
        }
        // The log and shared-memory files go with the damaged file, so the fresh database at
        // `path` does not start next to them; failures here are ignored because the main file has
        // already moved.
        for (const char* companion : {"-wal", "-shm"}) {
            std::filesystem::path from = path;
            from += companion;
            std::filesystem::path to = aside;
            to += companion;
            std::error_code ignored;
            if (std::filesystem::exists(from, ignored))
                std::filesystem::rename(from, to, ignored);
        }
        setAside = "the outbox was damaged (" + reason + "); it was moved aside as " +
                   aside.string() + " and a fresh outbox started";
        // The second attempt is the last one: if the fresh file fails too, its error is returned
        // and nothing else is moved.
        outbox = OpenFile(path, error, corrupt);
    }
    // setAside_ and the bound are set only on the returned outbox; the bound is not applied while
    // opening, so a file already over it is trimmed only by the next Add that queues a frame.
    if (outbox) {
        outbox->setAside_ = setAside;
        outbox->maxBytes_ = maxBytes;
    }
    return outbox;
}

std::unique_ptr<Outbox> Outbox::OpenFile(const std::filesystem::path& path, std::string& error,
                                         bool& corrupt) {
    corrupt = false;
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOFOLLOW refuses a path that is a symbolic link.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Outbox> outbox(new Outbox(db, path));
    const auto damaged = [&] {
        // Extended error codes keep the primary code in their low 8 bits, so masking catches every
        // variant of NOTADB and CORRUPT.
        const int code = sqlite3_errcode(db) & 0xFF;
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    };
    // Another process on the same folder (a second station) waits a little instead of failing.
    sqlite3_busy_timeout(db, 2000);
    // Both functions are registered before Upgrade, whose SQL calls them.
    sqlite3_create_function(db, "varnok_hash", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            HashFunction, nullptr, nullptr);
    sqlite3_create_function(db, "varnok_entry_bytes", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, EntryBytesFunction, nullptr, nullptr);
    // WAL with full synchronisation: a commit is on the disk before Add returns.
    if (!outbox->Exec("PRAGMA journal_mode=WAL") || !outbox->Exec("PRAGMA synchronous=FULL") ||
        !outbox->Exec("PRAGMA foreign_keys=ON")) {
        corrupt = damaged();
        error = outbox->lastError_;
        return nullptr;
    }
    {
        Statement check(db, "PRAGMA quick_check");
        const int checked = check.Step();
        if (checked != SQLITE_ROW || check.Bytes(0) != "ok") {
            // A check that ran and reported problems counts as corruption; a check that could not
            // run counts as corruption only when SQLite's error code says so.
            corrupt = checked == SQLITE_ROW || damaged();
            error = checked == SQLITE_ROW ? "integrity check: " + check.Bytes(0)
                                          : std::string(sqlite3_errmsg(db));
            return nullptr;
        }
    }
    // Upgrade must come first: on an old frames table, the schema's CREATE INDEX on frames(hash)
    // would fail for want of the column.
    if (!outbox->Upgrade() || !outbox->Exec(Schema)) {
        corrupt = damaged();
        error = outbox->lastError_;
        return nullptr;
    }
    // Setting journal_mode=WAL can leave the mode unchanged without an error, so the mode in force
    // is read back and anything but "wal" is refused.
    Statement mode(db, "PRAGMA journal_mode");
    if (mode.Step() != SQLITE_ROW || mode.Bytes(0) != "wal") {
        error = "the database does not keep a write-ahead log";
        return nullptr;
    }
    Statement held(db, "SELECT coalesce(sum(size), 0) FROM frames");
    if (held.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    // The in-memory count starts from the stored sizes, so it agrees with the file after a
    // restart.
    outbox->heldBytes_ = held.Int(0);
    return outbox;
}

bool Outbox::Upgrade() {
    // The earlier layout kept the frame's bytes in its unique index, and no hash. The look-ups
    // are finished before the tables change (an open statement would lock them).
    {
        Statement columns(db_,
                          "SELECT count(*) FROM pragma_table_info('frames') WHERE name = 'hash'");
        // A file without a frames table is new and gets the current layout from the schema; a
        // frames table that already has hash needs nothing.
        Statement tables(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'frames'");
        if (tables.Step() != SQLITE_ROW || columns.Step() != SQLITE_ROW)
            return Fail("the outbox cannot be read");
        if (tables.Int(0) == 0 || columns.Int(0) > 0)
            return true;
    }
    const std::string upgrade =
        "PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE;"
        "CREATE TABLE frames_new(id INTEGER PRIMARY KEY AUTOINCREMENT, rx_time TEXT NOT NULL,"
        " frame BLOB NOT NULL, hash INTEGER NOT NULL, seq INTEGER NOT NULL DEFAULT 0,"
        " size INTEGER NOT NULL);"
        "INSERT INTO frames_new(id, rx_time, frame, hash, size) SELECT id, rx_time, frame,"
        " varnok_hash(rx_time, frame), varnok_entry_bytes(length(rx_time), length(frame))"
        " FROM frames ORDER BY id;"
        "DROP TABLE frames; ALTER TABLE frames_new RENAME TO frames;"
        "ALTER TABLE rejected ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;"
        "COMMIT; PRAGMA foreign_keys=ON;";
    if (!Exec(upgrade.c_str())) {
        const std::string reason = lastError_;
        // The rollback and the re-enabling of foreign keys run even when the failure came partway
        // through the script; Exec would overwrite lastError_, so the reason is saved first.
        Exec("ROLLBACK");
        Exec("PRAGMA foreign_keys=ON");
        lastError_ = "the outbox cannot be upgraded: " + reason;
        return false;
    }
    return true;
}

Outbox::Outbox(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

Outbox::~Outbox() {
    sqlite3_close(db_);
}

bool Outbox::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // sqlite3_exec's own message is preferred; the message is freed either way, and
        // sqlite3_free on null is allowed.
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
    // Senders are kept once each, in the order of registration; a linear scan suits the few
    // senders expected.
    for (const std::string& known : senders_)
        if (known == sender)
            return;
    senders_.push_back(sender);
}

std::optional<std::pair<std::int64_t, bool>> FrameInserter::Insert(const OutboxFrame& frame,
                                                                   int seq,
                                                                   std::int64_t& heldBytes) {
    const std::int64_t hash = FrameHash(frame.RxTimestamp, frame.Frame);
    find_.Bind(1, hash);
    int step;
    while ((step = find_.Step()) == SQLITE_ROW) {
        // Equal hashes can belong to different frames, so only rows whose stored time and bytes
        // both match count as the same frame.
        if (find_.Bytes(1) == frame.RxTimestamp && find_.Bytes(2) == frame.Frame) {
            const std::int64_t id = find_.Int(0);
            find_.Reset();
            return std::pair{id, false};
        }
    }
    find_.Reset();
    // Any outcome other than SQLITE_DONE is a read error, and no insert is tried.
    if (step != SQLITE_DONE)
        return std::nullopt;
    insert_.BindText(1, frame.RxTimestamp)
        .BindBlob(2, frame.Frame)
        .Bind(3, hash)
        .Bind(4, seq)
        .Bind(5, Outbox::EntryBytes(frame));
    const int inserted = insert_.Step();
    insert_.Reset();
    if (inserted != SQLITE_DONE)
        return std::nullopt;
    // Added only after a successful insert. Example: a 27-byte time and a 100-byte frame count
    // 255; a 2000-byte frame makes 2155, which EntryBytes rounds up to a page plus overhead, 4224.
    heldBytes += Outbox::EntryBytes(frame);
    return std::pair{static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_)), true};
}

bool Outbox::Add(const std::vector<OutboxFrame>& frames) {
    return AddFor(frames, senders_);
}

bool Outbox::AddFor(const std::vector<OutboxFrame>& frames,
                    const std::vector<std::string>& senders) {
    lastAdded_ = 0;
    lastDrop_ = {};
    if (frames.empty())
        return true;
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    // Insert and the loop change heldBytes_, lastRxTimestamp_ and nextSameTimeIndex_ as they go;
    // the copies let a rollback restore them so they match the file again.
    const std::int64_t heldBefore = heldBytes_;
    const std::string lastRx = lastRxTimestamp_;
    const int nextIndex = nextSameTimeIndex_;
    const auto rollback = [&](const char* what) {
        heldBytes_ = heldBefore;
        lastRxTimestamp_ = lastRx;
        nextSameTimeIndex_ = nextIndex;
        lastDrop_ = {};
        return Rollback(what);
    };
    Statement insertDelivery(db_, "INSERT INTO deliveries(sender, frame_id) VALUES(?, ?)");
    FrameInserter inserter(db_);
    if (!insertDelivery.Ok() || !inserter.Ok())
        return rollback("the outbox cannot be written");
    std::int64_t added = 0;
    for (const OutboxFrame& frame : frames) {
        // lastRxTimestamp_ lives across calls, so frames with one receive time split over two Adds
        // keep counting up from where the first stopped.
        if (frame.RxTimestamp != lastRxTimestamp_) {
            lastRxTimestamp_ = frame.RxTimestamp;
            nextSameTimeIndex_ = 0;
        }
        const auto inserted = inserter.Insert(frame, nextSameTimeIndex_, heldBytes_);
        if (!inserted)
            return rollback("a frame cannot be queued");
        // A duplicate gets no new delivery rows and does not use up a same-time index.
        if (!inserted->second)
            continue; // already queued
        ++nextSameTimeIndex_;
        ++added;
        for (const std::string& sender : senders) {
            insertDelivery.BindText(1, sender).Bind(2, inserted->first);
            if (insertDelivery.Step() != SQLITE_DONE)
                return rollback("a delivery cannot be queued");
            insertDelivery.Reset();
        }
    }
    // Example with the 1 GiB default: the slack is min(16 MiB, 16 MiB) = 16 MiB, so dropping
    // starts only above 1040 MiB and then goes down to 1024 MiB. A bound of 0 or less turns
    // dropping off, and a batch of duplicates only never drops anything.
    if (added > 0 && maxBytes_ > 0 && heldBytes_ > maxBytes_ + DropSlack(maxBytes_) &&
        !DropOverBound())
        return rollback("the oldest frames cannot be dropped");
    if (!Commit())
        return rollback("the outbox cannot be committed");
    // The total grows only once the commit holds; lastDrop_ is left for LastDrop to report.
    droppedFrames_ += lastDrop_.Frames;
    lastAdded_ = added;
    return true;
}

bool Outbox::DropOverBound() {
    // Over the bound, the oldest frames give way (their deliveries go with them).
    Statement oldest(db_, "SELECT id, size, rx_time FROM frames ORDER BY id");
    std::int64_t freed = 0;
    std::int64_t lastId = -1;
    // Example with 100 held and a bound of 80: the oldest frame of size 30 leaves 70, which is
    // within the bound, so exactly one frame goes.
    while (heldBytes_ - freed > maxBytes_ && oldest.Step() == SQLITE_ROW) {
        if (lastId < 0)
            lastDrop_.OldestRxTimestamp = oldest.Bytes(2);
        lastId = oldest.Int(0);
        freed += oldest.Int(1);
        ++lastDrop_.Frames;
    }
    if (lastId < 0)
        return true;
    // One range delete removes every counted frame, because ids grow with arrival; foreign keys
    // are on, so their deliveries cascade with them.
    Statement drop(db_, "DELETE FROM frames WHERE id <= ?");
    drop.Bind(1, lastId);
    if (drop.Step() != SQLITE_DONE)
        return false;
    heldBytes_ -= freed;
    return true;
}

std::optional<OutboxEntry> Outbox::Next(const std::string& sender) {
    std::vector<OutboxEntry> entries = NextEntries(sender, 1);
    if (entries.empty())
        return std::nullopt;
    return std::move(entries.front());
}

std::vector<OutboxEntry> Outbox::NextEntries(const std::string& sender, int limit) {
    std::vector<OutboxEntry> entries;
    // Entries come in the order their frames arrived; a frame id that this sender no longer holds
    // is skipped.
    Statement next(db_, "SELECT f.id, f.rx_time, f.frame, d.attempts, f.seq FROM deliveries d "
                        "JOIN frames f ON f.id = d.frame_id WHERE d.sender = ? "
                        "ORDER BY d.frame_id LIMIT ?");
    next.BindText(1, sender).Bind(2, limit);
    int step = SQLITE_ROW;
    while ((step = next.Step()) == SQLITE_ROW)
        entries.push_back({next.Int(0), next.Bytes(1), next.Bytes(2), static_cast<int>(next.Int(3)),
                           static_cast<int>(next.Int(4))});
    // A read error still returns whatever rows were read before it, with lastError_ set; an empty
    // result alone cannot tell an error from an empty queue.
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
    // A failed commit is rolled back, so the transaction never stays open; false is returned
    // either way.
    return Commit() || Rollback("the outbox cannot be committed");
}

bool Outbox::RemoveDeliveries(const std::string& sender, const std::vector<std::int64_t>& ids) {
    // Prepared once for the whole batch.
    Statement done(db_, "DELETE FROM deliveries WHERE sender = ? AND frame_id = ?");
    // The frame is deleted only when it has no delivery left; RETURNING yields its size, and a
    // frame that other senders still need gives no row and frees nothing.
    Statement orphan(db_, "DELETE FROM frames WHERE id = ? AND NOT EXISTS "
                          "(SELECT 1 FROM deliveries WHERE frame_id = ?) RETURNING size");
    std::int64_t freed = 0;
    for (const std::int64_t id : ids) {
        done.BindText(1, sender).Bind(2, id);
        orphan.Bind(1, id).Bind(2, id);
        if (done.Step() != SQLITE_DONE)
            return false;
        int step;
        while ((step = orphan.Step()) == SQLITE_ROW)
            freed += orphan.Int(0);
        if (step != SQLITE_DONE)
            return false;
        done.Reset();
        orphan.Reset();
    }
    // Counted once the transaction holds; a rollback leaves the count as it was.
    pendingFreed_ += freed;
    return true;
}

bool Outbox::Commit() {
    if (!Exec("COMMIT"))
        return false;
    // pendingFreed_ is applied and zeroed in one step, so no later commit subtracts it twice.
    heldBytes_ -= std::exchange(pendingFreed_, 0);
    return true;
}

bool Outbox::Rollback(const char* what) {
    pendingFreed_ = 0;
    Fail(what);
    // ROLLBACK goes through Exec, which would clear or overwrite the message, so the reason is
    // saved first and put back.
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
    // When `id` is no longer among the frames, the SELECT gives no row and nothing is inserted;
    // the step still succeeds.
    Statement keep(db_, "INSERT INTO rejected(sender, rx_time, frame, status, reply, seq) "
                        "SELECT ?, rx_time, frame, ?, ?, seq FROM frames WHERE id = ?");
    keep.BindText(1, sender)
        .Bind(2, status)
        .BindBlob(3, reply.substr(0, MaxReplyBytes))
        .Bind(4, id);
    // The trim is shared by all senders. Example: with a highest id of 10500, ids up to 500 go and
    // 10000 remain. On an empty table max(id) is NULL and nothing is deleted.
    Statement trim(db_, "DELETE FROM rejected WHERE id <= (SELECT max(id) FROM rejected) - ?");
    trim.Bind(1, MaxRejected);
    if (keep.Step() != SQLITE_DONE || trim.Step() != SQLITE_DONE || !RemoveDeliveries(sender, {id}))
        return Rollback("a rejected delivery cannot be kept");
    return Commit() || Rollback("the outbox cannot be committed");
}

bool Outbox::MarkAttemptFailed(const std::string& sender, std::int64_t id, std::string_view error) {
    // A single statement with no explicit transaction. Updating no row, because the delivery is
    // already gone, still counts as success.
    Statement failed(db_, "UPDATE deliveries SET attempts = attempts + 1, last_error = ? "
                          "WHERE sender = ? AND frame_id = ?");
    failed.BindText(1, error).BindText(2, sender).Bind(3, id);
    if (failed.Step() != SQLITE_DONE)
        return Fail("a failed attempt cannot be noted");
    lastError_.clear();
    return true;
}

std::optional<std::int64_t> Outbox::RequeueRejected(const std::string& sender) {
    if (!Exec("BEGIN IMMEDIATE"))
        return std::nullopt;
    const std::int64_t heldBefore = heldBytes_;
    const auto rollback = [&](const char* what) {
        heldBytes_ = heldBefore;
        Rollback(what);
        return std::nullopt;
    };
    // In order of receipt; entries of one receive time keep their places.
    Statement list(db_, "SELECT id, rx_time, frame, seq FROM rejected WHERE sender = ? "
                        "ORDER BY rx_time, seq, id");
    list.BindText(1, sender);
    // OR IGNORE covers a sender that already holds a delivery for the same frame, which happens
    // when its row still exists and Insert returns its id.
    Statement queue(db_, "INSERT OR IGNORE INTO deliveries(sender, frame_id) VALUES(?, ?)");
    Statement forget(db_, "DELETE FROM rejected WHERE id = ?");
    FrameInserter inserter(db_);
    std::int64_t moved = 0;
    int step;
    while ((step = list.Step()) == SQLITE_ROW) {
        const OutboxFrame frame{list.Bytes(1), list.Bytes(2)};
        // Insert reuses a frame row that is still held; otherwise it makes a new row with a higher
        // id, which puts the entry behind everything queued. The stored seq becomes its same-time
        // index again.
        const auto inserted = inserter.Insert(frame, static_cast<int>(list.Int(3)), heldBytes_);
        if (!inserted)
            return rollback("a rejected entry cannot be queued again");
        queue.BindText(1, sender).Bind(2, inserted->first);
        forget.Bind(1, list.Int(0));
        if (queue.Step() != SQLITE_DONE || forget.Step() != SQLITE_DONE)
            return rollback("a rejected entry cannot be queued again");
        queue.Reset();
        forget.Reset();
        ++moved;
    }
    if (step != SQLITE_DONE)
        return rollback("the rejected entries cannot be read");
    if (!Commit())
        return rollback("the outbox cannot be committed");
    // The count includes entries whose delivery was already queued and was ignored.
    return moved;
}

std::int64_t Outbox::QueuedCount(const std::string& sender) {
    Statement count(db_, "SELECT count(*) FROM deliveries WHERE sender = ?");
    count.BindText(1, sender);
    // A failed query reads as 0, the same as an empty queue, and lastError_ is left untouched;
    // RejectedCount and FrameCount work the same way.
    return count.Step() == SQLITE_ROW ? count.Int(0) : 0;
}

std::vector<RejectedEntry> Outbox::Rejected(const std::string& sender) {
    std::vector<RejectedEntry> entries;
    // Ordered by id, which is the order in which entries were rejected.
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
