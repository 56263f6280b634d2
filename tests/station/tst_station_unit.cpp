// The station's systemd unit template as shipped: systemd's own check finds nothing wrong with
// it (with the built station in its ExecStart and the manual page it names), and its exposure
// score in `systemd-analyze security` is at most 2.0.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Limit for each systemd-analyze run; one that does not finish in time gives exit code -1 and the
// Qt error text.
constexpr int WaitMs = 60000;

// Runs systemd-analyze in `folder` with `arguments`; its exit code and all it wrote.
std::pair<int, QByteArray> Analyze(const QString& folder, const QStringList& arguments) {
    QProcess analyze;
    analyze.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The unit's manual page is copied under folder/man/man1 below, so pointing MANPATH here lets
    // verify find it without an installed page.
    environment.insert(QStringLiteral("MANPATH"), folder + QStringLiteral("/man"));
    environment.insert(QStringLiteral("SYSTEMD_LOG_COLOR"), QStringLiteral("0"));
    analyze.setProcessEnvironment(environment);
    // Merging both channels means text on either one makes the verify output non-empty and fails
    // the check.
    analyze.setProcessChannelMode(QProcess::MergedChannels);
    analyze.start(QStringLiteral("systemd-analyze"), arguments);
    if (!analyze.waitForFinished(WaitMs))
        return {-1, "systemd-analyze did not run: " + analyze.errorString().toUtf8()};
    // A crash counts as -1 as well, so only a normal exit with code 0 passes.
    return {analyze.exitStatus() == QProcess::NormalExit ? analyze.exitCode() : -1,
            analyze.readAll()};
}

} // namespace

class TestStationUnit : public QObject {
    Q_OBJECT

private slots:
    void theUnitVerifiesAndScoresAtMost2();
};

void TestStationUnit::theUnitVerifiesAndScoresAtMost2() {
    QFile shipped(QStringLiteral(VARNOK_UNIT_PATH));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray unit = shipped.readAll();
    QVERIFY(unit.contains("ExecStart=/usr/bin/varnok-station "));
    // The ExecStart path is swapped for the built station, so the check sees a binary of this
    // build instead of the installed path.
    unit.replace("/usr/bin/varnok-station", VARNOK_STATION_PATH);

    QTemporaryDir folder;
    QFile copy(folder.filePath(QStringLiteral("varnok-station@.service")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(unit);
    copy.close();
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("man/man1")));
    QVERIFY(QFile::copy(QStringLiteral(VARNOK_MAN_PAGE_PATH),
                        folder.filePath(QStringLiteral("man/man1/varnok-station.1"))));

    const auto [verified, verifyLog] =
        Analyze(folder.path(), {QStringLiteral("verify"), QStringLiteral("varnok-station@.service")});
    // Exit code 0 is not enough: any text at all, even a warning, fails the test.
    QVERIFY2(verified == 0 && verifyLog.trimmed().isEmpty(), verifyLog.constData());

    const auto [scored, scoreLog] =
        Analyze(folder.path(), {QStringLiteral("security"), QStringLiteral("--offline=true"),
                                QStringLiteral("varnok-station@.service")});
    // Captures the score with one decimal; for "Overall exposure level for
    // varnok-station@.service: 1.7" it gives 1.7, which passes, while 2.1 would fail.
    static const QRegularExpression overall(
        QStringLiteral("Overall exposure level for [^:]+: ([0-9]+\\.[0-9])"));
    const QRegularExpressionMatch score = overall.match(QString::fromUtf8(scoreLog));
    QVERIFY2(score.hasMatch(), scoreLog.constData());
    QVERIFY2(score.captured(1).toDouble() <= 2.0, scoreLog.constData());
}

QTEST_GUILESS_MAIN(TestStationUnit)
#include "tst_station_unit.moc"
