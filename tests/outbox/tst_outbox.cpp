// The durable outbox: frames in order of arrival with one delivery per sender, duplicates
// kept out, refusals moved aside, and everything still there after the process reopens it.

#include "outbox/Outbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

using varnok::Outbox;
using varnok::OutboxFrame;

namespace {

// Opens the outbox file inside the temporary folder. On failure it logs the reason from `Open`
// with qWarning and returns the null pointer, so each caller's QVERIFY(outbox) fails with that
// reason already printed.
std::unique_ptr<Outbox> OpenIn(const QTemporaryDir& dir) {
    std::string error;
    auto outbox = Outbox::Open(dir.filePath(Outbox::FileName).toStdString(), error);
    if (!outbox)
        qWarning("%s", error.c_str());
    return outbox;
}

OutboxFrame Frame(int second, const std::string& bytes) {
    return {"2021-01-07 06:13:" + std::to_string(10 + second) + ".559 UTC", bytes};
}

// The frames that `sender` still has to deliver, in the order it gets them, delivering each.
std::vector<std::string> DrainFrames(Outbox& outbox, const std::string& sender) {
    std::vector<std::string> frames;
    // Next only reads the oldest entry still owed to `sender`; only MarkDelivered moves the loop
    // on. A failed mark ends the loop, so the list then ends with the frame that could not be
    // marked.
    while (auto entry = outbox.Next(sender)) {
        frames.push_back(entry->Frame);
        if (!outbox.MarkDelivered(sender, entry->Id))
            break;
    }
    return frames;
}

} // namespace

// Each private slot is a Qt Test function, run in the order declared; a slot ending in `_data`
// supplies the rows for the slot of the same name.
class TestOutbox : public QObject {
    Q_OBJECT

private slots:
    void eachSenderDeliversEveryFrameInOrderOfArrival();
    void aFrameIsQueuedOnce_data();
    void aFrameIsQueuedOnce();
    void aRejectedEntryLeavesTheQueueWithItsStatusAndReply();
    void theQueueSurvivesReopening();
    void overTheBoundTheOldestFramesGiveWay();
    void aFullOutboxDropsInSlicesAndNeverEarly();
    void rejectedEntriesGoBackInOrderOfReceipt();
    void framesOfOneReceiveTimeKeepTheirPlaces();
    void anOutboxOfTheEarlierLayoutIsTakenOver();
    void aDamagedOutboxIsSetAsideAndAFreshOneStarted_data();
    void aDamagedOutboxIsSetAsideAndAFreshOneStarted();
    void aFolderThatCannotHoldTheOutboxIsReported();
    void anEmptyQueueReadAfterAFailedWriteIsNoFailure();
};

void TestOutbox::eachSenderDeliversEveryFrameInOrderOfArrival() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("sids");
    outbox->AddSender("mqtt");
    // The second frame holds a NUL and two high bytes. It is built with an explicit length of 3,
    // because a plain C string would stop at the NUL; the frame must come back unchanged as binary
    // data.
    QVERIFY(outbox->Add({Frame(0, "first"), Frame(1, std::string("\0\xC0\xFF", 3))}));
    QVERIFY(outbox->Add({Frame(2, "third")}));
    QCOMPARE(outbox->QueuedCount("sids"), 3);
    // FrameCount counts stored frames, not deliveries: three frames owed to two senders still
    // count 3.
    QCOMPARE(outbox->FrameCount(), 3);

    const auto first = outbox->Next("sids");
    QVERIFY(first);
    QCOMPARE(first->RxTimestamp, std::string("2021-01-07 06:13:10.559 UTC"));
    // An entry that has never been tried has zero attempts.
    QCOMPARE(first->Attempts, 0);

    const std::vector<std::string> expected = {"first", std::string("\0\xC0\xFF", 3), "third"};
    QCOMPARE(DrainFrames(*outbox, "sids"), expected);
    // The frames stay while another sender still needs them.
    QCOMPARE(outbox->FrameCount(), 3);
    QCOMPARE(DrainFrames(*outbox, "mqtt"), expected);
    QCOMPARE(outbox->FrameCount(), 0);
}

