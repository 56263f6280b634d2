/*
 * Checks MqttSender against a Mosquitto broker that each test starts on a port of its own. Each
 * test subscribes an MqttTestSubscriber before sending, builds a sender from QuickSettings and
 * starts it. It then enqueues entries by number and waits, through the QTRY macros, for
 * DeliveryResult reports collected by SenderReports and for the messages the subscriber receives.
 * The tests cover payload contents against the batch decoder's output, the retained online and
 * offline status, ordering through a broker outage, password login, access-list denials and TLS
 * with a CA made for the test.
 */
#include "config/ForwardingSettings.h"
#include "BatchDecodeRun.h"
#include "ForwardTestServers.h"
#include "MqttTestSubscriber.h"
#include "RecordingImportSink.h"
#include "SenderReports.h"
#include "forward/ForwardPayloads.h"
#include "frames/Importers.h"
#include "forward/MqttSender.h"
#include "formats/LineProtocol.h"
#include "telemetry/TimeConversions.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

using namespace varnok;
using namespace forwardtest;

namespace {

// Both files are imported into a TelemetryState and also run through the batch decoder, so each
// record can be compared in its two forms.
const QString Capture = QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss");
const QString Export = QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv");

// The short connect timeout and retry waits (first after 100 ms, capped at 400 ms) let the sender
// reconnect after a broker restart well within the tests' 10 to 20 second waits.
MqttSettings QuickSettings(quint16 port) {
    MqttSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.ConnectTimeoutMs = 2000;
    settings.RetryFirst = std::chrono::milliseconds(100);
    settings.RetryCap = std::chrono::milliseconds(400);
    return settings;
}

using Reports = testing::SenderReports<MqttSender>;

// The payloads in the order they first arrived, repeats (sent again after a lost
// acknowledgement) left out.
QList<QByteArray> FirstArrivals(const QList<QByteArray>& payloads) {
    QList<QByteArray> first;
    QSet<QByteArray> seen;
    // Repeats are dropped wherever they fall, not only when adjacent: payloads "0", "1", "1", "2",
    // "0" give "0", "1", "2".
    for (const QByteArray& payload : payloads) {
        if (!seen.contains(payload)) {
            seen.insert(payload);
            first << payload;
        }
    }
    return first;
}

} // namespace

// QtTest runs each private slot as a test function, and a slot ending in _data supplies the rows
// for the slot of the same name.
class TestMqttSender : public QObject {
    Q_OBJECT

private slots:
    // Each record's message holds what varnok-decode writes for it, plus the station, the
    // receive time in ISO 8601 and the values by field name; an imported record's file is
    // named by its base name alone.
    void everyFieldArrivesAsDecoded() {
        // The subscription must be in place before anything is published, since the broker passes
        // non-retained messages only to subscribers it already has.
        MosquittoServer broker;
        QVERIFY(broker.Start());
        MqttTestSubscriber subscriber(broker.Port(), "varnok/#");
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.Subscriptions(), 1, 10000);

        // The imports fill the state's per-kind stores, whose records are looked up below by the
        // index the decoder reports.
        auto state = std::make_unique<TelemetryState>();
        testing::RecordingImportSink sink;
        ImportKissFile(*state, sink, Capture.toStdString());
        ImportSatnogsCsv(*state, sink, Export.toStdString());
        // Trimming drops the final newline, so the split yields one JSON line per record and no
        // empty last element.
        const QList<QByteArray> lines =
            testing::DecodeBatch({Capture, Export}).Out.trimmed().split('\n');

