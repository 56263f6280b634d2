// The bad-input catalogue through the window: each bad input has a clear outcome (the status
// line and the debug log name the file and the problem, or the input is skipped silently where
// that is the documented behaviour), nothing imported next to it is lost, and the window goes
// on working.
//
// Cases covered elsewhere and not repeated here:
// - missing input file: tst_window_import unreadableFileIsReportedAndTheImportGoesOn;
// - an empty capture, headless: tst_kiss_import anEmptyFileDecodesNothingAndRefreshes;
// - conf.ini missing, empty or a folder: tst_window_config unusableFilesStopTheStart;
// - conf.ini of blanks only, with a byte-order mark, with a key given twice, port 0, port
//   65536 (and so 70000), port beyond 32 bits: tst_window_config badFilesStopTheStart and
//   settingsAreRead;
// - capture folder missing or a file: tst_capture_file, tst_live_receiver
//   unwritableCaptureFolderKeepsDecoding;
// - report into a missing folder: tst_reports unwritableReportGivesPathAndReason,
//   tst_window_live_and_reports tlmReportCopiesTheGridBesideTheInput;
// - screenshot folder that cannot be written: tst_screenshot_xvfb
//   unsaveableBitmapStartsNoConverter;
// - a 200 MB capture and a million-line export, headless: tst_large_inputs.
//
// The tests run as root here, and root reads and writes whatever the permissions say. For the
// cases about permissions the thread's file-system user becomes "nobody" (setfsuid, Linux), so
// that a file without read permission, or a folder without write permission, really fails.
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "link/TcpKissClient.h"
#include "ui/window/Form1.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <random>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnok;

