#include "config/StartupConfig.h"

#include "config/ConfigKeys.h"
#include "config/ForwardingSettings.h"

#include "common/EditDistance.h"
#include "common/OutputFile.h"
#include "common/RegularFile.h"
#include "config/PathText.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace varnok {

namespace {

// Removes blanks (not tabs) at both ends.
QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

// A line as a message quotes it: at most QuotedLineLength characters, the last of them an
// ellipsis when the line is longer.
QString Quoted(const QString& line) {
    if (line.size() <= QuotedLineLength)
        return line;
    return line.left(QuotedLineLength - 1) + QChar(0x2026);
}

ConfigError ErrorAt(const QString& fileName, int line, const QString& problem) {
    return ConfigError{fileName, line, problem};
}

// A whole number from 1 to `limit`, written in decimal digits.
std::optional<std::int64_t> ParseCount(const QString& text, std::int64_t limit) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const std::int64_t value = text.toLongLong();
    if (value < 1 || value > limit)
        return std::nullopt;
    return value;
}

// Whether `topic` can be published under: no wildcards, no control characters, not one of
// the broker's own "$" topics, at most 65535 bytes of UTF-8.
bool IsPublishableTopic(const QString& topic) {
    if (topic.startsWith(u'$') || topic.toUtf8().size() > 65535)
        return false;
    for (const QChar c : topic)
        if (c == u'+' || c == u'#' || c.unicode() < 0x20 ||
            (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            return false;
    return true;
}

// Reads a port number written in decimal digits, with an optional sign.
std::optional<long long> ParsePortNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Decimal degrees as written: an optional sign, up to three digits, an optional fraction.
bool IsDecimalDegrees(const QString& text, double limit) {
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]{1,3}(\\.[0-9]{1,12})?$"));
    if (!form.match(text).hasMatch())
        return false;
    const double value = text.toDouble();
    return value >= -limit && value <= limit;
}

// A malformed value of a forwarding key, with the key it concerns.
struct KeyProblem {
    QString Key;
    ConfigError Problem;
};

// Reads the forwarding keys' values (kept in their case) into `sids`; a malformed value adds a
// problem that names its key and line.
void ReadForwardingKey(const QString& fileName, const QString& key, const QString& value,
                       int lineNumber, SidsSettings& sids, QStringList& given,
                       std::vector<KeyProblem>& problems) {
    const auto problem = [&](const QString& what) {
        problems.push_back(
            {key, ErrorAt(fileName, lineNumber, QStringLiteral("%1 %2").arg(key, what))});
    };
    given.append(key);
    if (key == u"SIDS_URL") {
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
            return problem(QStringLiteral("is not an https:// or http:// address"));
        sids.Url = url;
    } else if (key == u"NORAD_ID") {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        if (!digits.match(value).hasMatch() || value.toInt() < 1)
            return problem(QStringLiteral("is not a catalogue number (1 to 999999999)"));
        sids.NoradId = value.toInt();
    } else if (key == u"CALLSIGN") {
        static const QRegularExpression callsign(QStringLiteral("^[A-Za-z0-9/_.-]{1,32}$"));
        if (!callsign.match(value).hasMatch())
            return problem(
                QStringLiteral("is not a call sign (1 to 32 letters, digits or / - _ .)"));
        sids.Callsign = value;
    } else if (key == u"LATITUDE") {
        if (!IsDecimalDegrees(value, 90.0))
            return problem(QStringLiteral("is not a latitude in decimal degrees (-90 to 90)"));
        sids.Latitude = value;
    } else if (key == u"LONGITUDE") {
        if (!IsDecimalDegrees(value, 180.0))
            return problem(QStringLiteral("is not a longitude in decimal degrees (-180 to 180)"));
        sids.Longitude = value;
    }
}

// Builds the InfluxDB settings from their keys; a problem names its key and line.
void ReadInfluxOutput(const QString& fileName, const QHash<QString, std::pair<QString, int>>& keys,
                      StartupSettings& settings) {
    if (!keys.contains(QStringLiteral("INFLUX_URL")))
        return;
    const auto value = [&](const char* key) { return keys.value(QLatin1String(key)).first; };
    QString error;
    settings.Influx = ParseInfluxSettings(value("INFLUX_URL"), value("INFLUX_TOKEN_FILE"), error,
                                          value("INFLUX_USERNAME"), value("INFLUX_PASSWORD_FILE"));
    if (!settings.Influx) {
        const int line = keys.value(error.section(':', 0, 0)).second;
        settings.ForwardingProblems.push_back(ErrorAt(fileName, line, error));
    }
}

// Builds the MQTT and InfluxDB settings from their keys (values as written, with their line
// numbers); a problem names its key and line, and that output stays off.
void ReadNetworkOutputs(const QString& fileName,
                        const QHash<QString, std::pair<QString, int>>& keys, bool validUtf8,
                        StartupSettings& settings) {
    const auto value = [&](const char* key) { return keys.value(QLatin1String(key)).first; };
    const auto problem = [&](const QString& error) {
        // The error starts with the key it concerns.
        const int line = keys.value(error.section(':', 0, 0)).second;
        settings.ForwardingProblems.push_back(ErrorAt(fileName, line, error));
    };
    QString error;
    // A topic the broker refuses would have every message refused: it stops MQTT at start.
    const QString topic = value("MQTT_TOPIC");
    if (keys.contains(QStringLiteral("MQTT_TOPIC")) &&
        (!IsPublishableTopic(topic) || (!validUtf8 && topic.toLatin1() != topic.toUtf8()))) {
        problem(QStringLiteral("MQTT_TOPIC: not a topic to publish under (valid UTF-8 without "
                               "+, #, control characters or a leading $)"));
        return ReadInfluxOutput(fileName, keys, settings);
    }
    if (keys.contains(QStringLiteral("MQTT_HOST"))) {
        settings.Mqtt = ParseMqttSettings(
            value("MQTT_HOST"), value("MQTT_PORT"), value("MQTT_TOPIC"), value("MQTT_USERNAME"),
            value("MQTT_PASSWORD_FILE"), value("MQTT_TLS"), value("MQTT_CA_FILE"), error);
        if (!settings.Mqtt)
            problem(error);
    }
    ReadInfluxOutput(fileName, keys, settings);
}

} // namespace