void TestOutbox::aFrameIsQueuedOnce_data() {
    QTest::addColumn<std::vector<OutboxFrame>>("firstAdd");
    QTest::addColumn<std::vector<OutboxFrame>>("secondAdd");
    QTest::addColumn<int>("queued");
    // A frame is a duplicate only when both its receive time and its bytes match. The first two
    // rows repeat it within one Add and across two Adds; the empty second Add must still succeed.
    QTest::newRow("same time and bytes, one read")
        << std::vector{Frame(0, "a"), Frame(0, "a")} << std::vector<OutboxFrame>{} << 1;
    QTest::newRow("same time and bytes, later read")
        << std::vector{Frame(0, "a")} << std::vector{Frame(0, "a")} << 1;
    QTest::newRow("same bytes, other time")
        << std::vector{Frame(0, "a")} << std::vector{Frame(1, "a")} << 2;
    QTest::newRow("same time, other bytes")
        << std::vector{Frame(0, "a")} << std::vector{Frame(0, "b")} << 2;
}

void TestOutbox::aFrameIsQueuedOnce() {
    QFETCH(std::vector<OutboxFrame>, firstAdd);
    QFETCH(std::vector<OutboxFrame>, secondAdd);
    QFETCH(int, queued);
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("sids");
    QVERIFY(outbox->Add(firstAdd));
    QVERIFY(outbox->Add(secondAdd));
    QCOMPARE(outbox->QueuedCount("sids"), queued);
}

void TestOutbox::aRejectedEntryLeavesTheQueueWithItsStatusAndReply() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("sids");
    QVERIFY(outbox->Add({Frame(0, "bad"), Frame(1, "good")}));
    const auto bad = outbox->Next("sids");
    QVERIFY(bad);
    // A failed attempt keeps the entry at the head of the queue and raises its count: the next
    // Next returns the same entry with Attempts 1.
    QVERIFY(outbox->MarkAttemptFailed("sids", bad->Id, "Connection refused"));
    QCOMPARE(outbox->Next("sids")->Attempts, 1);
    // The 300-byte reply is stored cut to MaxReplyBytes, as the last check shows. The rejected
    // entry also leaves the queue, so "good" becomes the head.
    QVERIFY(outbox->MarkRejected("sids", bad->Id, 400, std::string(300, 'x')));

    QCOMPARE(outbox->Next("sids")->Frame, std::string("good"));
    QCOMPARE(outbox->QueuedCount("sids"), 1);
    const auto rejected = outbox->Rejected("sids");
    QCOMPARE(rejected.size(), std::size_t(1));
    QCOMPARE(rejected[0].Frame, std::string("bad"));
    QCOMPARE(rejected[0].RxTimestamp, Frame(0, "").RxTimestamp);
    QCOMPARE(rejected[0].Status, 400);
    QCOMPARE(rejected[0].Reply, std::string(Outbox::MaxReplyBytes, 'x'));
}

void TestOutbox::theQueueSurvivesReopening() {
    QTemporaryDir dir;
    {
        auto outbox = OpenIn(dir);
        QVERIFY(outbox);
        outbox->AddSender("sids");
        QVERIFY(outbox->Add({Frame(0, "one"), Frame(1, "two"), Frame(2, "three")}));
        const auto first = outbox->Next("sids");
        QVERIFY(outbox->MarkDelivered("sids", first->Id));
        // The failed attempt is on "two", the head once "one" is delivered; its count of 1 must
        // still be there after reopening.
        QVERIFY(outbox->MarkAttemptFailed("sids", outbox->Next("sids")->Id, "timeout"));
    }
    auto reopened = OpenIn(dir);
    QVERIFY(reopened);
    // Deliveries of an earlier run need no AddSender to be found.
    const auto next = reopened->Next("sids");
    QVERIFY(next);
    QCOMPARE(next->Frame, std::string("two"));
    QCOMPARE(next->Attempts, 1);
    // The Next above did not deliver, so the drain starts again at "two".
    QCOMPARE(DrainFrames(*reopened, "sids"), (std::vector<std::string>{"two", "three"}));
    // A frame queued before stays queued once after the restart.
    reopened->AddSender("sids");
    QVERIFY(reopened->Add({Frame(3, "four"), Frame(3, "four")}));
    QCOMPARE(reopened->QueuedCount("sids"), 1);
}

