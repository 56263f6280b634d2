// The screenshot command on a real X display (run through xvfb-run): the picture, its PNG copy,
// the status texts, and the converter's arguments when one is installed.

#include "ui/window/Screenshot.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Contains converts images to Format_RGB32 before comparing, so these constants carry a fully
// opaque alpha byte. Red is the colour that Fill gives Check1 and Command1, and Green is the
// colour it gives the frame.
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Green = 0xFF00FF00;

// A stand-in for the main window: a menu bar, a green frame, and the two controls that the
// picture must not show, painted pure red.
class StandInWindow : public QMainWindow {
public:
    // The client area sits below the menu bar. It holds a green frame at 10,10 and two red
    // controls to its right, so a correct picture has green in it and no red.
    StandInWindow() {
        menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Exit"));
        auto* client = new QWidget(this);
        setCentralWidget(client);
        auto* frame = new QFrame(client);
        frame->setGeometry(10, 10, 100, 60);
        Fill(frame, Qt::green);
        // Each control is filled red, so a single red pixel anywhere in the picture shows that
        // Check1 or Command1 was captured.
        Check1 = new QCheckBox(QStringLiteral("B"), client);
        Check1->setObjectName(QStringLiteral("Check1"));
        Check1->setGeometry(150, 10, 40, 30);
        Fill(Check1, Qt::red);
        Command1 = new QPushButton(QStringLiteral("S"), client);
        Command1->setObjectName(QStringLiteral("Command1"));
        Command1->setGeometry(200, 10, 40, 30);
        Command1->setFlat(true);
        Fill(Command1, Qt::red);
        // The expected picture size comes from these 320 by 240 pixels, less the menu bar's
        // height, times the device pixel ratio.
        resize(320, 240);
    }

    // These are public so the tests can pass them to TakeScreenshot and check their visibility
    // after the command returns.
    QCheckBox* Check1;
    QPushButton* Command1;

private:
    // Both roles are set because the check box's filled background uses Window and the push
    // button's face uses Button. autoFillBackground makes the widget paint its Window colour
    // before its own drawing.
    static void Fill(QWidget* widget, Qt::GlobalColor colour) {
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::Button, colour);
        widget->setPalette(palette);
    }
};

// One conversion lets BMP and PNG pictures of any pixel format compare against the opaque
// constants. The scan stops at the first match, and an empty image gives false.
bool Contains(const QImage& image, QRgb colour) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) == colour)
                return true;
    return false;
}

// An unreadable file gives an empty list. The split leaves one empty entry after the final
// newline, which is dropped: "-out\npng\n" gives {"-out", "png"}.
QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestScreenshotXvfb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void screenshotIsSavedAndConverted();
    void missingConverterIsNoError();
    void unsaveableBitmapStartsNoConverter();

private:
    // Runs the command with PATH set to `path` and records the statuses.
    varnok::ScreenshotResult Run(const QString& imagePath, const QString& input,
                                 const QByteArray& path);

    // The temporary folder lives for the whole run and holds the bin folder with the nconvert
    // script, the argument log and each test's shot folder.
    QTemporaryDir dir_;
    QString binFolder_;
    QString argumentLog_;
    // This is saved once, then restored after each Run and again in cleanup, so a test that fails
    // inside Run still leaves PATH as it found it.
    QByteArray originalPath_;
    // init creates a new window for each test, and cleanup destroys it.
    std::unique_ptr<StandInWindow> window_;
    QStringList statuses_;
};

void TestScreenshotXvfb::initTestCase() {
    // The test compares real pixels, so it stops at once unless the X platform plugin is in use.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(dir_.isValid());
    originalPath_ = qgetenv("PATH");
    binFolder_ = dir_.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(binFolder_));
    argumentLog_ = dir_.filePath(QStringLiteral("nconvert-arguments.txt"));
    // The stand-in converter writes each argument on a line of its own.
    QFile script(binFolder_ + QStringLiteral("/nconvert"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes to a ".part" file and then renames it. The log therefore appears only once
    // it is complete, and the polling check never reads half of it.
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                 argumentLog_.toUtf8() + ".part\"\nmv \"" + argumentLog_.toUtf8() + ".part\" \"" +
                 argumentLog_.toUtf8() + "\"\n");
    script.close();
    // Without the owner's execute bit, the shell lookup through PATH would not run the script.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestScreenshotXvfb::init() {
    window_ = std::make_unique<StandInWindow>();
    window_->show();
    // The window must be mapped and painted before the grab, or the picture could lack the frame.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    statuses_.clear();
    // A log left by an earlier test would otherwise satisfy the existence checks.
    QFile::remove(argumentLog_);
}

void TestScreenshotXvfb::cleanup() {
    qputenv("PATH", originalPath_);
    window_.reset();
}