QString NearestConfigKey(const QString& key) {
    QString nearest;
    int best = std::max<int>(1, static_cast<int>(key.size()) / 4) + 1;
    for (const ConfigKey& entry : KnownConfigKeys()) {
        const QString known = QString::fromLatin1(entry.Name.data(), entry.Name.size());
        const int distance = static_cast<int>(EditDistance(
            std::u16string_view(QStringView(key).utf16(), static_cast<std::size_t>(key.size())),
            std::u16string_view(QStringView(known).utf16(),
                                static_cast<std::size_t>(known.size()))));
        if (distance < best) {
            best = distance;
            nearest = known;
        }
    }
    if (!nearest.isEmpty())
        return nearest;
    // A key cut short (INFLUX_TOKEN for INFLUX_TOKEN_FILE) or with a tab before it names the key it starts.
    const QString bare = key.trimmed();
    for (const ConfigKey& entry : KnownConfigKeys()) {
        const QString known = QString::fromLatin1(entry.Name.data(), entry.Name.size());
        if (bare.size() >= 4 && (known.startsWith(bare) || bare == known))
            return known;
    }
    return {};
}

QString ConfigError::OneLine() const {
    QString text = QDir::toNativeSeparators(File);
    if (Line > 0)
        text += QStringLiteral(":%1").arg(Line);
    return text + QStringLiteral(": ") + Problem;
}

QString ConfigError::Message() const {
    QString text = QStringLiteral("The settings file cannot be used, so the program stops.\n\n");
    text += QStringLiteral("File: %1\n").arg(QDir::toNativeSeparators(File));
    if (Line > 0)
        text += QStringLiteral("Line: %1\n").arg(Line);
    text += QStringLiteral("Problem: %1").arg(Problem);
    return text;
}

