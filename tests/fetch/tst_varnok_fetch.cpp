// varnok-fetch against a stand-in for the SatNOGS DB on a loopback port: the unique frames and
// who heard them, the archive and both importers, faults it recovers from and problems that
// stop it, a second run and a resumed one, and where the token goes.
#include "RecordingImportSink.h"
#include "SatnogsDbStandIn.h"

#include "frames/Importers.h"
#include "telemetry/TelemetryState.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using dbtest::Fault;

namespace {

// Frames of the three kinds from the export fixture: housekeeping, extra and two basic ones.
QStringList FixtureFrames() {
    // Each fixture line is "YYYY-MM-DD HH:MM:SS|HEX": the timestamp's 19 characters and the '|'
    // make 20, so mid(20) leaves the hex. If the file will not open, the list is empty and every
    // frame becomes an empty string.
    QFile file(QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    const auto hex = [&](int line) { return lines.value(line).mid(20); };
    return {hex(2), hex(1), hex(0), hex(4)}; // housekeeping, extra, basic A, basic B
}

bool WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    // True only when the file opens and every UTF-8 byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

struct Run {
    // Stays -1 when the process did not exit normally, for example after being killed.
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

class Fixture {
public:
    Fixture() {
        standIn.Listen();
        foreign.Listen();
        standIn.ForeignPort = foreign.Port();
        const QStringList frames = FixtureFrames();
        const QString hk = frames.value(0), extra = frames.value(1), basicA = frames.value(2),
                      basicB = frames.value(3);
        using dbtest::DbResult;
        // Folded, these give five frames. basicA at 07:16:00 is 64.7 s from 07:14:55.3, so it
        // stays apart; 07:14:55.3 and 07:14:50 join. The three hk hearings lie within 1 s of each
        // other, and the two basicB hearings join too. The last two results lack a frame or a
        // timestamp and are skipped: 11 fetched, 5 unique, 2 skipped. The fourth argument is the
        // station id; M0-ABC has a null one and the source "sids".
        standIn.Results = {
            DbResult(basicA, "2021-01-07T07:16:00Z", "DL0ABC-JN49aa", 1),
            DbResult(basicA.toLower(), "2021-01-07T07:14:55.300000Z", "OK1XYZ-JO70ab", 2),
            DbResult(basicA, "2021-01-07T07:14:50Z", "DL0ABC-JN49aa", 1),
            DbResult(extra, "2021-01-07T07:14:20Z", "OK1XYZ-JO70ab", 2),
            DbResult(hk, "2021-01-07T07:13:51Z", "OK1XYZ-JO70ab", 2),
            DbResult(hk, "2021-01-07T07:13:50.200Z", "DL0ABC-JN49aa", 1),
            DbResult(hk.toLower(), "2021-01-07T07:13:50Z", "M0-ABC-IO91wm", QJsonValue(), "sids"),
            DbResult(basicB.toLower(), "2021-01-07T07:13:21Z", "DL0ABC-JN49aa", 1),
            DbResult(basicB, "2021-01-07T07:13:20Z", "OK1XYZ-JO70ab", 2),
            DbResult(QString(), "2021-01-07T07:13:00Z", "OK1XYZ-JO70ab", 2),
            DbResult(basicB, QString(), "OK1XYZ-JO70ab", 2),
        };
        // Newest first, hex in upper case whatever case the DB gave, each at its earliest
        // hearing's second.
        expectedArchive = QStringList{
            "2021-01-07 07:16:00|" + basicA.toUpper(), "2021-01-07 07:14:50|" + basicA.toUpper(),
            "2021-01-07 07:14:20|" + extra.toUpper(), "2021-01-07 07:13:50|" + hk.toUpper(),
            "2021-01-07 07:13:20|" + basicB.toUpper()};
        archive = dir.filePath("archive.csv");
        tokenFile = dir.filePath("token");
        WriteToken(standIn.Token, 0600);
        config = dir.filePath("fetch.conf");
        WriteConfig(6);
    }

    void WriteToken(const QByteArray& token, int mode) {
        QFile file(tokenFile);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(token + "\n");
        file.close();
        // In QFileDevice flags, 0x6000 is ReadOwner|WriteOwner. 0x6044 adds ReadGroup and
        // ReadOther, and any mode other than 0600 gets it.
        file.setPermissions(QFileDevice::Permissions(mode == 0600 ? 0x6000 : 0x6044));
    }
    void WriteConfig(double rate, const QByteArray& moreLines = {}) {
        QFile file(config);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("SATNOGS_DB_API = %1\nSATNOGS_DB_TOKEN_FILE = %2\n"
                                  "NORAD_ID = %3\nSATNOGS_DB_RATE = %4\n")
                       .arg(standIn.Api(), tokenFile)
                       .arg(standIn.Norad)
                       .arg(rate)
                       .toUtf8() +
                   moreLines);
    }

    QProcess* Start(const QStringList& extra = {}) {
        process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every wait of the program is scaled by 0.01, so a 10 s spacing becomes 100 ms.
        env.insert(QStringLiteral("VARNOK_FETCH_DELAY_SCALE"), QStringLiteral("0.01"));
        process->setProcessEnvironment(env);
        // --since 2021-01-01 becomes the first request's start=2021-01-01T00:00:00.
        process->start(QStringLiteral(VARNOK_FETCH_PATH),
                       QStringList{"--config", config, "--since", "2021-01-01", "--out", archive} +
                           extra);
        // The fixture owns the process; a later Start replaces it, so the pointer is good only
        // until then.
        return process.get();
    }
    // Runs the program to its end while the stand-ins answer.
    Run Finish() {
        Run run;
        if (!QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, 60000))
            process->kill();
        // A killed or crashed program reports CrashExit, so Status stays -1 and exitCode is not
        // read.
        run.Status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        run.Out = process->readAllStandardOutput();
        run.Err = process->readAllStandardError();
        return run;
    }
    Run Fetch(const QStringList& extra = {}) {
        Start(extra);
        return Finish();
    }

    QStringList ArchiveLines() const {
        QFile file(archive);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromLatin1(file.readAll());
        // The trailing CRLF is chopped so split yields no empty last line; a missing or empty file
        // gives an empty list.
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        return text.isEmpty() ? QStringList{} : text.split(QStringLiteral("\r\n"));
    }

    // Members are destroyed in reverse order, so the QProcess, declared last, ends its program
    // before the temporary directory holding its files is removed.
    QTemporaryDir dir;
    dbtest::SatnogsDbStandIn standIn;
    dbtest::SatnogsDbStandIn foreign;
    QStringList expectedArchive;
    QString archive;
    QString tokenFile;
    QString config;
    std::unique_ptr<QProcess> process;
};

// The token in no output, and sent only to the stand-in it was configured for.
void CheckTokenKept(const Fixture& fixture, const Run& run) {
    // The token is searched for in both output streams, whatever exit the run had.
    QVERIFY(!run.Out.contains(fixture.standIn.Token));
    QVERIFY(!run.Err.contains(fixture.standIn.Token));
    QVERIFY(fixture.foreign.Log.isEmpty());
}

} // namespace

