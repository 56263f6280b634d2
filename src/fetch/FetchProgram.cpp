/*
 * Turns the fetch command's arguments and settings-file keys into FetchSettings, and formats what
 * a fetch reports. ParseFetchOptions reads the arguments alone. ResolveFetchSettings then fills in
 * the API address, rate, satellite, period, token and archive path, with options taking precedence
 * over keys and the caller's current time setting the default start. Failures are returned as a
 * message in place of the value. ProgressLine, FetchSummary and FramesAsJsonLines format a
 * FrameFolder's counts and frames for the terminal and for JSON lines output.
 */
#include "fetch/FetchProgram.h"

#include "config/CommandLineOption.h"
#include "config/SecretFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace varnok {

namespace {

constexpr std::int64_t DayMs = 86'400'000;

// Blanks around the number are allowed; zero, negatives and text that is not an int give none.
std::optional<int> PositiveNumber(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

QString KeyProblem(const StartupSettings& keys, const char* key, const QString& problem) {
    const auto entry = keys.FetchKeys.value(QLatin1String(key));
    return QStringLiteral("line %1: %2 %3").arg(entry.second).arg(QLatin1String(key), problem);
}

// Ids pass through double because QJsonValue stores numbers that way. An absent id is written as
// null, not left out, so every hearing object has the same keys.
QJsonObject HearingObject(const DbHearing& hearing) {
    QJsonObject object;
    object.insert(QStringLiteral("observer"), QString::fromStdString(hearing.Observer));
    object.insert(QStringLiteral("station"), QString::fromStdString(hearing.Station));
    object.insert(QStringLiteral("station_id"),
                  hearing.StationId ? QJsonValue(static_cast<double>(*hearing.StationId))
                                    : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("observation_id"),
                  hearing.ObservationId ? QJsonValue(static_cast<double>(*hearing.ObservationId))
                                        : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("timestamp"), QString::fromStdString(hearing.Timestamp));
    object.insert(QStringLiteral("source"), QString::fromStdString(hearing.AppSource));
    return object;
}

} // namespace

// Arguments are read in order, and a repeated option overwrites the earlier one. --help and
// --version set a flag without ending the parse, so a later bad option still returns its error.
// The first problem found is returned.
std::variant<FetchOptions, QString> ParseFetchOptions(const QStringList& arguments) {
    FetchOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const CommandLineOption split = SplitCommandLineOption(arguments[i]);
        const QString& name = split.Name;
        const bool hasValue = split.Value.has_value();
        QString value = split.Value.value_or(QString());
        if (name == u"--help" || name == u"-h") {
            options.Help = true;
            continue;
        }
        if (name == u"--version") {
            options.Version = true;
            continue;
        }
        static const QStringList valued = {QStringLiteral("--norad"), QStringLiteral("--since"),
                                           QStringLiteral("--until"), QStringLiteral("--out"),
                                           QStringLiteral("--jsonl"), QStringLiteral("--config")};
        if (!valued.contains(name))
            return QStringLiteral("unknown option \"%1\"").arg(arguments[i]);
        if (!hasValue) {
            // An option without its own value takes the next argument whatever it is, so "--out
            // --norad" makes "--norad" the file.
            if (i + 1 >= arguments.size())
                return QStringLiteral("%1 needs a value").arg(name);
            value = arguments[++i];
        }
        // An empty value is refused, given either way.
        if (value.isEmpty())
            return QStringLiteral("%1 needs a value").arg(name);
        if (name == u"--norad") {
            options.Norad = PositiveNumber(value);
            if (!options.Norad)
                return QStringLiteral("--norad \"%1\" is not a NORAD ID (a positive number)")
                    .arg(value);
        } else if (name == u"--since" || name == u"--until") {
            const auto time = ParseFetchDate(value);
            if (!time)
                return QStringLiteral("%1 \"%2\" is not a date (YYYY-MM-DD or "
                                      "YYYY-MM-DDTHH:MM:SS, UTC)")
                    .arg(name, value);
            (name == u"--since" ? options.SinceMs : options.UntilMs) = time;
        } else if (name == u"--out") {
            options.OutPath = value;
        } else if (name == u"--jsonl") {
            options.JsonlPath = value;
        } else {
            options.ConfigPath = value;
        }
    }
    // Checked only when both are given; equal times count as not after.
    if (options.SinceMs && options.UntilMs && *options.UntilMs <= *options.SinceMs)
        return QStringLiteral("--until is not after --since");
    return options;
}

