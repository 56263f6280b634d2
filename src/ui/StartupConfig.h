#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <variant>

namespace varnok {

// The settings that conf.ini can make. Every member keeps its default when its key is absent.
struct StartupSettings {
    // Prefix of screenshot file names (IMAGE_PATH), in the case in which it was written.
    std::optional<QString> ImagePath;
    // Remote host of the live client (TCP_SERVER), upper-cased like every value but IMAGE_PATH.
    QString RemoteHost;
    // Remote port of the live client (TCP_PORT), 1 to 65535; 0 when not configured.
    int RemotePort = 0;
    // The "[server:port]" caption, present once a TCP_SERVER or TCP_PORT line was read.
    std::optional<QString> ServerCaption;
    // Whether the screenshot button "S" is shown (SCREENSHOT = YES, or no SCREENSHOT key).
    bool ScreenshotButtonVisible = true;
};

// Why conf.ini could not be used: the file, the line number (0 when the problem concerns the
// whole file) and what is wrong.
struct ConfigError {
    QString File;
    int Line = 0;
    QString Problem;

    // One text for a message box that names the file, the line and the problem.
    QString Message() const;
};

using ConfigResult = std::variant<StartupSettings, ConfigError>;

// The name of the settings file in the application folder.
inline constexpr const char* ConfigFileName = "conf.ini";
// The largest conf.ini that is read; a longer file is an error.
inline constexpr std::size_t MaxConfigFileBytes = 64 * 1024;
// A line that a message quotes is cut to this many characters.
inline constexpr qsizetype QuotedLineLength = 80;

// Reads the settings from the content of a conf.ini. Lines end with CR LF, LF or a lone CR; a
// line whose first character is "#" is a comment; every other non-empty line is KEY = VALUE.
// `fileName` only names the file in an error.
ConfigResult ParseConfig(const QString& fileName, const QByteArray& content);

// Reads conf.ini from `folder` and parses it. A missing, unreadable or empty file, one that is
// not a regular file (it is never opened then) and one larger than MaxConfigFileBytes are
// errors.
ConfigResult ReadConfigFile(const std::filesystem::path& folder);
ConfigResult ReadConfigFile(const QString& folder);

} // namespace varnok
