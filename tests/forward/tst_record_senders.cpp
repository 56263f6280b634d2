// Frames passed on from the outbox to a real Mosquitto broker and a real InfluxDB 1.x, both on
// loopback ports of their own: decoded again, in order, nothing lost through an outage of both,
// and a refusal of the database kept in the rejected list instead of being retried.

#include "ForwardTestServers.h"
#include "MqttTestSubscriber.h"
#include "TestFrames.h"
#include "config/ForwardingSettings.h"

#include "forward/ForwardingService.h"
#include "forward/OutboxDrainer.h"
#include "forward/RecordSenders.h"
#include "outbox/Outbox.h"
#include "telemetry/TimeConversions.h"

#include <QJsonDocument>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace varnok;
using namespace forwardtest;

namespace {

constexpr int WaitMs = 30000;

// Live frame n: basic, housekeeping and extra in turn, each kind's count in its values, one
// second apart.
OutboxFrame LiveFrame(int n) {
    const auto time = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1610000000559LL + n * 1000LL));
    std::string bytes;
    switch (n % 3) {
    case 0:
        bytes = testing::BasicFrame(7000 + n);
        break;
    case 1:
        bytes = testing::KissHousekeepingBody(7000 + n);
        break;
    default:
        bytes = testing::ExtraFrame(static_cast<std::uint32_t>(n));
        break;
    }
    return {UtcTimestampText(time) + " UTC", bytes};
}

// An outbox with the MQTT and InfluxDB senders and their forwarders, with short waits.
struct Station {
    QTemporaryDir dir;
    std::unique_ptr<Outbox> outbox;
    std::unique_ptr<MqttOutboxSender> mqtt;
    std::unique_ptr<InfluxOutboxSender> influx;
    std::vector<std::unique_ptr<OutboxDrainer>> forwarders;

    Station(quint16 brokerPort, const QString& influxUrl) {
        std::string error;
        outbox = Outbox::Open(dir.filePath(Outbox::FileName).toStdString(), error);
        const auto decoder = std::make_shared<OutboxRecordDecoder>();
        const RecordOrigin identity{"DL0ABC"};
        MqttSettings mqttSettings;
        mqttSettings.Host = "127.0.0.1";
        mqttSettings.Port = brokerPort;
        mqttSettings.RetryFirst = std::chrono::milliseconds(50);
        mqttSettings.RetryCap = std::chrono::milliseconds(400);
        mqttSettings.ConnectTimeoutMs = 2000;
        mqtt = std::make_unique<MqttOutboxSender>(*outbox, decoder, identity, mqttSettings);
        QString urlError;
        InfluxSettings influxSettings = *ParseInfluxSettings(influxUrl, {}, urlError);
        influxSettings.TimeoutMs = 2000;
        influx = std::make_unique<InfluxOutboxSender>(*outbox, decoder, identity, influxSettings);
        for (OutboxSender* sender :
             {static_cast<OutboxSender*>(mqtt.get()), static_cast<OutboxSender*>(influx.get())}) {
            forwarders.push_back(std::make_unique<OutboxDrainer>(*outbox, *sender));
            forwarders.back()->SetRetryDelays(std::chrono::milliseconds(50),
                                              std::chrono::milliseconds(400));
        }
    }
    ~Station() { forwarders.clear(); }

    void Add(int first, int last) {
        std::vector<OutboxFrame> frames;
        for (int n = first; n < last; ++n)
            frames.push_back(LiveFrame(n));
        outbox->Add(frames);
        for (const auto& forwarder : forwarders)
            forwarder->Wake(outbox->LastAddedFrames());
    }
    void Start() {
        for (const auto& forwarder : forwarders)
            forwarder->Start();
    }
    bool AllSent() {
        return outbox->QueuedCount("mqtt") == 0 && outbox->QueuedCount("influx") == 0;
    }
    // Every sender's status counts `sent` deliveries and none still to make.
    bool StatusSays(std::int64_t sent) {
        for (const auto& forwarder : forwarders) {
            const ForwardingStatus status = forwarder->Status();
            if (status.Queued != 0 || status.Sent != sent) {
                qWarning("%s", ForwardingStatusLine(status).c_str());
                return false;
            }
        }
        return true;
    }
};

// The first arrival of each payload on `topic` (a message sent again after a lost
// acknowledgement arrives twice).
QList<QJsonObject> FirstArrivals(MqttTestSubscriber& subscriber, const QString& topic) {
    QList<QJsonObject> objects;
    QSet<QByteArray> seen;
    for (const QByteArray& payload : subscriber.Payloads(topic)) {
        if (!seen.contains(payload)) {
            seen.insert(payload);
            objects << QJsonDocument::fromJson(payload).object();
        }
    }
    return objects;
}

} // namespace

class TestNetworkForwarding : public QObject {
    Q_OBJECT

private slots:
    void anOutageOfBrokerAndDatabaseLosesNothingAndKeepsOrder() {
        InfluxServer database;
        QVERIFY(database.Start());
        database.Query("varnok", "CREATE DATABASE varnok");
        MosquittoServer broker;
        QVERIFY(broker.Start());
        MqttTestSubscriber subscriber(broker.Port(), "varnok/#");
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.Subscriptions(), 1, WaitMs);

        Station station(broker.Port(), database.WriteUrl("varnok"));
        station.Add(0, 30);
        station.Start();
        QTRY_VERIFY_WITH_TIMEOUT(station.AllSent(), WaitMs);
        // The senders pass many entries per request; the status counts every one of them.
        QTRY_VERIFY_WITH_TIMEOUT(station.StatusSays(30), WaitMs);

