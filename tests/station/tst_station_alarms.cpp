// varnok-station's alarms, run as a process against a real Dire Wolf, Mosquitto and influxd on
// loopback ports: each change of a channel's state goes to the log, to MQTT (the change and the
// retained set of active alarms) and to InfluxDB through the outbox, also across an outage of
// the database; a long silence raises an alarm that the next frame clears.

#include "DirewolfServer.h"
#include "ForwardTestServers.h"
#include "LiveTestSupport.h"
#include "MqttTestSubscriber.h"
#include "StationProcess.h"

#include "formats/RecordFormats.h"
#include "telemetry/FrameDecoders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using forwardtest::InfluxServer;
using forwardtest::MosquittoServer;
using forwardtest::MqttTestSubscriber;
using livetest::DataFrame;
using livetest::DirewolfServer;
using livetest::PlainBytes;
using varnok::testing::StationProcess;

namespace {

constexpr int WaitMs = 20000;

std::string Beacon(int seed) {
    return PlainBytes(69, 100 + seed);
}

// The battery voltage (channel 0) that a beacon decodes to.
double BatteryVoltage(int seed) {
    auto state = std::make_unique<varnok::TelemetryState>();
    varnok::NullDecodeSink sink;
    varnok::DecodeBasicFrame(*state, sink, Beacon(seed));
    return state->BasicStore.At(state->BasicCount).ChannelValues[0];
}

QString Number(double value) {
    std::string text;
    varnok::AppendShortestNumber(text, value);
    return QString::fromStdString(text);
}

// A station's settings file and limits file in a throw-away folder.
struct AlarmFiles {
    AlarmFiles(const QByteArray& settings, const QByteArray& limits) {
        QFile file(Folder.filePath(QStringLiteral("station.ini")));
        if (file.open(QIODevice::WriteOnly))
            file.write(settings);
        Settings = file.fileName();
        QFile limitsFile(Folder.filePath(QStringLiteral("limits.ini")));
        if (!limits.isEmpty() && limitsFile.open(QIODevice::WriteOnly))
            limitsFile.write(limits);
    }
    QTemporaryDir Folder;
    QString Settings;
};

// The built station run with those files, its waits scaled by `scale`. The files are made
// before it starts and removed after it ended.
class AlarmStation : private AlarmFiles, public StationProcess {
public:
    AlarmStation(const QByteArray& settings, const QByteArray& limits, const char* scale)
        : AlarmFiles(settings, limits),
          StationProcess({QStringLiteral("--config"), Settings}, {}, scale, WaitMs) {}
};

// A sender connected to Dire Wolf, which passes what it sends to its other clients.
class Transmitter {
public:
    bool Connect(DirewolfServer& direwolf) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), direwolf.Port());
        return socket_.waitForConnected(WaitMs) && direwolf.WaitForClient(1);
    }
    void Send(const std::string& body) {
        const std::string frame = DataFrame(body);
        socket_.write(frame.data(), static_cast<qint64>(frame.size()));
        socket_.waitForBytesWritten(WaitMs);
    }

private:
    QTcpSocket socket_;
};

QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

} // namespace

class TestStationAlarms : public QObject {
    Q_OBJECT

private slots:
    void eachChangeGoesToTheLogMqttAndInfluxDb();
    void aLongSilenceRaisesAnAlarmThatTheNextFrameClears();
};