void TestOutbox::overTheBoundTheOldestFramesGiveWay() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("sids");
    // Room for three frames of this size: the bound is in bytes.
    outbox->SetMaxBytes(3 * Outbox::EntryBytes(Frame(0, "0")));
    QVERIFY(outbox->Add({Frame(0, "0"), Frame(1, "1"), Frame(2, "2")}));
    // An Add that drops nothing reports a drop of zero frames.
    QCOMPARE(outbox->LastDrop().Frames, 0);
    // Five frames against a three-frame bound: "0" and "1", the oldest, are dropped.
    QVERIFY(outbox->Add({Frame(3, "3"), Frame(4, "4")}));
    QCOMPARE(outbox->DroppedFrames(), 2);
    // Each drop says how many and when the oldest of them was received.
    QCOMPARE(outbox->LastDrop().Frames, 2);
    QCOMPARE(outbox->LastDrop().OldestRxTimestamp, Frame(0, "").RxTimestamp);
    QCOMPARE(outbox->HeldBytes(), 3 * Outbox::EntryBytes(Frame(0, "0")));
    QCOMPARE(DrainFrames(*outbox, "sids"), (std::vector<std::string>{"2", "3", "4"}));
    QCOMPARE(outbox->HeldBytes(), 0);
}

// A bound of 640 frames leaves a slack of 10: the eleventh frame past the bound drops the
// oldest down to the bound at once, and none is dropped before the slack is used up.
void TestOutbox::aFullOutboxDropsInSlicesAndNeverEarly() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("sids");
    // Every frame has the same receive time, but different bytes, so none is a duplicate. The
    // number is always six digits for these indexes, so each entry has the size measured once from
    // frame(0).
    const auto frame = [](int i) { return Frame(0, std::to_string(100000 + i)); };
    const std::int64_t size = Outbox::EntryBytes(frame(0));
    outbox->SetMaxBytes(640 * size);
    // For a bound of 640 entries the slack is 10 entries, a sixty-fourth of the bound.
    QCOMPARE(Outbox::DropSlack(outbox->MaxBytes()), 10 * size);
    std::vector<OutboxFrame> fill;
    for (int i = 0; i < 650; ++i)
        fill.push_back(frame(i));
    // 650 frames are exactly the bound plus the slack, so nothing is dropped yet.
    QVERIFY(outbox->Add(fill));
    QCOMPARE(outbox->DroppedFrames(), 0);
    QCOMPARE(outbox->HeldBytes(), 650 * size);
    // The 651st frame goes past the slack: 651 - 640 = 11 of the oldest frames go, frames 0 to 10,
    // so the queue starts at 100011.
    QVERIFY(outbox->Add({frame(650)}));
    QCOMPARE(outbox->DroppedFrames(), 11);
    QCOMPARE(outbox->HeldBytes(), 640 * size);
    QCOMPARE(outbox->LastDrop().Frames, 11);
    const std::vector<std::string> left = DrainFrames(*outbox, "sids");
    QCOMPARE(left.size(), std::size_t{640});
    QCOMPARE(left.front(), std::to_string(100000 + 11));
}

void TestOutbox::rejectedEntriesGoBackInOrderOfReceipt() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("sids");
    outbox->AddSender("influx");
    // "a" and "b" share a receive time, so they take places 0 and 1 in it.
    QVERIFY(outbox->Add({Frame(0, "a"), Frame(0, "b"), Frame(1, "c"), Frame(2, "d")}));
    // Each refused in turn, for one reason or another.
    for (const auto& [bytes, refused] :
         std::vector<std::pair<std::string, bool>>{{"a", false}, {"b", true}, {"c", false}}) {
        const auto entry = outbox->Next("sids");
        QCOMPARE(entry->Frame, bytes);
        // Both branches reject; only the status and the reply differ.
        QVERIFY(refused ? outbox->MarkRejected("sids", entry->Id, 400, "no")
                        : outbox->MarkRejected("sids", entry->Id, 404, "gone"));
    }
    QCOMPARE(outbox->RejectedCount("sids"), 3);
    // The other sender delivers all: only "d" is still held, for "sids".
    QCOMPARE(DrainFrames(*outbox, "influx"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The rejected copies are kept apart from the stored frames. Once "influx" has delivered
    // everything, only "d" counts, still queued for "sids".
    QCOMPARE(outbox->FrameCount(), 1);
    // RequeueRejected returns a value that must be dereferenced for its count. A sender with
    // nothing rejected gets a count of 0, not an empty result.
    QCOMPARE(*outbox->RequeueRejected("sids"), 3);
    QCOMPARE(outbox->RejectedCount("sids"), 0);
    QCOMPARE(*outbox->RequeueRejected("influx"), 0);
    // Behind what was still queued ("d"), in order of receipt, each once and in its place.
    std::vector<std::string> order;
    std::vector<int> places;
    while (auto entry = outbox->Next("sids")) {
        order.push_back(entry->Frame);
        places.push_back(entry->SameTimeIndex);
        QVERIFY(outbox->MarkDelivered("sids", entry->Id));
    }
    // Requeued entries go behind what was already queued. Among themselves they keep their order
    // of receipt, and each keeps its place among frames of the same receive time.
    QCOMPARE(order, (std::vector<std::string>{"d", "a", "b", "c"}));
    QCOMPARE(places, (std::vector<int>{0, 0, 1, 0}));
    QCOMPARE(outbox->FrameCount(), 0);
    QCOMPARE(outbox->HeldBytes(), 0);
}

void TestOutbox::framesOfOneReceiveTimeKeepTheirPlaces() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("influx");
    // One read of three frames, a duplicate of one of them, then a later read.
    QVERIFY(outbox->Add({Frame(0, "x"), Frame(0, "y"), Frame(0, "x"), Frame(0, "z")}));
    QVERIFY(outbox->Add({Frame(1, "x")}));
    std::vector<std::pair<std::string, int>> got;
    while (auto entry = outbox->Next("influx")) {
        got.push_back({entry->Frame, entry->SameTimeIndex});
        QVERIFY(outbox->MarkDelivered("influx", entry->Id));
    }
    // The duplicate "x" takes no place, so "z" gets 2, not 3. The later "x" has a different time,
    // so it is no duplicate and starts again at place 0.
    QCOMPARE(got,
             (std::vector<std::pair<std::string, int>>{{"x", 0}, {"y", 1}, {"z", 2}, {"x", 0}}));
}

