// Frames passed on from the outbox to a SatNOGS DB stand-in on a loopback port: the exact
// fields of each POST, what each kind of answer does to the entry, and an outage of the
// server while frames keep arriving.

#include "HttpTestServer.h"

#include "forward/OutboxDrainer.h"
#include "forward/SidsSender.h"
#include "outbox/Outbox.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using httptest::HttpTestServer;
using varnok::OutboxFrame;

namespace {

// WaitMs is the upper bound for every WaitFor in these tests.
constexpr int WaitMs = 10000;

// The seconds of the receive time are 10 + n, so Frame(0) is at :10.559 and Frame(3) at :13.559.
// The body is three fixed bytes followed by 20 copies of the letter 'A' + n, so each frame is
// distinct.
OutboxFrame Frame(int n) {
    return {QStringLiteral("2021-01-07 06:13:%1.559 UTC").arg(10 + n).toStdString(),
            std::string("\x00\xC0\xDB", 3) + std::string(20, static_cast<char>('A' + n))};
}

// The bytes are written as uppercase hex: the bytes 0x00 and 0xC0 give "00C0".
QString HexOf(const std::string& bytes) {
    return QString::fromLatin1(
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex().toUpper());
}

// An outbox, a sender and its forwarder, with waits of milliseconds instead of seconds.
struct Forwarding {
    QTemporaryDir dir;
    std::unique_ptr<varnok::Outbox> outbox;
    std::unique_ptr<varnok::SidsSender> sender;
    std::unique_ptr<varnok::OutboxDrainer> forwarder;

    explicit Forwarding(const QString& url, const QString& latitude = QStringLiteral("49.73145"),
                        const QString& longitude = QStringLiteral("8.95564")) {
        std::string error;
        // The error text is not checked here; the tests instead verify that the outbox is
        // non-null.
        outbox = varnok::Outbox::Open(dir.filePath(varnok::Outbox::FileName).toStdString(), error);
        // The settings are positional: the URL, the number sent as noradID, the source, the two
        // coordinates and the version text that the form test expects.
        varnok::SidsSettings settings{QUrl(url), 99999,     QStringLiteral("DL0abc-1"),
                                      latitude,  longitude, QStringLiteral("varnok-station 0.1.0")};
        sender = std::make_unique<varnok::SidsSender>(settings);
        // The 300 ms timeout makes a hanging or dripping server fail fast, and retry waits of 20
        // to 200 ms make retries quick.
        sender->SetTimeout(std::chrono::milliseconds(300));
        forwarder = std::make_unique<varnok::OutboxDrainer>(*outbox, *sender);
        forwarder->SetRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(200));
    }

    // Waits until `done` holds, running the event loop.
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, WaitMs); }
};

} // namespace

class TestSidsForwarding : public QObject {
    Q_OBJECT

private slots:
    void eachFrameIsPostedWithExactlyTheseFields_data();
    void eachFrameIsPostedWithExactlyTheseFields();
    void theAnswerDecidesWhatBecomesOfTheEntry_data();
    void theAnswerDecidesWhatBecomesOfTheEntry();
    void hostileAnswersNeverCountAsDelivered_data();
    void hostileAnswersNeverCountAsDelivered();
    void aRepeatingFailureIsLoggedAtOnceThenCounted();
    void afterAnOutageEveryFrameArrivesOnceAndInOrder();
    void httpsSendsOnlyToAPeerWithATrustedCertificate();
};

// Signed decimal degrees are sent without their sign, with N or S and E or W appended; the digits
// are otherwise kept as given, so "+0" becomes "0N" and "0.0" becomes "0.0E".
void TestSidsForwarding::eachFrameIsPostedWithExactlyTheseFields_data() {
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("latitudeSent");
    QTest::addColumn<QString>("longitudeSent");
    QTest::newRow("north and east") << "49.73145"
                                    << "8.95564"
                                    << "49.73145N"
                                    << "8.95564E";
    QTest::newRow("south and west") << "-33.9"
                                    << "-70.75"
                                    << "33.9S"
                                    << "70.75W";
    QTest::newRow("plus sign, zero") << "+0"
                                     << "0.0"
                                     << "0N"
                                     << "0.0E";
}

