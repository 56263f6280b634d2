// varnok-telemetry: the desktop decoder's main window.
#include "ui/Form1.h"
#include "ui/SatellitePicture.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnok-telemetry"));
    QApplication::setWindowIcon(varnok::ProgramIcon());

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
    return app.exec();
}
