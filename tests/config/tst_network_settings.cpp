// The conf.ini keys of the MQTT and InfluxDB outputs: what they set, and a problem that names
// the key and its line while that output stays off.

#include "config/StartupConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

class TestNetworkConfig : public QObject {
    Q_OBJECT

private slots:
    // Rows give conf.ini bytes, the expected summary of the outputs and the expected start of the
    // first forwarding problem; keys() parses each row under the name conf.ini, so problems begin
    // with "conf.ini:".
    void keys_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("outputs"); // "mqtt host:port topic | influx url | station"
        QTest::addColumn<QString>("problem"); // the first problem, "" for none
        // Static so the folder and its file outlive this data function: the password-file row is
        // parsed later in keys(), which must still find the file there.
        static QTemporaryDir folder;
        const QString open = folder.filePath("open");
        QFile file(open);
        file.open(QIODevice::WriteOnly);
        file.write("pw\n");
        file.close();
        // Read for others is added to owner read and write, so the owner-only check on secret
        // files refuses this file in the last row.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

        QTest::newRow("nothing configured") << QByteArray("TCP_PORT=8001\n") << " |  | " << "";
        QTest::newRow("broker with defaults")
            << QByteArray("MQTT_HOST=broker.local\n") << "broker.local:1883 varnok |  | " << "";
        QTest::newRow("values keep their case")
            << QByteArray("mqtt_host = Broker\nMQTT_TOPIC = Varnok/DL0abc\n")
            << "Broker:1883 Varnok/DL0abc |  | " << "";
        // A CALLSIGN without the other SatNOGS DB keys still fills the station name, and the write
        // URL is expected back with precision=ms added to its query.
        QTest::newRow("call sign alone names the station, no SatNOGS DB")
            << QByteArray("CALLSIGN=DL0abc\nINFLUX_URL=http://db:8086/write?db=varnok\n")
            << " | http://db:8086/write?db=varnok&precision=ms | DL0abc" << "";
        QTest::newRow("bad port names key and line")
            << QByteArray("MQTT_HOST=broker\nMQTT_PORT=99999\n") << " |  | "
            << "conf.ini:2: MQTT_PORT:";
        QTest::newRow("keys without MQTT_HOST leave it off")
            << QByteArray("MQTT_PORT=1884\n") << " |  | " << "";
        QTest::newRow("not a write URL")
            << QByteArray("\nINFLUX_URL=http://db:8086/query?db=x\n") << " |  | "
            << "conf.ini:2: INFLUX_URL:";
        QTest::newRow("password file that others can read")
            << ("MQTT_PASSWORD_FILE=" + open.toUtf8() + "\nMQTT_USERNAME=op\nMQTT_HOST=b\n")
            << " |  | "
            << "conf.ini:1: MQTT_PASSWORD_FILE: " + open + ": readable by group or others";
    }
    void keys() {
        QFETCH(QByteArray, content);
        QFETCH(QString, outputs);
        QFETCH(QString, problem);
        const ConfigResult result = ParseConfig("conf.ini", content);
        QVERIFY(std::holds_alternative<StartupSettings>(result));
        const StartupSettings& settings = std::get<StartupSettings>(result);
        // MQTT is shown as host:port topic, or as nothing when it is off; with all three parts
        // empty the summary reads " |  | ".
        const QString mqtt = settings.Mqtt ? QString("%1:%2 %3")
                                                 .arg(settings.Mqtt->Host)
                                                 .arg(settings.Mqtt->Port)
                                                 .arg(settings.Mqtt->Topic)
                                           : QString();
        const QString influx = settings.Influx ? settings.Influx->WriteUrl.toString() : QString();
        QCOMPARE(mqtt + " | " + influx + " | " + settings.Callsign, outputs);
        if (problem.isEmpty()) {
            QCOMPARE(settings.ForwardingProblems.size(), std::size_t(0));
        } else {
            QVERIFY(!settings.ForwardingProblems.empty());
            const QString first = settings.ForwardingProblems.front().OneLine();
            // Only the start is compared, so the wording after the key can change freely; the
            // whole line is printed when the check fails.
            QVERIFY2(first.startsWith(problem), qPrintable(first));
        }
    }
};

QTEST_GUILESS_MAIN(TestNetworkConfig)
#include "tst_network_settings.moc"
