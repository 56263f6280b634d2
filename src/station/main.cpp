// varnok-station: receives from a KISS TCP server without a window, writes the daily captures
// and passes the frames on to the SatNOGS DB.
#include "common/CommandLineTexts.h"
#include "config/PathText.h"
#include "config/StartupConfig.h"
#include "limits/LimitsFile.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int ExitBadUsage = 2;

// True when standard error goes to the systemd journal, which dates every line itself.
bool StandardErrorIsJournal() {
#ifdef Q_OS_UNIX
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat info {};
    if (stream.isEmpty() || fstat(STDERR_FILENO, &info) != 0)
        return false;
    const QByteArray own = QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
                           QByteArray::number(static_cast<qulonglong>(info.st_ino));
    return stream == own;
#else
    return false;
#endif
}

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
    errno = saved;
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnok-station"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));

    const auto parsed = varnok::ParseStationOptions(app.arguments().mid(1));
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        return varnok::ReportUsageProblem(std::cerr, "varnok-station", problem->toStdString());
    }
    const varnok::StationOptions options = std::get<varnok::StationOptions>(parsed);
    if (options.Help) {
        return varnok::WriteCommandLineText(std::cout, std::cerr, "varnok-station",
                                            varnok::StationUsage().toStdString());
    }
    if (options.Version) {
        return varnok::WriteCommandLineText(std::cout, std::cerr, "varnok-station",
                                            varnok::VersionText("varnok-station", VARNOK_VERSION));
    }

    varnok::StationSetup setup;
    QString captureDir = options.CaptureDir;
    if (!options.ConfigPath.isEmpty()) {
        const varnok::ConfigResult config = varnok::ReadConfigPath(options.ConfigPath);
        if (const auto* error = std::get_if<varnok::ConfigError>(&config)) {
            std::cerr << "varnok-station: " << error->OneLine().toStdString() << '\n';
            return ExitBadUsage;
        }
        const auto& settings = std::get<varnok::StartupSettings>(config);
        if (!settings.ForwardingProblems.empty()) {
            // A station runs unattended: a forwarding it was asked for must not stay off.
            std::cerr << "varnok-station: "
                      << settings.ForwardingProblems.front().OneLine().toStdString() << '\n';
            return ExitBadUsage;
        }
        setup.Host = settings.RemoteHost;
        setup.Port = settings.RemotePort;
        setup.Sids = settings.Sids;
        setup.Mqtt = settings.Mqtt;
        setup.Influx = settings.Influx;
        setup.Callsign = settings.Callsign;
        setup.SilentAlarmHours = settings.SilentAlarmHours;
        // The limits: LIMITS_FILE (relative to the configuration's folder), else limits.ini
        // beside the configuration when there is one. A bad file stops the start.
        const QDir configFolder = QFileInfo(options.ConfigPath).absoluteDir();
        const QString limitsPath = configFolder.absoluteFilePath(
            settings.LimitsFile ? *settings.LimitsFile : QStringLiteral("limits.ini"));
        if (settings.LimitsFile || QFileInfo::exists(limitsPath)) {
            const varnok::LimitsFileResult limits =
                varnok::LoadLimitsFile(varnok::PathFromText(limitsPath));
            if (!limits.Read) {
                std::cerr << "varnok-station: " << limitsPath.toStdString() << ": " << limits.Reason
                          << '\n';
                return ExitBadUsage;
            }
            for (const varnok::LimitsProblem& problem : limits.Parsed.Problems)
                std::cerr << "varnok-station: "
                          << varnok::LimitsProblemText(limitsPath.toStdString(), problem) << '\n';
            if (!limits.Parsed.Problems.empty())
                return ExitBadUsage;
            setup.Limits = limits.Parsed.Limits;
        }
        if (captureDir.isEmpty())
            captureDir = QFileInfo(options.ConfigPath).absolutePath();
    }
    if (!options.Host.isEmpty()) {
        setup.Host = options.Host;
        setup.Port = options.Port;
    }
    if (setup.Host.isEmpty() || setup.Port == 0) {
        std::cerr << "varnok-station: no KISS server: give TCP_SERVER and TCP_PORT in the "
                     "configuration or --server HOST:PORT\n\n"
                  << varnok::StationUsage().toStdString();
        return ExitBadUsage;
    }
    if (captureDir.isEmpty())
        captureDir = QStringLiteral(".");
    if (!QFileInfo(captureDir).isDir()) {
        std::cerr << "varnok-station: the capture folder " << captureDir.toStdString()
                  << " does not exist\n";
        return ExitBadUsage;
    }
    setup.CaptureFolder = varnok::PathFromText(QFileInfo(captureDir).absoluteFilePath());
    if (setup.Sids)
        setup.Sids->Version = QStringLiteral("varnok-station " VARNOK_VERSION);

    std::FILE* jsonl = nullptr;
    if (options.JsonlPath == u"-") {
        jsonl = stdout;
    } else if (!options.JsonlPath.isEmpty()) {
        jsonl = std::fopen(varnok::PathFromText(options.JsonlPath).c_str(), "ab");
        if (jsonl == nullptr) {
            std::cerr << "varnok-station: " << options.JsonlPath.toStdString()
                      << " cannot be opened: " << std::strerror(errno) << '\n';
            return 1;
        }
    }
    setup.Jsonl = jsonl;

    // A hidden setting for tests: every wait and timeout multiplied by this factor.
    bool scaleOk = false;
    const double scale = qEnvironmentVariable("VARNOK_STATION_DELAY_SCALE").toDouble(&scaleOk);
    if (scaleOk && scale > 0)
        setup.DelayScale = scale;

    const bool journal = StandardErrorIsJournal();
    const auto log = [journal](const QString& line) {
        QString text = line;
        if (!journal)
            text.prepend(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ');
        std::cerr << text.toStdString() << std::endl;
    };

    varnok::Station station(setup, log);

#ifdef Q_OS_UNIX
    // SIGINT and SIGTERM end the event loop through a pipe; the handler itself only writes.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::cerr << "varnok-station: " << std::strerror(errno) << '\n';
        return 1;
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const auto got = read(signalPipe[0], &byte, 1);
        station.Stop();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif

    QString error;
    if (!station.Start(error)) {
        log(error);
        return 1;
    }
    const int status = app.exec();
    station.Stop();
    if (jsonl != nullptr && jsonl != stdout)
        std::fclose(jsonl);
    return status;
}