class TestVarnokFetch : public QObject {
    Q_OBJECT
private slots:
    void FetchesUniqueFramesWithWhoHeardThem() {
        Fixture fixture;
        // A misspelt key of the shared settings file is said, and stops nothing.
        fixture.WriteConfig(6, "TCP_PROT = 8001\n");
        const QString jsonl = fixture.dir.filePath("frames.jsonl");
        const Run run = fixture.Fetch({"--jsonl", jsonl});
        QCOMPARE(run.Status, 0);
        QVERIFY2(run.Err.contains("warning: " + fixture.config.toUtf8() +
                                  ":5: unknown key \"TCP_PROT\"; did you mean TCP_PORT?"),
                 run.Err.constData());
        CheckTokenKept(fixture, run);
        QCOMPARE(fixture.ArchiveLines(), fixture.expectedArchive);
        // A fetch that runs to its end leaves no cursor file beside the archive.
        QVERIFY(!QFile::exists(fixture.archive + ".cursor"));

        // Four pages, each asked for once with the token, never faster than the rate.
        const auto& log = fixture.standIn.Log;
        QCOMPARE(log.size(), 4);
        const QUrlQuery& first = log[0].Query;
        QCOMPARE(first.queryItemValue("satellite"), QStringLiteral("99999"));
        QCOMPARE(first.queryItemValue("start"), QStringLiteral("2021-01-01T00:00:00"));
        QCOMPARE(first.queryItemValue("format"), QStringLiteral("json"));
        for (qsizetype i = 1; i < log.size(); ++i) {
            QCOMPARE(log[i].Authorization, "Token " + fixture.standIn.Token);
            // 60 s / 6 is 10 s; scaled by 0.01, that is 100 ms. 95 leaves room for timer jitter.
            QVERIFY2(log[i].AtMs - log[i - 1].AtMs >= 95, // 60 s / 6 scaled by 0.01
                     qPrintable(QString::number(log[i].AtMs - log[i - 1].AtMs)));
        }

        // heard_by and first_heard_by: the housekeeping frame heard by three stations.
        QFile file(jsonl);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> objects = file.readAll().trimmed().split('\n');
        QCOMPARE(objects.size(), 5);
        // Lines are newest first, so after basicA twice and extra, index 3 is the housekeeping
        // frame.
        const QJsonObject hk = QJsonDocument::fromJson(objects[3]).object();
        QCOMPARE(hk["timestamp"].toString(), QStringLiteral("2021-01-07T07:13:50Z"));
        QStringList heardBy;
        for (const QJsonValue& hearing : hk["heard_by"].toArray())
            heardBy << hearing["observer"].toString() + u'/' +
                           QString::number(hearing["station_id"].toInt(-1)) + u'/' +
                           hearing["source"].toString();
        // In time order: M0-ABC at 07:13:50, DL0ABC at 07:13:50.2, then OK1XYZ at 07:13:51. The
        // null station id reads as the -1 default, and "network" is the source of hearings that
        // name none.
        QCOMPARE(heardBy, (QStringList{"M0-ABC-IO91wm/-1/sids", "DL0ABC-JN49aa/1/network",
                                       "OK1XYZ-JO70ab/2/network"}));
        QCOMPARE(hk["first_heard_by"]["station"].toString(), QStringLiteral("M0-ABC"));

        // The summary: per station heard, heard first, heard alone.
        const QString summary = QString::fromUtf8(run.Out);
        // Matches the trace of the Fixture's eleven results.
        QVERIFY2(summary.contains("11 frames fetched, 5 unique, 2 skipped"), run.Out);
        const auto row = [&](const QString& station) {
            for (const QString& line : summary.split(u'\n'))
                if (line.startsWith(station + u' '))
                    return line.split(u' ', Qt::SkipEmptyParts).mid(1);
            return QStringList{};
        };
        // DL0ABC hears basicA twice, hk and basicB. It is first for both basicA frames and alone
        // for the one at 07:16:00. OK1XYZ hears basicA at 07:14:55.3, extra, hk and basicB: first
        // for extra and for basicB (07:13:20 against 07:13:21), and alone for extra. M0-ABC is
        // heard only with hk, first at 07:13:50.
        QCOMPARE(row("DL0ABC"), (QStringList{"4", "2", "1"}));
        QCOMPARE(row("OK1XYZ"), (QStringList{"4", "2", "1"}));
        QCOMPARE(row("M0-ABC"), (QStringList{"1", "1", "0"}));

        // Both importers read the archive: one record per unique frame at its time.
        auto statePtr = std::make_unique<varnok::TelemetryState>();
        varnok::TelemetryState& state = *statePtr;
        varnok::testing::RecordingImportSink sink;
        varnok::ImportSatnogsCsv(state, sink, fixture.archive.toStdString());
        // Three basic records, from the two basicA frames and one basicB frame. The expected times
        // show the store oldest first: basicB's 07:13:20 at 1, the later basicA's 07:16:00 at 3.
        QCOMPARE(state.Count(varnok::StoreKind::Basic), 3);
        QCOMPARE(state.Count(varnok::StoreKind::Extra), 1);
        QCOMPARE(state.Count(varnok::StoreKind::Housekeeping), 1);
        QCOMPARE(state.BasicStore.At(1).RxTimestamp, std::string("2021-01-07 07:13:20"));
        QCOMPARE(state.BasicStore.At(3).RxTimestamp, std::string("2021-01-07 07:16:00"));
        QProcess decode;
        // The decoder writes one JSON object per line with an rx_time. The times are sorted, so
        // only the set of times is compared, not the order.
        decode.start(QStringLiteral(VARNOK_DECODE_PATH), {fixture.archive});
        QVERIFY(decode.waitForFinished(30000));
        QCOMPARE(decode.exitCode(), 0);
        QStringList times;
        for (const QByteArray& line : decode.readAllStandardOutput().trimmed().split('\n'))
            times << QJsonDocument::fromJson(line)["rx_time"].toString();
        times.sort();
        QCOMPARE(times,
                 (QStringList{"2021-01-07 07:13:20", "2021-01-07 07:13:50", "2021-01-07 07:14:20",
                              "2021-01-07 07:14:50", "2021-01-07 07:16:00"}));
    }

