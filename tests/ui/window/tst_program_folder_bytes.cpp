// The program finds its own folder whatever bytes its path holds: a copy of this test program in
// a folder whose name is Latin-1 (not UTF-8) reads conf.ini from there and puts its captures
// there, not in the current folder.
#include "config/ProgramFolders.h"
#include "ui/window/Form1.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace varnok;

namespace {

constexpr char ChildOption[] = "--start-window";

// In the copy: starts the window as the program does and prints what it found.
int RunAsChild(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Form1 window;
    const auto error = window.Form_Load();
    std::printf("folder=%s\n",
                QByteArray::fromStdString(ProgramFolderPath().string()).toHex().data());
    std::printf("captures=%s\n",
                QByteArray::fromStdString(window.CaptureFolder().string()).toHex().data());
    std::printf("host=%s\n", error ? "error" : window.Live().RemoteHost().toUtf8().constData());
    return 0;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

class ProgramFolderTest : public QObject {
    Q_OBJECT

private slots:
    void latin1FolderIsFoundForSettingsAndCaptures();
};

void ProgramFolderTest::latin1FolderIsFoundForSettingsAndCaptures() {
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const std::filesystem::path root = QFile::encodeName(base.path()).toStdString();
    const std::filesystem::path folder = root / "j\xFCrgen station";
    const std::filesystem::path current = root / "current";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(current);
    // QTemporaryDir cannot name the Latin-1 folder to remove it; the standard library can.
    struct RemoveAfter {
        std::filesystem::path Path;
        ~RemoveAfter() { std::filesystem::remove_all(Path); }
    } removeAfter{folder};
    const std::filesystem::path copy = folder / "program";
    std::filesystem::copy_file(QFile::encodeName(QCoreApplication::applicationFilePath()).data(),
                               copy);
    WriteFile(folder / "conf.ini", "TCP_SERVER=beside the program\n");
    WriteFile(current / "conf.ini", "TCP_SERVER=current folder\n");

    // The copy runs from another current folder; the shell gets the paths as bytes.
    const std::string command = "cd '" + current.string() + "' && QT_QPA_PLATFORM=offscreen '" +
                                copy.string() + "' " + ChildOption + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    QVERIFY(child != nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr)
        output += buffer;
    QCOMPARE(pclose(child), 0);

    const std::string hex = QByteArray::fromStdString(folder.string()).toHex().toStdString();
    QCOMPARE(output, "folder=" + hex + "\ncaptures=" + hex + "\nhost=BESIDE THE PROGRAM\n");
}

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], ChildOption) == 0)
        return RunAsChild(argc, argv);
    QApplication app(argc, argv);
    ProgramFolderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_folder_bytes.moc"
