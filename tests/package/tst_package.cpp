// The Debian package as a user gets it: built with cpack, its file list and control data,
// lintian, and the programs run from a throw-away root where it was unpacked. The window runs
// there in installed mode with a throw-away home, receives a frame from a real Dire Wolf KISS
// server and must put its settings and its capture into the XDG folders.

#include "LoopbackPort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each single wait for a process, its output, a connection or a file gets 15 seconds.
constexpr int WaitMs = 15000;
// Building the package first brings the build folder up to date.
constexpr int PackageWaitMs = 20 * 60 * 1000;

// ExitCode stays -1 when the program did not start, did not finish in time or crashed, so every
// `ExitCode == 0` check fails with Output giving the reason.
struct Outcome {
    int ExitCode = -1;
    QByteArray Output; // standard output and standard error, merged
};

// Starting always waits WaitMs; only the wait for the end uses `waitMs`. A program that overruns
// is killed and reaped before its output is read, and that output is prefixed "did not finish: ".
Outcome Run(const QString& program, const QStringList& arguments, int waitMs = WaitMs,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForStarted(WaitMs)) {
        outcome.Output = process.errorString().toUtf8();
        return outcome;
    }
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(WaitMs);
        outcome.Output = "did not finish: " + process.readAll();
        return outcome;
    }
    outcome.Output = process.readAll();
    outcome.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return outcome;
}

// Returns an empty string when the program is not on the PATH. Run then fails to start it, and the
// start error becomes the output.
QString Tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The files that the package must hold, as dpkg-deb lists them ("./usr/bin/...").
QStringList ExpectedFiles() {
    // dpkg-deb lists paths relative to the package root, so each path gets a leading "." in front
    // of the absolute folder from the build.
    const QString bin = QStringLiteral("." VARNOK_FULL_BINDIR "/");
    const QString data = QStringLiteral("." VARNOK_FULL_DATADIR "/");
    const QString man = QStringLiteral("." VARNOK_FULL_MANDIR "/man1/");
    const QString doc = data + QStringLiteral("doc/varnok/");
    QStringList files = {
        bin + QStringLiteral("varnok-telemetry"),
        bin + QStringLiteral("varnok-decode"),
        QStringLiteral("." VARNOK_CONFIG_DIR "/conf.ini"),
        data + QStringLiteral("applications/org.example.varnok1.telemetry.desktop"),
        data + QStringLiteral("metainfo/org.example.varnok1.telemetry.metainfo.xml"),
        data + QStringLiteral("icons/hicolor/scalable/apps/varnok-telemetry.svg"),
        man + QStringLiteral("varnok-telemetry.1.gz"),
        man + QStringLiteral("varnok-decode.1.gz"),
        doc + QStringLiteral("README.md"),
        doc + QStringLiteral("copyright"),
        doc + QStringLiteral("changelog.gz"),
    };
    // Every local link of the packaged README resolves beside it (the channel table, the
    // pictures).
    QFile readme(QStringLiteral(VARNOK_SOURCE_DIR "/README.md"));
    if (readme.open(QIODevice::ReadOnly)) {
        // Captures the target of each Markdown link starting "docs/": "](docs/x.png)" gives
        // "docs/x.png". Links to anywhere else are not expected in the package. If the README
        // cannot be opened, none are added and the file comparison fails.
        static const QRegularExpression link(QStringLiteral("\\]\\((docs/[^)]+)\\)"));
        for (const auto& match : link.globalMatch(QString::fromUtf8(readme.readAll())))
            if (!files.contains(doc + match.captured(1)))
                files << doc + match.captured(1);
    }
    files << doc + QStringLiteral("docs/influx-fields.md");
    // influx-fields.md is expected whether or not the README links it. Removing duplicates keeps a
    // linked copy from appearing twice.
    files.removeDuplicates();
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        files << data + QStringLiteral("icons/hicolor/%1x%1/apps/varnok-telemetry.png").arg(size);
    // These switches come from the build, so optional programs, their manual pages and the service
    // unit are expected only when built.
    if (VARNOK_HAS_STATION)
        files << bin + QStringLiteral("varnok-station")
              << man + QStringLiteral("varnok-station.1.gz");
    if (VARNOK_HAS_STATION_UNIT)
        files << QStringLiteral("./lib/systemd/system/varnok-station@.service");
    if (VARNOK_HAS_FETCH)
        files << bin + QStringLiteral("varnok-fetch") << man + QStringLiteral("varnok-fetch.1.gz");
    // Sorted to match the sorted listing, so the order dpkg-deb lists files in does not matter.
    files.sort();
    return files;
}