QString FetchUsage() {
    return QStringLiteral(
        "Usage: varnok-fetch --norad N [--since DATE] [--until DATE] [--out FILE]\n"
        "                    [--jsonl FILE|-] [--config FILE]\n"
        "Fetches a satellite's frames from the SatNOGS DB into an archive in the SatNOGS\n"
        "export format, one line per unique frame; a later run adds only what is newer.\n\n"
        "  --norad N        the satellite's NORAD ID (default: NORAD_ID)\n"
        "  --since DATE     the oldest frame wanted, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS UTC\n"
        "                   (default: 7 days ago)\n"
        "  --until DATE     the newest frame wanted (default: now)\n"
        "  --out FILE       the archive (default: satnogs-db_<N>.csv in the data folder)\n"
        "  --jsonl FILE|-   one JSON object per unique frame with heard_by and first_heard_by\n"
        "  --config FILE    the settings file (default: the window's conf.ini)\n"
        "  --help, --version\n\n"
        "Keys of the settings file: SATNOGS_DB_API (default https://db.satnogs.org/api),\n"
        "SATNOGS_DB_TOKEN_FILE (the API token, in a file readable by its owner only),\n"
        "NORAD_ID, SATNOGS_DB_RATE (requests per minute, default 6).\n"
        "Exit status: 0 complete, 1 stopped by a problem or SIGINT, 2 bad options or settings.\n");
}

// Exactly ten characters are taken as a date at midnight UTC. Any other length must read as a full
// time, fractions and offset allowed.
std::optional<std::int64_t> ParseFetchDate(const QString& text) {
    const std::string value = text.trimmed().toStdString();
    if (value.size() == 10)
        return IsoMilliseconds(value + "T00:00:00");
    return IsoMilliseconds(value);
}

QString DefaultArchivePath(const QString& dataFolder, int norad) {
    return QDir(dataFolder).filePath(QStringLiteral("satnogs-db_%1.csv").arg(norad));
}

// A missing key gives an empty path, which ResolveFetchSettings reports as no token. Only the
// literal prefix "$CREDENTIALS_DIRECTORY/" is replaced by that environment variable's value;
// nothing else is expanded.
QString TokenFilePath(const StartupSettings& keys) {
    QString path = keys.FetchKeys.value(QStringLiteral("SATNOGS_DB_TOKEN_FILE")).first;
    const QString credentials = QStringLiteral("$CREDENTIALS_DIRECTORY/");
    if (path.startsWith(credentials))
        path = QDir(qEnvironmentVariable("CREDENTIALS_DIRECTORY"))
                   .filePath(path.mid(credentials.size()));
    return path;
}

std::variant<FetchSettings, QString> ResolveFetchSettings(const FetchOptions& options,
                                                          const StartupSettings& keys,
                                                          const QString& dataFolder,
                                                          std::int64_t nowMs) {
    // Checks run in this order: API address, rate, satellite, period, token, archive path; the
    // first failure returns its message. Absent keys leave FetchSettings' own defaults.
    FetchSettings settings;
    if (keys.FetchKeys.contains(QStringLiteral("SATNOGS_DB_API"))) {
        const QString text = keys.FetchKeys.value(QStringLiteral("SATNOGS_DB_API")).first;
        const QUrl url(text, QUrl::StrictMode);
        // Besides a valid http or https address with a host, this refuses user info and a query
        // part.
        if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") ||
            url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery())
            return KeyProblem(
                keys, "SATNOGS_DB_API",
                QStringLiteral("\"%1\" is not an http:// or https:// address").arg(text));
        settings.Api = url;
    }
    if (keys.FetchKeys.contains(QStringLiteral("SATNOGS_DB_RATE"))) {
        const QString text = keys.FetchKeys.value(QStringLiteral("SATNOGS_DB_RATE")).first;
        bool ok = false;
        const double rate = text.toDouble(&ok);
        // !(rate > 0) also refuses NaN, which fails every comparison.
        if (!ok || !(rate > 0) || rate > 600)
            return KeyProblem(keys, "SATNOGS_DB_RATE",
                              QStringLiteral("\"%1\" is not a rate of requests per minute "
                                             "(more than 0, at most 600)")
                                  .arg(text));
        settings.RatePerMinute = rate;
    }
    if (options.Norad) {
        settings.Norad = *options.Norad;
    } else if (keys.FetchKeys.contains(QStringLiteral("NORAD_ID"))) {
        const auto norad = PositiveNumber(keys.FetchKeys.value(QStringLiteral("NORAD_ID")).first);
        if (!norad)
            return KeyProblem(keys, "NORAD_ID", QStringLiteral("is not a positive number"));
        settings.Norad = *norad;
    } else {
        return QStringLiteral("no satellite: give --norad N or NORAD_ID in the settings file");
    }
    // Defaults to seven days before nowMs; UntilMs stays empty when --until is not given.
    settings.SinceMs = options.SinceMs.value_or(nowMs - 7 * DayMs);
    settings.UntilMs = options.UntilMs;

    const QString tokenFile = TokenFilePath(keys);
    if (tokenFile.isEmpty())
        return QStringLiteral("no token: set SATNOGS_DB_TOKEN_FILE to a file that holds your "
                              "SatNOGS DB API token");
    QString error;
    const std::optional<QByteArray> token = ReadOwnerOnlySecret(tokenFile, error);
    if (!token)
        return QStringLiteral("SATNOGS_DB_TOKEN_FILE: %1").arg(error);
    // An empty token, or one that holds a blank, tab or CR, is refused.
    if (token->isEmpty() || token->contains(' ') || token->contains('\t') || token->contains('\r'))
        return QStringLiteral("SATNOGS_DB_TOKEN_FILE: %1 holds no token on its first line")
            .arg(tokenFile);
    settings.Token = *token;

    const QString out = options.OutPath.isEmpty() ? DefaultArchivePath(dataFolder, settings.Norad)
                                                  : options.OutPath;
    // encodeName gives the name in the file system's 8-bit encoding, so non-ASCII paths reach
    // std::filesystem as the bytes the system expects.
    settings.OutPath = std::filesystem::path(QFile::encodeName(out).toStdString());
    return settings;
}

