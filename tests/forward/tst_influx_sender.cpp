#include "config/ForwardingSettings.h"
#include "BatchDecodeRun.h"
#include "ForwardTestServers.h"
#include "SenderReports.h"
#include "forward/InfluxSender.h"
#include "telemetry/TimeConversions.h"
#include "formats/LineProtocol.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;
using namespace forwardtest;

namespace {

const QString Capture = QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss");
const QString Export = QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv");

QByteArray Decode(const QStringList& arguments) {
    return varnok::testing::DecodeBatch(arguments).Out;
}

InfluxSettings QuickSettings(const QString& url) {
    QString error;
    std::optional<InfluxSettings> settings = ParseInfluxSettings(url, {}, error);
    if (!settings)
        qFatal("bad test URL: %s", qPrintable(error));
    settings->MaxBatchDelayMs = 50;
    return *settings;
}

using Reports = testing::SenderReports<InfluxSender>;

QByteArray Point(int n) {
    return QString("varnok_basic,source=live battery_voltage_v=%1 %2\n")
        .arg(n)
        .arg(1610000000000LL + n * 1000)
        .toUtf8();
}

} // namespace

class TestInfluxSender : public QObject {
    Q_OBJECT

private slots:
    // Every value that the batch decoder decodes is what the database holds afterwards.
    void everyFieldArrivesAsDecoded() {
        InfluxServer server;
        QVERIFY(server.Start());
        QVERIFY(!server.Query("varnok", "CREATE DATABASE varnok").isEmpty());
        InfluxSender sender(QuickSettings(server.WriteUrl("varnok")));
        Reports reports(sender);

        const QList<QByteArray> objects = Decode({Capture, Export}).trimmed().split('\n');
        const QList<QByteArray> lines =
            Decode({"--format", "influx", "--station", "DL0 ABC", Capture, Export})
                .trimmed()
                .split('\n');
        QCOMPARE(lines.size(), objects.size());
        for (qsizetype n = 0; n < lines.size(); ++n)
            sender.Enqueue(n, lines[n] + '\n');
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), lines.size(),
                                  10000);
        QCOMPARE(sender.Pending(), 0);

        for (const QByteArray& line : objects) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const qint64 time =
                *ReceiveTimeMilliseconds(object["rx_time"].toString().toStdString());
            const QList<QJsonObject> rows =
                server.Rows("varnok", QString("SELECT * FROM varnok_%1 WHERE time = %2ms")
                                          .arg(object["kind"].toString())
                                          .arg(time));
            QCOMPARE(rows.size(), 1);
            const QJsonObject& row = rows.first();
            QCOMPARE(row["source"].toString(), "import");
            QCOMPARE(row["station"].toString(), "DL0 ABC");
            const QJsonObject channels = object["channels"].toObject();
            for (auto it = channels.begin(); it != channels.end(); ++it) {
                const QJsonValue stored = row[QString::fromUtf8(InfluxFieldName(it.key().toInt()))];
                if (it.value().isDouble())
                    QCOMPARE(stored.toDouble(), it.value().toDouble());
                else
                    QVERIFY(stored.isNull()); // not finite: left out of the point
            }
            for (const char* text : {"obc_time", "config_path", "custom_message"}) {
                if (object.contains(text))
                    QCOMPARE(row[text].toString(), object[text].toString());
                else
                    QVERIFY(!row.contains(text) || row[text].isNull());
            }
        }
    }

    // Points whose batch failed while the database was down leave the sender as RetryLater,
    // each once, for its owner to send again (the outbox's drainer does, after its back-off);
    // sent again once the database is back, all are written, in order.
    void anOutageLosesNothing() {
        InfluxServer server;
        QVERIFY(server.Start());
        server.Query("varnok", "CREATE DATABASE varnok");
        InfluxSender sender(QuickSettings(server.WriteUrl("varnok")));
        Reports reports(sender);
        for (int n = 0; n < 20; ++n)
            sender.Enqueue(n, Point(n));
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), 20, 10000);

        server.Stop();
        for (int n = 20; n < 60; ++n) {
            sender.Enqueue(n, Point(n));
            if (n % 10 == 0)
                QTest::qWait(60);
        }
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::RetryLater).size(), 40, 10000);
        QVERIFY(reports.With(DeliveryResult::Rejected).isEmpty());
        QCOMPARE(sender.Pending(), 0);
        // The sender sends nothing again by itself.
        QTest::qWait(300);
        QCOMPARE(reports.With(DeliveryResult::RetryLater).size(), 40);

        QVERIFY(server.Start());
        for (const qint64 n : reports.With(DeliveryResult::RetryLater))
            sender.Enqueue(n, Point(static_cast<int>(n)));
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), 60, 20000);
        QList<qint64> expected;
        for (int n = 0; n < 60; ++n)
            expected << n;
        QCOMPARE(reports.With(DeliveryResult::Delivered), expected);
        const QList<QJsonObject> rows =
            server.Rows("varnok", "SELECT battery_voltage_v FROM varnok_basic");
        QCOMPARE(rows.size(), 60);
        for (int n = 0; n < 60; ++n)
            QCOMPARE(rows[n]["battery_voltage_v"].toDouble(), double(n));
    }

    void aClientErrorRejectsTheBatchWithoutRetry_data() {
        QTest::addColumn<QByteArray>("points");
        QTest::addColumn<QString>("reason");
        QTest::newRow("database missing (404)") << QByteArray() << "HTTP 404: ";
        QTest::newRow("field type conflict (400)")
            << QByteArray("varnok_basic,source=live battery_voltage_v=\"text\" 1610000000000\n")
            << "HTTP 400: ";
    }
    void aClientErrorRejectsTheBatchWithoutRetry() {
        QFETCH(QByteArray, points);
        QFETCH(QString, reason);
        InfluxServer server;
        QVERIFY(server.Start());
        const QString database = points.isEmpty() ? "missing" : "varnok";
        if (!points.isEmpty())
            server.Query(database, "CREATE DATABASE varnok");
        InfluxSender sender(QuickSettings(server.WriteUrl(database)));
        Reports reports(sender);
        if (!points.isEmpty()) {
            sender.Enqueue(1, Point(1));
            QTRY_COMPARE_WITH_TIMEOUT(reports.All.size(), 1, 10000);
            reports.All.clear();
            sender.Enqueue(2, points);
        } else {
            sender.Enqueue(2, Point(2));
        }
        QTRY_COMPARE_WITH_TIMEOUT(reports.All.size(), 1, 10000);
        QCOMPARE(reports.All[0].Result, DeliveryResult::Rejected);
        const QString detail = QString::fromStdString(reports.All[0].Detail);
        QVERIFY2(detail.startsWith(reason), qPrintable(detail));
        QVERIFY(detail.size() > reason.size());
        QCOMPARE(sender.Pending(), 0);
        // Longer than the first back-off: a retry would have reported again.
        QTest::qWait(300);
        QCOMPARE(reports.All.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestInfluxSender)
#include "tst_influx_sender.moc"
