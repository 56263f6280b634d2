// The window's outputs (TLM report, CSV export, screenshot bitmap and PNG copy) on a full disk,
// in a folder that cannot be written, at special paths and beside files that the program did
// not write: a failure says why and destroys nothing, nothing blocks, and no foreign file is
// ever replaced.
//
// The tests run as root: the full disk is a small tmpfs that each case mounts and removes, and
// for a folder without write permission the thread's file-system user becomes "nobody".
#include "OutputTestSupport.h"

#include "ui/window/Form1.h"
#include "ui/window/Screenshot.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnok;
using outputtest::ReadAll;

namespace {

// File access as "nobody" for the calling thread while the object lives (under root).
class AsNobody {
public:
    AsNobody() { setfsuid(65534); }
    ~AsNobody() { setfsuid(0); }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
};

// A started window whose input is `folder`/pass.kss and whose screenshots go to `folder`.
struct Window {
    explicit Window(const QString& folder) {
        QFile conf(config.filePath(QStringLiteral("conf.ini")));
        if (conf.open(QIODevice::WriteOnly))
            conf.write("# defaults\n");
        conf.close();
        started = !form.Form_Load(config.path());
        form.CurrentInputPath = folder + QStringLiteral("/pass.kss");
        form.ImagePath = folder + QLatin1Char('/');
    }
    // Runs one output command: "tlm", "csv" or "screenshot".
    void Write(const QString& output) {
        if (output == u"tlm")
            form.WriteTLMFile->trigger();
        else if (output == u"csv")
            form.WriteCSVFile->trigger();
        else
            form.Command1->click();
    }
    QString Status() const { return form.Text4->text(); }

    QTemporaryDir config;
    Form1 form;
    bool started = false;
};

// The file names that one command writes, in the folder.
QStringList NamesWritten(const QString& output) {
    if (output == u"tlm")
        return {QStringLiteral("pass.tlm")};
    if (output == u"csv")
        return {QStringLiteral("pass.csv")};
    return {QStringLiteral("pass.bmp"), QStringLiteral("pass.png")};
}

} // namespace

class OutputsNeverLieTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void failedWriteKeepsTheEarlierFileAndSaysWhy_data();
    void failedWriteKeepsTheEarlierFileAndSaysWhy();
    void specialPathIsRefusedUnopened_data();
    void specialPathIsRefusedUnopened();
    void fileTheProgramDidNotWriteIsKept_data();
    void fileTheProgramDidNotWriteIsKept();
    void screenshotWithoutConverterWritesBothFiles();
};

void OutputsNeverLieTest::initTestCase() {
    QCOMPARE(geteuid(), 0u);
    // No case may wait on a pipe or a device: a blocked case ends the program.
    outputtest::FailIfBlockedFor(120);
}

void OutputsNeverLieTest::failedWriteKeepsTheEarlierFileAndSaysWhy_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    for (const char* output : {"tlm", "csv", "screenshot"}) {
        QTest::addRow("%s, disk full", output) << output << "full disk"
                                               << "No space left on device";
        QTest::addRow("%s, folder not writable", output) << output << "read-only folder"
                                                         << "Permission denied";
    }
}

void OutputsNeverLieTest::failedWriteKeepsTheEarlierFileAndSaysWhy() {
    QFETCH(QString, output);
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    outputtest::SmallDisk disk(16 * 1024);
    QVERIFY2(disk.Mounted(), disk.Error().c_str());
    Window window(disk.QPath());
    QVERIFY(window.started);

    // An earlier output of the program, which the failed write must leave as it was.
    window.Write(output);
    QMap<QString, QByteArray> earlier;
    for (const QString& name : NamesWritten(output)) {
        earlier[name] = ReadAll(disk.QPath() + u'/' + name);
        QVERIFY2(!earlier[name].isEmpty(), qPrintable(name));
    }
    window.form.Text1[0]->setText(QStringLiteral("changed"));

    const QString path = disk.QPath() + u'/' + NamesWritten(output).first();
    if (obstacle == u"full disk") {
        QVERIFY(disk.Fill());
        window.Write(output);
    } else {
        chmod(disk.Path().c_str(), 0755);
        AsNobody nobody;
        window.Write(output);
    }
    const QString verb = output == u"screenshot" ? QStringLiteral(" could not be saved: ")
                                                 : QStringLiteral(" could not be written: ");
    QCOMPARE(window.Status(), path + verb + reason);
    window.form.Sink().FlushLog();
    QVERIFY(window.form.Text5->toPlainText().contains(path + verb + reason));
    for (const QString& name : NamesWritten(output))
        QCOMPARE(ReadAll(disk.QPath() + u'/' + name), earlier[name]);
    QCOMPARE(outputtest::HiddenFiles(disk.Path()), QStringList());
}