void TestStationAlarms::eachChangeGoesToTheLogMqttAndInfluxDb() {
    DirewolfServer direwolf;
    QVERIFY2(direwolf.Start(), direwolf.Problem.constData());
    MosquittoServer broker;
    QVERIFY(broker.Start());
    InfluxServer database;
    QVERIFY(database.Start());
    database.Query("varnok", "CREATE DATABASE varnok");
    MqttTestSubscriber subscriber(broker.Port(), "varnok/#");
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Subscriptions(), 1, WaitMs);

    // Beacons 0 and 2 hold allowed voltages, beacon 1 does not: green, red, green.
    const double allowed[] = {BatteryVoltage(0), BatteryVoltage(2)};
    const double outside = BatteryVoltage(1);
    QVERIFY(outside != allowed[0] && outside != allowed[1]);
    const QByteArray limits = "basic.battery_voltage_v = allowed " +
                              Number(allowed[0]).toUtf8() + ' ' + Number(allowed[1]).toUtf8() +
                              "\n";
    AlarmStation station("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(direwolf.Port()) +
                             "\nCALLSIGN=DL0ABC\nMQTT_HOST=127.0.0.1\nMQTT_PORT=" +
                             QByteArray::number(broker.Port()) +
                             "\nINFLUX_URL=" + database.WriteUrl("varnok").toUtf8() + "\n",
                         limits, "0.01");
    QVERIFY2(station.WaitForLog("MQTT broker"), station.Log().constData());
    QVERIFY(direwolf.WaitForClient(0));
    Transmitter transmitter;
    QVERIFY(transmitter.Connect(direwolf));

    transmitter.Send(Beacon(0));
    transmitter.Send(Beacon(1));
    QVERIFY2(station.WaitForLog("Limits: basic.battery_voltage_v (Battery Voltage) green -> red"),
             station.Log().constData());
    // The database is away while the value returns: its point waits in the outbox.
    QTRY_COMPARE_WITH_TIMEOUT(
        database.Rows("varnok", "SELECT * FROM varnok_alarm").size(), 1, WaitMs);
    database.Stop();
    transmitter.Send(Beacon(2));
    QVERIFY(station.WaitForLog("red -> green"));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Payloads("varnok/alarm/DL0ABC").size(), 2, WaitMs);
    QVERIFY(database.Start());

    // MQTT: each change with its channel, states, value and limits; not retained.
    const QList<QByteArray> changes = subscriber.Payloads("varnok/alarm/DL0ABC");
    const QJsonObject raised = Json(changes[0]);
    QCOMPARE(raised["channel"].toString(), QStringLiteral("basic.battery_voltage_v"));
    QCOMPARE(raised["caption"].toString(), QStringLiteral("Battery Voltage"));
    QCOMPARE(raised["unit"].toString(), QStringLiteral("V"));
    QCOMPARE(raised["old"].toString(), QStringLiteral("green"));
    QCOMPARE(raised["new"].toString(), QStringLiteral("red"));
    QCOMPARE(raised["value"].toDouble(), outside);
    QCOMPARE(raised["record"].toInt(), 2);
    QCOMPARE(raised["station"].toString(), QStringLiteral("DL0ABC"));
    QVERIFY(raised["time"].toString().endsWith(u'Z'));
    QCOMPARE(raised["limits"].toObject()["allowed"].toArray().size(), 2);
    QCOMPARE(Json(changes[1])["new"].toString(), QStringLiteral("green"));
    for (const auto& message : subscriber.Messages())
        if (message.Topic == u"varnok/alarm/DL0ABC")
            QVERIFY(!message.Retained);

    // The set of active alarms: the channel while red, empty again after; the broker keeps the
    // latest for a subscriber that comes later. A set may come a moment after its change.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Payloads("varnok/alarms/DL0ABC").size(), 2, WaitMs);
    const QList<QByteArray> sets = subscriber.Payloads("varnok/alarms/DL0ABC");
    QCOMPARE(Json(sets[0])["alarms"].toArray().size(), 1);
    QCOMPARE(Json(sets[0])["alarms"].toArray()[0].toObject()["state"].toString(),
             QStringLiteral("red"));
    QCOMPARE(Json(sets[1])["alarms"].toArray().size(), 0);
    MqttTestSubscriber later(broker.Port(), "varnok/alarms/#", "later");
    QTRY_COMPARE_WITH_TIMEOUT(later.Messages().size(), 1, WaitMs);
    QVERIFY(later.Messages()[0].Retained);
    QCOMPARE(later.Messages()[0].Payload, sets[1]);

    // InfluxDB: both points, the second delivered after the outage.
    QTRY_COMPARE_WITH_TIMEOUT(
        database.Rows("varnok", "SELECT * FROM varnok_alarm").size(), 2, WaitMs);
    const QList<QJsonObject> rows = database.Rows("varnok", "SELECT * FROM varnok_alarm");
    QCOMPARE(rows[0]["state"].toString(), QStringLiteral("red"));
    QCOMPARE(rows[0]["previous_state"].toString(), QStringLiteral("green"));
    QCOMPARE(rows[0]["value"].toDouble(), outside);
    QCOMPARE(rows[0]["channel"].toString(), QStringLiteral("basic.battery_voltage_v"));
    QCOMPARE(rows[0]["station"].toString(), QStringLiteral("DL0ABC"));
    QCOMPARE(rows[1]["state"].toString(), QStringLiteral("green"));
    QCOMPARE(rows[1]["value"].toDouble(), allowed[1]);

    // The alarm senders count alarms only, not the frames beside them.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Payloads("varnok/basic").size(), 3, WaitMs);
    QVERIFY(station.Terminate());
    const QByteArray log = station.Log();
    QVERIFY2(log.contains("Stopped; mqtt-alarms: 0 queued now; this run 2 sent, 0 rejected"), log.constData());
    QVERIFY2(log.contains("Stopped; influx-alarms: 0 queued now; this run 2 sent, 0 rejected"), log.constData());
    QVERIFY2(log.contains("Stopped; mqtt: 0 queued now; this run 3 sent, 0 rejected"), log.constData());
}

