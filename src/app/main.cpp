// varnok-telemetry: the desktop decoder's main window.
#include "ui/window/Form1.h"
#include "ui/window/SatellitePicture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>

namespace {

const QCommandLineOption ConnectOption(
    QStringLiteral("connect"),
    QStringLiteral("Tick \"TCP client\" at start: connect to the server named in conf.ini."));

void DeclareOptions(QCommandLineParser& options) {
    options.setApplicationDescription(
        QStringLiteral("Decodes VARNOK-1 telemetry from capture files, SatNOGS exports and a "
                       "live KISS TCP server."));
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(ConnectOption);
}

// True when the command line asks only for the help or the version text.
bool AsksForHelpOrVersion(int argc, char* argv[]) {
    for (int index = 1; index < argc; ++index) {
        const QByteArray argument(argv[index]);
        if (argument == "-h" || argument == "--help" || argument == "-?" ||
            argument == "--help-all" || argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("varnok-telemetry"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));
    if (AsksForHelpOrVersion(argc, argv)) {
        // Answered without a display, for example over SSH.
        QCoreApplication app(argc, argv);
        QCommandLineParser options;
        DeclareOptions(options);
        options.process(app); // prints the text and ends the program
        return 0;
    }

    QApplication app(argc, argv);
    // Desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.varnok1.telemetry"));
    QApplication::setWindowIcon(varnok::ProgramIcon());
    QCommandLineParser options;
    DeclareOptions(options);
    options.process(app);

    varnok::Form1 window;
    if (const auto error = window.Form_Load()) {
        // Without usable settings the program does not start.
        QMessageBox::critical(nullptr, QStringLiteral("VARNOK-1 Telemetry Decoder"),
                              error->Message());
        return 1;
    }

    window.resize(window.DefaultWindowSize());
    if (const QScreen* screen = window.screen()) {
        const QRect available = screen->availableGeometry();
        window.move(available.center() - window.rect().center());
    }
    window.show();
    if (options.isSet(ConnectOption))
        window.ConnectOnStart();
    return app.exec();
}
