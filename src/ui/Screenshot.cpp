/*
 * Saves a picture of the main window's client area as a BMP file and then starts an external
 * converter that makes a PNG copy of it. TakeScreenshot hides two controls, lets the window
 * repaint, grabs the area below the menu bar and names the file with ScreenshotBitmapPath, which
 * checks both the bitmap and its PNG name against the files read. After the BMP is written it
 * restores the controls and starts the converter, but only if the save succeeded. Status lines and
 * error boxes go through callbacks supplied by the caller, and either callback may be empty.
 */
#include "Screenshot.h"

#include "Reports.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QWidget>

#include <algorithm>

namespace varnok {

QString ScreenshotBitmapPath(const QString& imagePath, const QString& currentInputPath,
                             const QStringList& inputs) {
    // Dropping the last four characters turns DefaultScreenshotName into the stem without ".bmp".
    QString stem = QString::fromLatin1(DefaultScreenshotName).chopped(4);
    if (!currentInputPath.isEmpty()) {
        stem = FileNamePart(currentInputPath);
        // A leading "." marks a hidden file, not an extension.
        const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
        // Only the last extension goes, since the search is from the end: "run.v2.tlm" gives the
        // stem "run.v2".
        if (dot > 0)
            stem.truncate(dot);
    }
    // The bitmap, and the PNG copy beside it, never take the place of a file that was read.
    QString bitmap = imagePath + stem + QStringLiteral(".bmp");
    // The first pass tries "<stem>_screenshot.bmp", later passes try "_screenshot2",
    // "_screenshot3" and so on. The loop stops at the first name whose bitmap and PNG are both
    // free of `inputs`.
    for (int n = 1; NamesOneOf(bitmap, inputs) || NamesOneOf(ScreenshotPngPath(bitmap), inputs);
         ++n)
        bitmap = imagePath + stem + QStringLiteral("_screenshot") +
                 (n > 1 ? QString::number(n) : QString()) + QStringLiteral(".bmp");
    return bitmap;
}

QString ScreenshotPngPath(const QString& bitmapPath) {
    // The check has no dot, so "a.bmp" becomes "a.png" and any other ending gets ".png" appended.
    if (bitmapPath.endsWith(QStringLiteral("bmp")))
        return bitmapPath.chopped(3) + QStringLiteral("png");
    return bitmapPath + QStringLiteral(".png");
}

QStringList ConverterArguments(const QString& bitmapPath) {
    return {QStringLiteral("-out"),
            QStringLiteral("png"),
            QStringLiteral("-colors"),
            QStringLiteral("256"),
            QStringLiteral("-quiet"),
            QStringLiteral("-D"),
            bitmapPath};
}

QImage GrabClientArea(QMainWindow& window) {
    int top = 0;
    // Without a visible menu bar the grab starts at row 0; with one it starts on the first row
    // below it.
    if (const QWidget* menu = window.menuWidget(); menu && menu->isVisible())
        top = menu->geometry().bottom() + 1;
    // If the menu bar is taller than the window, the height is clamped to zero rather than going
    // negative.
    const QRect area(0, top, window.width(), std::max(0, window.height() - top));
    return window.grab(area).toImage();
}

void ShowInformationMessage(QWidget* parent, const QString& text, const QString& title) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

ScreenshotResult TakeScreenshot(QMainWindow& window, QWidget* check1, QWidget* command1,
                                const QString& imagePath, const QString& currentInputPath,
                                const StatusFunction& setStatus,
                                const MessageBoxFunction& showMessage, const QStringList& inputs) {
    ScreenshotResult result;
    // Each control gets back the visibility it had, so that one hidden by the configuration
    // stays hidden.
    const bool check1Hidden = check1 && check1->isHidden();
    const bool command1Hidden = command1 && command1->isHidden();
    if (check1)
        check1->hide();
    if (command1)
        command1->hide();
    // Let the window repaint without the two controls.
    QCoreApplication::processEvents();

    const QImage picture = GrabClientArea(window);
    result.BitmapPath = ScreenshotBitmapPath(imagePath, currentInputPath, inputs);
    result.PngPath = ScreenshotPngPath(result.BitmapPath);

    QImageWriter writer(result.BitmapPath, "bmp");
    // A null picture never reaches the writer, so the failure text comes from this code rather
    // than from the writer.
    result.BitmapSaved = !picture.isNull() && writer.write(picture);
    if (result.BitmapSaved) {
        if (setStatus)
            setStatus(result.BitmapPath + QStringLiteral(" saved"));
    } else {
        result.SaveFailure =
            picture.isNull() ? QStringLiteral("the window has no picture") : writer.errorString();
        if (setStatus)
            setStatus(result.BitmapPath + QStringLiteral(" could not be saved: ") +
                      result.SaveFailure);
    }

    // Visibility is restored whether or not the save worked.
    if (check1)
        check1->setHidden(check1Hidden);
    if (command1)
        command1->setHidden(command1Hidden);
    if (!result.BitmapSaved)
        return result;

    // The converter runs on its own, so the status below is set as soon as it starts, without
    // waiting for the PNG.
    result.ConverterStarted = QProcess::startDetached(QString::fromLatin1(ConverterProgram),
                                                      ConverterArguments(result.BitmapPath));
    if (!result.ConverterStarted) {
        if (showMessage)
            showMessage(&window, QString::fromLatin1(ConverterNotFoundText),
                        QString::fromLatin1(ConverterNotFoundTitle));
        return result;
    }
    if (setStatus)
        setStatus(result.PngPath + QStringLiteral(" converted and saved"));
    return result;
}

} // namespace varnok
