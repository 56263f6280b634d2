// varnok-station: receives from a KISS TCP server without a window, writes the daily captures
// and passes the frames on to the SatNOGS DB.
#include "common/CommandLineTexts.h"
#include "common/FolderLock.h"
#include "common/StopSignals.h"
#include "config/PathText.h"
#include "config/StartupConfig.h"
#include "limits/LimitsFile.h"
#include "outbox/Outbox.h"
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
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Configuration and usage problems exit with 2. Runtime failures, such as a failed outbox, a
// failed signal setup or a failed Start, exit with 1.
constexpr int ExitBadUsage = 2;

// True when standard error goes to the systemd journal, which dates every line itself.
bool StandardErrorIsJournal() {
#ifdef Q_OS_UNIX
    // systemd sets JOURNAL_STREAM to "device:inode" of the journal's stream. It counts as the
    // journal only when those decimal numbers match standard error's own fstat, so a redirected
    // stderr that merely inherited the variable is not taken for the journal.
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

// --requeue-rejected: moves the rejected entries of `sender` (all senders when empty) in the
// outbox of `folder` back into their queues; the exit status.
int RequeueRejected(const std::filesystem::path& folder, const QString& sender) {
    std::string error;
    const std::filesystem::path path = folder / varnok::Outbox::FileName;
    // A folder without an outbox is reported as such before Outbox::Open is tried.
    if (!std::filesystem::exists(path)) {
        std::cerr << "varnok-station: no outbox in " << folder.string() << '\n';
        return 1;
    }
    const std::unique_ptr<varnok::Outbox> outbox = varnok::Outbox::Open(path, error);
    if (!outbox) {
        std::cerr << "varnok-station: the outbox " << path.string()
                  << " cannot be opened: " << error << '\n';
        return 1;
    }
    // An empty sender name means every name in FrameSenderNames, in that order.
    const std::vector<std::string> senders =
        sender.isEmpty()
            ? std::vector<std::string>(varnok::FrameSenderNames.begin(),
                                       varnok::FrameSenderNames.end())
            : std::vector<std::string>{sender.toStdString()};
    for (const std::string& name : senders) {
        const std::optional<std::int64_t> moved = outbox->RequeueRejected(name);
        // The first failure ends the run with status 1. Senders before it in the list have already
        // had their entries moved back.
        if (!moved) {
            std::cerr << "varnok-station: " << name
                      << ": the rejected entries cannot be queued again: " << outbox->LastError()
                      << '\n';
            return 1;
        }
        std::cerr << name << ": " << *moved << " rejected entries queued again\n";
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnok-station"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));

    // mid(1) drops the program's name, which the parser does not expect.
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
    // The configuration file is optional. Without it the server comes only from --server, and the
    // capture folder from --capture-dir or ".".
    if (!options.ConfigPath.isEmpty()) {
        const varnok::ConfigResult config = varnok::ReadConfigPath(options.ConfigPath);
        if (const auto* error = std::get_if<varnok::ConfigError>(&config)) {
            std::cerr << "varnok-station: " << error->OneLine().toStdString() << '\n';
            return ExitBadUsage;
        }
        const auto& settings = std::get<varnok::StartupSettings>(config);
        // A station runs unattended: a setting it cannot follow, or a forwarding it was asked
        // for, must not stay off in silence.
        if (!settings.SettingProblems.empty() || !settings.ForwardingProblems.empty()) {
            for (const auto* problems : {&settings.SettingProblems, &settings.ForwardingProblems})
                for (const varnok::ConfigError& problem : *problems)
                    std::cerr << "varnok-station: " << problem.OneLine().toStdString() << '\n';
            return ExitBadUsage;
        }
        setup.Host = settings.RemoteHost;
        setup.Port = settings.RemotePort;
        setup.Sids = settings.Sids;
        setup.Mqtt = settings.Mqtt;
        setup.Influx = settings.Influx;
        setup.Callsign = settings.Callsign;
        setup.OutboxMaxMb = settings.OutboxMaxMb;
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
            // Every problem is printed first, then any problem at all stops the start.
            if (!limits.Parsed.Problems.empty())
                return ExitBadUsage;
            setup.Limits = limits.Parsed.Limits;
        }
        // --capture-dir takes precedence; otherwise the captures go beside the configuration file.
        if (captureDir.isEmpty())
            captureDir = QFileInfo(options.ConfigPath).absolutePath();
    }
    // --server overrides TCP_SERVER and TCP_PORT from the configuration.
    if (!options.Host.isEmpty()) {
        setup.Host = options.Host;
        setup.Port = options.Port;
    }
    // Requeueing only touches the outbox, so it needs no KISS server.
    if (!options.RequeueRejected && (setup.Host.isEmpty() || setup.Port == 0)) {
        std::cerr << "varnok-station: no KISS server: give TCP_SERVER and TCP_PORT in the "
                     "configuration or --server HOST:PORT\n\n"
                  << varnok::StationUsage().toStdString();
        return ExitBadUsage;
    }
    if (captureDir.isEmpty())
        captureDir = QStringLiteral(".");
    std::FILE* jsonl = nullptr;
    // "-" means standard output. Any other path is opened for appending in binary mode, so earlier
    // lines are kept.
    if (options.JsonlPath == u"-") {
        jsonl = stdout;
    } else if (!options.JsonlPath.isEmpty()) {
        jsonl = std::fopen(varnok::PathFromText(options.JsonlPath).c_str(), "ab");
        if (jsonl == nullptr) {
            std::cerr << "varnok-station: " << options.JsonlPath.toStdString()
                      << " cannot be opened: " << std::strerror(errno) << '\n';
            return ExitBadUsage;
        }
    }
    setup.Jsonl = jsonl;
    setup.CaptureFolder = varnok::PathFromText(QFileInfo(captureDir).absoluteFilePath());
    // A missing capture folder is made, readable by the station's account alone.
    if (!QFileInfo(captureDir).exists()) {
        std::error_code made;
        std::filesystem::create_directories(setup.CaptureFolder, made);
        if (!made)
            std::filesystem::permissions(setup.CaptureFolder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, made);
        if (made) {
            std::cerr << "varnok-station: the capture folder " << captureDir.toStdString()
                      << " cannot be made: " << made.message() << '\n';
            return ExitBadUsage;
        }
    }
    // This also rejects an existing path that is a regular file.
    if (!QFileInfo(captureDir).isDir()) {
        std::cerr << "varnok-station: the capture folder " << captureDir.toStdString()
                  << " is not a folder\n";
        return ExitBadUsage;
    }
    // One process per capture folder: a second one would append to the same captures and
    // send the same outbox entries twice.
    varnok::FolderLockAttempt folderLock = varnok::LockFolder(setup.CaptureFolder);
    if (!folderLock.Lock.Held()) {
        std::cerr << "varnok-station: " << folderLock.Problem << '\n';
        return ExitBadUsage;
    }
    if (options.RequeueRejected)
        return RequeueRejected(setup.CaptureFolder, *options.RequeueRejected);
    // Only the SatNOGS settings carry the program's name and version.
    if (setup.Sids)
        setup.Sids->Version = QStringLiteral("varnok-station " VARNOK_VERSION);


    // A hidden setting for tests: every wait and timeout multiplied by this factor.
    bool scaleOk = false;
    // Only a number that parses and is above zero applies; anything else leaves the factor at 1.0.
    const double scale = qEnvironmentVariable("VARNOK_STATION_DELAY_SCALE").toDouble(&scaleOk);
    if (scaleOk && scale > 0)
        setup.DelayScale = scale;

    const bool journal = StandardErrorIsJournal();
    // Each line gets a UTC ISO timestamp with milliseconds unless the journal dates it. std::endl
    // flushes every line.
    const auto log = [journal](const QString& line) {
        QString text = line;
        if (!journal)
            text.prepend(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ');
        std::cerr << text.toStdString() << std::endl;
    };

    varnok::Station station(setup, log);

#ifdef Q_OS_UNIX
    // A closed --jsonl reader must not end the station: the failed write says so instead.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT, SIGTERM and SIGHUP (a closed terminal) stop the station cleanly.
    const int stopSocket = varnok::WatchStopSignals({SIGINT, SIGTERM, SIGHUP});
    // WatchStopSignals reports failure as a negative value with errno set.
    if (stopSocket < 0) {
        std::cerr << "varnok-station: " << std::strerror(errno) << '\n';
        return 1;
    }
    QSocketNotifier stopNotifier(stopSocket, QSocketNotifier::Read);
    // The signal is taken from the socket before stopping, so the notifier does not fire again for
    // the same signal.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        varnok::TakeStopSignal(stopSocket);
        station.Stop();
        QCoreApplication::quit();
    });
#endif

    QString error;
    if (!station.Start(error)) {
        log(error);
        return 1;
    }
    // Stop is called after the event loop ends, whether or not the signal handler already called
    // it.
    const int status = app.exec();
    station.Stop();
    // Standard output is never closed here; only a file this function opened is.
    if (jsonl != nullptr && jsonl != stdout)
        std::fclose(jsonl);
    return status;
}
