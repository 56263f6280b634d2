// Portable and installed mode: where the settings are read from and where the program writes.
#include "config/ProgramFolders.h"
#include "ui/window/Form1.h"
#include "ui/window/Info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

namespace {

// Makes any missing parent folders first, so one call can put a file deep below the throw-away
// home. Returns false if the open fails or fewer bytes were written than given; callers wrap it in
// QVERIFY.
bool WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Gives an empty array when the file cannot be opened, so a comparison with expected contents
// fails rather than the test stopping.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A throw-away home: HOME points into it and the XDG variables are unset, until destroyed.
class ThrowAwayHome {
public:
    // Saves the three variables before changing them. Restore later treats a null saved value as
    // unset, so the environment after the test matches the one before.
    ThrowAwayHome()
        : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")),
          data_(qgetenv("XDG_DATA_HOME")) {
        // HOME points into the temporary folder and both XDG variables are unset. Installed-mode
        // paths then fall back to .config and .local/share below this home, as the expected paths
        // in the tests assume.
        qputenv("HOME", dir_.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }
    // Members are destroyed after this body runs, so the environment is put back before dir_
    // removes the temporary folder.
    ~ThrowAwayHome() {
        qputenv("HOME", home_);
        Restore("XDG_CONFIG_HOME", config_);
        Restore("XDG_DATA_HOME", data_);
    }
    // Copies are refused so that only one object restores the saved environment.
    ThrowAwayHome(const ThrowAwayHome&) = delete;
    ThrowAwayHome& operator=(const ThrowAwayHome&) = delete;

    bool IsValid() const { return dir_.isValid(); }
    // With no argument gives the home itself; otherwise a path below it, e.g. Path(".config")
    // gives "<temp>/.config".
    QString Path(const QString& below = QString()) const {
        return below.isEmpty() ? dir_.path() : dir_.filePath(below);
    }

private:
    // A null value means the variable was unset at construction, so it is unset again rather than
    // set to an empty string.
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // By QTemporaryDir's default, this folder is removed together with everything below it when
    // the object is destroyed.
    QTemporaryDir dir_;
    // Values saved at construction, which the destructor puts back.
    QByteArray home_;
    QByteArray config_;
    QByteArray data_;
};

// The installed default settings used by several tests. Its port 8123 is what they check to see
// that these settings, copied to the user file, were the ones read.
const QByteArray DefaultSettings = "# installed default\nTCP_SERVER = localhost\nTCP_PORT = 8123\n";

} // namespace

class ProgramFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void modeFollowsTheFileBesideTheProgram_data();
    void modeFollowsTheFileBesideTheProgram();
    void xdgVariablesChooseTheUserFolders_data();
    void xdgVariablesChooseTheUserFolders();
    void firstInstalledStartMakesTheSettingsOnce();
    void unmakeableDataFolderIsReportedAndTheStartGoesOn();
    void installedStartFailureNamesTheFile_data();
    void installedStartFailureNamesTheFile();
};

// Rows pair what sits beside the program with the expected mode. Both a file and a folder named
// conf.ini give portable mode, so the name being present decides, not its being a regular file.
void ProgramFoldersTest::modeFollowsTheFileBesideTheProgram_data() {
    QTest::addColumn<QString>("besideProgram"); // "file", "folder" or "" (nothing)
    QTest::addColumn<bool>("portable");

    QTest::newRow("conf.ini beside the program: portable") << "file" << true;
    QTest::newRow("conf.ini folder beside the program: portable") << "folder" << true;
    QTest::newRow("nothing beside the program: installed") << "" << false;
}

void ProgramFoldersTest::modeFollowsTheFileBesideTheProgram() {
    QFETCH(QString, besideProgram);
    QFETCH(bool, portable);

    ThrowAwayHome home;
    QVERIFY(home.IsValid());
    // A fake installation folder below the throw-away home, so nothing outside the temporary
    // folder is looked at or made.
    const QString program = home.Path(QStringLiteral("opt/varnok/bin"));
    QVERIFY(QDir().mkpath(program));
    const QString beside = program + QStringLiteral("/conf.ini");
    if (besideProgram == u"file")
        QVERIFY(WriteFile(beside, "# portable\n"));
    else if (besideProgram == u"folder")
        QVERIFY(QDir().mkpath(beside));

    // Only the program folder is passed in; in installed mode the user paths are expected to
    // follow HOME, because ThrowAwayHome unset the XDG variables.
    const ProgramFolders folders = FindProgramFolders(program);
    if (portable) {
        QCOMPARE(folders.Mode, FolderMode::Portable);
        QCOMPARE(folders.ConfigFile, beside);
        QCOMPARE(folders.DataFolder, program);
    } else {
        QCOMPARE(folders.Mode, FolderMode::Installed);
        QCOMPARE(folders.ConfigFile, home.Path(QStringLiteral(".config/varnok/conf.ini")));
        QCOMPARE(folders.DataFolder, home.Path(QStringLiteral(".local/share/varnok")));
        // The installed default is derived from the program folder and must end in
        // /etc/varnok/conf.ini below some prefix.
        QCOMPARE(folders.DefaultConfig, InstalledDefaultConfig(program));
        QVERIFY(folders.DefaultConfig.endsWith(QStringLiteral("/etc/varnok/conf.ini")));
    }
    // Portable mode makes nothing.
    if (portable) {
        // In portable mode, preparing the folders must create no settings, report no failed path
        // and leave no .config below the home.
        const FolderSetup setup = PrepareProgramFolders(folders);
        QVERIFY(!setup.ConfigCreated);
        QVERIFY(setup.FailedPath.isEmpty());
        QVERIFY(!QFileInfo::exists(home.Path(QStringLiteral(".config"))));
    }
}