namespace {

const QString KissFixture = QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss");
const QString SatnogsFixture = QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv");

// File access as an ordinary user for the calling thread, while the object lives: under root
// the thread's file-system user id becomes that of "nobody"; an ordinary user stays itself.
class AsOrdinaryUser {
public:
    static constexpr uid_t Nobody = 65534;
    AsOrdinaryUser() : root_(geteuid() == 0) {
        if (root_)
            setfsuid(Nobody);
    }
    ~AsOrdinaryUser() {
        if (root_)
            setfsuid(0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool root_;
};

// A temporary folder that an ordinary user can enter and read.
std::unique_ptr<QTemporaryDir> OpenFolder() {
    auto folder = std::make_unique<QTemporaryDir>();
    if (folder->isValid())
        chmod(QFile::encodeName(folder->path()).constData(), 0755);
    return folder;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray Q(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A basic beacon body of 69 bytes that needs no escaping, varied by `seed`.
std::string BasicBody(int seed) {
    std::string body(69, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(1 + (i * 7 + static_cast<std::size_t>(seed) * 13) % 0xB0);
    return body;
}

QByteArray Garbage(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray garbage(static_cast<qsizetype>(bytes), '\0');
    for (char& byte : garbage)
        byte = static_cast<char>(random() & 0xFF);
    return garbage;
}

// The bad inputs of the import commands.
enum class Input {
    Empty,
    Folder,
    NoReadPermission,
    ReadError,
    NamedPipe,
    Device,
    Garbage,
    CaptureEndsInsideEscape,
    EscapeBeforeClosingFend,
    FrameOf100000Bytes,
    InvalidHexDigits,
    LineOf100000Characters,
};

// A SatNOGS line whose hexadecimal text holds digits that are none: "ZZ" and "G7".
QByteArray LineWithInvalidDigits() {
    QByteArray hex = Q(BasicBody(3)).toHex().toUpper();
    hex.replace(0, 2, "ZZ");
    hex.replace(10, 2, "G7");
    return "2021-01-07 06:13:20|" + hex;
}

// Makes the bad input in `folder` (or names a file of the system) and gives its path; empty
// when it could not be made.
QString MakeInput(Input input, const QString& folder, Form1::ImportCommand command) {
    const QString path =
        QDir(folder).filePath(command == Form1::ImportCommand::Kiss ? QStringLiteral("a-bad.kss")
                                                                    : QStringLiteral("a-bad.csv"));
    switch (input) {
    case Input::Empty:
        return WriteFile(path, QByteArray()) ? path : QString();
    case Input::Folder:
        return QDir(folder).mkdir(QFileInfo(path).fileName()) ? path : QString();
    case Input::NoReadPermission:
        if (!WriteFile(path, Q(KissFrame('\0', BasicBody(1)))))
            return QString();
        return chmod(QFile::encodeName(path).constData(), 0200) == 0 ? path : QString();
    case Input::ReadError:
        // Opens, but reading its first byte fails with an input/output error, even for root.
        return QStringLiteral("/proc/self/mem");
    case Input::NamedPipe:
        return mkfifo(QFile::encodeName(path).constData(), 0644) == 0 ? path : QString();
    case Input::Device:
        return QStringLiteral("/dev/zero");
    case Input::Garbage:
        return WriteFile(path, Garbage(1 << 20, 7)) ? path : QString();
    case Input::CaptureEndsInsideEscape:
        // A whole frame, then one cut off right after a FESC.
        return WriteFile(path, Q(KissFrame('\0', BasicBody(1))) + "\xC0\x00\x01\x02\xDB")
                   ? path
                   : QString();
    case Input::EscapeBeforeClosingFend:
        // A FESC that escapes nothing stays in the frame, which is then 70 bytes long.
        return WriteFile(path, Q(KissFrame('\0', BasicBody(2))).chopped(1) + "\xDB\xC0")
                   ? path
                   : QString();
    case Input::FrameOf100000Bytes:
        return WriteFile(path, "\xC0" + QByteArray(100000, 'A') + "\xC0") ? path : QString();
    case Input::InvalidHexDigits:
        return WriteFile(path, LineWithInvalidDigits() + "\r\n") ? path : QString();
    case Input::LineOf100000Characters:
        return WriteFile(path, "2021-01-07 06:13:20|" + QByteArray(100000, 'A') + "\r\n")
                   ? path
                   : QString();
    }
    return QString();
}

// Imports `paths` headless, one after another, as the command would.
std::unique_ptr<TelemetryState> ImportHeadless(Form1::ImportCommand command,
                                               const QStringList& paths) {
    auto state = std::make_unique<TelemetryState>();
    NullImportSink sink;
    for (const QString& path : paths) {
        const std::filesystem::path file(QFile::encodeName(path).toStdString());
        if (command == Form1::ImportCommand::Kiss)
            ImportKissFile(*state, sink, file);
        else
            ImportSatnogsCsv(*state, sink, file);
    }
    return state;
}

void RunCommand(Form1& window, Form1::ImportCommand command) {
    if (command == Form1::ImportCommand::Kiss)
        window.MnuOpenKISSFile->trigger();
    else
        window.MnuOpenServerLog->trigger();
}

bool SameStores(const TelemetryState& a, const TelemetryState& b) {
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        if (a.Count(kind) != b.Count(kind))
            return false;
        for (int n = 1; n <= a.Count(kind); ++n)
            // Bit for bit: a value that is not a number equals itself here.
            if (std::memcmp(a.Store(kind).At(n).ChannelValues.data(),
                            b.Store(kind).At(n).ChannelValues.data(),
                            sizeof(double) * ChannelCount) != 0)
                return false;
    }
    return true;
}

} // namespace

class BadInputCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    void badInputIsReportedOrSkippedAndNothingElseIsLost_data();
    void badInputIsReportedOrSkippedAndNothingElseIsLost();
    void startUpWithUnusualConfigurations_data();
    void startUpWithUnusualConfigurations();
    void applicationFolderThatCannotBeWrittenKeepsDecoding();
    void reportsIntoAFolderThatCannotBeWrittenAreReported();
};

void BadInputCatalogueTest::badInputIsReportedOrSkippedAndNothingElseIsLost_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("asOrdinaryUser");
    QTest::addColumn<QString>("problem"); // the reason shown, empty where the input is skipped
    QTest::addColumn<QString>("logged");  // a part of the debug log the input gives, if any

    const int kiss = int(Form1::ImportCommand::Kiss);
    const int satnogs = int(Form1::ImportCommand::Satnogs);
    auto row = [](const char* name, int command, Input input, bool ordinary, const QString& problem,
                  const QString& logged = QString()) {
        QTest::newRow(name) << command << int(input) << ordinary << problem << logged;
    };
    const QString basicHex = QString::fromLatin1(Q(BasicBody(2)).toHex().toUpper());

    row("KISS: empty file, skipped as it holds no frame", kiss, Input::Empty, false, QString());
    row("KISS: a folder", kiss, Input::Folder, false, "is a folder");
    row("KISS: no read permission", kiss, Input::NoReadPermission, true, "Permission denied");
    row("KISS: reading fails", kiss, Input::ReadError, false, "Input/output error");
    row("KISS: a named pipe, which would wait for a writer", kiss, Input::NamedPipe, false,
        "is not a regular file");
    row("KISS: a device without end", kiss, Input::Device, false, "is not a regular file");
    row("KISS: a megabyte of binary garbage, logged where FENDs cut it", kiss, Input::Garbage,
        false, QString());
    row("KISS: capture ending inside an escape, the cut-off frame ignored", kiss,
        Input::CaptureEndsInsideEscape, false, QString(), Q(BasicBody(1)).toHex().toUpper());
    row("KISS: a FESC before the closing FEND stays in the frame, logged only", kiss,
        Input::EscapeBeforeClosingFend, false, QString(), basicHex + "DB");
    row("KISS: a frame of 100000 bytes, logged only and cut", kiss, Input::FrameOf100000Bytes,
        false, QString(), QStringLiteral("41").repeated(512) + QStringLiteral("... (99999 bytes)"));
    row("SatNOGS: empty file, no lines", satnogs, Input::Empty, false, QString(),
        "records from SatNOGS: -1");
    row("SatNOGS: a folder", satnogs, Input::Folder, false, "is a folder");
    row("SatNOGS: no read permission", satnogs, Input::NoReadPermission, true, "Permission denied");
    row("SatNOGS: a named pipe", satnogs, Input::NamedPipe, false, "is not a regular file");
    row("SatNOGS: a megabyte of binary garbage", satnogs, Input::Garbage, false, QString());
    row("SatNOGS: hex with invalid digits, logged as written and decoded", satnogs,
        Input::InvalidHexDigits, false, QString(),
        QString::fromLatin1(LineWithInvalidDigits()).replace(19, 1, QStringLiteral(" | ")));
    row("SatNOGS: a line of 100000 characters, logged only and cut", satnogs,
        Input::LineOf100000Characters, false, QString(),
        QStringLiteral("2021-01-07 06:13:20 | ") + QString(1024, u'A') +
            QStringLiteral("... (50000 bytes)"));
}

void BadInputCatalogueTest::badInputIsReportedOrSkippedAndNothingElseIsLost() {
    QFETCH(int, command);
    QFETCH(int, input);
    QFETCH(bool, asOrdinaryUser);
    QFETCH(QString, problem);
    QFETCH(QString, logged);
    const auto importCommand = static_cast<Form1::ImportCommand>(command);

    const auto folder = OpenFolder();
    QVERIFY(folder->isValid());
    const QString bad = MakeInput(static_cast<Input>(input), folder->path(), importCommand);
    QVERIFY(!bad.isEmpty());
    // A good input after the bad one, whose frames must all arrive.
    const QString good =
        QDir(folder->path())
            .filePath(importCommand == Form1::ImportCommand::Kiss ? QStringLiteral("b-good.kss")
                                                                  : QStringLiteral("b-good.csv"));
    QVERIFY(QFile::copy(importCommand == Form1::ImportCommand::Kiss ? KissFixture : SatnogsFixture,
                        good));
    QFile::setPermissions(good, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);

    std::unique_ptr<AsOrdinaryUser> ordinary;
    if (asOrdinaryUser)
        ordinary = std::make_unique<AsOrdinaryUser>();
    // What the two files give when imported on their own, one after the other.
    const auto expected = ImportHeadless(importCommand, {bad, good});

    Form1 window;
    window.SetFileChooser([&](QWidget*, const QString&) { return QStringList{good, bad}; });
    RunCommand(window, importCommand);

    QVERIFY(!window.ImportRunning());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(window.CurrentInputPath, good);
    QVERIFY2(SameStores(window.State(), *expected), "the window's stores differ");
    const auto goodAlone = ImportHeadless(importCommand, {good});
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra})
        QVERIFY(window.State().Count(kind) >= goodAlone->Count(kind));

