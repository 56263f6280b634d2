/*
 * Takes a screenshot of the main window and saves it twice, as a marked BMP and as a PNG with a
 * "Software" text, then hands the bitmap to an external converter when one is found.
 * TakeScreenshot hides two controls, grabs the area below the menu bar and restores them.
 * ScreenshotBitmapPath then picks a name whose bitmap and PNG both avoid the inputs and any file
 * without the program's mark, which IsOwnScreenshotBitmap and IsOwnScreenshotPng recognise. Each
 * later step runs only after the earlier file was written.
 */
#include "ui/window/Screenshot.h"

#include "ui/window/Reports.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QMainWindow>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace varnok {

QString ScreenshotBitmapPath(const QString& imagePath, const QString& currentInputPath,
                             const QStringList& inputs) {
    // Dropping the last four characters strips ".bmp", so "varnok.bmp" gives the stem "varnok".
    QString stem = QString::fromLatin1(DefaultScreenshotName).chopped(4);
    if (!currentInputPath.isEmpty()) {
        stem = FileNamePart(currentInputPath);
        // A leading "." marks a hidden file, not an extension.
        const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
        // For "pass.log" the dot is at 4 and the stem becomes "pass"; ".log" has its dot at 0 and
        // stays whole, giving ".log.bmp".
        if (dot > 0)
            stem.truncate(dot);
    }
    // The bitmap, and the PNG copy beside it, never take the place of a file that was read or
    // of one that the program did not write.
    const auto mayTake = [&](const QString& bitmap) {
        const QString png = ScreenshotPngPath(bitmap);
        return !NamesOneOf(bitmap, inputs) && !NamesOneOf(png, inputs) &&
               MayReplace(bitmap, IsOwnScreenshotBitmap) && MayReplace(png, IsOwnScreenshotPng);
    };
    QString bitmap = imagePath + stem + QStringLiteral(".bmp");
    // Each n asks NumberedSuffix for another suffix; the loop ends only when mayTake accepts a
    // name.
    for (int n = 1; !mayTake(bitmap); ++n)
        bitmap = imagePath + stem + NumberedSuffix(QStringLiteral("_screenshot"), n) +
                 QStringLiteral(".bmp");
    return bitmap;
}

QByteArray ScreenshotBitmapBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An encoding failure returns an empty array, which TakeScreenshot reports like a missing
    // picture.
    if (!QImageWriter(&buffer, "bmp").write(picture))
        return {};
    // The file header's two reserved words carry the program's mark; readers ignore them.
    if (bytes.size() >= BitmapMarkOffset + 4)
        bytes.replace(BitmapMarkOffset, 4, BitmapMark, 4);
    return bytes;
}

QByteArray ScreenshotPngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setText(QString::fromLatin1(PngSoftwareKey), QString::fromLatin1(PngSoftwareText));
    if (!writer.write(picture))
        return {};
    return bytes;
}

// A head shorter than ten bytes, or one without the "BM" signature, never counts as the program's
// own.
bool IsOwnScreenshotBitmap(const QByteArray& head) {
    return head.startsWith("BM") && head.size() >= BitmapMarkOffset + 4 &&
           head.mid(BitmapMarkOffset, 4) == QByteArray(BitmapMark, 4);
}

bool IsOwnScreenshotPng(const QByteArray& head) {
    const QByteArray chunk =
        QByteArray("tEXt") + PngSoftwareKey + '\0' + QByteArray(PngSoftwareText);
    // The bytes searched for are a PNG text chunk's type, key, NUL separator and text; only `head`
    // is searched, so the chunk must lie within it.
    return head.startsWith("\x89PNG") && head.contains(chunk);
}

QString ScreenshotPngPath(const QString& bitmapPath) {
    // "a.bmp" becomes "a.png"; a path not ending in "bmp", such as "a", gets ".png" appended.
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
    // With a visible menu bar whose geometry ends at y 21, the grab starts at y 22; an absent or
    // hidden menu leaves it at 0.
    if (const QWidget* menu = window.menuWidget(); menu && menu->isVisible())
        top = menu->geometry().bottom() + 1;
    // std::max keeps the height at zero rather than negative when the menu reaches past the
    // window's bottom.
    const QRect area(0, top, window.width(), std::max(0, window.height() - top));
    return window.grab(area).toImage();
}

ScreenshotResult TakeScreenshot(QMainWindow& window, QWidget* check1, QWidget* command1,
                                const QString& imagePath, const QString& currentInputPath,
                                const StatusFunction& setStatus, const QStringList& inputs) {
    ScreenshotResult result;
    const auto status = [&](const QString& text) {
        if (setStatus)
            setStatus(text);
    };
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
    // Visibility comes back before any file is written, so a save failure below still leaves the
    // controls as they were.
    if (check1)
        check1->setHidden(check1Hidden);
    if (command1)
        command1->setHidden(command1Hidden);

    result.BitmapPath = ScreenshotBitmapPath(imagePath, currentInputPath, inputs);
    result.PngPath = ScreenshotPngPath(result.BitmapPath);
    // A null grab skips encoding and takes the same failure path as a picture that cannot be
    // encoded.
    const QByteArray bitmap = picture.isNull() ? QByteArray() : ScreenshotBitmapBytes(picture);
    if (bitmap.isEmpty()) {
        result.SaveFailure = QStringLiteral("the window has no picture");
    } else {
        const ReportResult written = WriteReportFile(result.BitmapPath, bitmap);
        result.BitmapSaved = written.Ok;
        result.SaveFailure = written.Reason;
    }
    // On a bitmap failure PngSaved and ConverterStarted stay false, and nothing is written to
    // PngPath.
    if (!result.BitmapSaved) {
        status(result.BitmapPath + QStringLiteral(" could not be saved: ") + result.SaveFailure);
        return result;
    }
    const QString bitmapSaved = result.BitmapPath + QStringLiteral(" saved");
    status(bitmapSaved);

    const ReportResult png = WriteReportFile(result.PngPath, ScreenshotPngBytes(picture));
    result.PngSaved = png.Ok;
    if (!result.PngSaved) {
        result.SaveFailure = png.Reason;
        status(bitmapSaved + QStringLiteral(", ") + result.PngPath +
               QStringLiteral(" could not be saved: ") + png.Reason);
        return result;
    }

    // The converter, where one is installed, makes its 256-colour copy from the bitmap.
    const QString converter = QStandardPaths::findExecutable(QString::fromLatin1(ConverterProgram));
    // startDetached does not wait: ConverterStarted says only that the process was launched, not
    // that a 256-colour copy came out.
    if (!converter.isEmpty())
        result.ConverterStarted =
            QProcess::startDetached(converter, ConverterArguments(result.BitmapPath));
    status(bitmapSaved + QStringLiteral(", ") + result.PngPath +
           (result.ConverterStarted ? QStringLiteral(" converted and saved")
                                    : QStringLiteral(" saved")));
    return result;
}

} // namespace varnok