void OutputsNeverLieTest::specialPathIsRefusedUnopened_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("report is a named pipe") << "tlm"
                                            << "pass.tlm"
                                            << "fifo"
                                            << "is a named pipe";
    QTest::newRow("report links to a device") << "tlm"
                                              << "pass.tlm"
                                              << "device"
                                              << "is a device";
    QTest::newRow("export is a named pipe") << "csv"
                                            << "pass.csv"
                                            << "fifo"
                                            << "is a named pipe";
    QTest::newRow("export is a folder") << "csv"
                                        << "pass.csv"
                                        << "folder"
                                        << "is a folder";
    QTest::newRow("bitmap is a named pipe") << "screenshot"
                                            << "pass.bmp"
                                            << "fifo"
                                            << "is a named pipe";
    QTest::newRow("PNG copy is a named pipe") << "screenshot"
                                              << "pass.png"
                                              << "fifo"
                                              << "is a named pipe";
}

void OutputsNeverLieTest::specialPathIsRefusedUnopened() {
    QFETCH(QString, output);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    const std::filesystem::path special = QFile::encodeName(path).toStdString();
    if (kind == u"fifo")
        QVERIFY(outputtest::MakeFifo(special));
    else if (kind == u"device")
        std::filesystem::create_symlink("/dev/null", special);
    else
        std::filesystem::create_directory(special);

    Window window(folder.path());
    window.Write(output);

    QString expected = path + QStringLiteral(" could not be written: ") + reason;
    if (name == u"pass.bmp")
        expected = path + QStringLiteral(" could not be saved: ") + reason;
    if (name == u"pass.png")
        expected = folder.filePath(QStringLiteral("pass.bmp")) + QStringLiteral(" saved, ") + path +
                   QStringLiteral(" could not be saved: ") + reason;
    QCOMPARE(window.Status(), expected);
    // The special file is still what it was, and nothing else took its place.
    const auto status = std::filesystem::status(special);
    QVERIFY(kind != u"fifo" || std::filesystem::is_fifo(status));
    QVERIFY(kind != u"device" || std::filesystem::is_character_file(status));
    QVERIFY(kind != u"folder" || std::filesystem::is_directory(status));
    QCOMPARE(outputtest::HiddenFiles(QFile::encodeName(folder.path()).toStdString()),
             QStringList());
}

void OutputsNeverLieTest::fileTheProgramDidNotWriteIsKept_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("foreign");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("SatNOGS export beside the capture")
        << "csv" << QStringList{"pass.csv"} << QStringList{"pass_export.csv"};
    QTest::newRow("first other export name taken too")
        << "csv" << QStringList{"pass.csv", "pass_export.csv"} << QStringList{"pass_export-2.csv"};
    QTest::newRow("no file of that name") << "csv" << QStringList{} << QStringList{"pass.csv"};
    QTest::newRow("a user's pass.tlm")
        << "tlm" << QStringList{"pass.tlm"} << QStringList{"pass_report.tlm"};
    QTest::newRow("a user's pass.bmp") << "screenshot" << QStringList{"pass.bmp"}
                                       << QStringList{"pass_screenshot.bmp", "pass_screenshot.png"};
    QTest::newRow("a user's pass.png") << "screenshot" << QStringList{"pass.png"}
                                       << QStringList{"pass_screenshot.bmp", "pass_screenshot.png"};
}

void OutputsNeverLieTest::fileTheProgramDidNotWriteIsKept() {
    QFETCH(QString, output);
    QFETCH(QStringList, foreign);
    QFETCH(QStringList, written);
    QTemporaryDir folder;
    for (const QString& name : foreign)
        QVERIFY(outputtest::WriteAll(folder.filePath(name), "not written by the program\n"));

    Window window(folder.path());
    window.Write(output);
    const QString first = folder.filePath(written.first());
    QVERIFY2(window.Status().startsWith(first), qPrintable(window.Status()));
    QVERIFY(!window.Status().contains(QStringLiteral("could not")));
    for (const QString& name : foreign)
        QCOMPARE(ReadAll(folder.filePath(name)), QByteArray("not written by the program\n"));
    QStringList expected = foreign + written;
    expected.sort();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), expected);

    // Its own output is replaced the next time: the same names, no new files.
    window.Write(output);
    QVERIFY(window.Status().startsWith(first));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), expected);
}

void OutputsNeverLieTest::screenshotWithoutConverterWritesBothFiles() {
    // A search path without any converter: both files are written by the program, and no
    // message box comes up (a modal box would block this test until the watchdog ends it).
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    QTemporaryDir folder;
    Window window(folder.path());
    window.Write(QStringLiteral("screenshot"));
    qputenv("PATH", path);

    const QString bitmap = folder.filePath(QStringLiteral("pass.bmp"));
    const QString png = folder.filePath(QStringLiteral("pass.png"));
    QCOMPARE(window.Status(), bitmap + QStringLiteral(" saved, ") + png + QStringLiteral(" saved"));
    QImage fromBitmap(bitmap, "BMP");
    QImage fromPng(png, "PNG");
    QVERIFY(!fromBitmap.isNull());
    QCOMPARE(fromPng.size(), fromBitmap.size());
    QCOMPARE(fromPng.convertToFormat(QImage::Format_RGB32),
             fromBitmap.convertToFormat(QImage::Format_RGB32));
    QVERIFY(IsOwnScreenshotBitmap(ReadAll(bitmap)));
    QVERIFY(IsOwnScreenshotPng(ReadAll(png)));
}

QTEST_MAIN(OutputsNeverLieTest)
#include "tst_outputs_never_lie.moc"
