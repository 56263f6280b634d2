#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QMainWindow;
class QWidget;

namespace varnok {

// The bitmap name when no input was processed yet.
inline constexpr char DefaultScreenshotName[] = "varnok.bmp";
// The image converter and the message shown when it cannot be started.
inline constexpr char ConverterProgram[] = "nconvert";
inline constexpr char ConverterNotFoundText[] = "nconvert.exe not found";
inline constexpr char ConverterNotFoundTitle[] = "Error";

// The screenshot's bitmap path: `imagePath` (a prefix, joined without a separator) followed by
// the file-name part of `currentInputPath` with its extension replaced by "bmp"; a name
// without extension gets ".bmp"; an empty input gives DefaultScreenshotName. Where the bitmap
// or its PNG copy would be one of `inputs` (the files read), "_screenshot" goes before the
// extension ("_screenshot2" and so on when that is taken too).
QString ScreenshotBitmapPath(const QString& imagePath, const QString& currentInputPath,
                             const QStringList& inputs = {});

// The PNG copy's path as the status line reports it: the bitmap path ending in "png".
QString ScreenshotPngPath(const QString& bitmapPath);

// The converter's arguments for a bitmap: the path is one argument, never split.
QStringList ConverterArguments(const QString& bitmapPath);

// The window's client area below the menu bar, at its size in device pixels.
QImage GrabClientArea(QMainWindow& window);

// Shows a message box with an information icon and an OK button.
using MessageBoxFunction =
    std::function<void(QWidget* parent, const QString& text, const QString& title)>;
void ShowInformationMessage(QWidget* parent, const QString& text, const QString& title);

// Receives each status line text as the command goes on.
using StatusFunction = std::function<void(const QString& text)>;

// What the screenshot command did.
struct ScreenshotResult {
    QString BitmapPath;
    QString PngPath;
    bool BitmapSaved = false;
    QString SaveFailure; // why the bitmap could not be saved
    bool ConverterStarted = false;
};

// The screenshot command: hides `check1` and `command1`, lets the window repaint, grabs the
// client area below the menu bar, saves it as BMP, shows both again and starts the converter
// on the bitmap. Status texts "<bmp> saved" and "<png> converted and saved"; a bitmap that
// cannot be saved is reported and the converter is not started; a converter that cannot be
// started is reported with `showMessage`.
ScreenshotResult TakeScreenshot(QMainWindow& window, QWidget* check1, QWidget* command1,
                                const QString& imagePath, const QString& currentInputPath,
                                const StatusFunction& setStatus,
                                const MessageBoxFunction& showMessage = ShowInformationMessage,
                                const QStringList& inputs = {});

} // namespace varnok
