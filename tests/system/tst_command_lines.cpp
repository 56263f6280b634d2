// Every program's command line answers alike: --help, --version, a wrong option, a help text
// that cannot be written; and the window without a display says so in one sentence.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#ifndef VARNOK_COMMAND_LINE_PROGRAMS
#error "VARNOK_COMMAND_LINE_PROGRAMS lists the built programs as NAME=PATH|NAME=PATH"
#endif

namespace {

// Each program run gets this many milliseconds to finish; one that runs longer leaves its Outcome
// at ExitCode -1.
constexpr int WaitMs = 30000;

// ExitCode keeps -1 when the process times out, fails to start or crashes, so it never equals the
// expected statuses 0, 1 or 2.
struct Outcome {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs a program without a display, as over SSH, with standard output to `outputFile` when
// one is given.
Outcome Run(const QString& program, const QStringList& arguments,
            const QString& outputFile = QString()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three are removed, so a Qt program finds neither an X11 nor a Wayland display and gets
    // no platform forced from outside.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    // When standard output goes to a file, readAllStandardOutput later returns nothing, so Out is
    // empty for those rows.
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    Outcome outcome;
    // waitForFinished is false on a timeout or a failed start, and a crash gives CrashExit; either
    // way no output is read.
    if (!process.waitForFinished(WaitMs) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.ExitCode = process.exitCode();
    outcome.Out = process.readAllStandardOutput();
    outcome.Err = process.readAllStandardError();
    return outcome;
}

QString PathOf(const QString& wanted) {
    // An entry "NAME=PATH" splits at its first '=': section(u'=', 1) keeps the rest whole, so a
    // path may itself contain '='.
    for (const QString& entry : QStringLiteral(VARNOK_COMMAND_LINE_PROGRAMS).split(u'|')) {
        if (entry.section(u'=', 0, 0) == wanted)
            return entry.section(u'=', 1);
    }
    // An empty result makes theWindowWithoutADisplaySaysSo fail at its first check.
    return QString();
}

} // namespace

class CommandLinesTest : public QObject {
    Q_OBJECT

private slots:
    void everyProgramAnswersAlike_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("toFullDevice");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QStringList programs = QStringLiteral(VARNOK_COMMAND_LINE_PROGRAMS).split(u'|');
        // Fewer than three entries means the list was not filled in as the build expects.
        QVERIFY(programs.size() >= 3);
        for (const QString& entry : programs) {
            const QString name = entry.section(u'=', 0, 0);
            const QString path = entry.section(u'=', 1);
            const QByteArray row = name.toUtf8();
            // The expected text has no trailing newline, so it is matched only as a prefix of the
            // whole help.
            QTest::newRow(row + " --help") << name << path << QStringList{"--help"} << false << 0
                                           << "Usage: " + name << QString();
            // VARNOK_VERSION is a string literal joined at compile time, and the trailing newline
            // makes this an exact match.
            QTest::newRow(row + " --version") << name << path << QStringList{"--version"} << false
                                              << 0 << name + " " VARNOK_VERSION "\n"
                                              << QString();
            QTest::newRow(row + " wrong option")
                << name << path << QStringList{"--bogus"} << false << 2 << QString()
                << name + ": unknown option \"--bogus\". Try '" + name + " --help'.\n";
            // Writes to /dev/full fail as if the device is full, so the program must report that
            // and exit 1 rather than 0.
            QTest::newRow(row + " --help to a full device")
                << name << path << QStringList{"--help"} << true << 1 << QString()
                << name + ": the text could not be written to standard output\n";
        }
    }

    void everyProgramAnswersAlike() {
        QFETCH(QString, path);
        QFETCH(QStringList, arguments);
        QFETCH(bool, toFullDevice);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Outcome run =
            Run(path, arguments, toFullDevice ? QStringLiteral("/dev/full") : QString());
        // On a wrong status the failure message shows the program's standard error.
        QVERIFY2(run.ExitCode == status, run.Err.constData());
        // A trailing newline marks text that must match in full, as for --version; otherwise only
        // the beginning is checked.
        if (out.endsWith(u'\n'))
            QCOMPARE(QString::fromUtf8(run.Out), out);
        else
            QVERIFY2(run.Out.startsWith(out.toUtf8()), run.Out.constData());
        // Errors are one line (or none), never the whole help.
        QCOMPARE(QString::fromUtf8(run.Err), err);
    }

    // Without a display the window says so in one sentence instead of aborting in Qt.
    void theWindowWithoutADisplaySaysSo() {
        const QString window = PathOf(QStringLiteral("varnok-telemetry"));
        QVERIFY(!window.isEmpty());
        const Outcome run = Run(window, {});
        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Out, QByteArray());
        QVERIFY2(run.Err.startsWith("varnok-telemetry: no display"), run.Err.constData());
        // Exactly one newline: one sentence, not a Qt abort message with extra lines.
        QCOMPARE(run.Err.count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(CommandLinesTest)
#include "tst_command_lines.moc"
