// The settings of the MQTT and InfluxDB outputs as ParseMqttSettings and ParseInfluxSettings
// check them: defaults, ranges, and secret files that only their owner may read.
#include "config/ForwardingSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

namespace {

// Writes the content first and sets the permissions after closing, so a mode without owner write,
// such as owner and group read, still gets its bytes; the path is returned either way.
QString WriteFile(const QTemporaryDir& folder, const QString& name, const QByteArray& content,
                  QFile::Permissions permissions) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    file.close();
    file.setPermissions(permissions);
    return path;
}

} // namespace

class TestForwardingSettings : public QObject {
    Q_OBJECT

private slots:
    void mqttSettings_data() {
        QTest::addColumn<QStringList>("keys"); // host, port, topic, user, password file, tls, ca
        QTest::addColumn<QString>("result");   // "host:port topic" or the error's start
        // Static so the folder and its files still exist when mqttSettings runs the rows after
        // this data function returns.
        static QTemporaryDir folder;
        const QString ownerOnly =
            WriteFile(folder, "owner", "pw\n", QFile::ReadOwner | QFile::WriteOwner);
        const QString groupReadable =
            WriteFile(folder, "group", "pw\n", QFile::ReadOwner | QFile::ReadGroup);
        const QString worldReadable =
            WriteFile(folder, "world", "pw\n", QFile::ReadOwner | QFile::ReadOther);
        // Empty strings stand for unset keys: port 1883 and topic varnok are filled in.
        QTest::newRow("host alone: defaults")
            << QStringList{"broker", "", "", "", "", "", ""} << "broker:1883 varnok";
        // A trailing slash is dropped from the topic.
        QTest::newRow("port and topic with a trailing slash")
            << QStringList{"broker", "8883", "stations/dl0abc/", "", "", "", ""}
            << "broker:8883 stations/dl0abc";
        // Ports 0 and 65536 fall just outside 1 to 65535; the result is compared by its start, so
        // only the key name is checked.
        QTest::newRow("port 0") << QStringList{"broker", "0", "", "", "", "", ""} << "MQTT_PORT:";
        QTest::newRow("port 65536")
            << QStringList{"broker", "65536", "", "", "", "", ""} << "MQTT_PORT:";
        QTest::newRow("wildcard topic")
            << QStringList{"broker", "", "varnok/#", "", "", "", ""} << "MQTT_TOPIC:";
        QTest::newRow("TLS neither YES nor NO")
            << QStringList{"broker", "", "", "", "", "maybe", ""} << "MQTT_TLS:";
        // A CA file is refused unless TLS is on, and a password file unless a user is given.
        QTest::newRow("CA file without TLS")
            << QStringList{"broker", "", "", "", "", "NO", ownerOnly} << "MQTT_CA_FILE:";
        QTest::newRow("password without user")
            << QStringList{"broker", "", "", "", ownerOnly, "", ""} << "MQTT_PASSWORD_FILE:";
        // The owner-only file passes; its content is then checked as pw.
        QTest::newRow("password file of the owner alone")
            << QStringList{"broker", "", "", "op", ownerOnly, "", ""} << "broker:1883 varnok";
        // Any group or other read bit refuses the file, with the path and reason in the error.
        QTest::newRow("password file that the group can read")
            << QStringList{"broker", "", "", "op", groupReadable, "", ""}
            << "MQTT_PASSWORD_FILE: " + groupReadable + ": readable by group or others";
        QTest::newRow("password file that others can read")
            << QStringList{"broker", "", "", "op", worldReadable, "", ""}
            << "MQTT_PASSWORD_FILE: " + worldReadable + ": readable by group or others";
        // The error starts with the system's text for the missing file; startsWith allows the rest
        // of that message.
        QTest::newRow("password file missing")
            << QStringList{"broker", "", "", "op", folder.filePath("none"), "", ""}
            << "MQTT_PASSWORD_FILE: " + folder.filePath("none") + ": No such file";
    }
    void mqttSettings() {
        QFETCH(QStringList, keys);
        QFETCH(QString, result);
        QString error;
        const std::optional<MqttSettings> settings = ParseMqttSettings(
            keys[0], keys[1], keys[2], keys[3], keys[4], keys[5], keys[6], error);
        // Success and failure both become one string, so each row's expectation is a prefix of
        // either.
        const QString got =
            settings
                ? QString("%1:%2 %3").arg(settings->Host).arg(settings->Port).arg(settings->Topic)
                : error;
        QVERIFY2(got.startsWith(result), qPrintable(got));
        // The trailing newline of the file's pw line is stripped from the password.
        if (settings && !keys[4].isEmpty())
            QCOMPARE(settings->Password, QByteArray("pw"));
    }

    void influxSettings_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("written"); // empty: refused
        // precision=ms is appended to a write URL that has none.
        QTest::newRow("1.x write URL") << "http://localhost:8086/write?db=varnok"
                                       << "http://localhost:8086/write?db=varnok&precision=ms";
        // An existing precision is replaced, not added twice.
        QTest::newRow("precision replaced by ms")
            << "http://localhost:8086/write?db=varnok&precision=s"
            << "http://localhost:8086/write?db=varnok&precision=ms";
        QTest::newRow("2.x write URL")
            << "https://influx.example:8086/api/v2/write?org=o&bucket=b"
            << "https://influx.example:8086/api/v2/write?org=o&bucket=b&precision=ms";
        // A 2.x URL needs a bucket, a 1.x URL a db, the path must be a write path, the scheme http
        // or https and a host present; otherwise no settings are returned.
        QTest::newRow("2.x without bucket")
            << "http://localhost:8086/api/v2/write?org=o" << QString();
        QTest::newRow("1.x without db") << "http://localhost:8086/write" << QString();
        QTest::newRow("not a write path") << "http://localhost:8086/query?db=x" << QString();
        QTest::newRow("other scheme") << "ftp://localhost/write?db=x" << QString();
        QTest::newRow("no host") << "http:///write?db=x" << QString();
    }
    void influxSettings() {
        QFETCH(QString, url);
        QFETCH(QString, written);
        QString error;
        // No token file is given here, so only the URL is checked.
        const std::optional<InfluxSettings> settings = ParseInfluxSettings(url, {}, error);
        QCOMPARE(settings ? settings->WriteUrl.toString() : QString(), written);
        // The error starts with INFLUX_URL: exactly when the URL is refused.
        QCOMPARE(error.startsWith("INFLUX_URL: "), written.isEmpty());
    }

    void aTokenFileThatOthersCanReadIsRefused() {
        QTemporaryDir folder;
        const QString path = folder.filePath("token");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("s3cret\n");
        file.close();
        const QString url = "http://localhost:8086/api/v2/write?org=o&bucket=b";
        QString error;
        // The same file is refused while others may read it and accepted once only the owner may,
        // so the mode alone decides.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(!ParseInfluxSettings(url, path, error));
        QVERIFY2(error.startsWith("INFLUX_TOKEN_FILE: " + path + ": readable by group or others"),
                 qPrintable(error));
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        const std::optional<InfluxSettings> settings = ParseInfluxSettings(url, path, error);
        QVERIFY(settings);
        // The token's trailing newline is dropped as the password's is.
        QCOMPARE(settings->Token, QByteArray("s3cret"));
    }
};

QTEST_GUILESS_MAIN(TestForwardingSettings)
#include "tst_forwarding_settings.moc"
