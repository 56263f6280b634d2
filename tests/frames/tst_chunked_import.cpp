// The batch decoder reads captures and exports in chunks: whatever the chunk size, it decodes
// the same records with the same receive times, in the same order, as the import of the whole
// file that the window uses, and leaves the same receive time behind for the next file.

#include "AwkwardInputs.h"
#include "frames/ChunkedImport.h"
#include "formats/RecordFormats.h"
#include "frames/Importers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <fstream>
#include <memory>

using namespace varnok;
using namespace varnok::testing;

namespace {

// Writes each decoded record as a JSON line, and the receive time left at the end of a file.
class TranscriptSink : public ImportSink {
public:
    // Keeps a reference, so the state must outlive the sink.
    explicit TranscriptSink(TelemetryState& state) : state_(state) {}
    std::string Text;

    // Records are numbered by the sink, per kind: the chunked reading puts each into record 1.
    void FrameDecoded(StoreKind kind, int recordNumber) override {
        // Counts records itself, per kind, because the chunked decoder reports every record as
        // number 1. The record is read out of the store at once, before the next decode can
        // replace it.
        AppendJsonRecord(Text, "", kind, ++decoded_[static_cast<std::size_t>(kind)],
                         state_.Store(kind).At(recordNumber));
    }
    // One line per failure, with the path and the reason, so a failure shows up in the transcript
    // compared between runs.
    void FileFailed(std::string_view path, std::string_view reason) override {
        Text += "failed " + std::string(path) + ": " + std::string(reason) + "\n";
    }
    void FileImported() override {
        // Records the receive time the file left behind, which the next file would start from.
        Text += "end of file, rx " + state_.CurrentRxTimestamp + "\n";
    }

private:
    TelemetryState& state_;
    // One counter per StoreKind value, indexed by the kind's integer value and starting at zero.
    std::array<int, 3> decoded_{};
};

// Binary mode keeps CR LF and KISS bytes exactly as given. The returned path is what both
// importers open.
std::string WriteFile(const QTemporaryDir& folder, const QString& name, const std::string& bytes) {
    const std::string path = folder.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// The whole-file import, with the receive time of the previous file as its start.
std::string WholeFileTranscript(const std::string& path, bool isExport) {
    auto state = std::make_unique<TelemetryState>();
    // A marker start time: a file that sets no receive time ends with "end of file, rx before the
    // file".
    state->CurrentRxTimestamp = "before the file";
    TranscriptSink sink(*state);
    if (isExport)
        ImportSatnogsCsv(*state, sink, path);
    else
        ImportKissFile(*state, sink, path);
    return sink.Text;
}

std::string ChunkedTranscript(const std::string& path, bool isExport, std::size_t chunkSize) {
    auto state = std::make_unique<TelemetryState>();
    state->CurrentRxTimestamp = "before the file";
    TranscriptSink sink(*state);
    if (isExport)
        DecodeSatnogsFileInChunks(*state, sink, path, chunkSize);
    else
        DecodeKissFileInChunks(*state, sink, path, chunkSize);
    // Called by hand, so the chunked transcript also ends with the end-of-file line and its
    // receive time, matching the whole-file one.
    sink.FileImported();
    return sink.Text;
}

} // namespace

class TestBatchImport : public QObject {
    Q_OBJECT

private slots:
    void chunksDecodeAsTheWholeFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("isExport");
        QTest::addColumn<QList<int>>("chunkSizes");
        // Sizes run from single bytes up to 1 << 20, which exceeds these inputs, so one run reads
        // everything in one chunk.
        const QList<int> all{1, 2, 3, 7, 64, 4097, 1 << 20};
        const QList<int> fewBytes{1, 2, 3, 5, 64};
        const QList<int> large{64, 4095, 4097, 65536, 1 << 20};
        const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        AwkwardInputs generate(3);
        QTest::newRow("capture with every awkward case")
            << bytes(generate.Capture(800)) << false << all;
        QTest::newRow("export with CR LF line ends, small")
            << bytes(generate.Export(60, true)) << true << fewBytes;
        QTest::newRow("export with LF alone, small")
            << bytes(generate.Export(60, false)) << true << fewBytes;
        QTest::newRow("export with CR LF line ends")
            << bytes(generate.Export(1500, true)) << true << large;
        QTest::newRow("export with LF alone")
            << bytes(generate.Export(1500, false)) << true << large;