// "<home>" is replaced at run time because the temporary path is unknown when rows are built. A
// null array leaves the variable unset, while "" sets it to empty; both must give the defaults.
void ProgramFoldersTest::xdgVariablesChooseTheUserFolders_data() {
    QTest::addColumn<QByteArray>("configHome"); // "<home>" stands for the throw-away home
    QTest::addColumn<QByteArray>("dataHome");
    QTest::addColumn<QString>("configFile"); // below the home
    QTest::addColumn<QString>("dataFolder");

    QTest::newRow("unset: ~/.config and ~/.local/share")
        << QByteArray() << QByteArray() << ".config/varnok/conf.ini"
        << ".local/share/varnok";
    // The trailing slash in "<home>/dat/" must still give ".../dat/varnok", with no doubled
    // separator.
    QTest::newRow("set: their folders")
        << QByteArray("<home>/cfg") << QByteArray("<home>/dat/") << "cfg/varnok/conf.ini"
        << "dat/varnok";
    QTest::newRow("empty: the defaults")
        << QByteArray("") << QByteArray("") << ".config/varnok/conf.ini"
        << ".local/share/varnok";
    // Relative values such as "cfg" and "./dat" are ignored and the defaults below HOME are used.
    QTest::newRow("relative: ignored")
        << QByteArray("cfg") << QByteArray("./dat") << ".config/varnok/conf.ini"
        << ".local/share/varnok";
}

void ProgramFoldersTest::xdgVariablesChooseTheUserFolders() {
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, dataHome);
    QFETCH(QString, configFile);
    QFETCH(QString, dataFolder);

    ThrowAwayHome home;
    QVERIFY(home.IsValid());
    // The bytes of the home path, to splice into the byte values given to qputenv.
    const QByteArray root = home.Path().toLocal8Bit();
    if (!configHome.isNull())
        qputenv("XDG_CONFIG_HOME", QByteArray(configHome).replace("<home>", root));
    if (!dataHome.isNull())
        qputenv("XDG_DATA_HOME", QByteArray(dataHome).replace("<home>", root));

    // Only ConfigFile and DataFolder are compared here, so the default path passed in is just a
    // fixed string.
    const ProgramFolders folders = InstalledFolders(QStringLiteral("/etc/varnok/conf.ini"));
    QCOMPARE(folders.ConfigFile, home.Path(configFile));
    QCOMPARE(folders.DataFolder, home.Path(dataFolder));
}