    const QString status = window.Text4->text();
    window.Sink().FlushLog();
    const QString log = window.Text5->toPlainText();
    if (problem.isEmpty()) {
        // Skipped without a message: the status line ends on the good file.
        QCOMPARE(status, QDir::toNativeSeparators(good));
        QVERIFY(!log.contains(QStringLiteral("could not be read")));
    } else {
        const QString message =
            QStringLiteral("%1 could not be read: ").arg(QDir::toNativeSeparators(bad)) + problem;
        QVERIFY2(status.startsWith(message), qPrintable(status));
        QVERIFY(log.contains(message));
    }
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.left(300)));

    // The window goes on: the good file alone, imported again.
    window.SetFileChooser([&](QWidget*, const QString&) { return QStringList{good}; });
    RunCommand(window, importCommand);
    QVERIFY(SameStores(window.State(), *goodAlone));
    QCOMPARE(window.Text4->text(), QDir::toNativeSeparators(good));
}

void BadInputCatalogueTest::startUpWithUnusualConfigurations_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("problem"); // empty: the start goes ahead
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<int>("port");

    QTest::newRow("non-ASCII folder in UTF-8")
        << QByteArray("IMAGE_PATH=/srv/j\xC3\xBCrgen/shots/\r\n") << true << QString()
        << QStringLiteral("/srv/j\u00FCrgen/shots/") << 0;
    QTest::newRow("non-ASCII folder in a Windows code page")
        << QByteArray("IMAGE_PATH=/srv/j\xFCrgen/shots/\r\n") << true << QString()
        << QStringLiteral("/srv/j\u00FCrgen/shots/") << 0;
    QTest::newRow("byte-order mark, then a Windows code page")
        << QByteArray("\xEF\xBB\xBFTCP_PORT=8001\r\nIMAGE_PATH=/srv/\xE9t\xE9/\r\n") << true
        << QString() << QStringLiteral("/srv/\u00E9t\u00E9/") << 8001;
    QTest::newRow("non-ASCII key, ignored as unknown")
        << QByteArray("TCP_P\xC3\x96RT=8001\r\n") << true << QString() << QString() << 0;
    QTest::newRow("port in full-width digits is no number")
        << QByteArray("TCP_PORT=\xEF\xBC\x98\xEF\xBC\x90\r\n") << true
        << QStringLiteral("is not a number") << QString() << 0;
    QTest::newRow("line ends only: every default")
        << QByteArray("\r\n\r\n\n") << true << QString() << QString() << 0;
    QTest::newRow("no read permission")
        << QByteArray("TCP_PORT=8001\r\n") << false
        << QStringLiteral("cannot be opened: Permission denied") << QString() << 0;
}

