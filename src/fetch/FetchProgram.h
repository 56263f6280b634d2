#pragma once

#include "config/StartupConfig.h"
#include "fetch/DbFetch.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace varnok {

// The command line of varnok-fetch.
struct FetchOptions {
    std::optional<int> Norad;            // --norad N
    std::optional<std::int64_t> SinceMs; // --since DATE
    std::optional<std::int64_t> UntilMs; // --until DATE
    QString OutPath;                     // --out FILE
    QString JsonlPath;                   // --jsonl FILE, "-" for standard output
    QString ConfigPath;                  // --config FILE
    bool Help = false;
    bool Version = false;
};

// Reads the options (without the program's name); a text that says what is wrong otherwise.
std::variant<FetchOptions, QString> ParseFetchOptions(const QStringList& arguments);
// The usage text of --help.
QString FetchUsage();

// A date of the command line or the dialog: "YYYY-MM-DD" (midnight UTC) or an ISO 8601 time
// (UTC unless it names its offset); milliseconds since 1970.
std::optional<std::int64_t> ParseFetchDate(const QString& text);

// The fetch's settings from the options, the settings file's keys and the data folder; a
// text naming the key or option that is wrong otherwise. `nowMs` is the time the default
// --since counts back from. The token is read from SATNOGS_DB_TOKEN_FILE.
std::variant<FetchSettings, QString> ResolveFetchSettings(const FetchOptions& options,
                                                          const StartupSettings& keys,
                                                          const QString& dataFolder,
                                                          std::int64_t nowMs);

// The default archive in `dataFolder` for satellite `norad`.
QString DefaultArchivePath(const QString& dataFolder, int norad);

// The token file named by SATNOGS_DB_TOKEN_FILE, "$CREDENTIALS_DIRECTORY/" (a systemd
// credential) resolved; empty when the key is not given.
QString TokenFilePath(const StartupSettings& keys);

// The progress line: page, frames, unique frames, the oldest frame and the wait.
QString ProgressLine(const FetchProgress& progress);

// The summary at the end: frames fetched, unique frames, and per station the frames it heard,
// heard first and heard alone.
QString FetchSummary(const FrameFolder& folder);

// One JSON object per unique frame (newest first), one per line, with heard_by and
// first_heard_by.
QByteArray FramesAsJsonLines(const std::vector<UniqueFrame>& frames);

} // namespace varnok
