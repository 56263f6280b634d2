#include "BatchDecodeRun.h"
#include "ForwardTestServers.h"
#include "HttpTestServer.h"
#include "SenderReports.h"
#include "config/ForwardingSettings.h"
#include "formats/LineProtocol.h"
#include "forward/InfluxSender.h"
#include "telemetry/TimeConversions.h"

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
        .arg((1610000000000LL + n * 1000) * 1'000'000)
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

        QString lastRx;
        qint64 sameTime = 0;
        for (const QByteArray& line : objects) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const qint64 time =
                *ReceiveTimeMilliseconds(object["rx_time"].toString().toStdString());
            // Frames that share a receive time are told apart by their place among them.
            sameTime = object["rx_time"].toString() == lastRx ? sameTime + 1 : 0;
            lastRx = object["rx_time"].toString();
            const QList<QJsonObject> rows =
                server.Rows("varnok", QString("SELECT * FROM varnok_%1 WHERE time = %2")
                                          .arg(object["kind"].toString())
                                          .arg(time * 1'000'000 + sameTime));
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

    // What each answer of a real InfluxDB does to the points of a batch: a missing database
    // keeps them all (retried by the owner) and says so; a point the database refuses (400) is
    // found by halving the batch and rejected alone with the server's reason, the others
    // written; a batch over the server's body limit (413) is halved until it fits.
    void eachAnswerSettlesOnlyWhatTheServerDecided_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("maxBodyBytes");
        QTest::addColumn<int>("refused"); // the point that does not fit its field, or -1
        QTest::addColumn<int>("delivered");
        QTest::addColumn<int>("retryLater");
        QTest::addColumn<QString>("told");
        QTest::newRow("database missing (404): kept")
            << "missing" << 0 << -1 << 0 << 10 << "database \"missing\" not found (HTTP 404";
        QTest::newRow("one point refused (400): only it rejected")
            << "varnok" << 0 << 6 << 9 << 0 << "HTTP 400: partial write: field type conflict";
        QTest::newRow("body over the limit (413): halved until it fits")
            << "varnok" << 300 << -1 << 10 << 0 << "";
    }
    void eachAnswerSettlesOnlyWhatTheServerDecided() {
        QFETCH(QString, database);
        QFETCH(int, maxBodyBytes);
        QFETCH(int, refused);
        QFETCH(int, delivered);
        QFETCH(int, retryLater);
        QFETCH(QString, told);
        InfluxServer server;
        server.MaxBodyBytes = maxBodyBytes;
        QVERIFY(server.Start());
        server.Query("varnok", "CREATE DATABASE varnok");
        InfluxSettings settings = QuickSettings(server.WriteUrl(database));
        InfluxSender sender(settings);
        Reports reports(sender);
        const QByteArray conflict =
            "varnok_basic,source=live battery_voltage_v=\"text\" 1610000006000000000\n";
        for (int n = 0; n < 10; ++n)
            sender.Enqueue(n, n == refused ? conflict : Point(n));
        QTRY_COMPARE_WITH_TIMEOUT(reports.All.size(), 10, 10000);
        QCOMPARE(reports.With(DeliveryResult::Delivered).size(), delivered);
        QCOMPARE(reports.With(DeliveryResult::RetryLater).size(), retryLater);
        QCOMPARE(reports.With(DeliveryResult::Rejected),
                 refused >= 0 ? QList<qint64>{refused} : QList<qint64>{});
        for (const DeliveryOutcome& report : std::as_const(reports.All)) {
            const QString detail = QString::fromStdString(report.Detail);
            if (report.Result != DeliveryResult::Delivered)
                QVERIFY2(detail.startsWith(told), qPrintable(detail));
        }
        QCOMPARE(sender.Pending(), 0);
        // Exactly what was reported delivered is in the database.
        QCOMPARE(server.Rows("varnok", "SELECT battery_voltage_v FROM varnok_basic").size(),
                 database == "varnok" ? delivered : 0);
    }

    // An InfluxDB address that redirects elsewhere (a stand-in, since influxd never does):
    // the token is not carried there, the points stay with the owner, and the status and
    // target are told without the target's credentials.
    void aRedirectNeverCarriesTheToken() {
        httptest::HttpTestServer server;
        httptest::HttpTestServer elsewhere;
        QVERIFY(server.Listen());
        QVERIFY(elsewhere.Listen());
        server.Answers.push_back(
            {307,
             {{"Location", QString("http://u:p@127.0.0.1:%1/write?db=varnok&p=secret")
                               .arg(elsewhere.Port())
                               .toLatin1()}}});
        InfluxSettings settings =
            QuickSettings(QString("http://127.0.0.1:%1/write?db=varnok").arg(server.Port()));
        settings.Token = "s3cr3t-token";
        InfluxSender sender(settings);
        Reports reports(sender);
        sender.Enqueue(1, Point(1));
        QTRY_COMPARE_WITH_TIMEOUT(reports.All.size(), 1, 10000);
        QCOMPARE(reports.All[0].Result, DeliveryResult::RetryLater);
        QCOMPARE(QString::fromStdString(reports.All[0].Detail),
                 QString("HTTP 307 redirect to http://127.0.0.1:%1/write (not followed; correct "
                         "the URL)")
                     .arg(elsewhere.Port()));
        QCOMPARE(server.Requests.size(), 1);
        QCOMPARE(server.Requests[0].Headers.value("authorization"), "Token s3cr3t-token");
        QVERIFY(server.Requests[0].Path.contains("precision=ns"));
        QTest::qWait(200);
        QCOMPARE(elsewhere.Requests.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestInfluxSender)
#include "tst_influx_sender.moc"