void TestSidsForwarding::eachFrameIsPostedWithExactlyTheseFields() {
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(QString, latitudeSent);
    QFETCH(QString, longitudeSent);
    HttpTestServer server;
    QVERIFY(server.Listen());
    Forwarding forwarding(server.Url(), latitude, longitude);
    QVERIFY(forwarding.outbox);
    // Here the forwarder is started before the frame is added, so Wake passes the new frames to a
    // drainer that is already running.
    forwarding.forwarder->Start();
    QVERIFY(forwarding.outbox->Add({Frame(0)}));
    forwarding.forwarder->Wake(forwarding.outbox->LastAddedFrames());
    QVERIFY(Forwarding::WaitFor([&] { return forwarding.outbox->QueuedCount("sids") == 0; }));

    QCOMPARE(server.Requests.size(), 1);
    const httptest::Request& request = server.Requests.front();
    QCOMPARE(request.Method, QByteArray("POST"));
    QCOMPARE(request.Path, QByteArray("/api/telemetry/"));
    QCOMPARE(request.Headers.value("content-type"),
             QByteArray("application/x-www-form-urlencoded"));
    // The receive time is rewritten from its "UTC" text to ISO 8601 with a T, the milliseconds and
    // a Z, and the frame is sent as the uppercase hex of all its bytes.
    const QMap<QString, QString> expected = {
        {"noradID", "99999"},
        {"source", "DL0abc-1"},
        {"timestamp", "2021-01-07T06:13:10.559Z"},
        {"frame", HexOf(Frame(0).Frame)},
        {"locator", "longLat"},
        {"longitude", longitudeSent},
        {"latitude", latitudeSent},
        {"version", "varnok-station 0.1.0"},
    };
    QCOMPARE(request.Form(), expected);
    QVERIFY(request.Form().value("frame").startsWith("00C0DB4141"));
    QCOMPARE(forwarding.forwarder->Status().Sent, 1);
}

void TestSidsForwarding::theAnswerDecidesWhatBecomesOfTheEntry_data() {
    // Only the first answer is set, and the test expects the requests after it to be delivered.
    QTest::addColumn<int>("firstAnswer"); // HttpTestServer::Hang, or -1 for a refused connection
    QTest::addColumn<bool>("retried");
    QTest::newRow("201 created: delivered") << 201 << false;
    QTest::newRow("200 ok: delivered") << 200 << false;
    QTest::newRow("400 bad request: rejected, never retried") << 400 << false;
    QTest::newRow("404 not found: rejected") << 404 << false;
    QTest::newRow("408 request timeout: retried") << 408 << true;
    QTest::newRow("429 too many requests: retried") << 429 << true;
    QTest::newRow("500 server error: retried") << 500 << true;
    QTest::newRow("503 unavailable: retried") << 503 << true;
    QTest::newRow("no answer within the timeout: retried") << int(HttpTestServer::Hang) << true;
    QTest::newRow("connection refused: retried") << -1 << true;
}

void TestSidsForwarding::theAnswerDecidesWhatBecomesOfTheEntry() {
    QFETCH(int, firstAnswer);
    QFETCH(bool, retried);
    HttpTestServer server;
    QVERIFY(server.Listen());
    if (firstAnswer < 0)
        server.Refuse();
    else
        server.Statuses.push_back(firstAnswer);
    // Only 4xx rows that are not retried count as rejections, so 400 and 404 are rejected while
    // 408 and 429 are retried.
    const bool rejected = firstAnswer >= 400 && firstAnswer < 500 && !retried;

    Forwarding forwarding(server.Url());
    QVERIFY(forwarding.outbox);
    QVERIFY(forwarding.outbox->Add({Frame(0), Frame(1)}));
    forwarding.forwarder->Start();
    // For a refused connection, the test waits until the failure shows in the status, then listens
    // again so the retry can get through.
    if (firstAnswer < 0) {
        QVERIFY(
            Forwarding::WaitFor([&] { return !forwarding.forwarder->Status().LastError.empty(); }));
        QVERIFY(server.Listen());
    }
    QVERIFY(Forwarding::WaitFor([&] { return forwarding.outbox->QueuedCount("sids") == 0; }));

    // The first frame is sent again after a passing failure, before the second frame.
    QStringList framesSent;
    for (const auto& request : std::as_const(server.Requests))
        framesSent.append(request.Form().value("frame"));
    QStringList expected = {HexOf(Frame(0).Frame), HexOf(Frame(1).Frame)};
    // A retried answer means one extra request for Frame(0) ahead of both frames; a refused
    // connection reaches no request, so it adds none.
    if (retried && firstAnswer >= 0)
        expected.prepend(HexOf(Frame(0).Frame));
    QCOMPARE(framesSent, expected);

    const varnok::ForwardingStatus status = forwarding.forwarder->Status();
    // For a 404, for example, Frame(0) is rejected and only Frame(1) is sent, giving Sent 1 and
    // Rejected 1; every other row sends both.
    QCOMPARE(status.Sent, rejected ? 1 : 2);
    QCOMPARE(status.Rejected, rejected ? 1 : 0);
    // The last entry was delivered: a failure or rejection before it is no longer shown.
    QVERIFY2(status.LastError.empty(), status.LastError.c_str());
    if (rejected) {
        const auto entries = forwarding.outbox->Rejected("sids");
        // A rejected entry keeps the HTTP status and reply body it was refused with.
        QCOMPARE(entries.front().Status, firstAnswer);
        QCOMPARE(QByteArray::fromStdString(entries.front().Reply), server.ReplyBody);
    }
}

