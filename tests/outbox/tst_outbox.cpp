// The durable outbox: frames in order of arrival with one delivery per sender, duplicates
// kept out, refusals moved aside, and everything still there after the process reopens it.

#include "outbox/Outbox.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using varnok::Outbox;
using varnok::OutboxFrame;

namespace {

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
    while (auto entry = outbox.Next(sender)) {
        frames.push_back(entry->Frame);
        if (!outbox.MarkDelivered(sender, entry->Id))
            break;
    }
    return frames;
}

} // namespace

class TestOutbox : public QObject {
    Q_OBJECT

private slots:
    void eachSenderDeliversEveryFrameInOrderOfArrival();
    void aFrameIsQueuedOnce_data();
    void aFrameIsQueuedOnce();
    void aRejectedEntryLeavesTheQueueWithItsStatusAndReply();
    void theQueueSurvivesReopening();
    void overTheBoundTheOldestFramesGiveWay();
    void aFolderThatCannotHoldTheOutboxIsReported();
};

void TestOutbox::eachSenderDeliversEveryFrameInOrderOfArrival() {
    QTemporaryDir dir;
    auto outbox = OpenIn(dir);
    QVERIFY(outbox);
    outbox->AddSender("sids");
    outbox->AddSender("mqtt");
    QVERIFY(outbox->Add({Frame(0, "first"), Frame(1, std::string("\0\xC0\xFF", 3))}));
    QVERIFY(outbox->Add({Frame(2, "third")}));
    QCOMPARE(outbox->QueuedCount("sids"), 3);
    QCOMPARE(outbox->FrameCount(), 3);

    const auto first = outbox->Next("sids");
    QVERIFY(first);
    QCOMPARE(first->RxTimestamp, std::string("2021-01-07 06:13:10.559 UTC"));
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
    QVERIFY(outbox->MarkAttemptFailed("sids", bad->Id, "Connection refused"));
    QCOMPARE(outbox->Next("sids")->Attempts, 1);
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
        QVERIFY(outbox->MarkAttemptFailed("sids", outbox->Next("sids")->Id, "timeout"));
    }
    auto reopened = OpenIn(dir);
    QVERIFY(reopened);
    // Deliveries of an earlier run need no AddSender to be found.
    const auto next = reopened->Next("sids");
    QVERIFY(next);
    QCOMPARE(next->Frame, std::string("two"));
    QCOMPARE(next->Attempts, 1);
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
    outbox->SetMaxFrames(3);
    QVERIFY(outbox->Add({Frame(0, "0"), Frame(1, "1"), Frame(2, "2")}));
    QVERIFY(outbox->Add({Frame(3, "3"), Frame(4, "4")}));
    QCOMPARE(outbox->DroppedFrames(), 2);
    QCOMPARE(DrainFrames(*outbox, "sids"), (std::vector<std::string>{"2", "3", "4"}));
}

void TestOutbox::aFolderThatCannotHoldTheOutboxIsReported() {
    QTemporaryDir dir;
    std::string error;
    const auto missing = dir.filePath(QStringLiteral("no/such/folder/outbox.sqlite"));
    QVERIFY(!Outbox::Open(missing.toStdString(), error));
    QVERIFY(!error.empty());
}

QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