varnok::ScreenshotResult TestScreenshotXvfb::Run(const QString& imagePath, const QString& input,
                                                 const QByteArray& path) {
    // PATH is changed only around the call, so the converter lookup sees the given folders and
    // nothing else in the test does.
    qputenv("PATH", path);
    auto result = varnok::TakeScreenshot(*window_, window_->Check1, window_->Command1, imagePath,
                                         input, [this](const QString& text) { statuses_ << text; });
    qputenv("PATH", originalPath_);
    return result;
}

void TestScreenshotXvfb::screenshotIsSavedAndConverted() {
    // The blank in the folder name checks that the bitmap path reaches the converter as one
    // argument.
    const QString shots = dir_.filePath(QStringLiteral("my shots")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(shots));
    const auto result = Run(shots, QStringLiteral("/data/pass one.2021.kss"),
                            binFolder_.toUtf8() + ':' + originalPath_);

    // The names keep the input's base name and replace only its last suffix: "pass one.2021.kss"
    // gives "pass one.2021.bmp", and the inner ".2021" stays.
    const QString bitmap = shots + QStringLiteral("pass one.2021.bmp");
    const QString png = shots + QStringLiteral("pass one.2021.png");
    QCOMPARE(result.BitmapPath, bitmap);
    QVERIFY(result.BitmapSaved);
    QVERIFY(result.ConverterStarted);
    QCOMPARE(statuses_,
             QStringList({bitmap + " saved", bitmap + " saved, " + png + " converted and saved"}));
    QVERIFY(window_->Check1->isVisible());
    QVERIFY(window_->Command1->isVisible());

    // The client area below the menu bar at its pixel size, without "B" and "S".
    QImage picture;
    QVERIFY(picture.load(bitmap, "BMP"));
    const int menuHeight = window_->menuBar()->height();
    QVERIFY(menuHeight > 0);
    const qreal ratio = window_->devicePixelRatioF();
    // With a ratio of 1 and a 25-pixel menu bar, for example, a 320 by 240 window gives a 320 by
    // 215 picture.
    QCOMPARE(picture.size(), QSize(qRound(window_->width() * ratio),
                                   qRound((window_->height() - menuHeight) * ratio)));
    QVERIFY(Contains(picture, Green));
    // No red pixel shows that both controls were hidden while the picture was taken.
    QVERIFY(!Contains(picture, Red));
    // The program's own PNG copy holds the same pixels.
    QImage copy;
    QVERIFY(copy.load(png, "PNG"));
    // Both sides are converted to one format, so only pixel values count, not the formats the two
    // loaders chose.
    QCOMPARE(copy.convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));

    // The converter got the bitmap path as one argument, blanks and all.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argumentLog_), 10000);
    const QStringList expected = {"-out", "png", "-colors", "256", "-quiet", "-D", bitmap};
    QCOMPARE(ReadLines(argumentLog_), expected);
}

void TestScreenshotXvfb::missingConverterIsNoError() {
    const QString shots = dir_.filePath(QStringLiteral("shots")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(shots));
    // A PATH holding only an empty folder finds no nconvert at all.
    const QString empty = dir_.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    // A message box would be modal and block here; none comes, so the command returns.
    const auto result = Run(shots, QString(), empty.toUtf8());

    // With an empty input, the files take the default base name "varnok".
    const QString bitmap = shots + QStringLiteral("varnok.bmp");
    const QString png = shots + QStringLiteral("varnok.png");
    QVERIFY(result.BitmapSaved);
    QVERIFY(result.PngSaved);
    QVERIFY(!result.ConverterStarted);
    // Without a converter, the second status ends in "saved" rather than "converted and saved".
    QCOMPARE(statuses_, QStringList({bitmap + " saved", bitmap + " saved, " + png + " saved"}));
    QVERIFY(QFile::exists(bitmap));
    QVERIFY(QFile::exists(png));
    QVERIFY(window_->Check1->isVisible());
    QVERIFY(window_->Command1->isVisible());
}

void TestScreenshotXvfb::unsaveableBitmapStartsNoConverter() {
    // This folder is never created, so saving the bitmap fails.
    const QString missing = dir_.filePath(QStringLiteral("no such folder")) + QLatin1Char('/');
    // A control hidden before the command stays hidden after it.
    window_->Check1->hide();
    const auto result = Run(missing, QStringLiteral("/data/orbit12.kss"),
                            binFolder_.toUtf8() + ':' + originalPath_);

    QVERIFY(!result.BitmapSaved);
    QVERIFY(!result.ConverterStarted);
    QCOMPARE(statuses_.size(), 1);
    // The only status is the failure, with the system's error text after the path.
    QCOMPARE(statuses_[0], missing + "orbit12.bmp could not be saved: No such file or directory");
    // The pause would give a wrongly started converter time to write its log before the check.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(argumentLog_));
    // Only the controls that the command hid are shown again.
    QVERIFY(window_->Check1->isHidden());
    QVERIFY(window_->Command1->isVisible());
}

QTEST_MAIN(TestScreenshotXvfb)
#include "tst_screenshot_xvfb.moc"