void BadInputCatalogueTest::startUpWithUnusualConfigurations() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, problem);
    QFETCH(QString, imagePath);
    QFETCH(int, port);

    const auto folder = OpenFolder();
    QVERIFY(folder->isValid());
    const QString conf = QDir(folder->path()).filePath(QStringLiteral("conf.ini"));
    QVERIFY(WriteFile(conf, content));
    QVERIFY(chmod(QFile::encodeName(conf).constData(), readable ? 0644 : 0200) == 0);

    AsOrdinaryUser ordinary;
    Form1 window;
    const std::optional<ConfigError> error = window.Form_Load(folder->path());
    if (problem.isEmpty()) {
        QVERIFY2(!error, error ? qPrintable(error->Message()) : "");
        if (!imagePath.isEmpty())
            QCOMPARE(window.ImagePath, imagePath);
        QCOMPARE(window.Live().RemotePort(), port);
    } else {
        QVERIFY(error.has_value());
        QCOMPARE(error->File, conf);
        QVERIFY2(error->Problem.contains(problem), qPrintable(error->Problem));
        QVERIFY(error->Message().contains(QDir::toNativeSeparators(conf)));
    }
}

void BadInputCatalogueTest::applicationFolderThatCannotBeWrittenKeepsDecoding() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const auto base = OpenFolder();
    QVERIFY(base->isValid());
    const QString app = QDir(base->path()).filePath(QStringLiteral("app"));
    QVERIFY(QDir(base->path()).mkdir(QStringLiteral("app")));
    QVERIFY(WriteFile(
        QDir(app).filePath(QStringLiteral("conf.ini")),
        "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n"));
    chmod(QFile::encodeName(QDir(app).filePath(QStringLiteral("conf.ini"))).constData(), 0644);
    QVERIFY(chmod(QFile::encodeName(app).constData(), 0555) == 0);

    AsOrdinaryUser ordinary;
    Form1 window;
    QVERIFY(!window.Form_Load(app));
    window.SSTab1->setCurrentIndex(Form1::DebugTab); // its log is written as lines come
    window.Check5->click();
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    const std::string frames = KissFrame('\0', BasicBody(1)) + KissFrame('\0', BasicBody(2)) +
                               KissFrame('\0', BasicBody(3));
    peer->write(frames.data(), static_cast<qint64>(frames.size()));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(window.State().BasicCount, 3, 5000);

    // Every frame decoded and logged; the status line says that the capture failed, and why.
    QTRY_VERIFY_WITH_TIMEOUT(window.Text4->text().startsWith(QStringLiteral("Capture file ")),
                             5000);
    const QString status = window.Text4->text();
    QVERIFY2(status.contains(QDir::toNativeSeparators(app)), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("could not be written: Permission denied (3 frames "
                                            "not captured since ")),
             qPrintable(status));
    QTRY_COMPARE_WITH_TIMEOUT(window.Text5->toPlainText().count(QStringLiteral(" | 69 | ")), 3,
                              5000);
    QCOMPARE(QDir(app).entryList({QStringLiteral("*.kss")}, QDir::Files).size(), 0);
    QCOMPARE(window.Winsock_State(), QStringLiteral("Connected"));
    peer->disconnectFromHost();
    chmod(QFile::encodeName(app).constData(), 0755);
}