ConfigResult ParseConfig(const QString& fileName, const QByteArray& content) {
    if (content.isEmpty())
        return ErrorAt(fileName, 0, QStringLiteral("the file is empty"));

    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF")) // a byte-order mark written by some editors
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // A file saved in a Windows code page is no UTF-8: its bytes are taken as Latin-1, so that
    // a folder name such as "jürgen" keeps its letters instead of becoming replacement marks.
    const bool validUtf8 = !utf8.hasError();
    if (!validUtf8)
        text = QString::fromLatin1(bytes);
    // CR LF, LF and a lone CR each end a line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line break ends the last line; it does not start another one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    StartupSettings settings;
    SidsSettings sids;
    sids.Url = QUrl(QString::fromLatin1(DefaultSidsUrl));
    QStringList forwardingKeys;
    std::vector<KeyProblem> forwardingKeyProblems;
    QHash<QString, std::pair<QString, int>> networkKeys;
    QString serverText;
    QString portText;
    QHash<QString, int> firstLines;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines.at(index);
        const int lineNumber = static_cast<int>(index) + 1;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;

        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return ErrorAt(fileName, lineNumber,
                           QStringLiteral("the line \"%1\" is not of the form KEY = VALUE "
                                          "(it has no \"=\")")
                               .arg(Quoted(line)));

        const QString key = TrimBlanks(line.left(equals)).toUpper();
        const QString writtenValue = TrimBlanks(line.mid(equals + 1));
        const QString value = writtenValue.toUpper();
        const auto settingProblem = [&](const QString& problem) {
            settings.SettingProblems.push_back(ErrorAt(fileName, lineNumber, problem));
        };
        if (!key.isEmpty()) {
            if (const auto first = firstLines.constFind(key); first != firstLines.cend())
                settingProblem(QStringLiteral("%1 is given twice (first on line %2); the "
                                              "last value is used")
                                   .arg(key)
                                   .arg(*first));
            else
                firstLines.insert(key, lineNumber);
        }
        if (key.startsWith(u"SATNOGS_DB_") || key == u"NORAD_ID")
            settings.FetchKeys.insert(key, {writtenValue, lineNumber});

        if (key == u"IMAGE_PATH") {
            // Folder names are case-sensitive here, so the path keeps its case.
            settings.ImagePath = writtenValue;
        } else if (key == u"TCP_SERVER") {
            serverText = value;
            settings.RemoteHost = serverText;
            settings.ServerCaption = QStringLiteral("[%1:%2]").arg(serverText, portText);
        } else if (key == u"TCP_PORT") {
            portText = value;
            const std::optional<long long> port = ParsePortNumber(portText);
            if (!port)
                return ErrorAt(
                    fileName, lineNumber,
                    QStringLiteral("TCP_PORT \"%1\" is not a number").arg(Quoted(writtenValue)));
            if (*port < 1 || *port > 65535)
                return ErrorAt(fileName, lineNumber,
                               QStringLiteral("TCP_PORT %1 is outside 1 to 65535").arg(*port));
            settings.RemotePort = static_cast<int>(*port);
            settings.ServerCaption = QStringLiteral("[%1:%2]").arg(serverText, portText);
        } else if (key == u"LIMITS_FILE") {
            settings.LimitsFile = writtenValue;
        } else if (key == u"STALE_AFTER" || key == u"SILENT_ALARM_HOURS") {
            // Whole numbers: seconds up to a week, hours up to a year.
            const bool stale = key == u"STALE_AFTER";
            const std::optional<long long> number = ParsePortNumber(value);
            const long long lowest = stale ? 1 : 0;
            const long long highest = stale ? 7 * 24 * 3600 : 366 * 24;
            if (!number || *number < lowest || *number > highest)
                return ErrorAt(fileName, lineNumber,
                               QStringLiteral("%1 \"%2\" is not a whole number from %3 to %4")
                                   .arg(key, Quoted(writtenValue))
                                   .arg(lowest)
                                   .arg(highest));
            (stale ? settings.StaleAfterSeconds : settings.SilentAlarmHours) =
                static_cast<int>(*number);
        } else if (key == u"SCREENSHOT") {
            settings.ScreenshotButtonVisible = value == u"YES";
            if (value != u"YES" && value != u"NO")
                settingProblem(QStringLiteral("SCREENSHOT \"%1\" is neither YES nor NO; the "
                                              "button is hidden")
                                   .arg(Quoted(writtenValue)));
        } else if (key == u"OUTBOX_MAX_MB") {
            // Up to 1 TiB.
            if (const std::optional<std::int64_t> megabytes = ParseCount(value, 1 << 20))
                settings.OutboxMaxMb = *megabytes;
            else
                settingProblem(QStringLiteral("OUTBOX_MAX_MB \"%1\" is not a whole number of "
                                              "MiB from 1 to 1048576; %2 is used")
                                   .arg(Quoted(writtenValue))
                                   .arg(settings.OutboxMaxMb));
        } else if (key == u"RECONNECT") {
            if (value != u"YES" && value != u"NO")
                return ErrorAt(
                    fileName, lineNumber,
                    QStringLiteral("RECONNECT \"%1\" is neither YES nor NO").arg(writtenValue));
            settings.Reconnect = value == u"YES";
        } else if (FindConfigKey(key.toStdString()) != nullptr &&
                   (key.startsWith(u"MQTT_") || key.startsWith(u"INFLUX_"))) {
            networkKeys.insert(key, {writtenValue, lineNumber});
        } else if (key == u"SIDS_URL" || key == u"NORAD_ID" || key == u"CALLSIGN" ||
                   key == u"LATITUDE" || key == u"LONGITUDE") {
            ReadForwardingKey(fileName, key, writtenValue, lineNumber, sids, forwardingKeys,
                              forwardingKeyProblems);
        } else if (!key.isEmpty() && FindConfigKey(key.toStdString()) == nullptr) {
            // A key spelt wrong would leave its setting off without a word. The key table's
            // other keys are read by other programs (varnok-fetch) or read above.
            const QString nearest = NearestConfigKey(key);
            settingProblem(QStringLiteral("unknown key \"%1\"%2")
                               .arg(Quoted(key),
                                    nearest.isEmpty()
                                        ? QString()
                                        : QStringLiteral("; did you mean %1?").arg(nearest)));
        }
        // An empty key is ignored.
    }
    settings.Callsign = sids.Callsign; // set only when valid
    // Only the keys that no other part reads ask for the SatNOGS DB: NORAD_ID is also
    // varnok-fetch's satellite, and CALLSIGN names the station to MQTT and InfluxDB, so
    // either alone asks for nothing. A malformed call sign is a problem all the same.
    const bool sidsAskedFor = forwardingKeys.contains(QStringLiteral("SIDS_URL")) ||
                              forwardingKeys.contains(QStringLiteral("LATITUDE")) ||
                              forwardingKeys.contains(QStringLiteral("LONGITUDE"));
    for (const KeyProblem& problem : forwardingKeyProblems)
        if (sidsAskedFor || problem.Key == u"CALLSIGN")
            settings.ForwardingProblems.push_back(problem.Problem);
    ReadNetworkOutputs(fileName, networkKeys, validUtf8, settings);
    // Each station keeps its own retained status under its call sign.
    if (settings.Mqtt)
        settings.Mqtt->StatusName = settings.Callsign;
    if (sidsAskedFor) {
        QStringList missing;
        for (const char* required : {"NORAD_ID", "CALLSIGN", "LATITUDE", "LONGITUDE"})
            if (!forwardingKeys.contains(QLatin1String(required)))
                missing.append(QLatin1String(required));
        // All of them at once, so that one fix is enough.
        if (missing.size() == 1)
            settings.ForwardingProblems.push_back(
                ErrorAt(fileName, 0, QStringLiteral("%1 is missing").arg(missing.front())));
        else if (!missing.isEmpty())
            settings.ForwardingProblems.push_back(ErrorAt(
                fileName, 0,
                QStringLiteral("%1 and %2 are missing")
                    .arg(QStringList(missing.begin(), missing.end() - 1).join(QStringLiteral(", ")),
                         missing.back())));
        if (settings.ForwardingProblems.empty())
            settings.Sids = sids;
    }
    return settings;
}

