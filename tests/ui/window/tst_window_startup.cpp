// Start-up of the main window from conf.ini in the program's folder.
#include "ui/window/Form1.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

// Each row builds its own QTemporaryDir and Form1, so no conf.ini or window state carries over
// from one row to the next.
class WindowStartupTest : public QObject {
    Q_OBJECT

private slots:
    void startUpAppliesTheSettings_data();
    void startUpAppliesTheSettings();
    void badSettingsStopTheStartAndApplyNothing_data();
    void badSettingsStopTheStartAndApplyNothing();
    void shippedConfigurationStarts();
};

namespace {

// Writes `content` as conf.ini into `folder`; a null content writes no file.
void WriteConfig(const QTemporaryDir& folder, const QByteArray& content) {
    // A null QByteArray writes no file, while an empty but non-null one writes a zero-byte file.
    // This lets the "no conf.ini" and "empty conf.ini" rows reach different errors.
    if (content.isNull())
        return;
    QFile file(QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
    // A failed open records the test failure and returns from this helper only; the calling test
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

void WindowStartupTest::startUpAppliesTheSettings_data() {
    QTest::addColumn<QByteArray>("content");
    // The placeholder is replaced with the temporary folder's absolute path once that folder
    // exists, before the comparison.
    QTest::addColumn<QString>("imagePath"); // "<folder>" stands for the program's folder
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("screenshotButton");

    // A file with only a comment line still loads. Every setting falls back: the image path is the
    // program's folder plus "/", the caption and host are empty, the port is 0 and the screenshot
    // button is shown.
    QTest::newRow("one comment line: every default")
        << QByteArray("# defaults\r\n") << "<folder>/" << QString() << QString() << 0 << true;
    // Spaces around "=" and CRLF endings are accepted. The lowercase value comes back upper-cased
    // in both the caption and the host: "localhost" and 8001 give "[LOCALHOST:8001]".
    QTest::newRow("server and port")
        << QByteArray("TCP_SERVER = localhost\r\nTCP_PORT = 8001\r\n") << "<folder>/"
        << "[LOCALHOST:8001]"
        << "LOCALHOST" << 8001 << true;
    // A lowercase key with an LF ending is accepted. Unlike the server name, the path value keeps
    // its case.
    QTest::newRow("image path keeps its case")
        << QByteArray("image_path = /home/Op/Shots/\n") << "/home/Op/Shots/" << QString()
        << QString() << 0 << true;
    QTest::newRow("screenshot no hides the button")
        << QByteArray("SCREENSHOT = no\r\n") << "<folder>/" << QString() << QString() << 0 << false;
    // The value is matched without regard to case, and a last line with no line ending is still
    // read.
    QTest::newRow("screenshot YES shows the button")
        << QByteArray("SCREENSHOT=YES") << "<folder>/" << QString() << QString() << 0 << true;
}

void WindowStartupTest::startUpAppliesTheSettings() {
    QFETCH(QByteArray, content);
    QFETCH(QString, imagePath);
    QFETCH(QString, caption);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, screenshotButton);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    WriteConfig(folder, content);
    Form1 window;
    // An empty optional means the load succeeded; an error's message becomes the failure text.
    const std::optional<ConfigError> error = window.Form_Load(folder.path());
    if (error)
        QFAIL(qPrintable(error->Message()));
    // The expected path is converted to native separators, because ImagePath holds them, for
    // example backslashes on Windows.
    imagePath.replace(QStringLiteral("<folder>"), QDir(folder.path()).absolutePath());
    QCOMPARE(window.ImagePath, QDir::toNativeSeparators(imagePath));
    QCOMPARE(window.Label2->text(), caption);
    QCOMPARE(window.Live().RemoteHost(), host);
    QCOMPARE(window.Live().RemotePort(), port);
    // isHidden is used because the window is never shown. isVisible would be false for every child
    // of an unshown window, whatever the settings say.
    QCOMPARE(!window.Command1->isHidden(), screenshotButton);
    // The first channel caption is expected whatever conf.ini holds.
    QCOMPARE(window.Option1[0]->text(), QStringLiteral("Battery Voltage"));
}

void WindowStartupTest::badSettingsStopTheStartAndApplyNothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problemPart");

    QTest::newRow("no conf.ini") << QByteArray() << 0 << "does not exist";
    QTest::newRow("empty conf.ini") << QByteArray("") << 0 << "empty";
    QTest::newRow("line without equals sign")
        << QByteArray("TCP_SERVER=a\r\nSCREENSHOT no\r\n") << 2 << "no \"=\"";
    QTest::newRow("port not a number")
        << QByteArray("TCP_SERVER=a\nTCP_PORT=80a\n") << 2 << "not a number";
    QTest::newRow("port out of range")
        << QByteArray("TCP_PORT=70000\r\n") << 1 << "outside 1 to 65535";
}

void WindowStartupTest::badSettingsStopTheStartAndApplyNothing() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, problemPart);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    WriteConfig(folder, content);
    Form1 window;
    const std::optional<ConfigError> error = window.Form_Load(folder.path());
    QVERIFY(error.has_value());
    QCOMPARE(error->File, QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
    QCOMPARE(error->Line, line);
    QVERIFY2(error->Problem.contains(problemPart), qPrintable(error->Problem));
    const QString message = error->Message();
    QVERIFY(message.contains(QDir::toNativeSeparators(error->File)));
    QVERIFY(message.contains(error->Problem));
    // These checks hold even for rows whose first line was valid, such as TCP_SERVER=a. No
    // caption, port or button change is expected from a file that fails anywhere.
    QVERIFY(window.Label2->text().isEmpty());
    QCOMPARE(window.Live().RemotePort(), 0);
    QVERIFY(!window.Command1->isHidden());
}

// The shipped conf.ini is copied into a temporary folder so that Form_Load reads it from a folder
// of the test's own. It must give LOCALHOST:8001, a shown screenshot button and the folder itself
// as image path.
void WindowStartupTest::shippedConfigurationStarts() {
    // The conf.ini that the build puts beside the program.
    QFile shipped(QStringLiteral(VARNOK_TEST_DATA "/../../src/app/conf.ini"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    WriteConfig(folder, shipped.readAll());
    Form1 window;
    const std::optional<ConfigError> error = window.Form_Load(folder.path());
    if (error)
        QFAIL(qPrintable(error->Message()));
    QCOMPARE(window.Label2->text(), QStringLiteral("[LOCALHOST:8001]"));
    QCOMPARE(window.Live().RemotePort(), 8001);
    QVERIFY(!window.Command1->isHidden());
    QCOMPARE(window.ImagePath,
             QDir::toNativeSeparators(QDir(folder.path()).absolutePath() + QStringLiteral("/")));
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowStartupTest)
#include "tst_window_startup.moc"