        MqttSender sender(QuickSettings(broker.Port()));
        Reports reports(sender);
        sender.Start();
        QList<QJsonObject> expected;
        // The line index doubles as the entry id, so the delivery reports can be matched to lines;
        // any kind name other than "basic" or "housekeeping" maps to Extra.
        for (qsizetype n = 0; n < lines.size(); ++n) {
            QJsonObject object = QJsonDocument::fromJson(lines[n]).object();
            const QString kindName = object["kind"].toString();
            const StoreKind kind = kindName == "basic"          ? StoreKind::Basic
                                   : kindName == "housekeeping" ? StoreKind::Housekeeping
                                                                : StoreKind::Extra;
            const int record = object["record"].toInt();
            // The payload is given a full path, while the expected object holds only the base
            // name, because the message names the file by its base name alone.
            sender.Enqueue(
                n, MqttSubtopic(kind),
                MqttRecordPayload("/var/lib/varnok/home/2021-01-07_varnok.kss", kind, record,
                                  state->Store(kind).At(record), "DL0ABC"));
            object["file"] = "2021-01-07_varnok.kss";
            object["station"] = "DL0ABC";
            // When the receive time cannot be converted, the expected "time" is JSON null instead
            // of a string.
            const std::optional<std::int64_t> time =
                ReceiveTimeMilliseconds(object["rx_time"].toString().toStdString());
            object["time"] = time ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*time, Qt::UTC)
                                                   .toString(Qt::ISODateWithMs))
                                  : QJsonValue(QJsonValue::Null);
            // Channel keys are numbers in text form, and each is renamed through InfluxFieldName;
            // a channel whose value is a string is expected as null among the named values.
            QJsonObject byName;
            const QJsonObject channels = object["channels"].toObject();
            for (auto it = channels.begin(); it != channels.end(); ++it)
                byName[QString::fromStdString(std::string(InfluxFieldName(it.key().toInt())))] =
                    it.value().isString() ? QJsonValue(QJsonValue::Null) : it.value();
            object["values"] = byName;
            expected << object;
        }
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), lines.size(),
                                  10000);
        // One more message than there are lines is expected, because the wildcard subscription
        // also receives the sender's status message.
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.Messages().size(), lines.size() + 1, 10000);
        QList<QJsonObject> received;
        for (const ReceivedMessage& message : subscriber.Messages()) {
            if (message.Topic == "varnok/status")
                continue;
            // Record messages must not be retained; only the status is.
            QVERIFY(!message.Retained);
            const QJsonObject object = QJsonDocument::fromJson(message.Payload).object();
            QCOMPARE(message.Topic, "varnok/" + object["kind"].toString());
            received << object;
        }
        QCOMPARE(received.size(), expected.size());
        for (qsizetype n = 0; n < expected.size(); ++n)
            QCOMPARE(received[n], expected[n]); // numbers compared as doubles
    }

    // Each station's status lives on its own topic named by StatusName. It is retained as "online"
    // while connected and as "offline" once stopped, and stopping one station leaves the other's
    // status alone.
    void statusIsRetainedOnlineThenOffline() {
        MosquittoServer broker;
        QVERIFY(broker.Start());
        // Another station's status is a topic of its own, which this one never touches.
        {
            MqttSettings other = QuickSettings(broker.Port());
            other.StatusName = "OK1XYZ";
            MqttSender station(other);
            station.Start();
            QTRY_VERIFY_WITH_TIMEOUT(station.IsConnected(), 10000);
            station.Stop();
        }
        {
            MqttSettings settings = QuickSettings(broker.Port());
            settings.StatusName = "DL0ABC";
            MqttSender sender(settings);
            QSignalSpy connected(&sender, &MqttSender::ConnectionChanged);
            sender.Start();
            QTRY_VERIFY_WITH_TIMEOUT(sender.IsConnected(), 10000);
            // This subscriber is created after the sender connected, so it can only see the
            // "online" message because the broker retained it.
            MqttTestSubscriber late(broker.Port(), "varnok/status/DL0ABC", "late");
            QTRY_COMPARE_WITH_TIMEOUT(late.Messages().size(), 1, 10000);
            QCOMPARE(late.Messages()[0].Payload, QByteArray("online"));
            QVERIFY(late.Messages()[0].Retained);
            sender.Stop();
        }
        // Both senders are stopped by now, so a fresh wildcard subscriber gets exactly the two
        // retained "offline" messages, one per station.
        MqttTestSubscriber after(broker.Port(), "varnok/status/#", "after");
        QTRY_COMPARE_WITH_TIMEOUT(after.Messages().size(), 2, 10000);
        for (const ReceivedMessage& message : after.Messages()) {
            QVERIFY(message.Topic == "varnok/status/DL0ABC" ||
                    message.Topic == "varnok/status/OK1XYZ");
            QCOMPARE(message.Payload, QByteArray("offline"));
            QVERIFY(message.Retained);
        }
    }

    // Messages queued while the broker is down all arrive once it is back, in order.
    void anOutageLosesNothingAndKeepsOrder() {
        MosquittoServer broker;
        QVERIFY(broker.Start());
        auto subscriber = std::make_unique<MqttTestSubscriber>(broker.Port(), "varnok/basic");
        QTRY_COMPARE_WITH_TIMEOUT(subscriber->Subscriptions(), 1, 10000);
        MqttSender sender(QuickSettings(broker.Port()));
        Reports reports(sender);
        sender.Start();
        QList<QByteArray> sent;
        // The payloads are the numbers 0 to 59 as text; the first 20 are delivered while the
        // broker is up.
        for (int n = 0; n < 60; ++n)
            sent << QByteArray::number(n);
        for (int n = 0; n < 20; ++n)
            sender.Enqueue(n, "basic", sent[n]);
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), 20, 10000);

        broker.Stop();
        // Enqueueing goes on after the broker stops, with a 100 ms pause at n = 20, 30, 40 and 50,
        // so entries arrive both before and after the sender notices the loss.
        for (int n = 20; n < 60; ++n) {
            sender.Enqueue(n, "basic", sent[n]);
            if (n % 10 == 0)
                QTest::qWait(100);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sender.IsConnected(), 10000);
        // None of the 40 entries queued during the outage may be reported as delivered or dropped.
        QCOMPARE(sender.Pending(), 40);

        QVERIFY(broker.Start());
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), 60, 20000);
        QList<qint64> order;
        for (int n = 0; n < 60; ++n)
            order << n;
        // The delivery reports must list ids 0 to 59 in order, with no gap and no repeat.
        QCOMPARE(reports.With(DeliveryResult::Delivered), order);
        // The broker may receive a message twice when its acknowledgement was lost, so only first
        // arrivals are compared.
        QTRY_COMPARE_WITH_TIMEOUT(FirstArrivals(subscriber->Payloads("varnok/basic")).size(), 60,
                                  20000);
        QCOMPARE(FirstArrivals(subscriber->Payloads("varnok/basic")), sent);
    }

    void brokerChecksUserAndPassword_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("right password") << QByteArray("right horse") << true;
        QTest::newRow("wrong password") << QByteArray("battery staple") << false;
    }
    void brokerChecksUserAndPassword() {
        QFETCH(QByteArray, password);
        QFETCH(bool, delivered);
        MosquittoServer broker;
        // mosquitto_passwd -c creates the password file and -b takes the password from the command
        // line; a non-zero exit ends the row.
        const QString users = broker.Folder() + "/users";
        QCOMPARE(QProcess::execute("mosquitto_passwd", {"-c", "-b", users, "op", "right horse"}),
                 0);
        // With anonymous access off, the sender connects only if the user and password match the
        // file.
        broker.AddConfig("allow_anonymous false\npassword_file " + users + "\n");
        QVERIFY(broker.Start());
        MqttSettings settings = QuickSettings(broker.Port());
        settings.Username = "op";
        settings.Password = password;
        MqttSender sender(settings);
        Reports reports(sender);
        QSignalSpy changes(&sender, &MqttSender::ConnectionChanged);
        sender.Start();
        sender.Enqueue(1, "basic", "{}");
        // Each ConnectionChanged signal carries the connected flag first and a reason text second;
        // the first one shows whether the login succeeded.
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.first().at(0).toBool(), delivered);
        if (delivered) {
            QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered), QList<qint64>{1},
                                      10000);
        } else {
            QVERIFY2(
                // MQTT 5 spells it "Not authorized", 3.1.1 "not authorised".
                changes.first().at(1).toString().contains(
                    QRegularExpression("not authori[sz]ed", QRegularExpression::CaseInsensitiveOption)),
                qPrintable(changes.first().at(1).toString()));
            // A refused login keeps the entry pending: it is neither delivered nor rejected.
            QCOMPARE(sender.Pending(), 1);
        }
    }

    // A PUBACK with a reason code of 0x80 or more is never a delivery: a denial by the access
    // list keeps the entries queued, with the reason told, until the list allows them.
    void aDeniedPublishStaysQueuedUntilAllowed() {
        MosquittoServer broker;
        QTemporaryDir folder;
        const QString acl = folder.filePath("acl");
        // WriteOnly truncates the file, so a second call replaces the list; the lambda is true
        // only when every byte was written.
        const auto writeAcl = [&](const QByteArray& lines) {
            QFile file(acl);
            return file.open(QIODevice::WriteOnly) && file.write(lines) == lines.size();
        };
        // This list lets clients read all varnok topics but write only status topics, so the
        // sender connects and publishes its status while its record publishes are denied.
        QVERIFY(writeAcl("topic read varnok/#\ntopic write varnok/status/#\n"));
        broker.AddConfig("allow_anonymous true\nacl_file " + acl + "\n");
        QVERIFY(broker.Start());
        MqttTestSubscriber subscriber(broker.Port(), "varnok/basic");
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.Subscriptions(), 1, 10000);

        MqttSender sender(QuickSettings(broker.Port()));
        Reports reports(sender);
        QSignalSpy changes(&sender, &MqttSender::ConnectionChanged);
        sender.Start();
        for (int n = 0; n < 5; ++n)
            sender.Enqueue(n, "basic", QByteArray::number(n));
        // The lambda is called on each poll and looks through every connection change for the
        // reason text with its code.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QList<QVariant>& change : changes)
                    if (change[1].toString().contains("Not authorized (0x87)"))
                        return true;
                return false;
            }(),
            10000);
        // The pause lets several denied retries pass, so the checks below hold after repeated
        // denials and not only after the first.
        QTest::qWait(500); // several denied rounds
        QCOMPARE(reports.With(DeliveryResult::Delivered).size(), 0);
        QCOMPARE(reports.With(DeliveryResult::Rejected).size(), 0);
        QCOMPARE(sender.Pending(), 5);
        QVERIFY(subscriber.Messages().isEmpty());

        QVERIFY(writeAcl("topic readwrite varnok/#\n"));
        // SIGHUP makes Mosquitto reload its configuration, including the access list just
        // rewritten.
        QCOMPARE(::kill(static_cast<pid_t>(broker.ProcessId()), SIGHUP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), 5, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.Messages().size(), 5, 10000);
        // The five queued entries arrive in the order they were enqueued.
        for (int n = 0; n < 5; ++n)
            QCOMPARE(subscriber.Messages()[n].Payload, QByteArray::number(n));
    }

    // TLS from a CA made here: the broker's certificate is checked against it, and a failure
    // says what the TLS library found.
    void tlsFromAPrivateCa_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("serverName"); // the name the certificate is for
        QTest::addColumn<QString>("reason");     // empty when it connects
        // The first row connects; the second fails the chain check; the third fails even with the
        // right CA, because the certificate's subject alternative name does not match the host the
        // sender connects to.
        QTest::newRow("signed by the CA given") << true << "IP:127.0.0.1" << QString();
        QTest::newRow("signed by another CA")
            << false << "IP:127.0.0.1" << "certificate verify failed";
        QTest::newRow("made for another host name")
            << true << "DNS:broker.invalid" << "certificate verify failed";
    }
    void tlsFromAPrivateCa() {
        QFETCH(bool, trusted);
        QFETCH(QString, serverName);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        // Each call runs openssl in the temporary folder with its output merged and a 30 second
        // limit, and is true only on exit code 0.
        const auto openssl = [&](const QStringList& arguments) {
            QProcess process;
            process.setWorkingDirectory(folder.path());
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start("openssl", arguments);
            return process.waitForFinished(30000) && process.exitCode() == 0;
        };
        // Two self-signed CAs valid for one day are made, "ca" and "other"; only "ca" signs the
        // broker's certificate.
        for (const QString& ca : {QStringLiteral("ca"), QStringLiteral("other")})
            QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                             "-subj", "/CN=" + ca + " test CA", "-keyout", ca + ".key", "-out",
                             ca + ".crt"}));
        QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=broker",
                         "-keyout", "server.key", "-out", "server.csr"}));
        // The extension file puts the row's serverName into the certificate as its subject
        // alternative name.
        QFile extensions(folder.filePath("san.ext"));
        QVERIFY(extensions.open(QIODevice::WriteOnly));
        extensions.write("subjectAltName=" + serverName.toUtf8() + "\n");
        extensions.close();
        QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                         "-CAcreateserial", "-days", "1", "-extfile", "san.ext", "-out",
                         "server.crt"}));
        MosquittoServer broker;
        // Giving the broker a CA file, a certificate and a key makes its listener speak TLS.
        broker.AddConfig("allow_anonymous true\ncafile " + folder.filePath("ca.crt") +
                         "\ncertfile " + folder.filePath("server.crt") + "\nkeyfile " +
                         folder.filePath("server.key") + "\n");
        QVERIFY(broker.Start());

        MqttSettings settings = QuickSettings(broker.Port());
        settings.Tls = true;
        // An untrusted row hands the sender the other CA, so the broker's chain cannot be
        // verified.
        settings.CaFile = folder.filePath(trusted ? "ca.crt" : "other.crt");
        MqttSender sender(settings);
        Reports reports(sender);
        QSignalSpy changes(&sender, &MqttSender::ConnectionChanged);
        sender.Start();
        sender.Enqueue(1, "basic", "1");
        // An empty reason marks the row that must deliver.
        if (reason.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(reports.With(DeliveryResult::Delivered).size(), 1, 10000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        // The first connection change carries the TLS library's error text as its second argument.
        const QString told = changes.front()[1].toString();
        QVERIFY2(told.contains(reason), qPrintable(told));
        QCOMPARE(reports.With(DeliveryResult::Delivered).size(), 0);
        // A TLS failure leaves the entry queued for the next attempt.
        QCOMPARE(sender.Pending(), 1);
    }
};

// QTEST_GUILESS_MAIN provides a core application and its event loop, which the sockets and the
// QTRY waits need.
QTEST_GUILESS_MAIN(TestMqttSender)
#include "tst_mqtt_sender.moc"
