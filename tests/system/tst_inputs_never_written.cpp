// The program never writes a file that it was asked to read. Every fixture of tests/data and
// samples/ is imported where it lies with both import commands; then copies, and a set of files
// that share one name under several extensions, are imported and followed by "Write TLM File",
// "Write CSV File" and the screenshot, whose files are named after the inputs. Each input keeps its
// bytes and its modification time, and no output takes an input's name.
#include "ui/window/Form1.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

namespace {

const QString DataFolder = QStringLiteral(VARNOK_TEST_DATA);
const QString SamplesFolder = QStringLiteral(VARNOK_TEST_DATA "/../../samples");

// What must not change about an input.
struct Stamp {
    QByteArray Hash;
    QDateTime Modified;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
            QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
}

QMap<QString, Stamp> StampsOf(const QStringList& paths) {
    QMap<QString, Stamp> stamps;
    for (const QString& path : paths)
        stamps.insert(path, StampOf(path));
    return stamps;
}

QStringList FilesIn(const QString& folder) {
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        paths << QFileInfo(dir.filePath(name)).canonicalFilePath();
    return paths;
}

// The input that no longer matches its stamp, empty when all do.
QString ChangedInput(const QMap<QString, Stamp>& before) {
    for (auto it = before.begin(); it != before.end(); ++it)
        if (StampOf(it.key()) != it.value())
            return it.key();
    return QString();
}

// Copies `paths` into `folder`, each with its modification time; gives the copies' paths.
QStringList CopiesIn(const QString& folder, const QStringList& paths) {
    QStringList copies;
    for (const QString& path : paths) {
        const QString copy = QDir(folder).filePath(QFileInfo(path).fileName());
        if (!QFile::copy(path, copy))
            return {};
        QFile file(copy);
        if (!file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(QFileInfo(path).fileTime(QFileDevice::FileModificationTime),
                              QFileDevice::FileModificationTime))
            return {};
        copies << copy;
    }
    return copies;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void RunCommand(Form1& window, Form1::ImportCommand command) {
    if (command == Form1::ImportCommand::Kiss)
        window.MnuOpenKISSFile->trigger();
    else
        window.MnuOpenServerLog->trigger();
}

} // namespace

class InputsNeverWrittenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fixturesImportedWhereTheyLieAreUnchanged();
    void reportsAndScreenshotNeverReplaceAnInput_data();
    void reportsAndScreenshotNeverReplaceAnInput();

private:
    QTemporaryDir bin_; // a stand-in for the image converter, so that no message box opens
    QByteArray path_;
};

void InputsNeverWrittenTest::initTestCase() {
    QVERIFY(bin_.isValid());
    const QString converter = bin_.filePath(QStringLiteral("nconvert"));
    QVERIFY(WriteFile(converter, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(converter, QFile::ReadOwner | QFile::ExeOwner));
    path_ = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin_.path()) + ':' + path_);
}

void InputsNeverWrittenTest::cleanupTestCase() {
    qputenv("PATH", path_);
}

void InputsNeverWrittenTest::fixturesImportedWhereTheyLieAreUnchanged() {
    const QStringList fixtures = FilesIn(DataFolder) + FilesIn(SamplesFolder);
    QVERIFY(fixtures.size() >= 8);
    const QMap<QString, Stamp> before = StampsOf(fixtures);

    Form1 window;
    for (const auto command : {Form1::ImportCommand::Kiss, Form1::ImportCommand::Satnogs}) {
        window.SetFileChooser([&](QWidget*, const QString&) { return fixtures; });
        RunCommand(window, command);
        QCOMPARE(window.List3.size(), fixtures.size());
        const QString changed = ChangedInput(before);
        QVERIFY2(changed.isEmpty(), qPrintable(changed));
    }
    QVERIFY(window.State().BasicCount > 0);
}

void InputsNeverWrittenTest::reportsAndScreenshotNeverReplaceAnInput_data() {
    QTest::addColumn<QStringList>("sources");              // files copied as inputs
    QTest::addColumn<QMap<QString, QByteArray>>("extras"); // further inputs: name, bytes

    const QStringList none;
    QTest::newRow("copies of tests/data") << FilesIn(DataFolder) << QMap<QString, QByteArray>();
    QTest::newRow("copies of samples") << FilesIn(SamplesFolder) << QMap<QString, QByteArray>();
    // One pass kept as capture, export, screenshot and report: the last input is pass.tlm, and
    // the report, the CSV file and the bitmap named after it would be pass.tlm, pass.csv and
    // pass.bmp, all of them inputs.
    QFile capture(DataFolder + QStringLiteral("/sdr-capture.kss"));
    QFile exported(DataFolder + QStringLiteral("/satnogs-export.csv"));
    QVERIFY(capture.open(QIODevice::ReadOnly) && exported.open(QIODevice::ReadOnly));
    QTest::newRow("one pass under four extensions")
        << none
        << QMap<QString, QByteArray>{{QStringLiteral("pass.kss"), capture.readAll()},
                                     {QStringLiteral("pass.csv"), exported.readAll()},
                                     {QStringLiteral("pass.bmp"), QByteArray("BM not a picture")},
                                     {QStringLiteral("pass.tlm"), QByteArray("an old report\r\n")}};
}

void InputsNeverWrittenTest::reportsAndScreenshotNeverReplaceAnInput() {
    QFETCH(QStringList, sources);
    using Extras = QMap<QString, QByteArray>;
    QFETCH(Extras, extras);

    QTemporaryDir inputs;
    QTemporaryDir app;
    QVERIFY(inputs.isValid() && app.isValid());
    QStringList files = CopiesIn(inputs.path(), sources);
    QCOMPARE(files.size(), sources.size());
    for (auto it = extras.begin(); it != extras.end(); ++it) {
        const QString path = inputs.filePath(it.key());
        QVERIFY(WriteFile(path, it.value()));
        files << path;
    }
    // Screenshots go to the inputs' folder, where their names could meet an input's.
    QVERIFY(WriteFile(app.filePath(QStringLiteral("conf.ini")),
                      "IMAGE_PATH=" + QFile::encodeName(inputs.path()) + "/\r\n"));
    const QMap<QString, Stamp> before = StampsOf(files);

    Form1 window;
    QVERIFY(!window.Form_Load(app.path()));
    for (const auto command : {Form1::ImportCommand::Kiss, Form1::ImportCommand::Satnogs}) {
        window.SetFileChooser([&](QWidget*, const QString&) { return files; });
        RunCommand(window, command);

        window.WriteTLMFile->trigger();
        QVERIFY2(window.Text4->text().endsWith(QStringLiteral(" has been written")),
                 qPrintable(window.Text4->text()));
        window.WriteCSVFile->trigger();
        QVERIFY2(window.Text4->text().endsWith(QStringLiteral(" has been written")),
                 qPrintable(window.Text4->text()));
        window.Command1->click();
        QVERIFY2(window.Text4->text().endsWith(QStringLiteral(" converted and saved")),
                 qPrintable(window.Text4->text()));

        const QString changed = ChangedInput(before);
        QVERIFY2(changed.isEmpty(), qPrintable(changed));
        // Every output is a file of its own: the report, the export, the bitmap and its PNG.
        const QStringList outputs = QDir(inputs.path()).entryList(QDir::Files);
        QCOMPARE(outputs.size(), files.size() + 4);
    }
}

QTEST_MAIN(InputsNeverWrittenTest)
#include "tst_inputs_never_written.moc"
