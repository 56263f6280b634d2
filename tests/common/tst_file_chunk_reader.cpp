// The chunk reader: pieces of any size that add up to the file, reads at offsets, and only
// regular files opened.
#include "OutputTestSupport.h"
#include "common/FileChunkReader.h"

#include <QTest>

#include <string>

using namespace varnok;

namespace {

// Bytes that differ at every offset within a chunk, so that a misplaced piece shows.
std::string Pattern(std::size_t size) {
    // Byte i is (7i + i/251) mod 256: offsets 0, 1 and 2 give 0, 7 and 14, and offset 256 gives 1
    // rather than repeating 0, so a piece read from the wrong place in a 256- or 512-byte chunk
    // differs.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

class TestFileChunkReader : public QObject {
    Q_OBJECT

private slots:
    void readsAddUpToTheFileAcrossChunkEnds_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::newRow("empty file") << 0 << 16;
        QTest::newRow("one byte at a time") << 1000 << 1;
        QTest::newRow("file a whole number of chunks") << 4096 << 512;
        // 4097 bytes in 512-byte chunks take eight full reads, then a read of 1 byte, then 0.
        QTest::newRow("last chunk short") << 4097 << 512;
        QTest::newRow("chunk larger than the file") << 300 << 4096;
    }
    void readsAddUpToTheFileAcrossChunkEnds() {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QTemporaryDir folder;
        const QString path = folder.filePath("capture.kss");
        const std::string content = Pattern(static_cast<std::size_t>(size));
        QVERIFY(outputtest::WriteAll(path, QByteArray::fromStdString(content)));
        FileChunkReader reader;
        std::string reason;
        QVERIFY2(reader.Open(path.toStdString(), reason), reason.c_str());
        QCOMPARE(reader.Size(), static_cast<std::uint64_t>(size));
        std::string read;
        std::string buffer(static_cast<std::size_t>(chunk), '\0');
        // The loop stops at the first Read that returns 0; Failed must then be false, so reaching
        // the end is not an error.
        while (const std::size_t got = reader.Read(buffer.data(), buffer.size()))
            read.append(buffer.data(), got);
        QVERIFY(!reader.Failed());
        QVERIFY(read == content);
    }

    void readAtTakesTheBytesAtAnOffset_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ok");
        QTest::newRow("start") << 0 << 10 << true;
        QTest::newRow("middle, after an earlier read") << 3000 << 500 << true;
        // 4000 + 97 = 4097 ends exactly at the last byte; 98 asks for one byte past the end and
        // must fail.
        QTest::newRow("up to the last byte") << 4000 << 97 << true;
        QTest::newRow("past the end") << 4000 << 98 << false;
    }
    void readAtTakesTheBytesAtAnOffset() {
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(bool, ok);
        QTemporaryDir folder;
        const QString path = folder.filePath("capture.kss");
        const std::string content = Pattern(4097);
        QVERIFY(outputtest::WriteAll(path, QByteArray::fromStdString(content)));
        FileChunkReader reader;
        std::string reason;
        QVERIFY(reader.Open(path.toStdString(), reason));
        // A sequential read of 100 bytes first moves the reader, so ReadAt must count its offset
        // from the start of the file, not from the current position.
        std::string first(100, '\0');
        QCOMPARE(reader.Read(first.data(), first.size()), first.size());
        std::string bytes(static_cast<std::size_t>(count), '\0');
        QCOMPARE(reader.ReadAt(static_cast<std::uint64_t>(offset), bytes.data(), bytes.size()), ok);
        if (ok)
            QVERIFY(bytes == content.substr(static_cast<std::size_t>(offset),
                                            static_cast<std::size_t>(count)));
        // A ReadAt that cannot fill the buffer must also leave the reader marked as failed.
        QCOMPARE(reader.Failed(), !ok);
    }

    void onlyARegularFileIsOpened_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "folder" << "is a folder";
        QTest::newRow("named pipe") << "fifo" << "is not a regular file";
        // A missing file reports the system's text for ENOENT, while folder and pipe get reasons
        // of their own.
        QTest::newRow("missing") << "missing" << "No such file or directory";
    }
    void onlyARegularFileIsOpened() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Opening a named pipe for reading can wait for a writer; FailIfBlockedFor(10) here is
        // paired with FailIfBlockedFor(0) at the end.
        outputtest::FailIfBlockedFor(10);
        QTemporaryDir folder;
        // encodeName gives the path in the local file-name encoding that std::filesystem takes.
        const std::filesystem::path path =
            QFile::encodeName(folder.filePath("input")).toStdString();
        // For the missing case nothing is created at the path.
        if (kind == "folder")
            QVERIFY(std::filesystem::create_directory(path));
        else if (kind == "fifo")
            QVERIFY(outputtest::MakeFifo(path));
        FileChunkReader reader;
        std::string got;
        QVERIFY(!reader.Open(path, got));
        QCOMPARE(QString::fromStdString(got), reason);
        outputtest::FailIfBlockedFor(0);
    }
};

QTEST_GUILESS_MAIN(TestFileChunkReader)
#include "tst_file_chunk_reader.moc"