// A basic beacon frame as a KISS server sends it: command byte 0, 69 data bytes that need no
// escaping, between two FENDs.
QByteArray BasicKissFrame() {
    QByteArray frame(1, '\xC0');
    frame.append('\0');
    for (int i = 0; i < 69; ++i)
        frame.append(static_cast<char>(0x01 + (i * 7) % 0xB0));
    frame.append('\xC0');
    return frame;
}

// The lintian tags that the README explains: the `tag-name` items of its section "Lintian".
QStringList ExplainedLintianTags() {
    QFile readme(QStringLiteral(VARNOK_SOURCE_DIR "/README.md"));
    // With no README, or no "### Lintian" section, the list is empty and every lintian tag counts
    // as unexplained.
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n### Lintian"));
    if (start < 0)
        return {};
    // The search starts 5 characters on, past the section's own "\n###", so it finds the next
    // heading of any level. Without one, the section runs to the end of the text.
    const qsizetype end = text.indexOf(QStringLiteral("\n#"), start + 5);
    static const QRegularExpression item(QStringLiteral("^- `([a-z0-9][a-z0-9+.-]*)`"),
                                         QRegularExpression::MultilineOption);
    QStringList tags;
    for (const auto& match : item.globalMatch(text.mid(start, end < 0 ? -1 : end - start)))
        tags << match.captured(1);
    return tags;
}

} // namespace

// work_ holds everything a run makes: the package, the unpacked root, the control data, the Dire
// Wolf folder and the home. Everything is removed with the test object. package_ and root_ are set
// by initTestCase, which Qt Test runs before any other slot.
class PackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void packageHoldsItsFiles();
    void controlDataComesFromTheBuild();
    void lintianFindsNoErrors();
    void appStreamDataIsValid();
    void unpackedProgramsAnswerHelp_data();
    void unpackedProgramsAnswerHelp();
    void installedWindowWritesToTheXdgFolders();

private:
    QTemporaryDir work_;
    QString package_;
    QString root_;
};

void PackageTest::initTestCase() {
    QVERIFY(work_.isValid());
    QVERIFY2(!Tool("dpkg-deb").isEmpty(), "dpkg-deb is not installed");
    // Each run builds its own package into its own folder, so runs never share a file.
    const QString output = work_.filePath(QStringLiteral("out"));
    // cpack -B writes the package into this run's own folder, so the single-package check below
    // cannot pick up a package from another run.
    const Outcome built =
        Run(QStringLiteral(VARNOK_CPACK),
            {QStringLiteral("--config"), QStringLiteral(VARNOK_CPACK_CONFIG), QStringLiteral("-G"),
             QStringLiteral("DEB"), QStringLiteral("-B"), output},
            PackageWaitMs);
    QVERIFY2(built.ExitCode == 0, built.Output.constData());
    const QStringList debs =
        QDir(output).entryList({QStringLiteral("varnok_*.deb")}, QDir::Files, QDir::Name);
    QVERIFY2(debs.size() == 1, qPrintable(debs.join(u' ')));
    package_ = QDir(output).filePath(debs.first());

    root_ = work_.filePath(QStringLiteral("root"));
    // dpkg-deb -x unpacks the files without installing anything; the later tests run the programs
    // from root_.
    const Outcome unpacked = Run(Tool("dpkg-deb"), {QStringLiteral("-x"), package_, root_});
    QVERIFY2(unpacked.ExitCode == 0, unpacked.Output.constData());
}

