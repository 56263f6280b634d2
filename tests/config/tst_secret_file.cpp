// Secret files (passwords, tokens): read only when their owner alone may read them.
#include "OutputTestSupport.h"
#include "config/SecretFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

class TestSecretFile : public QObject {
    Q_OBJECT

private slots:
    // Each row writes content with the given permissions, or writes no file for -1, and names
    // either the secret expected after "=" or the error text that follows the path.
    void onlyAnOwnerOnlyFileIsRead_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("permissions"); // QFile::Permissions; -1: no file at all
        QTest::addColumn<QString>("result");  // the secret, or the error after "<path>: "
        const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
        // Both CR and LF are cut off, and everything after the first line is ignored.
        QTest::newRow("owner alone: first line, line end dropped")
            << QByteArray("s3cret\r\nsecond line\n") << owner << "=s3cret";
        QTest::newRow("owner may only read") << QByteArray("tok") << int(QFile::ReadOwner)
                                             << "=tok";
        // The same refusal is expected for each of the three group or other bits tried, whether
        // the bit grants reading or writing.
        QTest::newRow("group may read")
            << QByteArray("s3cret\n") << int(owner | QFile::ReadGroup)
            << "readable by group or others; allow its owner alone (chmod 600)";
        QTest::newRow("group may write")
            << QByteArray("s3cret\n") << int(owner | QFile::WriteGroup)
            << "readable by group or others; allow its owner alone (chmod 600)";
        QTest::newRow("world may read")
            << QByteArray("s3cret\n") << int(owner | QFile::ReadOther)
            << "readable by group or others; allow its owner alone (chmod 600)";
        // The error is expected to carry the system's message for a missing file.
        QTest::newRow("missing") << QByteArray() << -1 << "No such file or directory";
        QTest::newRow("empty first line") << QByteArray("\nlater\n") << owner << "is empty";
        // 4097 bytes is one byte past 4 KiB (4096), with no line end at all.
        QTest::newRow("longer than 4 KiB")
            << QByteArray(4097, 'x') << owner << "longer than 4 KiB";
    }
    void onlyAnOwnerOnlyFileIsRead() {
        QFETCH(QByteArray, content);
        QFETCH(int, permissions);
        QFETCH(QString, result);
        QTemporaryDir folder;
        const QString path = folder.filePath("secret");
        if (permissions >= 0) {
            QVERIFY(outputtest::WriteAll(path, content));
            QVERIFY(QFile::setPermissions(path, QFile::Permissions(permissions)));
        }
        QString error;
        const std::optional<QByteArray> secret = ReadOwnerOnlySecret(path, error);
        // The "=" prefix keeps a returned secret apart from an error text; an error is expected in
        // the form "<path>: <text>".
        QCOMPARE(secret ? "=" + QString::fromUtf8(*secret) : error,
                 result.startsWith('=') ? result : path + ": " + result);
    }

    // A folder or a named pipe in the secret's place is refused and never waited on.
    void aSecretThatIsNoRegularFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("named pipe") << "fifo";
    }
    void aSecretThatIsNoRegularFileIsRefused() {
        QFETCH(QString, kind);
        // This is paired with FailIfBlockedFor(0) after the read, so the guard covers the setup
        // and a read of a path that could block, such as a pipe with no writer.
        outputtest::FailIfBlockedFor(10);
        QTemporaryDir folder;
        const QString path = folder.filePath("secret");
        if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(outputtest::MakeFifo(QFile::encodeName(path).toStdString()));
        // Owner-only permissions, with execute so the folder stays usable, meet the owner-only
        // rule, so the refusal can only come from the file type.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QString error;
        QVERIFY(!ReadOwnerOnlySecret(path, error));
        QCOMPARE(error, path + ": is not a regular file");
        outputtest::FailIfBlockedFor(0);
    }
};

QTEST_GUILESS_MAIN(TestSecretFile)
#include "tst_secret_file.moc"
