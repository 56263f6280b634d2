#include "config/ProgramFolders.h"

#include "common/RegularFile.h"
#include "config/PathText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <system_error>

#ifndef VARNOK_CONFIG_FROM_BINDIR
// Where the installed default settings lie, seen from the programs' folder (/usr/bin ->
// /etc/varnok). The build sets it from its install folders.
#define VARNOK_CONFIG_FROM_BINDIR "../../etc/varnok"
#endif

namespace varnok {

namespace {

constexpr const char* ConfigName = "conf.ini";
constexpr const char* FolderName = "varnok";
// A settings file is small; anything bigger is not one.
constexpr qint64 MaxDefaultConfigBytes = 64 * 1024;

// An XDG base folder: the variable's value when it is an absolute path (relative values are
// invalid and ignored), else the fallback below the home folder.
QString XdgFolder(const char* variable, const QString& belowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + belowHome);
}

// Makes `folder` and its parents; a folder made here is private to the user.
bool MakeFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

// Copies the default settings to `target`, which must not exist yet. Returns the problem, or
// an empty text.
QString CopyDefaultConfig(const QString& source, const QString& target) {
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return QStringLiteral("there is no settings file, and the default %1 does not exist")
            .arg(QDir::toNativeSeparators(source));
    if (NotRegularFileReason(PathFromText(source)))
        return QStringLiteral("the default %1 is not a regular file")
            .arg(QDir::toNativeSeparators(source));
    if (sourceInfo.size() > MaxDefaultConfigBytes)
        return QStringLiteral("the default %1 is larger than 64 KiB")
            .arg(QDir::toNativeSeparators(source));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("the default %1 cannot be opened: %2")
            .arg(QDir::toNativeSeparators(source), in.errorString());
    const QByteArray content = in.read(MaxDefaultConfigBytes + 1);
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("the default %1 cannot be read: %2")
            .arg(QDir::toNativeSeparators(source), in.errorString());

    if (!MakeFolder(QFileInfo(target).absolutePath()))
        return QStringLiteral("its folder cannot be made");
    // NewOnly: a file that appeared in the meantime is the user's and stays as it is.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("it cannot be made: %1").arg(out.errorString());
    const bool written = out.write(content) == content.size() && out.flush();
    const QString reason = out.errorString();
    out.close();
    if (!written || out.error() != QFileDevice::NoError) {
        out.remove(); // no half-written settings
        return QStringLiteral("it cannot be written: %1").arg(reason);
    }
    return QString();
}

} // namespace

std::filesystem::path ProgramFolderPath() {
#ifdef __linux__
    // The link names the executable in raw bytes; Qt's own answer is a text in the locale's
    // encoding, which cannot hold every byte and then names no folder at all.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path())
        return program.parent_path();
#endif
    return PathFromText(QCoreApplication::applicationDirPath());
}

QString XdgConfigHome() {
    return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString XdgDataHome() {
    return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

ProgramFolders PortableFolders(const QString& programFolder) {
    const QString folder = QDir(programFolder).absolutePath();
    ProgramFolders folders;
    folders.Mode = FolderMode::Portable;
    folders.ConfigFile = QDir(folder).filePath(QString::fromLatin1(ConfigName));
    folders.DataFolder = folder;
    folders.ConfigPath = PathFromText(folders.ConfigFile);
    folders.DataPath = PathFromText(folder);
    return folders;
}

ProgramFolders InstalledFolders(const QString& defaultConfig) {
    ProgramFolders folders;
    folders.Mode = FolderMode::Installed;
    folders.ConfigFile = XdgConfigHome() + QLatin1Char('/') + QLatin1String(FolderName) +
                         QLatin1Char('/') + QLatin1String(ConfigName);
    folders.DataFolder = XdgDataHome() + QLatin1Char('/') + QLatin1String(FolderName);
    folders.DefaultConfig = defaultConfig;
    folders.ConfigPath = PathFromText(folders.ConfigFile);
    folders.DataPath = PathFromText(folders.DataFolder);
    return folders;
}

QString InstalledDefaultConfig(const QString& programFolder) {
    return QDir::cleanPath(QDir(programFolder).absolutePath() + QLatin1Char('/') +
                           QLatin1String(VARNOK_CONFIG_FROM_BINDIR) + QLatin1Char('/') +
                           QLatin1String(ConfigName));
}

ProgramFolders FindProgramFolders(const QString& programFolder) {
    const QString besideProgram = QDir(programFolder).filePath(QString::fromLatin1(ConfigName));
    // Anything named conf.ini beside the program makes it portable; reading it reports a
    // folder or an unreadable file by name.
    if (QFileInfo(besideProgram).exists() || QFileInfo(besideProgram).isSymLink())
        return PortableFolders(programFolder);
    return InstalledFolders(InstalledDefaultConfig(programFolder));
}

ProgramFolders FindProgramFolders(const std::filesystem::path& programFolder) {
    const std::filesystem::path besideProgram = programFolder / ConfigName;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(besideProgram, error)))
        return InstalledFolders(InstalledDefaultConfig(TextFromPath(programFolder)));
    ProgramFolders folders = PortableFolders(TextFromPath(programFolder));
    folders.ConfigPath = besideProgram;
    folders.DataPath = programFolder;
    return folders;
}

FolderSetup PrepareProgramFolders(const ProgramFolders& folders) {
    FolderSetup setup;
    if (folders.Mode != FolderMode::Installed)
        return setup;
    const QFileInfo config(folders.ConfigFile);
    if (!config.exists() && !config.isSymLink()) {
        const QString problem = CopyDefaultConfig(folders.DefaultConfig, folders.ConfigFile);
        if (!problem.isEmpty()) {
            setup.FailedPath = folders.ConfigFile;
            setup.Problem = problem;
            return setup;
        }
        setup.ConfigCreated = true;
    }
    if (!MakeFolder(folders.DataFolder))
        setup.DataFolderProblem = QStringLiteral("the folder %1 cannot be made")
                                      .arg(QDir::toNativeSeparators(folders.DataFolder));
    return setup;
}

} // namespace varnok