void TestSidsForwarding::hostileAnswersNeverCountAsDelivered_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header"); // "Name: value" with %1 for the other server's port
    QTest::addColumn<int>("mode");          // HttpTestServer::BodyMode
    QTest::addColumn<QString>("told");      // what the status and the log say
    QTest::addColumn<int>("leastWaitMs");   // the least wait before the retry
    // The Location header points at the second server and carries credentials and a query, which
    // the reported text must show without.
    const QByteArray location = "Location: http://user:pw@127.0.0.1:%1/api/telemetry/?key=secret";
    const QString redirected = "redirect to http://127.0.0.1:%1/api/telemetry/ (not followed";
    for (const int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d to another port: not followed", status)
            << status << location << int(HttpTestServer::BodyMode::Whole)
            << QString("HTTP %1 ").arg(status) + redirected << 0;
    QTest::newRow("200 with an endless body: aborted")
        << 200 << QByteArray() << int(HttpTestServer::BodyMode::Endless)
        << "reply longer than 64 KiB" << 0;
    QTest::newRow("200 dripping a byte at a time: deadline")
        << 200 << QByteArray() << int(HttpTestServer::BodyMode::Drip)
        << "no complete answer within 300 ms" << 0;
    QTest::newRow("429 with Retry-After in seconds")
        << 429 << QByteArray("Retry-After: 1") << int(HttpTestServer::BodyMode::Whole)
        << "HTTP status 429" << 700;
    QTest::newRow("503 with Retry-After as a date")
        << 503 << QByteArray("Retry-After: %date in 3 s%") << int(HttpTestServer::BodyMode::Whole)
        << "HTTP status 503" << 1000;
}