void TestStationAlarms::aLongSilenceRaisesAnAlarmThatTheNextFrameClears() {
    DirewolfServer direwolf;
    QVERIFY2(direwolf.Start(), direwolf.Problem.constData());
    MosquittoServer broker;
    QVERIFY(broker.Start());
    MqttTestSubscriber subscriber(broker.Port(), "varnok/#");
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Subscriptions(), 1, WaitMs);
    // One hour is seven seconds here.
    AlarmStation station("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(direwolf.Port()) +
                             "\nCALLSIGN=DL0ABC\nSILENT_ALARM_HOURS=1\nMQTT_HOST=127.0.0.1\n"
                             "MQTT_PORT=" +
                             QByteArray::number(broker.Port()) + "\n",
                         {}, "0.002");
    QVERIFY2(station.WaitForLog("Alarm: no frame for 1 h since the start"),
             station.Log().constData());
    // Raised once, however long the silence lasts.
    QTest::qWait(1000);
    QCOMPARE(station.Log().count("Alarm: no frame"), 1);
    QVERIFY(direwolf.WaitForClient(0));
    Transmitter transmitter;
    QVERIFY(transmitter.Connect(direwolf));
    transmitter.Send(Beacon(0));
    QVERIFY2(station.WaitForLog("Alarm cleared: a frame arrived after"), station.Log().constData());

    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Payloads("varnok/alarm/DL0ABC").size(), 2, WaitMs);
    const QList<QByteArray> changes = subscriber.Payloads("varnok/alarm/DL0ABC");
    QCOMPARE(Json(changes[0])["channel"].toString(), QStringLiteral("no_frame"));
    QCOMPARE(Json(changes[0])["new"].toString(), QStringLiteral("red"));
    QCOMPARE(Json(changes[1])["new"].toString(), QStringLiteral("green"));
    // The retained set may come a moment after the change that emptied it.
    const auto activeAlarms = [&] {
        const QList<QByteArray> sets = subscriber.Payloads("varnok/alarms/DL0ABC");
        return sets.isEmpty() ? -1 : Json(sets.back())["alarms"].toArray().size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(activeAlarms(), 0, WaitMs);
    // Silent again after the frame: raised again.
    QVERIFY2(station.WaitForLog("Alarm: no frame for 1 h, the last at"), station.Log().constData());
}

QTEST_GUILESS_MAIN(TestStationAlarms)
#include "tst_station_alarms.moc"