void PackageTest::packageHoldsItsFiles() {
    const Outcome listed = Run(Tool("dpkg-deb"), {QStringLiteral("-c"), package_});
    QVERIFY2(listed.ExitCode == 0, listed.Output.constData());
    // Lines read "-rwxr-xr-x root/root 12345 2026-12-13 06:00 ./usr/bin/varnok-decode".
    QStringList files;
    QStringList badOwners;
    // The owner is checked on every line, folders included; only regular files, whose mode starts
    // with '-', go into the file list.
    for (const QByteArray& line : listed.Output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty())
            continue;
        const QStringList fields = text.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(fields.size() >= 6, qPrintable(text));
        if (fields.at(1) != u"root/root")
            badOwners << text;
        if (!fields.at(0).startsWith(u'-'))
            continue; // folders
        const QString& path = fields.last();
        files << path;
        // Only files under a bin folder must be executable; every other regular file must be plain
        // read-write for the owner.
        const bool executable = path.contains(QStringLiteral("/bin/"));
        QCOMPARE(fields.at(0),
                 executable ? QStringLiteral("-rwxr-xr-x") : QStringLiteral("-rw-r--r--"));
    }
    files.sort();
    QCOMPARE(files, ExpectedFiles());
    QVERIFY2(badOwners.isEmpty(), qPrintable(badOwners.join(u'\n')));
}

void PackageTest::controlDataComesFromTheBuild() {
    const QString control = work_.filePath(QStringLiteral("control"));
    const Outcome extracted = Run(Tool("dpkg-deb"), {QStringLiteral("-e"), package_, control});
    QVERIFY2(extracted.ExitCode == 0, extracted.Output.constData());

    QFile fields(control + QStringLiteral("/control"));
    QVERIFY(fields.open(QIODevice::ReadOnly));
    const QByteArray text = fields.readAll();
    QVERIFY2(text.contains("Package: varnok\n"), text.constData());
    // The dependencies are what the shared-library scan found, with versions.
    const qsizetype depends = text.indexOf("\nDepends: ");
    QVERIFY2(depends >= 0, text.constData());
    // Takes the Depends line from "Depends:" up to and including its newline, so a library named
    // on a later field does not count.
    const QByteArray dependsLine = text.mid(depends + 1, text.indexOf('\n', depends + 1) - depends);
    for (const char* library : {"libqt6widgets6 (>=", "libqt6network6 (>=", "libqcustomplot",
                                "libc6 (>=", "libstdc++6 (>="})
        QVERIFY2(dependsLine.contains(library), dependsLine.constData());

    // The default settings are a configuration file: dpkg keeps the administrator's changes.
    QFile conffiles(control + QStringLiteral("/conffiles"));
    QVERIFY(conffiles.open(QIODevice::ReadOnly));
    // The file must list exactly the one configuration file.
    QCOMPARE(conffiles.readAll(), QByteArray(VARNOK_CONFIG_DIR "/conf.ini\n"));
}

void PackageTest::lintianFindsNoErrors() {
    const QString lintian = Tool("lintian");
    QVERIFY2(!lintian.isEmpty(), "lintian is not installed (make deps-test installs it)");
    // Every level down to the pedantic one; explanations with each tag.
    const Outcome checked =
        Run(lintian,
            {QStringLiteral("-i"), QStringLiteral("-I"), QStringLiteral("--pedantic"),
             QStringLiteral("--tag-display-limit"), QStringLiteral("0"), package_},
            PackageWaitMs);
    // Exit status 0: no errors; 1: errors, listed with "E:".
    QVERIFY2(!checked.Output.contains("E: "), checked.Output.constData());
    QVERIFY2(checked.ExitCode == 0, checked.Output.constData());
    // Any tag left ("W: varnok: tag-name ...", also I:, P: and X:) is one the README explains.
    const QStringList explained = ExplainedLintianTags();
    // [^:]* lets any text stand between the package name and the colon before the tag.
    static const QRegularExpression tagLine(
        QStringLiteral("^[EWIPXC]: varnok[^:]*: ([a-z0-9][a-z0-9+.-]*)"),
        QRegularExpression::MultilineOption);
    QStringList unexplained;
    for (const auto& match : tagLine.globalMatch(QString::fromUtf8(checked.Output))) {
        if (!explained.contains(match.captured(1)))
            unexplained << match.captured(1);
    }
    QVERIFY2(unexplained.isEmpty(), checked.Output.constData());
    // The remaining lintian output is printed even when the test passes.
    if (!checked.Output.isEmpty())
        qInfo("lintian:\n%s", checked.Output.constData());
}

