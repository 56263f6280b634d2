/*
 * Tests how screenshot files are named. The bitmap path is the image folder joined to the input's
 * file name with its last suffix replaced by ".bmp", and the PNG path is derived from the bitmap.
 * Another test checks the argument list handed to the image converter. The last one checks that a
 * bitmap name, or its PNG copy, never repeats a file that was read.
 */
#include "ui/window/Screenshot.h"

#include <QTest>

class TestScreenshotNames : public QObject {
    Q_OBJECT

private slots:
    void bitmapAndPngNames_data();
    void bitmapAndPngNames();
    void converterGetsTheBitmapAsOneArgument();
    void bitmapNeverNamesAFileThatWasRead_data();
    void bitmapNeverNamesAFileThatWasRead();
};

// The input's folder is dropped and only its file name is used. Unlike report names, all dots but
// the last are kept, e.g. "pass.2021.kss" gives "pass.2021.bmp".
void TestScreenshotNames::bitmapAndPngNames_data() {
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("bitmap");
    QTest::addColumn<QString>("png");

    QTest::newRow("capture") << "/shots/"
                             << "/passes/orbit12.kss"
                             << "/shots/orbit12.bmp"
                             << "/shots/orbit12.png";
    QTest::newRow("SatNOGS export of the same base name") << "/shots/"
                                                          << "/passes/orbit12.csv"
                                                          << "/shots/orbit12.bmp"
                                                          << "/shots/orbit12.png";
    QTest::newRow("several dots keep all but the last") << "/shots/"
                                                        << "/passes/pass.2021.kss"
                                                        << "/shots/pass.2021.bmp"
                                                        << "/shots/pass.2021.png";
    // The folder is joined by plain concatenation: "/shots" + "orbit12" gives "/shotsorbit12.bmp",
    // so callers must supply a trailing separator.
    QTest::newRow("image path without trailing separator is glued") << "/shots"
                                                                    << "/passes/orbit12.kss"
                                                                    << "/shotsorbit12.bmp"
                                                                    << "/shotsorbit12.png";
    QTest::newRow("folder separators are kept") << "/home/op/shots/"
                                                << "/a/b/c/orbit12.kss"
                                                << "/home/op/shots/orbit12.bmp"
                                                << "/home/op/shots/orbit12.png";
    QTest::newRow("blanks in the path") << "/home/op/my shots/"
                                        << "/data/pass one.kss"
                                        << "/home/op/my shots/pass one.bmp"
                                        << "/home/op/my shots/pass one.png";
    // Empty input and the default report name both give the base name "varnok".
    QTest::newRow("nothing processed yet") << "/shots/"
                                           << ""
                                           << "/shots/varnok.bmp"
                                           << "/shots/varnok.png";
    QTest::newRow("report written before any import") << "/shots/"
                                                      << "varnok.tlm"
                                                      << "/shots/varnok.bmp"
                                                      << "/shots/varnok.png";
    QTest::newRow("name without extension") << "/shots/"
                                            << "/data/pass"
                                            << "/shots/pass.bmp"
                                            << "/shots/pass.png";
    QTest::newRow("dotted folder, name without extension") << "/shots/"
                                                           << "/sat.data/pass"
                                                           << "/shots/pass.bmp"
                                                           << "/shots/pass.png";
    // The leading dot of ".pass" is not taken as a suffix, so the whole name is kept.
    QTest::newRow("hidden name without extension") << "/shots/"
                                                   << "/data/.pass"
                                                   << "/shots/.pass.bmp"
                                                   << "/shots/.pass.png";
}

void TestScreenshotNames::bitmapAndPngNames() {
    QFETCH(QString, imagePath);
    QFETCH(QString, input);
    QFETCH(QString, bitmap);
    QFETCH(QString, png);
    QCOMPARE(varnok::ScreenshotBitmapPath(imagePath, input), bitmap);
    QCOMPARE(varnok::ScreenshotPngPath(bitmap), png);
}

// A path with blanks must arrive as one list entry, placed last after the options.
void TestScreenshotNames::converterGetsTheBitmapAsOneArgument() {
    const QStringList expected = {
        "-out", "png", "-colors", "256", "-quiet", "-D", "/home/op/my shots/pass one.bmp"};
    QCOMPARE(varnok::ConverterArguments(QStringLiteral("/home/op/my shots/pass one.bmp")),
             expected);
}

// If either the bitmap name or its PNG name was read, "_screenshot" is added, then "-2".
void TestScreenshotNames::bitmapNeverNamesAFileThatWasRead_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("bitmap");
    QTest::newRow("no clash") << QStringList{"/data/pass.kss"} << "/shots/pass.bmp";
    QTest::newRow("the bitmap's name was read")
        << QStringList{"/shots/pass.bmp", "/data/pass.kss"} << "/shots/pass_screenshot.bmp";
    QTest::newRow("the PNG copy's name was read")
        << QStringList{"/shots/pass.png", "/data/pass.kss"} << "/shots/pass_screenshot.bmp";
    // pass.bmp was read, and so was pass_screenshot.png, the PNG of the next candidate, so
    // pass_screenshot-2.bmp is chosen.
    QTest::newRow("the first other name was read too")
        << QStringList{"/shots/pass.bmp", "/shots/pass_screenshot.png"}
        << "/shots/pass_screenshot-2.bmp";
}

// The image folder and the input stay fixed; only the list of files read changes between rows.
void TestScreenshotNames::bitmapNeverNamesAFileThatWasRead() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, bitmap);
    QCOMPARE(varnok::ScreenshotBitmapPath(QStringLiteral("/shots/"),
                                          QStringLiteral("/data/pass.kss"), inputs),
             bitmap);
}

// These tests need no widgets, so no GUI application is created.
QTEST_GUILESS_MAIN(TestScreenshotNames)
#include "tst_screenshot_names.moc"
