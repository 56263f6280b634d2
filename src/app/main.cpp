// varnok-telemetry: the desktop decoder's main window.
#include "ui/Form1.h"
#include "ui/SatellitePicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnok-telemetry"));
    QApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));
    // Desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.varnok1.telemetry"));
    QApplication::setWindowIcon(varnok::ProgramIcon());

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Decodes VARNOK-1 telemetry from capture files, SatNOGS exports and a "
                       "live KISS TCP server."));
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QStringLiteral("Tick \"TCP client\" at start: connect to the server named in conf.ini."));
    options.addOption(connectOption);
    options.process(app);

    varnok::Form1 window;
    if (const auto error = window.Form_Load()) {
        // Without usable settings the program does not start.
        QMessageBox::critical(nullptr, QStringLiteral("VARNOK-1 Telemetry Decoder"),
                              error->Message());
        return 1;
    }

    window.adjustSize();
    if (const QScreen* screen = window.screen()) {
        const QRect available = screen->availableGeometry();
        window.move(available.center() - window.rect().center());
    }
    window.show();
    if (options.isSet(connectOption)) {
        window.Check5->setChecked(true);
        window.Check5_Click();
    }
    return app.exec();
}