        // An export line of 20 characters of time and separator plus 138 data characters, 158 in
        // all.
        const std::string line = "2021-01-07 06:13:20|" + std::string(138, 'A');
        QTest::newRow("empty export") << QByteArray() << true << fewBytes;
        QTest::newRow("export without line end") << bytes(line) << true << fewBytes;
        QTest::newRow("terminated line, then the same without line end")
            << bytes(line + "\r\n" + line) << true << fewBytes;
        QTest::newRow("empty lines at the end") << bytes(line + "\r\n\r\n\r\n") << true << fewBytes;
        QTest::newRow("empty lines alone") << QByteArray("\r\n\r\n") << true << fewBytes;
        QTest::newRow("one empty line, then text") << QByteArray("\r\nx") << true << fewBytes;
        // With 158 characters plus CR LF, each line takes 160 bytes. A chunk of 159 ends just
        // after the CR, 160 ends after the LF, and 161 reaches one byte into the next line.
        QTest::newRow("CR LF cut by a chunk after the CR")
            << bytes(line + "\r\n" + line + "\r\n" + line + "\r\n") << true
            << QList<int>{160, 159, 161};
        QTest::newRow("empty capture") << QByteArray() << false << fewBytes;
        QTest::newRow("capture without FEND") << bytes(std::string(500, 'x')) << false << fewBytes;
        // Thirty escaped FEND bytes in a row. Chunk sizes of 2 to 5 make some chunks end on a FESC
        // whose TFEND comes in the next chunk.
        QTest::newRow("FESC at a chunk's end before TFEND")
            << bytes(KissFrame('\x00', std::string(30, FEND) + std::string(39, 'x'))) << false
            << QList<int>{2, 3, 4, 5};
    }
    void chunksDecodeAsTheWholeFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, isExport);
        QFETCH(QList<int>, chunkSizes);
        QTemporaryDir folder;
        const std::string path =
            WriteFile(folder, isExport ? "input.csv" : "input.kss", content.toStdString());
        // The whole-file import is the reference that every chunk size must reproduce exactly,
        // including failure and end-of-file lines.
        const std::string expected = WholeFileTranscript(path, isExport);
        for (const int chunkSize : chunkSizes) {
            const std::string actual =
                ChunkedTranscript(path, isExport, static_cast<std::size_t>(chunkSize));
            QVERIFY2(actual == expected, qPrintable(QString("chunks of %1 bytes").arg(chunkSize)));
        }
    }

    // Pieces and lines far longer than the chunks and the limit: nothing decodes from them,
    // and a timestamp record's time far inside it is still found.
    void longPiecesAndLinesCrossManyChunks_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("isExport");
        QTest::addColumn<QByteArray>("lastRx");
        QTest::addColumn<int>("chunkSize");
        const std::string basic = std::string(69, '\x11');
        const std::string time = "2022-03-04 05:06:07.890 UTC";
        const std::string filler(300000, 'u');
        const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        const QByteArray before = "before the file";
        // With chunks of 1000 bytes, the 300000 filler bytes cross 300 chunks before the time is
        // reached.
        QTest::newRow("time after 300000 bytes")
            << bytes(KissFrame('\t', filler + time) + KissFrame('\0', basic)) << false
            << bytes(time) << 1000;
        // The FESC of the FEND in the time ends a chunk: 2 + 300000 + 19 + 1 bytes.
        const std::string escapedTime = "2022-03-04 05:06:07" + std::string(1, FEND) + "890 UTC";
        // The 300022 bytes up to the FESC are exactly twice 150011, so the second chunk ends on
        // the FESC and its follower starts the third.
        QTest::newRow("escape in the time, split from its FESC")
            << bytes(KissFrame('\t', filler + escapedTime) + KissFrame('\0', basic)) << false
            << bytes(escapedTime) << 150011;
        // The record's first "UTC" comes before the filler, so no time is taken from it and the
        // receive time stays at the start marker.
        QTest::newRow("first UTC too early")
            << bytes(KissFrame('\t', "UTC" + filler + time) + KissFrame('\0', basic)) << false
            << before << 1000;
        // A data frame of 300000 bytes decodes to nothing and leaves the receive time unchanged.
        QTest::newRow("long data piece")
            << bytes(KissFrame('\0', filler) + KissFrame('\0', basic)) << false << before << 1000;
        const std::string line = "2021-01-07 06:13:20|" + std::string(138, 'A');
        // The first line's time still becomes the receive time although its data is 300000 bytes.
        // The valid line after it then sets its own time.
        QTest::newRow("long line first")
            << bytes("1999-12-31 23:59:59|" + filler + "\r\n" + line + "\r\n") << true
            << QByteArray("1999-12-31 23:59:59") << 1000;
        // The file ends with filler and no line end, after two more long lines. The receive time
        // stays that of the first line.
        QTest::newRow("long lines repeated, then a frame")
            << bytes(line + "\r\n" + filler + "\r\n" + filler + "\r\n" + filler) << true
            << QByteArray("2021-01-07 06:13:20") << 1000;
    }
    void longPiecesAndLinesCrossManyChunks() {
        QFETCH(QByteArray, content);
        QFETCH(bool, isExport);
        QFETCH(QByteArray, lastRx);
        QFETCH(int, chunkSize);
        QTemporaryDir folder;
        const std::string path =
            WriteFile(folder, isExport ? "input.csv" : "input.kss", content.toStdString());
        const std::string expected = WholeFileTranscript(path, isExport);
        // Checks the reference first, so a wrong expected receive time fails here, before any
        // comparison with the chunked runs.
        QVERIFY(expected.find("end of file, rx " + lastRx.toStdString() + "\n") !=
                std::string::npos);
        // Each row runs with its own chunk size and with 1 << 20 bytes, which holds even the
        // largest content here in a single chunk.
        for (const std::size_t size : {static_cast<std::size_t>(chunkSize), std::size_t(1) << 20})
            QCOMPARE(ChunkedTranscript(path, isExport, size), expected);
    }

    void aFileThatCannotBeReadIsReported() {
        QTemporaryDir folder;
        auto state = std::make_unique<TelemetryState>();
        TranscriptSink sink(*state);
        const std::string missing = folder.filePath("missing.kss").toStdString();
        // Both decoders run with their default chunk size. One gets a missing file, the other a
        // folder, and both report to the same sink in order.
        DecodeKissFileInChunks(*state, sink, missing);
        DecodeSatnogsFileInChunks(*state, sink, folder.path().toStdString());
        // No end-of-file line appears, because only the failure callbacks are reached and
        // FileImported is not called here.
        QCOMPARE(sink.Text, "failed " + missing + ": No such file or directory\nfailed " +
                                folder.path().toStdString() + ": is a folder\n");
    }
};

QTEST_GUILESS_MAIN(TestBatchImport)
#include "tst_chunked_import.moc"