    void RecoversFromPassingFaults_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("leastGapMs"); // before the request after the fault
        // Retry-After is set to 30 s below; at the 0.01 scale that is 300 ms, checked with 5 ms
        // slack. The other faults still wait the normal 100 ms spacing.
        QTest::newRow("429 with Retry-After") << int(Fault::TooManyWithRetryAfter) << qint64(295);
        QTest::newRow("429 without Retry-After once") << int(Fault::TooManyWithout) << qint64(95);
        QTest::newRow("503 once") << int(Fault::ServerError) << qint64(95);
        // Qt's HTTP client sends a request again at once, by itself, when the connection
        // closes before any answer: no spacing can be asked for there.
        QTest::newRow("connection cut once") << int(Fault::Cut) << qint64(0);
    }
    void RecoversFromPassingFaults() {
        QFETCH(int, fault);
        QFETCH(qint64, leastGapMs);
        Fixture fixture;
        fixture.standIn.RetryAfterSeconds = 30;
        // Fault keys count requests from 1: the second request fails, and log[2] is its repeat.
        // That makes five requests for the four pages.
        fixture.standIn.Faults.insert(2, Fault(fault));
        const Run run = fixture.Fetch();
        QVERIFY2(run.Status == 0, run.Err);
        CheckTokenKept(fixture, run);
        QCOMPARE(fixture.ArchiveLines(), fixture.expectedArchive);
        const auto& log = fixture.standIn.Log;
        QCOMPARE(log.size(), 5);
        QCOMPARE(log[2].Target, log[1].Target); // the same page again
        QVERIFY2(log[2].AtMs - log[1].AtMs >= leastGapMs,
                 qPrintable(QString::number(log[2].AtMs - log[1].AtMs)));
    }

    void StopsWithWhatToFix_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("keptLines");
        QTest::addColumn<int>("requests"); // made before it stopped
        // keptLines counts the leading lines of expectedArchive written before the stop. When a
        // fault hits request 2, that is the two frames folded from the first page. A refused first
        // request writes nothing.
        QTest::newRow("wrong token") << "token"
                                     << "the token was refused" << 0 << 1;
        QTest::newRow("unknown satellite") << "norad"
                                           << "knows no satellite 12345" << 0 << 1;
        QTest::newRow("400 for a kept cursor without the satellite")
            << "cursor"
            << "archive.csv.cursor kept from an interrupted fetch (HTTP 400): remove that file"
            << 0 << 1;
        QTest::newRow("429 without Retry-After three times") << "429"
                                                             << "try again later" << 2 << 4;
        QTest::newRow("next link to another port") << "foreign"
                                                   << "another origin" << 2 << 1;
        QTest::newRow("redirect to another port") << "redirect"
                                                  << "redirected to another origin" << 2 << 2;
        QTest::newRow("endless body") << "endless"
                                      << "longer than 16 MiB" << 2 << 2;
        QTest::newRow("page that is no JSON") << "json"
                                              << "page 2 does not read" << 2 << 2;
    }
    void StopsWithWhatToFix() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(int, keptLines);
        QFETCH(int, requests);
        Fixture fixture;
        QStringList extra;
        if (setup == u"token")
            fixture.WriteToken("not-the-token", 0600);
        else if (setup == u"cursor")
            QVERIFY(WriteFile(fixture.archive + ".cursor",
                              "varnok-fetch cursor\nnorad 99999\nnext " + fixture.standIn.Api() +
                                  "/telemetry/?start=2021-01-01T00:00:00&format=json\n"));
        else if (setup == u"norad")
            extra = QStringList{"--norad", "12345"};
        else if (setup == u"429")
            for (int request : {2, 3, 4})
                fixture.standIn.Faults.insert(request, Fault::TooManyWithout);
        else if (setup == u"foreign")
            fixture.standIn.Faults.insert(1, Fault::ForeignNext);
        else if (setup == u"redirect")
            fixture.standIn.Faults.insert(2, Fault::RedirectForeign);
        else if (setup == u"endless")
            fixture.standIn.Faults.insert(2, Fault::Endless);
        else
            fixture.standIn.Faults.insert(2, Fault::NotJson);
        const Run run = fixture.Fetch(extra);
        QCOMPARE(run.Status, 1);
        QVERIFY2(run.Err.contains(message.toUtf8()), run.Err);
        if (setup == u"token")
            QVERIFY(run.Err.contains("check SATNOGS_DB_TOKEN_FILE"));
        CheckTokenKept(fixture, run);
        // The archive holds exactly the leading keptLines lines of the full run's archive.
        QCOMPARE(fixture.ArchiveLines(), fixture.expectedArchive.mid(0, keptLines));
        QCOMPARE(fixture.standIn.Log.size(), requests);
    }

    // The first run leaves 07:16:00 as the newest frame, so the second asks from one minute
    // earlier, 07:15:00. The one page holds the new frame and the 07:16:00 frame again, which the
    // merge does not write twice.
    void SecondRunFetchesOnlyWhatIsNewer() {
        Fixture fixture;
        QCOMPARE(fixture.Fetch().Status, 0);
        const QString newFrame = FixtureFrames().value(3);
        fixture.standIn.Results.prepend(
            dbtest::DbResult(newFrame, "2021-01-07T09:00:00Z", "DL0ABC-JN49aa", 1));
        fixture.standIn.Log.clear();
        const Run run = fixture.Fetch();
        QCOMPARE(run.Status, 0);
        // One page from a minute before the newest frame held: the new frame and the newest
        // one again, which is not written twice.
        QCOMPARE(fixture.standIn.Log.size(), 1);
        QCOMPARE(fixture.standIn.Log[0].Query.queryItemValue("start"),
                 QStringLiteral("2021-01-07T07:15:00"));
        QCOMPARE(fixture.ArchiveLines(), QStringList{"2021-01-07 09:00:00|" + newFrame.toUpper()} +
                                             fixture.expectedArchive);
    }

    void InterruptedFetchResumesFromItsCursor() {
        Fixture fixture;
        // A rate of 0.6 per minute spaces requests 100 s apart, 1 s at the test's scale; that
        // leaves time to stop the program between pages.
        fixture.WriteConfig(0.6); // 100 s between requests, 1 s at the test's scale
        QProcess* process = fixture.Start();
        const QString cursor = fixture.archive + ".cursor";
        // Two requests are logged, and the cursor file names the next page's cursor "Ng", which is
        // the third request's cursor below.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.standIn.Log.size() == 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile(cursor).open(QIODevice::ReadOnly) &&
                [&] {
                    QFile file(cursor);
                    file.open(QIODevice::ReadOnly);
                    return file.readAll().contains("cursor=Ng");
                }(),
            5000);
        process->terminate(); // SIGTERM, handled as SIGINT
        const Run stopped = fixture.Finish();
        QCOMPARE(stopped.Status, 1);
        // Two pages written: four archive lines, and the cursor is kept for resuming.
        QCOMPARE(fixture.ArchiveLines().size(), 4);
        QVERIFY(QFile::exists(cursor));

        fixture.WriteConfig(6);
        const Run resumed = fixture.Fetch();
        QVERIFY2(resumed.Status == 0, resumed.Err);
        CheckTokenKept(fixture, resumed);
        QCOMPARE(fixture.ArchiveLines(), fixture.expectedArchive);
        QVERIFY(!QFile::exists(cursor));
        // Each page asked for once over both runs: no gap, no repeat.
        QStringList cursors;
        for (const dbtest::LoggedRequest& request : fixture.standIn.Log)
            cursors << request.Query.queryItemValue("cursor");
        // The first request carries no cursor; the resumed run starts at "Ng==", so over both runs
        // there are four requests, each page once.
        QCOMPARE(cursors, (QStringList{"", "Mw==", "Ng==", "OQ=="}));
    }

    // A fetch killed between two writes loses only the pages since the last one: the archive
    // and the cursor beside it are written together, so the next run asks again from there.
    void KilledFetchResumesFromWhatItSaved() {
        Fixture fixture;
        fixture.WriteConfig(0.6);
        QProcess* process = fixture.Start();
        const QString cursor = fixture.archive + ".cursor";
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile file(cursor);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("cursor=Ng");
            }(),
            20000);
        // kill gives the program no chance to handle a signal, so only what it had already written
        // with the cursor remains. The run's status is not checked.
        process->kill();
        fixture.Finish();
        QCOMPARE(fixture.ArchiveLines().size(), 4); // the two pages written with that cursor
        const qsizetype firstRunRequests = fixture.standIn.Log.size();

        fixture.WriteConfig(6);
        const Run resumed = fixture.Fetch();
        QVERIFY2(resumed.Status == 0, resumed.Err);
        QCOMPARE(fixture.ArchiveLines(), fixture.expectedArchive);
        QVERIFY(!QFile::exists(cursor));
        QVERIFY(fixture.standIn.Log.size() > firstRunRequests);
        // The resumed run's first request is the first entry after the killed run's requests.
        QCOMPARE(fixture.standIn.Log[firstRunRequests].Query.queryItemValue("cursor"),
                 QStringLiteral("Ng=="));
    }

    void RefusesBadUsage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // Every row is refused before any request: status 2, a pointer to --help, and no token in
        // the error text.
        QTest::newRow("unknown option") << QStringList{"--colour"} << ""
                                        << "unknown option";
        QTest::newRow("bad date") << QStringList{"--until", "yesterday"} << ""
                                  << "is not a date";
        QTest::newRow("bad date after an equals sign") << QStringList{"--until=yesterday"} << ""
                                                       << "--until \"yesterday\" is not a date";
        QTest::newRow("empty value after an equals sign") << QStringList{"--out="} << ""
                                                          << "--out needs a value";
        QTest::newRow("token readable by others") << QStringList{} << "open"
                                                  << "SATNOGS_DB_TOKEN_FILE";
        QTest::newRow("bad rate") << QStringList{} << "rate"
                                  << "SATNOGS_DB_RATE";
    }
    void RefusesBadUsage() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        Fixture fixture;
        if (setup == u"open")
            fixture.WriteToken(fixture.standIn.Token, 0644);
        if (setup == u"rate")
            fixture.WriteConfig(0);
        const Run run = fixture.Fetch(arguments);
        QCOMPARE(run.Status, 2);
        QVERIFY2(run.Err.contains(message.toUtf8()), run.Err);
        QVERIFY(run.Err.contains("Try 'varnok-fetch --help'"));
        QVERIFY(!run.Err.contains(fixture.standIn.Token));
        QVERIFY(fixture.standIn.Log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVarnokFetch)
#include "tst_varnok_fetch.moc"