// The oldest time appears only once known, and the wait only when positive. Its count is read as
// milliseconds and shown in seconds with one decimal, e.g. 2500 gives "next request in 2.5 s".
QString ProgressLine(const FetchProgress& progress) {
    QString line = QStringLiteral("page %1, %2 frames, %3 unique")
                       .arg(progress.Page)
                       .arg(progress.Results)
                       .arg(progress.Unique);
    if (progress.OldestMs)
        line += QStringLiteral(", oldest %1 UTC")
                    .arg(QString::fromStdString(ExportTimeText(*progress.OldestMs)));
    if (progress.Wait.count() > 0)
        line += QStringLiteral(", next request in %1 s")
                    .arg(static_cast<double>(progress.Wait.count()) / 1000.0, 0, 'f', 1);
    return line;
}

QString FetchSummary(const FrameFolder& folder) {
    QString text = QStringLiteral("%1 frames fetched, %2 unique")
                       .arg(folder.ResultCount())
                       .arg(folder.UniqueCount());
    if (folder.SkippedCount() > 0)
        text +=
            QStringLiteral(", %1 skipped without timestamp or frame").arg(folder.SkippedCount());
    text += u'\n';
    // Frames() copies the surviving frames, and the std::map returns the stations sorted by name.
    // The table is left out when nothing was folded.
    const auto stations = SummariseStations(folder.Frames());
    if (stations.empty())
        return text;
    text += QStringLiteral("%1 %2 %3 %4\n")
                .arg(QStringLiteral("station"), -24)
                .arg(QStringLiteral("heard"), 8)
                .arg(QStringLiteral("first"), 8)
                .arg(QStringLiteral("alone"), 8);
    for (const auto& [station, counts] : stations)
        text += QStringLiteral("%1 %2 %3 %4\n")
                    .arg(QString::fromStdString(station), -24)
                    .arg(counts.Heard, 8)
                    .arg(counts.HeardFirst, 8)
                    .arg(counts.HeardOnly, 8);
    return text;
}

// Each frame must have at least one hearing, as Frames() guarantees. "timestamp" is the first
// hearing's text as the DB gave it, and each compact object ends in a newline, so the output can
// be read line by line.
QByteArray FramesAsJsonLines(const std::vector<UniqueFrame>& frames) {
    QByteArray lines;
    for (const UniqueFrame& frame : frames) {
        QJsonObject object;
        object.insert(QStringLiteral("timestamp"),
                      QString::fromStdString(frame.HeardBy.front().Timestamp));
        object.insert(QStringLiteral("frame"), QString::fromStdString(frame.Hex));
        QJsonArray heardBy;
        for (const DbHearing& hearing : frame.HeardBy)
            heardBy.append(HearingObject(hearing));
        object.insert(QStringLiteral("heard_by"), heardBy);
        object.insert(QStringLiteral("first_heard_by"), HearingObject(frame.HeardBy.front()));
        lines += QJsonDocument(object).toJson(QJsonDocument::Compact);
        lines += '\n';
    }
    return lines;
}

} // namespace varnok
