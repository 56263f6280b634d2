// varnok-fetch: fetches a satellite's frames from the SatNOGS DB into an archive in the
// SatNOGS export format, one line per unique frame, without a window.
#include "common/CommandLineTexts.h"
#include "common/StopSignals.h"
#include "config/PathText.h"
#include "config/ProgramFolders.h"
#include "config/StartupConfig.h"
#include "fetch/FetchProgram.h"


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
#include <unistd.h>
#endif

namespace {

constexpr int ExitStopped = 1;

// Returns ReportUsageProblem's result under the program's name, so every usage error leaves main
// the same way.
int BadUsage(const QString& problem) {
    return varnok::ReportUsageProblem(std::cerr, "varnok-fetch", problem.toStdString());
}


} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnok-fetch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));

    // The program's own name is dropped, as ParseFetchOptions expects.
    const auto parsed = varnok::ParseFetchOptions(app.arguments().mid(1));
    if (const auto* problem = std::get_if<QString>(&parsed))
        return BadUsage(*problem);
    const varnok::FetchOptions options = std::get<varnok::FetchOptions>(parsed);
    if (options.Help)
        return varnok::WriteCommandLineText(std::cout, std::cerr, "varnok-fetch",
                                            varnok::FetchUsage().toStdString());
    if (options.Version)
        return varnok::WriteCommandLineText(std::cout, std::cerr, "varnok-fetch",
                                            varnok::VersionText("varnok-fetch", VARNOK_VERSION));

    const varnok::ProgramFolders folders = varnok::FindProgramFolders(varnok::ProgramFolderPath());
    QString configPath = options.ConfigPath;
    // The default settings file is read only if it exists, while a file named by --config must be
    // readable or the run stops.
    if (configPath.isEmpty() && QFileInfo::exists(folders.ConfigFile))
        configPath = folders.ConfigFile;
    varnok::StartupSettings keys;
    if (!configPath.isEmpty()) {
        const varnok::ConfigResult config = varnok::ReadConfigPath(configPath);
        if (const auto* error = std::get_if<varnok::ConfigError>(&config))
            return BadUsage(error->OneLine());
        keys = std::get<varnok::StartupSettings>(config);
        // The file is shared with the window and the station: what it holds for them is not
        // the fetch's business, but a line that no program follows is said once.
        for (const varnok::ConfigError& problem : keys.SettingProblems)
            std::cerr << "varnok-fetch: warning: " << problem.OneLine().toStdString() << '\n';
    }
    const auto resolved = varnok::ResolveFetchSettings(options, keys, folders.DataFolder,
                                                       QDateTime::currentMSecsSinceEpoch());
    // Problems that begin with "no " or name the token key are not about the settings file, so
    // only other problems get the file's path in front.
    if (const auto* problem = std::get_if<QString>(&resolved))
        return BadUsage(configPath.isEmpty() || problem->startsWith(u"no ") ||
                                problem->startsWith(u"SATNOGS_DB_TOKEN_FILE")
                            ? *problem
                            : configPath + QStringLiteral(": ") + *problem);
    varnok::FetchSettings settings = std::get<varnok::FetchSettings>(resolved);
    // Without --out, the data folder is created here, before the fetch writes anything.
    if (options.OutPath.isEmpty())
        QDir().mkpath(folders.DataFolder);

    // A hidden setting for tests: every wait multiplied by this factor.
    bool scaleOk = false;
    const double scale = qEnvironmentVariable("VARNOK_FETCH_DELAY_SCALE").toDouble(&scaleOk);
    // A value that does not parse, or is zero or negative, is ignored, and the resolved settings'
    // own scale stays.
    if (scaleOk && scale > 0)
        settings.DelayScale = scale;

    std::FILE* jsonl = nullptr;
    if (options.JsonlPath == u"-") {
        jsonl = stdout;
    } else if (!options.JsonlPath.isEmpty()) {
        // "wb" truncates an existing file; the JSON lines are written only once the fetch has
        // finished.
        jsonl = std::fopen(varnok::PathFromText(options.JsonlPath).c_str(), "wb");
        if (jsonl == nullptr) {
            std::cerr << "varnok-fetch: " << options.JsonlPath.toStdString()
                      << " cannot be opened: " << std::strerror(errno) << '\n';
            return ExitStopped;
        }
    }
    // The summary goes to standard output unless the JSON lines do.
    std::ostream& report = jsonl == stdout ? std::cerr : std::cout;

    // On a terminal, each progress line overwrites the last, using a carriage return and an
    // erase-to-end-of-line escape. Otherwise each update is its own line, which suits logs.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    varnok::DbFetch fetch(settings);
    const QString archive = varnok::TextFromPath(settings.OutPath);
    QObject::connect(&fetch, &varnok::DbFetch::Progress, &app,
                     [terminal](const varnok::FetchProgress& progress) {
                         const std::string line = varnok::ProgressLine(progress).toStdString();
                         if (terminal)
                             std::cerr << '\r' << line << "\x1b[K" << std::flush;
                         else
                             std::cerr << line << std::endl;
                     });
    int status = 0;
    QObject::connect(
        &fetch, &varnok::DbFetch::Finished, &app, [&](const varnok::FetchOutcome& outcome) {
            // This newline ends the progress line that was being rewritten in place.
            if (terminal)
                std::cerr << '\n';
            using End = varnok::FetchOutcome::End;
            if (outcome.Result != End::Complete)
                std::cerr << "varnok-fetch: " << outcome.Message.toStdString() << '\n';
            // The JSON lines and the summary are written for every outcome, so an interrupted
            // fetch still hands over what it got.
            if (jsonl != nullptr) {
                const QByteArray lines = varnok::FramesAsJsonLines(fetch.Frames());
                std::fwrite(lines.constData(), 1, static_cast<std::size_t>(lines.size()), jsonl);
                std::fflush(jsonl);
            }
            report << varnok::FetchSummary(fetch.Folder()).toStdString() << archive.toStdString()
                   << ": " << outcome.ArchiveLines << " frames\n";
            status = outcome.Result == End::Complete   ? 0
                     : outcome.Result == End::BadSetup ? ExitStopped
                                                       : ExitStopped;
            // Exiting makes app.exec() below return this status.
            QCoreApplication::exit(status);
        });

#ifdef Q_OS_UNIX
    // SIGINT and SIGTERM stop the fetch, keeping what was fetched.
    const int stopSocket = varnok::WatchStopSignals({SIGINT, SIGTERM});
    if (stopSocket < 0) {
        std::cerr << "varnok-fetch: " << std::strerror(errno) << '\n';
        return ExitStopped;
    }
    // The notifier turns a signal that reached the stop socket into an event-loop call. That call
    // takes the signal off the socket and then asks the fetch to cancel.
    QSocketNotifier stopNotifier(stopSocket, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        varnok::TakeStopSignal(stopSocket);
        fetch.Cancel();
    });
#endif

    fetch.Start();
    status = app.exec();
    // Standard output is not closed here, only a file opened for --jsonl.
    if (jsonl != nullptr && jsonl != stdout)
        std::fclose(jsonl);
    return status;
}