// A redirect, a reply without end, one that trickles in and a server that asks for a pause
// each leave the frame queued: it is delivered once, by the request the server took, after the
// wait asked for, and the user is told what happened. No request reaches the redirect's target.
void TestSidsForwarding::hostileAnswersNeverCountAsDelivered() {
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(int, mode);
    QFETCH(QString, told);
    QFETCH(int, leastWaitMs);
    HttpTestServer server;
    HttpTestServer elsewhere;
    QVERIFY(server.Listen());
    QVERIFY(elsewhere.Listen());
    server.DripIntervalMs = 100;
    HttpTestServer::Answer answer{status, {}, static_cast<HttpTestServer::BodyMode>(mode)};
    if (!header.isEmpty()) {
        // An HTTP date three seconds from now, made when the row runs.
        const QByteArray inThree =
            QLocale::c()
                .toString(QDateTime::currentDateTimeUtc().addSecs(3), "ddd, dd MMM yyyy hh:mm:ss")
                .toLatin1() +
            " GMT";
        // A header with %1 gets the second server's port; otherwise the date placeholder is
        // replaced.
        const QByteArray line = header.contains("%1")
                                    ? QString::fromLatin1(header).arg(elsewhere.Port()).toLatin1()
                                    : QByteArray(header).replace("%date in 3 s%", inThree);
        // The line is split at its first colon, and the value starts two characters later to skip
        // ": ".
        answer.Headers.append({line.left(line.indexOf(':')), line.mid(line.indexOf(':') + 2)});
    }
    server.Answers.push_back(answer);

    Forwarding forwarding(server.Url());
    QVERIFY(forwarding.outbox);
    QStringList problems;
    QObject::connect(forwarding.forwarder.get(), &varnok::OutboxDrainer::Problem,
                     [&problems](const QString& line) { problems << line; });
    QVERIFY(forwarding.outbox->Add({Frame(0)}));
    // The clock measures the time from the failed request to the delivery, so the wait asked for
    // can be checked.
    QElapsedTimer clock;
    clock.start();
    forwarding.forwarder->Start();
    QVERIFY(Forwarding::WaitFor([&] { return !problems.isEmpty(); }));
    const qint64 failedAt = clock.elapsed();
    // Not delivered by the refused request.
    QCOMPARE(forwarding.forwarder->Status().Sent, 0);
    QCOMPARE(forwarding.outbox->QueuedCount("sids"), 1);
    const QString expected = told.contains("%1") ? told.arg(elsewhere.Port()) : told;
    QVERIFY2(problems.first().startsWith("SatNOGS DB: " + expected), qPrintable(problems.first()));
    // Neither the credentials nor the query string of the Location may reach the log.
    QVERIFY2(!problems.first().contains("secret") && !problems.first().contains("pw@"),
             qPrintable(problems.first()));
    QVERIFY(QString::fromStdString(forwarding.forwarder->Status().LastError).startsWith(expected));

    QVERIFY(Forwarding::WaitFor([&] { return forwarding.outbox->QueuedCount("sids") == 0; }));
    QVERIFY2(clock.elapsed() - failedAt >= leastWaitMs - 100,
             qPrintable(QString::number(clock.elapsed() - failedAt)));
    // Only two requests are expected, the failed one and the retry, and none reach the redirect
    // target.
    QCOMPARE(server.Requests.size(), 2);
    QCOMPARE(server.Requests[1].Method, QByteArray("POST"));
    QCOMPARE(server.Requests[1].Form().value("frame"), HexOf(Frame(0).Frame));
    QCOMPARE(forwarding.forwarder->Status().Sent, 1);
    QCOMPARE(elsewhere.Requests.size(), 0);
}

// The first failure is logged at once, its repeats within the interval only as a count (told
// once the problem ends), so that an outage does not flood the log and no failure goes untold.
void TestSidsForwarding::aRepeatingFailureIsLoggedAtOnceThenCounted() {
    HttpTestServer server;
    QVERIFY(server.Listen());
    // Six 503 answers come first; the seventh request is expected to succeed.
    server.Statuses = {503, 503, 503, 503, 503, 503};
    Forwarding forwarding(server.Url());
    // The 30 second interval is longer than the test, so every repeat after the first is only
    // counted.
    forwarding.forwarder->SetProblemInterval(std::chrono::seconds(30));
    QStringList problems;
    QObject::connect(forwarding.forwarder.get(), &varnok::OutboxDrainer::Problem,
                     [&problems](const QString& line) { problems << line; });
    QVERIFY(forwarding.outbox->Add({Frame(0)}));
    forwarding.forwarder->Start();
    QVERIFY(Forwarding::WaitFor([&] { return !problems.isEmpty(); }));
    QVERIFY2(problems.first().startsWith("SatNOGS DB: HTTP status 503; 1 queued, next try in "),
             qPrintable(problems.first()));
    QVERIFY(Forwarding::WaitFor([&] { return forwarding.outbox->QueuedCount("sids") == 0; }));
    // Seven requests are expected: six failures and the delivery.
    QCOMPARE(server.Requests.size(), 7);
    // Only two lines are logged: the first failure at once, then, once the problem ends, a count
    // of the five repeats.
    QCOMPARE(problems,
             (QStringList{problems.first(), "SatNOGS DB: HTTP status 503 (5 more times)"}));
    QCOMPARE(forwarding.forwarder->Status().Sent, 1);
}

