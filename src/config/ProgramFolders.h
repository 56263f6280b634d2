#pragma once

#include <QString>

#include <filesystem>

namespace varnok {

// How the program finds its settings and where it writes.
enum class FolderMode {
    // A conf.ini beside the program: settings, captures, screenshots and the outbox all live in
    // the program's own folder.
    Portable,
    // No conf.ini beside the program: the user's XDG configuration and data folders.
    Installed,
};

// The settings file to read and the folder for everything the program writes.
struct ProgramFolders {
    FolderMode Mode = FolderMode::Portable;
    // The conf.ini that is read at start.
    QString ConfigFile;
    // Where the day's captures, screenshots and the outbox go.
    QString DataFolder;
    // Installed mode: the default settings that a missing ConfigFile is made from.
    QString DefaultConfig;
    // ConfigFile and DataFolder byte for byte as the file system names them: a folder name
    // that is no valid text in the locale's encoding (Latin-1 under UTF-8) cannot be held by
    // the texts above.
    std::filesystem::path ConfigPath;
    std::filesystem::path DataPath;
};

// The folder that holds the running program, byte for byte as the file system names it.
std::filesystem::path ProgramFolderPath();

// What preparing the folders did, or why it failed.
struct FolderSetup {
    // ConfigFile did not exist and was made from DefaultConfig just now.
    bool ConfigCreated = false;
    // The file or folder that could not be made, and the reason; empty when all went well.
    QString FailedPath;
    QString Problem;
    // The data folder could not be made: the reason (start-up goes on; writes report it).
    QString DataFolderProblem;
};

// The user's configuration and data folders as XDG names them: $XDG_CONFIG_HOME and
// $XDG_DATA_HOME when they hold an absolute path, else ~/.config and ~/.local/share.
QString XdgConfigHome();
QString XdgDataHome();

// Portable mode with everything in `programFolder`.
ProgramFolders PortableFolders(const QString& programFolder);
// Installed mode: $XDG_CONFIG_HOME/varnok/conf.ini, made from `defaultConfig` when missing, and
// $XDG_DATA_HOME/varnok/ for the files the program writes.
ProgramFolders InstalledFolders(const QString& defaultConfig);
// The installed default settings for a program that lives in `programFolder`: the package's
// configuration folder, found relative to the program (so /usr/bin gives /etc/varnok/conf.ini,
// and an unpacked copy under <root>/usr/bin finds <root>/etc/varnok/conf.ini).
QString InstalledDefaultConfig(const QString& programFolder);
// Portable mode when `programFolder` holds a conf.ini, installed mode otherwise.
ProgramFolders FindProgramFolders(const QString& programFolder);
ProgramFolders FindProgramFolders(const std::filesystem::path& programFolder);

// Installed mode: makes the configuration folder and copies the default settings there when
// the user has none (an existing file is never replaced), and makes the data folder. Portable
// mode: nothing to do.
FolderSetup PrepareProgramFolders(const ProgramFolders& folders);

} // namespace varnok
