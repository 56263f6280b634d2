// varnok-telemetry: the desktop decoder's main window.
#include "common/CommandLineTexts.h"
#include "ui/window/Form1.h"
#include "ui/window/SatellitePicture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>

#include <iostream>

namespace {

constexpr const char* ProgramName = "varnok-telemetry";

const QCommandLineOption ConnectOption(
    QStringLiteral("connect"),
    QStringLiteral("Tick \"TCP client\" at start: connect to the server named in conf.ini."));

// Qt's own options, which QApplication takes from the command line: accepted, not shown.
QList<QCommandLineOption> QtOwnOptions() {
    QList<QCommandLineOption> own;
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "style",
                             "stylesheet", "session", "display", "geometry", "qwindowgeometry",
                             "qwindowtitle", "qwindowicon", "widgetcount"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        own.append(option);
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        own.append(option);
    }
    return own;
}

void DeclareOptions(QCommandLineParser& options) {
    options.setApplicationDescription(
        QStringLiteral("Decodes VARNOK-1 telemetry from capture files, SatNOGS exports and a "
                       "live KISS TCP server."));
    options.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(ConnectOption);
    options.addOptions(QtOwnOptions());
}

// The command line as given, before QApplication takes Qt's own options out of it.
QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

// True when Qt can find a display: an X11 or Wayland session, or a platform named by
// QT_QPA_PLATFORM or -platform. Elsewhere than on X11 and Wayland there is always one.
bool HasDisplay(const QCommandLineParser& options) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return options.isSet(QStringLiteral("platform"));
#else
    Q_UNUSED(options);
    return true;
#endif
}

// What is wrong with a command line that the parser refused, naming the option as written.
std::string UsageProblem(const QCommandLineParser& options, const QStringList& arguments) {
    const QStringList unknown = options.unknownOptionNames();
    if (unknown.isEmpty())
        return options.errorText().toStdString();
    for (const QString& argument : arguments.mid(1)) {
        if (argument == u"--")
            break;
        QString name = argument;
        while (name.startsWith(u'-'))
            name.remove(0, 1);
        if (argument.startsWith(u'-') && name.section(u'=', 0, 0) == unknown.front())
            return "unknown option \"" + argument.section(u'=', 0, 0).toStdString() + "\"";
    }
    return "unknown option \"" + unknown.front().toStdString() + "\"";
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));

    // The command line is read before any display is opened, so that help, version and a
    // wrong option are answered over SSH too.
    QCommandLineParser options;
    DeclareOptions(options);
    const QStringList arguments = ArgumentsOf(argc, argv);
    if (!options.parse(arguments))
        return varnok::ReportUsageProblem(std::cerr, ProgramName, UsageProblem(options, arguments));
    if (options.isSet(QStringLiteral("help")) || options.isSet(QStringLiteral("help-all")))
        // Without an application object yet, the parser does not know the program's name.
        return varnok::WriteCommandLineText(
            std::cout, std::cerr, ProgramName,
            options.helpText()
                .replace(QStringLiteral("<executable_name>"), QString::fromLatin1(ProgramName))
                .toStdString());
    if (options.isSet(QStringLiteral("version")))
        return varnok::WriteCommandLineText(std::cout, std::cerr, ProgramName,
                                            varnok::VersionText(ProgramName, VARNOK_VERSION));
    if (!options.positionalArguments().isEmpty())
        return varnok::ReportUsageProblem(
            std::cerr, ProgramName,
            "unexpected argument \"" + options.positionalArguments().front().toStdString() + "\"");
    if (!HasDisplay(options)) {
        std::cerr << ProgramName
                  << ": no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set); start it in a desktop session.\n";
        return 1;
    }

    QApplication app(argc, argv);
    // Desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.varnok1.telemetry"));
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
    if (options.isSet(ConnectOption))
        window.ConnectOnStart();
    return app.exec();
}