void PackageTest::appStreamDataIsValid() {
    const QString appstreamcli = Tool("appstreamcli");
    QVERIFY2(!appstreamcli.isEmpty(), "appstreamcli is not installed (make deps-test installs it)");
    const QString metainfo =
        root_ +
        QStringLiteral(VARNOK_FULL_DATADIR "/metainfo/org.example.varnok1.telemetry.metainfo.xml");
    const Outcome checked =
        Run(appstreamcli, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                           QStringLiteral("--pedantic"), metainfo});
    QVERIFY2(checked.ExitCode == 0, checked.Output.constData());
    // Every program of the package is listed, so that software centres find each by name.
    QFile file(metainfo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Every file of the unpacked program folder must appear as a <binary> element.
    for (const QString& program :
         QDir(root_ + QStringLiteral(VARNOK_FULL_BINDIR)).entryList(QDir::Files))
        QVERIFY2(text.contains("<binary>" + program.toUtf8() + "</binary>"), qPrintable(program));
}

void PackageTest::unpackedProgramsAnswerHelp_data() {
    QTest::addColumn<QString>("program");
    // usagePart is a piece of text that each program's help must contain.
    QTest::addColumn<QString>("usagePart");

    QTest::newRow("varnok-decode") << "varnok-decode"
                                   << "Usage: varnok-decode";
    QTest::newRow("varnok-telemetry") << "varnok-telemetry"
                                      << "--connect";
    if (VARNOK_HAS_STATION)
        QTest::newRow("varnok-station") << "varnok-station"
                                        << "--config";
    if (VARNOK_HAS_FETCH)
        QTest::newRow("varnok-fetch") << "varnok-fetch"
                                      << "--norad";
}

void PackageTest::unpackedProgramsAnswerHelp() {
    QFETCH(QString, program);
    QFETCH(QString, usagePart);

    // Help is answered without a display, for example over SSH.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed as well, so no platform is forced on the program either.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(QString::fromLatin1(name));
    const Outcome help = Run(root_ + QStringLiteral(VARNOK_FULL_BINDIR "/") + program,
                             {QStringLiteral("--help")}, WaitMs, noDisplay);
    QVERIFY2(help.ExitCode == 0, help.Output.constData());
    QVERIFY2(help.Output.contains(usagePart.toUtf8()), help.Output.constData());
}