// An outbox written by the earlier version (frame bytes in a unique index, no hash) keeps its
// queue, its rejected entries and its duplicate check when this version opens it.
void TestOutbox::anOutboxOfTheEarlierLayoutIsTakenOver() {
    QTemporaryDir dir;
    const QString path = dir.filePath(Outbox::FileName);
    QProcess sqlite;
    // The earlier layout is written with the sqlite3 command-line tool, fed on standard input; the
    // tool must be on the PATH.
    sqlite.start("sqlite3", {path});
    QVERIFY(sqlite.waitForStarted());
    sqlite.write(R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE frames(id INTEGER PRIMARY KEY AUTOINCREMENT, rx_time TEXT NOT NULL,
    frame BLOB NOT NULL, UNIQUE(rx_time, frame));
CREATE TABLE deliveries(sender TEXT NOT NULL,
    frame_id INTEGER NOT NULL REFERENCES frames(id) ON DELETE CASCADE,
    attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT,
    PRIMARY KEY(sender, frame_id)) WITHOUT ROWID;
CREATE INDEX deliveries_by_frame ON deliveries(frame_id);
CREATE TABLE rejected(id INTEGER PRIMARY KEY AUTOINCREMENT, sender TEXT NOT NULL,
    rx_time TEXT NOT NULL, frame BLOB NOT NULL, status INTEGER NOT NULL, reply BLOB NOT NULL);
INSERT INTO frames(rx_time, frame) VALUES('2021-01-07 06:13:10.559 UTC', CAST('one' AS BLOB)),
    ('2021-01-07 06:13:11.559 UTC', CAST('two' AS BLOB));
INSERT INTO deliveries(sender, frame_id, attempts) VALUES('sids', 1, 3), ('sids', 2, 0);
INSERT INTO rejected(sender, rx_time, frame, status, reply)
    VALUES('sids', '2021-01-07 06:13:09.559 UTC', CAST('zero' AS BLOB), 400, 'no');
)sql");
    // Closing standard input ends the tool's script, so waitForFinished can return.
    sqlite.closeWriteChannel();
    QVERIFY(sqlite.waitForFinished());
    QCOMPARE(sqlite.exitCode(), 0);

    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    // An empty SetAside message means the old file was taken over, not treated as damaged.
    QVERIFY(outbox->SetAside().empty());
    outbox->AddSender("sids");
    QCOMPARE(outbox->HeldBytes(),
             Outbox::EntryBytes(Frame(0, "one")) + Outbox::EntryBytes(Frame(1, "two")));
    // The attempts of the old deliveries rows carry over: "one" comes first with 3 attempts.
    QCOMPARE(outbox->Next("sids")->Attempts, 3);
    QVERIFY(outbox->Add({Frame(1, "two"), Frame(2, "three")}));
    // "two" already exists in the old rows at the same time, so only "three" is added; the
    // duplicate check covers rows written under the earlier layout.
    QCOMPARE(outbox->LastAddedFrames(), 1);
    QCOMPARE(*outbox->RequeueRejected("sids"), 1);
    // "zero" was received before everything else but is requeued behind the queued frames, as
    // requeueing always appends.
    QCOMPARE(DrainFrames(*outbox, "sids"),
             (std::vector<std::string>{"one", "two", "three", "zero"}));
}

