// The back-off of the TCP client, the outbox's drainer and the MQTT sender.
#include "common/RetryBackoff.h"

#include <QTest>

#include <vector>

using namespace varnok;
using std::chrono::milliseconds;

// Registering the enum lets it serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(RetryBackoff::JitterLimit)

namespace {

// Each NextDelay call both returns the wait and advances the back-off, so count calls give the
// next count waits in milliseconds.
std::vector<long long> Waits(RetryBackoff& backoff, int count) {
    std::vector<long long> waits;
    for (int i = 0; i < count; ++i)
        waits.push_back(backoff.NextDelay().count());
    return waits;
}

} // namespace

class TestRetryBackoff : public QObject {
    Q_OBJECT

private slots:
    void waitsDoubleUpToTheCap_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("cap");
        QTest::addColumn<std::vector<long long>>("waits");
        // 5000 doubled seven times is 640000, above the cap, so the eighth and every later wait is
        // 600000.
        QTest::newRow("the drainer's 5 s to 10 min")
            << 5000 << 600000
            << std::vector<long long>{5000, 10000, 20000, 40000, 80000, 160000, 320000, 600000,
                                      600000};
        // The third wait, 80, is cut to 70; the cap need not be a doubled first wait.
        QTest::newRow("cap not a power of two of the first") << 20 << 70
                                                            << std::vector<long long>{20, 40, 70, 70};
        // A first wait above the cap is cut to the cap from the start.
        QTest::newRow("first above the cap") << 500 << 300
                                            << std::vector<long long>{300, 300, 300};
    }
    void waitsDoubleUpToTheCap() {
        QFETCH(int, first);
        QFETCH(int, cap);
        QFETCH(std::vector<long long>, waits);
        RetryBackoff backoff{milliseconds(first), milliseconds(cap)};
        QCOMPARE(Waits(backoff, static_cast<int>(waits.size())), waits);
    }

    // The random share stays within its bound, and within the cap unless allowed past it.
    void jitterStaysWithinItsBound_data() {
        QTest::addColumn<double>("jitter");
        QTest::addColumn<RetryBackoff::JitterLimit>("limit");
        QTest::addColumn<int>("capWaitMax"); // the longest wait once at the cap of 1000 ms
        QTest::newRow("TCP client: a quarter, within the cap")
            << 0.25 << RetryBackoff::JitterLimit::WithinCap << 1000;
        QTest::newRow("MQTT sender: a tenth, past the cap")
            << 0.1 << RetryBackoff::JitterLimit::PastCap << 1100;
    }
    void jitterStaysWithinItsBound() {
        QFETCH(double, jitter);
        QFETCH(RetryBackoff::JitterLimit, limit);
        QFETCH(int, capWaitMax);
        RetryBackoff backoff{milliseconds(100), milliseconds(1000), jitter, limit};
        bool varied = false;
        for (int round = 0; round < 200; ++round) {
            const std::vector<long long> waits = Waits(backoff, 6);
            // 100 doubled gives 100, 200, 400 and 800, then 1600 is cut to the cap of 1000.
            const long long bases[] = {100, 200, 400, 800, 1000, 1000};
            for (std::size_t i = 0; i < waits.size(); ++i) {
                // Below the cap the jitter may add up to base times jitter but not past 1000: 800
                // may reach 1000 with 0.25 and 880 with 0.1.
                const long long most = bases[i] == 1000
                                           ? capWaitMax
                                           : std::min<long long>(
                                                 1000, static_cast<long long>(
                                                           bases[i] + bases[i] * jitter));
                // Jitter only lengthens a wait; no wait may fall below its base.
                QVERIFY2(waits[i] >= bases[i] && waits[i] <= most,
                         qPrintable(QString("wait %1: %2 ms").arg(i).arg(waits[i])));
                varied = varied || waits[i] != bases[i];
            }
            // Reset puts each round back at 100 ms so the bases line up.
            backoff.Reset();
        }
        // Over 200 rounds of six waits at least one must differ from its base, or the random share
        // was never applied.
        QVERIFY(varied);
    }

    // A success starts over at the first wait; new delays do too.
    void resetStartsAgainAtTheFirstWait() {
        RetryBackoff backoff{milliseconds(10), milliseconds(1000)};
        QCOMPARE(Waits(backoff, 3), (std::vector<long long>{10, 20, 40}));
        backoff.Reset();
        QCOMPARE(Waits(backoff, 2), (std::vector<long long>{10, 20}));
        // Without a restart the next wait would be 40; new delays start again at 3, double to 6
        // and are cut to 5.
        backoff.SetDelays(milliseconds(3), milliseconds(5));
        QCOMPARE(Waits(backoff, 3), (std::vector<long long>{3, 5, 5}));
    }
};

QTEST_GUILESS_MAIN(TestRetryBackoff)
#include "tst_retry_backoff.moc"