void BadInputCatalogueTest::reportsIntoAFolderThatCannotBeWrittenAreReported() {
    const auto base = OpenFolder();
    QVERIFY(base->isValid());
    const QString input = QDir(base->path()).filePath(QStringLiteral("pass.kss"));
    QVERIFY(QFile::copy(KissFixture, input));
    QFile::setPermissions(input,
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QVERIFY(chmod(QFile::encodeName(base->path()).constData(), 0555) == 0);

    AsOrdinaryUser ordinary;
    Form1 window;
    window.SetFileChooser([&](QWidget*, const QString&) { return QStringList{input}; });
    window.MnuOpenKISSFile->trigger();
    QCOMPARE(window.State().BasicCount, 2);

    for (QAction* command : {window.WriteTLMFile, window.WriteCSVFile}) {
        command->trigger();
        const QString status = window.Text4->text();
        QVERIFY2(status.contains(QStringLiteral(" could not be written: ")), qPrintable(status));
        QVERIFY2(status.startsWith(QDir(base->path()).filePath(QStringLiteral("pass."))),
                 qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("ermission")), qPrintable(status));
    }
    QCOMPARE(QDir(base->path()).entryList(QDir::Files), QStringList{QStringLiteral("pass.kss")});
    // The window goes on.
    QCOMPARE(window.State().BasicCount, 2);
    window.HScroll1_Change();
    chmod(QFile::encodeName(base->path()).constData(), 0755);
}

QTEST_MAIN(BadInputCatalogueTest)
#include "tst_bad_input_catalogue.moc"
