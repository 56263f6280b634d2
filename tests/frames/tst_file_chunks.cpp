// Captures are read a chunk at a time: a file import must give exactly what an import of the
// same bytes held whole gives, wherever the chunk ends fall. And a frame of thousands of bytes
// is logged with its first 1024 hexadecimal digits and its byte count, from every source.
#include "LiveTestSupport.h"
#include "RecordingImportSink.h"
#include "TestFrames.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/LiveReceiver.h"
#include "frames/LoggedHex.h"
#include "telemetry/ByteTexts.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <memory>

using namespace varnok;
using namespace varnok::testing;

namespace {

std::string Stamp(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "2021-01-07 06:%02d:%02d.%03d UTC", (i / 60) % 60, i % 60,
                  i % 1000);
    return text;
}

// Capture entries from `first` on until the capture holds at least `bytes` bytes: a timestamp
// record, then a basic, housekeeping or extra frame in turn, with bytes that need escaping.
void AppendEntries(std::string& capture, std::size_t bytes, int& frame) {
    while (capture.size() < bytes) {
        capture += TimestampRecordBytes(Stamp(frame));
        std::string body;
        switch (frame % 3) {
        case 0:
            body = '\0' + BasicFrame(7000 + frame % 2000);
            break;
        case 1:
            body = '\0' + KissHousekeepingBody(7000 + frame % 2000);
            break;
        default:
            body = '\0' + std::string(150, '\xC0'); // all FENDs, escaped
            break;
        }
        capture += KissFrame(body[0], std::string_view(body).substr(1));
        ++frame;
    }
}

// What an import left behind: the log and the records of every store.
struct ImportResult {
    std::unique_ptr<TelemetryState> State = std::make_unique<TelemetryState>();
    RecordingImportSink Sink;
};

void Compare(const ImportResult& got, const ImportResult& want) {
    QCOMPARE(got.Sink.LogLines.size(), want.Sink.LogLines.size());
    QVERIFY(got.Sink.LogLines == want.Sink.LogLines);
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        QCOMPARE(got.State->Count(kind), want.State->Count(kind));
        for (int n = 1; n <= got.State->Count(kind); ++n) {
            const TelemetryRecord& a = got.State->Store(kind).At(n);
            const TelemetryRecord& b = want.State->Store(kind).At(n);
            QVERIFY(std::memcmp(a.ChannelValues.data(), b.ChannelValues.data(),
                                sizeof(double) * a.ChannelValues.size()) == 0);
            QCOMPARE(a.RxTimestamp, b.RxTimestamp);
        }
    }
    QCOMPARE(got.State->DroppedFrames, want.State->DroppedFrames);
}

// The hexadecimal part of a log line: what follows its last " | ".
std::string HexPart(const std::string& line) {
    return line.substr(line.rfind(" | ") + 3);
}

std::string ExpectedLogged(const std::string& digits, std::size_t bytes) {
    if (digits.size() <= MaxLoggedHexDigits)
        return digits;
    return digits.substr(0, MaxLoggedHexDigits) + "... (" + std::to_string(bytes) + " bytes)";
}

} // namespace

class ChunkedImportTest : public QObject {
    Q_OBJECT

private slots:
    void fileImportMatchesTheWholeContent_data();
    void fileImportMatchesTheWholeContent();
    void longFrameIsLoggedCutWithItsByteCount_data();
    void longFrameIsLoggedCutWithItsByteCount();
};

void ChunkedImportTest::fileImportMatchesTheWholeContent_data() {
    QTest::addColumn<QByteArray>("layout");
    // Letters stand for parts of the file: e entries up to the next chunk end and a little
    // beyond, g garbage without FEND longer than a chunk, f one FEND, c a cut-off frame, and,
    // each longer than a chunk, l a data piece full of escapes, t a timestamp record whose time
    // comes at its end, n a timestamp record without a time; d a frame without a time of its own.
    QTest::newRow("frames across two chunk ends") << QByteArray("ee");
    QTest::newRow("garbage longer than a chunk before the first FEND") << QByteArray("gfe");
    QTest::newRow("a piece longer than a chunk between frames") << QByteArray("efgfe");
    QTest::newRow("ends inside a frame") << QByteArray("ec");
    QTest::newRow("no FEND at all") << QByteArray("g");
    QTest::newRow("a data piece longer than a chunk, with escapes") << QByteArray("ele");
    QTest::newRow("a timestamp record longer than a chunk sets the time") << QByteArray("etde");
    QTest::newRow("a timestamp record longer than a chunk without a time")
        << QByteArray("ende");
}