void PackageTest::installedWindowWritesToTheXdgFolders() {
    const QString direwolfProgram = Tool("direwolf");
    QVERIFY2(!direwolfProgram.isEmpty(), "direwolf is not installed (make deps-test installs it)");
    const quint16 port = varnok::testing::FreeLoopbackPort();
    QVERIFY(port != 0);

    // Dire Wolf with KISSCOPY passes every frame one client sends on to the other clients. It
    // reads its audio from stdin and ends when stdin closes.
    const QString direwolfFolder = work_.filePath(QStringLiteral("direwolf"));
    QVERIFY(QDir().mkpath(direwolfFolder));
    QFile direwolfConfig(direwolfFolder + QStringLiteral("/direwolf.conf"));
    QVERIFY(direwolfConfig.open(QIODevice::WriteOnly));
    // KISSPORT is the free loopback port, and KISSCOPY makes Dire Wolf pass frames on between its
    // clients.
    direwolfConfig.write("ADEVICE stdin null\nAGWPORT 0\nKISSPORT " + QByteArray::number(port) +
                         "\nKISSCOPY\n");
    direwolfConfig.close();
    QProcess direwolf;
    QByteArray direwolfOutput;
    direwolf.setWorkingDirectory(direwolfFolder);
    direwolf.setProcessChannelMode(QProcess::MergedChannels);
    // Waits until the collected output contains `text`. The output piles up across calls, so a
    // call is also satisfied by a message printed earlier. The spy exists before the output is
    // read, so data arriving in between still wakes the wait. The wait gives up if Dire Wolf stops
    // or is silent for WaitMs.
    const auto waitForDirewolf = [&](const QByteArray& text) {
        QSignalSpy more(&direwolf, &QProcess::readyReadStandardOutput);
        while (!direwolfOutput.contains(text)) {
            direwolfOutput += direwolf.readAllStandardOutput();
            if (direwolfOutput.contains(text))
                return true;
            if (direwolf.state() != QProcess::Running || !more.wait(WaitMs))
                return false;
        }
        return true;
    };
    direwolf.start(direwolfProgram, {QStringLiteral("-c"), direwolfConfig.fileName(),
                                     QStringLiteral("-t"), QStringLiteral("0")});
    QVERIFY2(direwolf.waitForStarted(WaitMs), qPrintable(direwolf.errorString()));
    QVERIFY2(waitForDirewolf("Ready to accept KISS TCP client"), direwolfOutput.constData());

    // The administrator points the installed default at this server.
    const QString defaultConfig = root_ + QStringLiteral(VARNOK_CONFIG_DIR "/conf.ini");
    QFile shipped(defaultConfig);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray settings = shipped.readAll();
    shipped.close();
    // The default port line must be there, or the port replacement below would not happen. The
    // server replacement is unchecked.
    QVERIFY2(settings.contains("\nTCP_PORT = 8001\n"), settings.constData());
    settings.replace("\nTCP_SERVER = localhost\n", "\nTCP_SERVER = 127.0.0.1\n");
    settings.replace("\nTCP_PORT = 8001\n", "\nTCP_PORT = " + QByteArray::number(port) + "\n");
    QVERIFY(shipped.open(QIODevice::WriteOnly | QIODevice::Truncate));
    shipped.write(settings);
    shipped.close();

    // A user who has never started the program: an empty home, no XDG variables.
    const QString home = work_.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    // The offscreen platform lets the window run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(root_ + QStringLiteral(VARNOK_FULL_BINDIR "/varnok-telemetry"),
                 {QStringLiteral("--connect")});
    QVERIFY2(window.waitForStarted(WaitMs), qPrintable(window.errorString()));
    // The window is Dire Wolf's first KISS client, so it gets number 0.
    const bool attached = waitForDirewolf("Attached to KISS TCP client application 0");
    if (!attached)
        window.kill();
    QVERIFY2(attached, (direwolfOutput + "\nwindow: " + window.readAll()).constData());

    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(sender.waitForConnected(WaitMs));
    // The test's socket is client 1; with KISSCOPY, the frame it sends goes on to the window.
    QVERIFY2(waitForDirewolf("Attached to KISS TCP client application 1"),
             direwolfOutput.constData());
    const QByteArray frame = BasicKissFrame();
    sender.write(frame);
    QVERIFY(sender.waitForBytesWritten(WaitMs));

    // The day's capture appears in the data folder, holding the frame as received.
    const QString dataFolder = home + QStringLiteral("/.local/share/varnok");
    QByteArray capture;
    QString captureName;
    QDeadlineTimer deadline(WaitMs);
    // Polls every 50 ms, for at most WaitMs, while the event loop keeps running. It reads the file
    // only once exactly one capture exists, and rereads it until the frame appears.
    while (!capture.contains(frame) && !deadline.hasExpired()) {
        QTest::qWait(50);
        const QStringList captures =
            QDir(dataFolder).entryList({QStringLiteral("*_varnok.kss")}, QDir::Files);
        if (captures.size() != 1)
            continue;
        captureName = captures.first();
        QFile file(dataFolder + u'/' + captureName);
        if (file.open(QIODevice::ReadOnly))
            capture = file.readAll();
    }
    // Both processes are stopped before the checks, so a failed check does not leave them running.
    // Closing Dire Wolf's standard input ends its audio input, and so Dire Wolf itself.
    window.terminate();
    if (!window.waitForFinished(WaitMs))
        window.kill();
    direwolf.closeWriteChannel();
    if (!direwolf.waitForFinished(WaitMs))
        direwolf.kill();
    QVERIFY2(capture.contains(frame),
             qPrintable(QStringLiteral("capture \"%1\" in %2: %3")
                            .arg(captureName, dataFolder, QString::fromLatin1(capture.toHex()))));
    // The capture is named after the day, for example 2021-01-07_varnok.kss.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_varnok\\.kss$"))
                 .match(captureName)
                 .hasMatch(),
             qPrintable(captureName));

    // The settings were made from the installed default, in the configuration folder.
    QFile userConfig(home + QStringLiteral("/.config/varnok/conf.ini"));
    QVERIFY(userConfig.open(QIODevice::ReadOnly));
    QCOMPARE(userConfig.readAll(), settings);
    // Nothing was written beside the programs.
    const QStringList programFolder =
        QDir(root_ + QStringLiteral(VARNOK_FULL_BINDIR))
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Every entry in the program folder must be one of the package's programs; nothing was created
    // there at run time.
    for (const QString& name : programFolder)
        QVERIFY2(name.startsWith(QStringLiteral("varnok-")), qPrintable(name));
}

// A main without a GUI application; the window runs as a separate process.
QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
