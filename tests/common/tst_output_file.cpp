// The atomic writer: a failed write keeps the old file, a target that is no regular file is
// refused unopened, and no temporary file stays behind.
#include "OutputTestSupport.h"
#include "common/OutputFile.h"

#include <QTest>

#include <string>

using namespace varnok;
using namespace outputtest;

class TestOutputFile : public QObject {
    Q_OBJECT

private slots:
    void init() { FailIfBlockedFor(20); }
    void cleanup() { FailIfBlockedFor(0); }

    // The disk fills up part-way: the file keeps its old content, and nothing is left over.
    void aFailedWriteLeavesTheOldFileIntact_data() {
        QTest::addColumn<int>("bytes");
        QTest::newRow("one block more than the disk has") << 8 * 1024;
        QTest::newRow("many blocks more than the disk has") << 1024 * 1024;
    }
    void aFailedWriteLeavesTheOldFileIntact() {
        QFETCH(int, bytes);
        SmallDisk disk(64);
        QVERIFY2(disk.Mounted(), disk.Error().c_str());
        const std::filesystem::path target = disk.Path() / "report.tlm";
        QVERIFY(WriteFileAtomically(target, "old content\n").Ok);
        QVERIFY(disk.Fill());
        const OutputWriteResult result =
            WriteFileAtomically(target, std::string(static_cast<std::size_t>(bytes), 'n'));
        QVERIFY(!result.Ok);
        QCOMPARE(QString::fromStdString(result.Reason), QStringLiteral("No space left on device"));
        QCOMPARE(ReadAll(QString::fromStdString(target.string())), QByteArray("old content\n"));
        QCOMPARE(HiddenFiles(disk.Path()), QStringList());
    }

    // A named pipe would block the writer, a device would swallow the bytes, a folder would be
    // replaced: each is refused by name and left as it was.
    void aTargetThatIsNoRegularFileIsRefusedUnopened_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe") << "fifo" << "is a named pipe";
        QTest::newRow("folder") << "folder" << "is a folder";
        QTest::newRow("device") << "device" << "is a device";
    }
    void aTargetThatIsNoRegularFileIsRefusedUnopened() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const std::filesystem::path base = QFile::encodeName(folder.path()).toStdString();
        std::filesystem::path target = base / "out";
        if (kind == "fifo")
            QVERIFY(MakeFifo(target));
        else if (kind == "folder")
            QVERIFY(std::filesystem::create_directory(target));
        else
            target = "/dev/null";
        for (const bool append : {false, true}) {
            const OutputWriteResult result =
                append ? AppendToFile(target, "bytes") : WriteFileAtomically(target, "bytes");
            QVERIFY(!result.Ok);
            QCOMPARE(QString::fromStdString(result.Reason), reason);
        }
        QVERIFY(!std::filesystem::is_regular_file(target));
        QCOMPARE(HiddenFiles(base), QStringList());
    }

    // After a write the folder holds the target alone, with exactly the bytes written.
    void theTemporaryFileIsGoneAfterSuccess() {
        QTemporaryDir folder;
        const std::filesystem::path base = QFile::encodeName(folder.path()).toStdString();
        const std::filesystem::path target = base / "export.csv";
        for (const std::string& content :
             {std::string("first\n"), std::string(), std::string(100000, 'x')}) {
            QVERIFY(WriteFileAtomically(target, content).Ok);
            QCOMPARE(ReadAll(QString::fromStdString(target.string())),
                     QByteArray::fromStdString(content));
            QCOMPARE(HiddenFiles(base), QStringList());
            QCOMPARE(std::distance(std::filesystem::directory_iterator(base),
                                   std::filesystem::directory_iterator()),
                     std::ptrdiff_t(1));
        }
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_output_file.moc"
