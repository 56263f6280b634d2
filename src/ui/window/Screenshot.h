#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QMainWindow;
class QWidget;

namespace varnok {

// The bitmap name when no input was processed yet.
inline constexpr char DefaultScreenshotName[] = "varnok.bmp";
// The optional image converter, started on the bitmap when it is installed.
inline constexpr char ConverterProgram[] = "nconvert";
// The mark of the program's own screenshots: in a bitmap, the four reserved bytes of its file
// header; in a PNG copy, a "Software" text.
inline constexpr int BitmapMarkOffset = 6;
inline constexpr char BitmapMark[] = "VK01";
inline constexpr char PngSoftwareKey[] = "Software";
inline constexpr char PngSoftwareText[] = "VARNOK-1 Telemetry Decoder";

// The screenshot's bitmap path: `imagePath` (a prefix, joined without a separator) followed by
// the file-name part of `currentInputPath` with its extension replaced by "bmp"; a name
// without extension gets ".bmp"; an empty input gives DefaultScreenshotName. Where the bitmap
// or its PNG copy would be one of `inputs` (the files read) or a file that the program did
// not write, "_screenshot" goes before the extension ("_screenshot-2" and so on when that is
// taken too).
QString ScreenshotBitmapPath(const QString& imagePath, const QString& currentInputPath,
                             const QStringList& inputs = {});

// The PNG copy's path as the status line reports it: the bitmap path ending in "png".
QString ScreenshotPngPath(const QString& bitmapPath);

// The picture as the program's own BMP file (marked), or empty when it cannot be encoded.
QByteArray ScreenshotBitmapBytes(const QImage& picture);
// The picture as the program's own PNG file (with its "Software" text), or empty.
QByteArray ScreenshotPngBytes(const QImage& picture);
// True when a file's first bytes are a bitmap or PNG copy that the program wrote.
bool IsOwnScreenshotBitmap(const QByteArray& head);
bool IsOwnScreenshotPng(const QByteArray& head);

// The converter's arguments for a bitmap: the path is one argument, never split.
QStringList ConverterArguments(const QString& bitmapPath);

// The window's client area below the menu bar, at its size in device pixels.
QImage GrabClientArea(QMainWindow& window);

// Receives each status line text as the command goes on.
using StatusFunction = std::function<void(const QString& text)>;

// What the screenshot command did.
struct ScreenshotResult {
    QString BitmapPath;
    QString PngPath;
    bool BitmapSaved = false;
    bool PngSaved = false;
    QString SaveFailure; // why the bitmap, or else the PNG copy, could not be saved
    bool ConverterStarted = false;
};

// The screenshot command: hides `check1` and `command1`, lets the window repaint, grabs the
// client area below the menu bar and shows both again; then writes the bitmap and its PNG copy
// (each checked, through a temporary file) and starts the converter on the bitmap where one is
// installed. Status texts "<bmp> saved", then "<bmp> saved, <png> saved" ("... converted and
// saved" when the converter was started); a file that cannot be written is reported with the
// reason, and nothing after it is done.
ScreenshotResult TakeScreenshot(QMainWindow& window, QWidget* check1, QWidget* command1,
                                const QString& imagePath, const QString& currentInputPath,
                                const StatusFunction& setStatus, const QStringList& inputs = {});

} // namespace varnok
