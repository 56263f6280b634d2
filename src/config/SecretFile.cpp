/*
 * Reads a one-line secret from a file named by a path or by a systemd credential name.
 * ReadSecretSetting turns the setting into a path. ReadOwnerOnlySecret opens that path, checks its
 * type, permissions and size on the open descriptor under Unix, reads at most one byte past the
 * limit and keeps the first line.
 */
#include "config/SecretFile.h"

#include "common/RegularFile.h"
#include "config/PathText.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnok {

namespace {

// One limit serves both the st_size check and the read of MaxSecretBytes + 1 bytes, whose extra
// byte shows that a file is longer than the limit.
constexpr qint64 MaxSecretBytes = 4096;

// "abc\r\nxyz" gives "abc". Content without a line feed is taken whole, and only one carriage
// return before the line end is removed.
QByteArray FirstLine(const QByteArray& content) {
    qsizetype end = content.indexOf('\n');
    if (end < 0)
        end = content.size();
    QByteArray line = content.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

std::optional<QByteArray> ReadOwnerOnlySecret(const QString& path, QString& error) {
#ifdef Q_OS_UNIX
    // The checks run on the opened file, so the file cannot be swapped after them.
    const int fd = ::open(PathFromText(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || NotRegularModeReason(info.st_mode)) {
        ::close(fd);
        error = path + ": is not a regular file";
        return std::nullopt;
    }
    // Any group or other bit refuses the file, write and execute included: 0600 and 0400 pass,
    // 0640 and 0602 do not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        error = path + ": readable by group or others; allow its owner alone (chmod 600)";
        return std::nullopt;
    }
    if (info.st_size > MaxSecretBytes) {
        ::close(fd);
        error = path + ": longer than 4 KiB";
        return std::nullopt;
    }
    QFile file;
    // Once the open succeeds, QFile owns the descriptor and closes it; only a failed open leaves
    // the closing to this code.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = path + ": " + file.errorString();
        return std::nullopt;
    }
    const QByteArray content = file.read(MaxSecretBytes + 1);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString();
        return std::nullopt;
    }
    const QByteArray content = file.read(MaxSecretBytes + 1);
#endif
    // The file may have grown since fstat, so the size is checked again on what was read.
    if (content.size() > MaxSecretBytes) {
        error = path + ": longer than 4 KiB";
        return std::nullopt;
    }
    const QByteArray secret = FirstLine(content);
    if (secret.isEmpty()) {
        error = path + ": is empty";
        return std::nullopt;
    }
    return secret;
}

std::optional<QByteArray> ReadSecretSetting(const QString& value, QString& error) {
    // Any slash makes the value a path, so "./token" names a file in the current folder.
    if (value.contains(u'/'))
        return ReadOwnerOnlySecret(value, error);
    // A bare name is a credential that systemd placed in the service's own folder.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@-]{0,127}$"));
    // A bare name is 1 to 128 characters and cannot start with a dot, so "." and ".." are refused.
    if (!name.match(value).hasMatch()) {
        error = value + QStringLiteral(": neither a path (with a \"/\") nor a credential name");
        return std::nullopt;
    }
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty()) {
        error = QStringLiteral("%1: a credential name, but no credentials were passed "
                               "($CREDENTIALS_DIRECTORY is not set; write ./%1 for a file "
                               "in the current folder)")
                    .arg(value);
        return std::nullopt;
    }
    return ReadOwnerOnlySecret(folder + u'/' + value, error);
}

} // namespace varnok