        broker.Stop();
        database.Stop();
        for (int first = 30; first < 90; first += 10) {
            station.Add(first, first + 10);
            QTest::qWait(50);
        }
        QVERIFY(!station.AllSent());
        QVERIFY(broker.Start());
        QVERIFY(database.Start());
        QTRY_VERIFY_WITH_TIMEOUT(station.AllSent(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(station.StatusSays(90), WaitMs);
        QCOMPARE(station.outbox->FrameCount(), 0);
        QCOMPARE(station.outbox->RejectedCount("influx"), 0);

        // Each kind's values in the order the frames arrived, from both peers.
        const struct {
            const char* Kind;
            const char* Field;
            const char* Channel;
            double Scale;
        } kinds[] = {{"basic", "battery_voltage_v", "0", 1000.0},
                     {"housekeeping", "battery_voltage_v", "20", 1000.0},
                     {"extra", "collect_id", "73", 1.0}};
        for (int k = 0; k < 3; ++k) {
            QList<double> expected;
            for (int n = k; n < 90; n += 3)
                expected << (k == 2 ? double(n) : (7000 + n) / kinds[k].Scale);
            QList<double> stored;
            for (const QJsonObject& row :
                 database.Rows("varnok", QString("SELECT %1, station, source FROM varnok_%2")
                                             .arg(kinds[k].Field, kinds[k].Kind))) {
                stored << row[kinds[k].Field].toDouble();
                QCOMPARE(row["station"].toString(), "DL0ABC");
                QCOMPARE(row["source"].toString(), "live");
            }
            QCOMPARE(stored, expected);
            QList<double> published;
            const QString topic = QString("varnok/") + kinds[k].Kind;
            QTRY_COMPARE_WITH_TIMEOUT(FirstArrivals(subscriber, topic).size(), 30, WaitMs);
            for (const QJsonObject& object : FirstArrivals(subscriber, topic)) {
                published << object["channels"].toObject()[kinds[k].Channel].toDouble();
                QCOMPARE(object["station"].toString(), "DL0ABC");
                // A dashboard picks a value by its field name and reads an ISO time; a live
                // record names no file of the station.
                QCOMPARE(object["values"].toObject()[kinds[k].Field].toDouble(), published.last());
                QVERIFY(!object.contains("file"));
                QCOMPARE(object["time"].toString(),
                         QDateTime::fromString(object["time"].toString(), Qt::ISODateWithMs)
                             .toUTC()
                             .toString(Qt::ISODateWithMs));
                QVERIFY(object["time"].toString().endsWith(u'Z'));
            }
            QCOMPARE(published, expected);
        }
    }

    // A database that does not exist yet (a new user's first start, a typo) keeps every point
    // queued and says so in the log at once; once it exists, every frame arrives, the frames of
    // one read (one receive time) each as a point of its own.
    void aMissingDatabaseKeepsThePointsUntilItExists() {
        InfluxServer database;
        QVERIFY(database.Start());
        MosquittoServer broker;
        QVERIFY(broker.Start());
        Station station(broker.Port(), database.WriteUrl("varnok"));
        QStringList problems;
        for (const auto& forwarder : station.forwarders)
            QObject::connect(forwarder.get(), &OutboxDrainer::Problem,
                             [&problems](const QString& line) { problems << line; });
        // Three basic frames of one read, then one of another.
        std::vector<OutboxFrame> frames;
        for (int n = 0; n < 3; ++n)
            frames.push_back({LiveFrame(0).RxTimestamp, testing::BasicFrame(7100 + n)});
        frames.push_back(LiveFrame(3));
        QVERIFY(station.outbox->Add(frames));
        station.Start();

        QTRY_VERIFY_WITH_TIMEOUT(!problems.isEmpty(), WaitMs);
        QVERIFY2(problems.first().startsWith("InfluxDB: database \"varnok\" not found"),
                 qPrintable(problems.first()));
        QTRY_COMPARE_WITH_TIMEOUT(station.outbox->QueuedCount("mqtt"), std::int64_t(0), WaitMs);
        // Retried, and never counted as sent nor given up.
        QTest::qWait(500);
        const ForwardingStatus waiting = station.forwarders[1]->Status();
        QCOMPARE(waiting.Sent, std::int64_t(0));
        QCOMPARE(waiting.Queued, std::int64_t(4));
        QCOMPARE(station.outbox->QueuedCount("influx"), std::int64_t(4));
        QCOMPARE(station.outbox->RejectedCount("influx"), std::int64_t(0));
        QVERIFY2(QString::fromStdString(waiting.LastError).contains("not found"),
                 waiting.LastError.c_str());

        database.Query("varnok", "CREATE DATABASE varnok");
        QTRY_COMPARE_WITH_TIMEOUT(station.outbox->QueuedCount("influx"), std::int64_t(0), WaitMs);
        QCOMPARE(station.forwarders[1]->Status().Sent, std::int64_t(4));
        QList<double> stored;
        for (const QJsonObject& row :
             database.Rows("varnok", "SELECT battery_voltage_v FROM varnok_basic"))
            stored << row["battery_voltage_v"].toDouble();
        QCOMPARE(stored, (QList<double>{7.1, 7.101, 7.102, 7.003}));
    }
};

QTEST_GUILESS_MAIN(TestNetworkForwarding)
#include "tst_record_senders.moc"