void TestOutbox::aDamagedOutboxIsSetAsideAndAFreshOneStarted_data() {
    QTest::addColumn<QByteArray>("content"); // empty: a sound outbox with one page overwritten
    // 8192 bytes of text do not start like an SQLite file, so opening fails at once. The empty row
    // instead builds a real outbox and damages it afterwards.
    QTest::newRow("not a database") << QByteArray(8192, 'j');
    QTest::newRow("fails the integrity check") << QByteArray();
}

void TestOutbox::aDamagedOutboxIsSetAsideAndAFreshOneStarted() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(Outbox::FileName);
    QFile file(path);
    if (content.isEmpty()) {
        {
            auto outbox = OpenIn(dir);
            QVERIFY(outbox);
            outbox->AddSender("sids");
            std::vector<OutboxFrame> frames;
            // The letter and the numeric suffix make every one of the 2000 frames distinct. At
            // over 200 bytes each they fill many pages, so a page in the middle holds table data.
            for (int n = 0; n < 2000; ++n)
                frames.push_back(Frame(n % 50, std::string(200, static_cast<char>('a' + n % 26)) +
                                                   std::to_string(n)));
            QVERIFY(outbox->Add(frames));
        }
        // A page in the middle of the tables overwritten.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file must reach past the overwritten page, so that the damage lands inside it and
        // not past its end.
        QVERIFY(file.size() > 16 * 4096);
        file.seek(8 * 4096);
        file.write(QByteArray(4096, '\x5A'));
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    file.close();

    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    // The message names the new path, the outbox path followed by ".corrupt-"; it is printed as
    // the failure text when it does not match.
    QVERIFY2(outbox->SetAside().find("moved aside as " + path.toStdString() + ".corrupt-") !=
                 std::string::npos,
             outbox->SetAside().c_str());
    outbox->AddSender("sids");
    QCOMPARE(outbox->QueuedCount("sids"), 0);
    QVERIFY(outbox->Add({Frame(0, "new")}));
    QCOMPARE(DrainFrames(*outbox, "sids"), std::vector<std::string>{"new"});
    // The damaged file is kept for a look.
    const QStringList aside =
        QDir(dir.path()).entryList({QString(Outbox::FileName) + ".corrupt-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // For the "not a database" row, the file set aside holds at least the 8192 bytes written. For
    // the other row the content is empty, so only the file's presence counts.
    QVERIFY(QFileInfo(dir.filePath(aside.first())).size() >= content.size());
}

void TestOutbox::aFolderThatCannotHoldTheOutboxIsReported() {
    QTemporaryDir dir;
    std::string error;
    const auto missing = dir.filePath(QStringLiteral("no/such/folder/outbox.sqlite"));
    // Open does not create missing folders; it fails and fills `error`.
    QVERIFY(!Outbox::Open(missing.toStdString(), error));
    QVERIFY(!error.empty());
}

// A write that failed (another process held the database) must not make the next read of an
// empty queue look failed too: the drainer would report "the outbox cannot be read" with the
// write's reason and wait for nothing.
void TestOutbox::anEmptyQueueReadAfterAFailedWriteIsNoFailure() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("mqtt");
    sqlite3* other = nullptr;
    const std::string path = dir.filePath(Outbox::FileName).toStdString();
    QCOMPARE(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // An exclusive transaction on a second connection blocks every write from the outbox until the
    // rollback.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(!outbox->Add({Frame(0, "held back")}));
    QVERIFY(!outbox->LastError().empty());
    // The lock is released and the second connection closed before the read, so the read itself
    // cannot fail for that reason.
    QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    QVERIFY(!outbox->Next("mqtt"));
    // An empty queue yields no entry and clears LastError. The error text, not the empty result,
    // is what marks a failure.
    QCOMPARE(outbox->LastError(), std::string());
}

// Builds main with a non-GUI application. The moc file is included because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