void TestSidsForwarding::afterAnOutageEveryFrameArrivesOnceAndInOrder() {
    HttpTestServer server;
    QVERIFY(server.Listen());
    Forwarding forwarding(server.Url());
    QVERIFY(forwarding.outbox);
    forwarding.forwarder->Start();

    QStringList expected;
    int n = 0;
    // n carries on across calls, so the three calls add frames 0 to 9; each frame is woken in at
    // once, with 5 ms between frames.
    const auto arrive = [&](int count) {
        for (int i = 0; i < count; ++i, ++n) {
            QVERIFY(forwarding.outbox->Add({Frame(n)}));
            forwarding.forwarder->Wake(forwarding.outbox->LastAddedFrames());
            expected.append(HexOf(Frame(n).Frame));
            QTest::qWait(5);
        }
    };
    arrive(3);
    QVERIFY(Forwarding::WaitFor([&] { return forwarding.forwarder->Status().Sent == 3; }));
    // The server goes away with frames arriving, then answers 500 for a while.
    server.Refuse();
    arrive(4);
    // While the server refuses connections, all four new frames stay queued.
    QCOMPARE(forwarding.forwarder->Status().Queued, 4);
    QVERIFY(server.Listen());
    // The three failing answers each cost one extra request, while refused connections cost none.
    server.Statuses = {500, 503, 500};
    arrive(3);
    QVERIFY(Forwarding::WaitFor([&] { return forwarding.outbox->QueuedCount("sids") == 0; }));

    QStringList delivered;
    // Consecutive requests for the same frame are merged, so a retry counts once and only the
    // order of frames is compared.
    for (const auto& request : std::as_const(server.Requests))
        if (delivered.isEmpty() || delivered.last() != request.Form().value("frame"))
            delivered.append(request.Form().value("frame"));
    QCOMPARE(delivered, expected);
    // Apart from the three refusals, nothing was sent twice.
    QCOMPARE(server.Requests.size(), expected.size() + 3);
    QCOMPARE(forwarding.forwarder->Status().Sent, expected.size());
    QCOMPARE(forwarding.forwarder->Status().Queued, 0);
}

void TestSidsForwarding::httpsSendsOnlyToAPeerWithATrustedCertificate() {
    // A certificate for 127.0.0.1 of our own making, trusted by nobody at first.
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    QVERIFY2(openssl.waitForFinished(WaitMs) && openssl.exitCode() == 0,
             "openssl could not make a certificate (make deps installs it)");
    QFile certFile(dir.filePath("cert.pem"));
    QFile keyFile(dir.filePath("key.pem"));
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    // The self-signed certificate and its key make the test server speak TLS.
    const QSslCertificate certificate(certFile.readAll());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));

    HttpTestServer server(tls);
    QVERIFY(server.Listen());
    Forwarding forwarding(server.Url());
    QVERIFY(forwarding.outbox->Add({Frame(0)}));
    forwarding.forwarder->Start();
    // An untrusted certificate: nothing is sent, the entry waits.
    QVERIFY(Forwarding::WaitFor([&] { return !forwarding.forwarder->Status().LastError.empty(); }));
    QVERIFY2(QString::fromStdString(forwarding.forwarder->Status().LastError)
                 .contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
             forwarding.forwarder->Status().LastError.c_str());
    QVERIFY(server.Requests.isEmpty());
    QCOMPARE(forwarding.outbox->QueuedCount("sids"), 1);

    // A sender that trusts the certificate delivers over TLS.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(certificate);
    // The changed default configuration trusts the certificate for senders created after it, so
    // only the second Forwarding sees it.
    QSslConfiguration::setDefaultConfiguration(trusting);
    Forwarding trusted(server.Url());
    QVERIFY(trusted.outbox->Add({Frame(1)}));
    trusted.forwarder->Start();
    const bool delivered =
        Forwarding::WaitFor([&] { return trusted.outbox->QueuedCount("sids") == 0; });
    // The default is restored before the check, so a failing check cannot leave it changed for
    // later tests.
    QSslConfiguration::setDefaultConfiguration(before);
    QVERIFY2(delivered, trusted.forwarder->Status().LastError.c_str());
    // Only Frame(1) reached the server; the first sender's attempts never got past the handshake.
    QCOMPARE(server.Requests.size(), 1);
    QCOMPARE(server.Requests.front().Form().value("frame"), HexOf(Frame(1).Frame));
}

QTEST_GUILESS_MAIN(TestSidsForwarding)
#include "tst_sids_sender.moc"