void ChunkedImportTest::fileImportMatchesTheWholeContent() {
    QFETCH(QByteArray, layout);
    std::string capture;
    int frame = 0;
    for (const char part : layout) {
        switch (part) {
        case 'e':
            AppendEntries(capture, capture.size() + InputChunkBytes + 1000, frame);
            break;
        case 'g':
            capture.append(InputChunkBytes + 77, 'x');
            break;
        case 'f':
            capture += FEND;
            break;
        case 'c':
            capture += KissFrame('\0', BasicFrame(7777)).substr(0, 30);
            break;
        case 'l':
        case 'n': {
            std::string escaped(1, part == 'l' ? '\0' : TimestampCommand);
            while (escaped.size() < InputChunkBytes + 5000)
                escaped += "\xDB\xDC\xDB\xDD\xDB\x41";
            capture += FEND + escaped + FEND;
            break;
        }
        case 't':
            capture += FEND + (TimestampCommand + std::string(InputChunkBytes + 100, 'x')) +
                       Stamp(3599) + FEND;
            break;
        case 'd':
            capture += KissFrame('\0', BasicFrame(1234));
            break;
        }
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("pass.kss")).toStdString();
    std::ofstream(path, std::ios::binary)
        .write(capture.data(), static_cast<std::streamsize>(capture.size()));

    ImportResult fromFile;
    ImportKissFile(*fromFile.State, fromFile.Sink, path);
    ImportResult whole;
    ImportKissContent(*whole.State, whole.Sink, capture);
    Compare(fromFile, whole);
    if (layout.contains('e'))
        QVERIFY(fromFile.State->BasicCount > 0);
    QCOMPARE(fromFile.Sink.Refreshes, 1);
}

void ChunkedImportTest::longFrameIsLoggedCutWithItsByteCount_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("bytes");
    QTest::newRow("KISS 512 bytes: 1024 digits, whole") << "kiss" << 512;
    QTest::newRow("KISS 513 bytes: cut") << "kiss" << 513;
    QTest::newRow("KISS 2040 bytes") << "kiss" << 2040;
    QTest::newRow("SatNOGS 1024 digits, whole") << "satnogs" << 512;
    QTest::newRow("SatNOGS 1025 digits: cut, odd digit counts as a byte") << "satnogs-odd" << 513;
    QTest::newRow("SatNOGS 5 MB of digits") << "satnogs" << (5 << 20) / 2;
    QTest::newRow("live 512 bytes: whole") << "live" << 512;
    QTest::newRow("live 2040 bytes") << "live" << 2040;
}

void ChunkedImportTest::longFrameIsLoggedCutWithItsByteCount() {
    QFETCH(QString, source);
    QFETCH(int, bytes);
    std::string body(static_cast<std::size_t>(bytes), '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(0x21 + i % 90); // never FEND or FESC
    const std::string digits = HexText(body);

    std::string logged;
    if (source == QStringLiteral("kiss")) {
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportKissContent(*state, sink, KissFrame('\0', body));
        QCOMPARE(sink.LogLines.size(), std::size_t{1});
        logged = HexPart(sink.LogLines[0]);
        QCOMPARE(logged, ExpectedLogged(digits, body.size()));
    } else if (source.startsWith(QStringLiteral("satnogs"))) {
        // Lower-case digits: the log keeps the line's own text.
        std::string text = digits;
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (source.endsWith(QStringLiteral("odd")))
            text.pop_back();
        auto state = std::make_unique<TelemetryState>();
        RecordingImportSink sink;
        ImportSatnogsContent(*state, sink, "2021-01-07 06:13:20|" + text + "\r\n");
        QCOMPARE(sink.LogLines.size(), std::size_t{3});
        logged = HexPart(sink.LogLines[2]);
        QCOMPARE(logged, ExpectedLogged(text, body.size()));
    } else {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        auto state = std::make_unique<TelemetryState>();
        livetest::RecordingSink sink;
        LiveReceiver receiver(*state, sink, folder.path().toStdString());
        receiver.HandleRead(KissFrame('\0', body));
        QCOMPARE(sink.Log.size(), std::size_t{1});
        QVERIFY(sink.Log[0].find(" | " + std::to_string(bytes) + " | ") != std::string::npos);
        logged = HexPart(sink.Log[0]);
        QCOMPARE(logged, ExpectedLogged(digits, body.size()));
    }
    QVERIFY(logged.size() <= MaxLoggedHexDigits + 24);
}

QTEST_MAIN(ChunkedImportTest)
#include "tst_file_chunks.moc"
