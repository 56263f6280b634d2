#include "StartupConfig.h"

#include "UiSupport.h"
#include "sources/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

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

} // namespace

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
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // CR LF, LF and a lone CR each end a line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line break ends the last line; it does not start another one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    StartupSettings settings;
    QString serverText;
    QString portText;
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
        } else if (key == u"SCREENSHOT") {
            settings.ScreenshotButtonVisible = value == u"YES";
        }
        // Any other key, and an empty key, is ignored.
    }
    return settings;
}

ConfigResult ReadConfigFile(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / ConfigFileName;
    const QString path = QFile::decodeName(QByteArray::fromStdString(file.string()));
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

ConfigResult ReadConfigFile(const QString& folder) {
    return ReadConfigFile(ToPath(folder));
}

} // namespace varnok