namespace {

// Reads and parses the settings file `file`.
ConfigResult ReadConfigAt(const std::filesystem::path& file) {
    const QString path = TextFromPath(file);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(file, error)))
        return ErrorAt(path, 0, QStringLiteral("the file does not exist"));
    // Only a regular file is opened: a named pipe would wait for a writer for ever, and a
    // device such as /dev/zero never ends.
    if (const auto notRegular = NotRegularFileReason(file)) {
        if (*notRegular == "is a folder")
            return ErrorAt(path, 0, QStringLiteral("it is a folder, not a file"));
        return ErrorAt(
            path, 0,
            QStringLiteral("it %1, not a regular file").arg(QString::fromStdString(*notRegular)));
    }
    std::string reason;
    const std::optional<std::string> content = ReadSmallFile(file, MaxConfigFileBytes, reason);
    if (!content)
        return ErrorAt(
            path, 0,
            QStringLiteral("the file cannot be opened: %1").arg(QString::fromStdString(reason)));
    if (content->size() > MaxConfigFileBytes)
        return ErrorAt(
            path, 0,
            QStringLiteral("the file is larger than %1 KiB").arg(MaxConfigFileBytes / 1024));
    return ParseConfig(path, QByteArray::fromStdString(*content));
}

} // namespace

ConfigResult ReadConfigInFolder(const std::filesystem::path& folder) {
    return ReadConfigAt(folder / ConfigFileName);
}

ConfigResult ReadConfigInFolder(const QString& folder) {
    return ReadConfigInFolder(PathFromText(folder));
}

ConfigResult ReadConfigPath(const QString& path) {
    return ReadConfigAt(PathFromText(path));
}

} // namespace varnok
