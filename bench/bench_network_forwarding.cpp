// Forwarding of live frames from the outbox on disk to a local Mosquitto broker and a local
// InfluxDB 1.x, both started here on loopback ports of their own: frames per second, and the
// delay from a frame received to its point answering a query. The baselines run in the same
// program: the outbox alone with a sender that takes everything at once, and one HTTP round
// trip to the database.
#include "config/ForwardingSettings.h"
#include "ForwardTestServers.h"
#include "TestFrames.h"

#include "forward/OutboxDrainer.h"
#include "forward/RecordSenders.h"
#include "outbox/Outbox.h"
#include "telemetry/TimeConversions.h"

#include "RunBenchmarks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace varnok;
using namespace forwardtest;

namespace {

constexpr int FramesPerRound = 2000;
constexpr int FramesPerRead = 20;

// The servers live for the whole program.
InfluxServer* Database = nullptr;
MosquittoServer* Broker = nullptr;
int Rounds = 0;

OutboxFrame LiveFrame(std::int64_t n) {
    const auto time = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1610000000559LL + n * 10LL));
    std::string bytes = n % 3 == 0   ? testing::BasicFrame(7000 + static_cast<int>(n % 1000))
                        : n % 3 == 1 ? testing::KissHousekeepingBody(7000)
                                     : testing::ExtraFrame(static_cast<std::uint32_t>(n));
    return {UtcTimestampText(time) + " UTC", bytes};
}

// Takes every entry at once: what the outbox costs without any peer.
class TakeAllSender : public OutboxSender {
public:
    std::string Name() const override { return "null"; }
    void Send(const OutboxEntry&, Done done) override { done({.Result = DeliveryResult::Delivered}); }
    void Abort() override {}
};

// Adds `frames` to the outbox a read at a time, as the receiver does, and runs the event
// loop until every sender has delivered them.
void AddAndDrain(Outbox& outbox, const std::vector<std::unique_ptr<OutboxDrainer>>& forwarders,
                 std::int64_t first, int frames) {
    for (int n = 0; n < frames; n += FramesPerRead) {
        std::vector<OutboxFrame> read;
        for (int k = 0; k < FramesPerRead; ++k)
            read.push_back(LiveFrame(first + n + k));
        outbox.Add(read);
        for (const auto& forwarder : forwarders)
            forwarder->Wake();
        QCoreApplication::processEvents();
    }
    while (outbox.FrameCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void ForwardFrames(benchmark::State& bench, bool toPeers) {
    QTemporaryDir dir;
    std::string error;
    auto outbox = Outbox::Open(dir.filePath(Outbox::FileName).toStdString(), error);
    const auto decoder = std::make_shared<OutboxRecordDecoder>();
    const RecordOrigin identity{"DL0ABC"};
    std::vector<std::unique_ptr<OutboxSender>> senders;
    if (toPeers) {
        MqttSettings mqtt;
        mqtt.Host = "127.0.0.1";
        mqtt.Port = Broker->Port();
        senders.push_back(std::make_unique<MqttOutboxSender>(*outbox, decoder, identity, mqtt));
        QString urlError;
        senders.push_back(std::make_unique<InfluxOutboxSender>(
            *outbox, decoder, identity,
            *ParseInfluxSettings(Database->WriteUrl("varnok"), {}, urlError)));
        auto& mqttSender = static_cast<MqttOutboxSender&>(*senders[0]);
        if (!QTest::qWaitFor([&] { return mqttSender.Client().IsConnected(); }, 10000)) {
            bench.SkipWithError("the broker did not answer");
            return;
        }
    } else {
        senders.push_back(std::make_unique<TakeAllSender>());
    }
    std::vector<std::unique_ptr<OutboxDrainer>> forwarders;
    for (const auto& sender : senders) {
        forwarders.push_back(std::make_unique<OutboxDrainer>(*outbox, *sender));
        forwarders.back()->Start();
    }
    std::int64_t first = 1'000'000LL * ++Rounds;
    for (auto _ : bench) {
        AddAndDrain(*outbox, forwarders, first, FramesPerRound);
        first += FramesPerRound;
    }
    bench.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(bench.iterations() * FramesPerRound), benchmark::Counter::kIsRate);
    forwarders.clear();
}

// Baseline: the outbox on disk alone, every entry taken at once.
void BM_OutboxAlone(benchmark::State& bench) {
    ForwardFrames(bench, false);
}

// The outbox emptied by the MQTT and the InfluxDB sender together.
void BM_ForwardToBrokerAndDatabase(benchmark::State& bench) {
    ForwardFrames(bench, true);
}

// Baseline: one HTTP request to the database and its answer.
void BM_DatabaseRoundTrip(benchmark::State& bench) {
    for (auto _ : bench)
        benchmark::DoNotOptimize(Database->Request("GET", "/ping", {}).first);
}

// A frame queued as the receiver queues it, until its point answers a query.
void BM_ReceivedToQueryable(benchmark::State& bench) {
    QTemporaryDir dir;
    std::string error;
    auto outbox = Outbox::Open(dir.filePath(Outbox::FileName).toStdString(), error);
    QString urlError;
    InfluxOutboxSender sender(
        *outbox, std::make_shared<OutboxRecordDecoder>(), RecordOrigin{"DL0ABC"},
        *ParseInfluxSettings(Database->WriteUrl("varnok"), {}, urlError));
    OutboxDrainer forwarder(*outbox, sender);
    forwarder.Start();
    std::int64_t n = 9'000'000LL + 3 * 100000LL * ++Rounds; // basic frames: n % 3 == 0
    for (auto _ : bench) {
        const OutboxFrame frame = LiveFrame(n);
        const std::int64_t time = 1610000000559LL + n * 10LL;
        outbox->Add({frame});
        forwarder.Wake();
        const QString query = QString("SELECT count(battery_voltage_v) FROM varnok_basic "
                                      "WHERE time = %1ms")
                                  .arg(time);
        while (Database->Rows("varnok", query).isEmpty())
            QCoreApplication::processEvents();
        n += 3;
    }
}

} // namespace

BENCHMARK(BM_OutboxAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ForwardToBrokerAndDatabase)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_DatabaseRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReceivedToQueryable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InfluxServer database;
    MosquittoServer broker;
    if (!database.Start() || !broker.Start()) {
        std::fprintf(stderr, "influxd or mosquitto did not start\n");
        return 1;
    }
    database.Query("varnok", "CREATE DATABASE varnok");
    Database = &database;
    Broker = &broker;
    return RunRegisteredBenchmarks(argc, argv);
}