// The first installed start must copy the default into the user settings byte for byte, make the
// data folder and say so once. A second start must keep the user's edits and stay silent.
void ProgramFoldersTest::firstInstalledStartMakesTheSettingsOnce() {
    ThrowAwayHome home;
    QVERIFY(home.IsValid());
    const QString defaultConfig = home.Path(QStringLiteral("root/etc/varnok/conf.ini"));
    QVERIFY(WriteFile(defaultConfig, DefaultSettings));
    const ProgramFolders folders = InstalledFolders(defaultConfig);
    const QString userConfig = home.Path(QStringLiteral(".config/varnok/conf.ini"));
    const QString dataFolder = home.Path(QStringLiteral(".local/share/varnok"));

    {
        // Scoped so that this window is destroyed before the second start.
        Form1 window;
        const std::optional<ConfigError> error = window.Form_Load(folders);
        if (error)
            QFAIL(qPrintable(error->Message()));
        QCOMPARE(ReadFile(userConfig), DefaultSettings);
        QVERIFY(QFileInfo(dataFolder).isDir());
        // Masks out the read and write bits for others; comparing with empty Permissions checks
        // that both are off, whatever the owner and group bits are.
        QCOMPARE(QFileInfo(dataFolder).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(window.Live().RemotePort(), 8123);
        // ImagePath ends in a separator because screenshot names are glued straight onto it (see
        // the "glued" row in the screenshot tests).
        QCOMPARE(window.ImagePath, QDir::toNativeSeparators(dataFolder + QStringLiteral("/")));
        // Said once, with both files named.
        QVERIFY2(window.Text4->text().contains(QDir::toNativeSeparators(userConfig)) &&
                     window.Text4->text().contains(QDir::toNativeSeparators(defaultConfig)),
                 qPrintable(window.Text4->text()));
        // Info names the settings file and the data folder.
        window.MnuInfo_Click();
        // MnuInfo_Click is expected to open the dialog that InfoDialog returns; null means none
        // was shown.
        QVERIFY(window.InfoDialog() != nullptr);
        QCOMPARE(window.InfoDialog()->ConfigFileText(), QDir::toNativeSeparators(userConfig));
        QCOMPARE(window.InfoDialog()->DataFolderText(), QDir::toNativeSeparators(dataFolder));
    }

    // The user's edits stay; the default is not copied again and nothing is said.
    const QByteArray edited = "TCP_SERVER = localhost\nTCP_PORT = 8124\n";
    // The user's file now asks for port 8124 and the default for port 1. Copying the default again
    // would both change the file and give port 1.
    QVERIFY(WriteFile(userConfig, edited));
    QVERIFY(WriteFile(defaultConfig, "TCP_PORT = 1\n"));
    Form1 window;
    const std::optional<ConfigError> error = window.Form_Load(folders);
    if (error)
        QFAIL(qPrintable(error->Message()));
    QCOMPARE(ReadFile(userConfig), edited);
    QCOMPARE(window.Live().RemotePort(), 8124);
    // The note appears only on the start that made the settings.
    QVERIFY2(window.Text4->text().isEmpty(), qPrintable(window.Text4->text()));
}

// A plain file is put where the data folder belongs, so the folder cannot be made. The start must
// still read the settings (port 8123) and report both notes.
void ProgramFoldersTest::unmakeableDataFolderIsReportedAndTheStartGoesOn() {
    ThrowAwayHome home;
    QVERIFY(home.IsValid());
    const QString defaultConfig = home.Path(QStringLiteral("root/etc/varnok/conf.ini"));
    QVERIFY(WriteFile(defaultConfig, DefaultSettings));
    const QString dataFolder = home.Path(QStringLiteral(".local/share/varnok"));
    QVERIFY(WriteFile(dataFolder, "a file where the folder belongs\n"));

    Form1 window;
    const std::optional<ConfigError> error = window.Form_Load(InstalledFolders(defaultConfig));
    if (error)
        QFAIL(qPrintable(error->Message()));
    QCOMPARE(window.Live().RemotePort(), 8123);
    // Both notes: the settings made, and the folder that cannot be made.
    QVERIFY2(window.Text4->text().contains(QStringLiteral("was made from")) &&
                 window.Text4->text().contains(QDir::toNativeSeparators(dataFolder)),
             qPrintable(window.Text4->text()));
}

// Each row gives a setup, the expected error line (0 when no line applies) and part of the problem
// text. "<default>" is replaced by the native path of the default at run time.
void ProgramFoldersTest::installedStartFailureNamesTheFile_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problemPart"); // "<default>" stands for the default's path

    QTest::newRow("no default settings") << "no default" << 0 << "<default> does not exist";
    QTest::newRow("default is a folder") << "default folder" << 0 << "not a regular file";
    QTest::newRow("user settings broken") << "broken user file" << 2 << "no \"=\"";
    // A file at .config/varnok blocks the folder in which the user settings would be made.
    QTest::newRow("config folder is a file") << "config folder blocked" << 0 << "folder";
}

void ProgramFoldersTest::installedStartFailureNamesTheFile() {
    QFETCH(QString, setup);
    QFETCH(int, line);
    QFETCH(QString, problemPart);

    ThrowAwayHome home;
    QVERIFY(home.IsValid());
    const QString defaultConfig = home.Path(QStringLiteral("root/etc/varnok/conf.ini"));
    const QString userConfig = home.Path(QStringLiteral(".config/varnok/conf.ini"));
    if (setup == u"default folder")
        QVERIFY(QDir().mkpath(defaultConfig));
    else if (setup != u"no default")
        QVERIFY(WriteFile(defaultConfig, DefaultSettings));
    if (setup == u"broken user file")
        QVERIFY(WriteFile(userConfig, "TCP_PORT = 8001\nTCP_SERVER localhost\n"));
    if (setup == u"config folder blocked")
        QVERIFY(WriteFile(home.Path(QStringLiteral(".config/varnok")), "a file\n"));

    Form1 window;
    const std::optional<ConfigError> error = window.Form_Load(InstalledFolders(defaultConfig));
    QVERIFY(error.has_value());
    // Every failure is reported against the user settings file, even when the default is the
    // problem; the default's path then appears in Problem.
    QCOMPARE(error->File, userConfig);
    QCOMPARE(error->Line, line);
    problemPart.replace(QStringLiteral("<default>"), QDir::toNativeSeparators(defaultConfig));
    QVERIFY2(error->Problem.contains(problemPart), qPrintable(error->Problem));
    QVERIFY(error->Message().contains(QDir::toNativeSeparators(userConfig)));
    // Port 0 shows that no settings were applied after the failure.
    QCOMPARE(window.Live().RemotePort(), 0);
    // A failed first start leaves no half-made settings behind.
    if (setup != u"broken user file")
        QVERIFY(!QFileInfo::exists(userConfig));
}

// QTEST_MAIN supplies main() and the application object that the Form1 windows in these tests are
// created under.
QTEST_MAIN(ProgramFoldersTest)
#include "tst_program_folders.moc"
