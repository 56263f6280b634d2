// The capture splitter: the same frames whatever the sizes of the chunks it is fed, and long
// pieces that a log shows as it would show them whole.
#include "frames/CaptureSplitter.h"
#include "frames/CaptureFile.h"

#include <QTest>

#include <optional>
#include <string>
#include <vector>

using namespace varnok;

namespace {

std::vector<std::string> Split(const std::string& capture, std::size_t chunk) {
    CaptureSplitter splitter;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < capture.size(); at += chunk)
        splitter.Feed(std::string_view(capture).substr(at, chunk),
                      [&](std::string_view frame) { frames.emplace_back(frame); });
    return frames;
}

// What a log would show of each piece, fed in chunks of `chunk` bytes with long pieces
// described: a timestamp record's time, or the first bytes of a piece in hexadecimal and its
// length. A piece handed over whole is shown the same way, so that a piece that one chunk holds
// whole and one that is cut into several must look alike.
constexpr std::size_t ShownBytes = 40;

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char byte : bytes) {
        text += digits[static_cast<unsigned char>(byte) >> 4];
        text += digits[static_cast<unsigned char>(byte) & 15];
    }
    return text;
}

std::vector<std::string> Shown(const std::string& capture, std::size_t chunk) {
    CaptureSplitter splitter;
    splitter.DescribeLongPieces(ShownBytes);
    std::vector<std::string> shown;
    const auto onFrame = [&](std::string_view frame) {
        if (const std::optional<std::string> time = TimestampRecordText(frame))
            shown.push_back("time " + *time);
        else
            shown.push_back(Hex(frame.substr(0, ShownBytes)) + " / " +
                            std::to_string(frame.size()));
    };
    const auto onLongPiece = [&](const CaptureSplitter::LongPiece& piece) {
        shown.push_back(Hex(piece.Start) + " / " + std::to_string(piece.Length));
    };
    for (std::size_t at = 0; at < capture.size(); at += chunk)
        splitter.Feed(std::string_view(capture).substr(at, chunk), onFrame, onLongPiece);
    return shown;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

} // namespace

class TestCaptureSplitter : public QObject {
    Q_OBJECT

private slots:
    void chunkSizesDoNotChangeTheFrames_data() {
        QTest::addColumn<QByteArray>("capture");
        QTest::addColumn<QList<QByteArray>>("frames");
        const std::string timestamp = "\x09" "2021-01-07 06:13:22.000 UTC";
        QTest::newRow("two frames, empty pieces between skipped")
            << QByteArray::fromStdString(Bytes({0xC0, 0x00, 1, 2, 0xC0, 0xC0, 0xC0, 0x00, 3, 0xC0}))
            << QList<QByteArray>{QByteArray::fromStdString(Bytes({0x00, 1, 2})),
                                 QByteArray::fromStdString(Bytes({0x00, 3}))};
        QTest::newRow("escapes, also split between FESC and its follower")
            << QByteArray::fromStdString(Bytes({0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 7, 0xC0}))
            << QList<QByteArray>{QByteArray::fromStdString(Bytes({0x00, 0xC0, 0xDB, 7}))};
        QTest::newRow("bytes before the first FEND and an open last piece dropped")
            << QByteArray::fromStdString("noise" + Bytes({0xC0}) + timestamp +
                                         Bytes({0xC0, 0x00, 9}))
            << QList<QByteArray>{QByteArray::fromStdString(timestamp)};
    }
    void chunkSizesDoNotChangeTheFrames() {
        QFETCH(QByteArray, capture);
        QFETCH(QList<QByteArray>, frames);
        std::vector<std::string> expected;
        for (const QByteArray& frame : frames)
            expected.push_back(frame.toStdString());
        for (const std::size_t chunk : {static_cast<std::size_t>(capture.size()) + 1, std::size_t(1), std::size_t(2),
                                        std::size_t(3), std::size_t(7), std::size_t(4096)}) {
            const std::vector<std::string> got = Split(capture.toStdString(), chunk);
            QVERIFY2(got == expected, qPrintable(QString("chunks of %1 bytes: %2 frames")
                                                     .arg(chunk)
                                                     .arg(got.size())));
        }
    }

    // A piece cut by chunk ends beyond LongPieceLimit keeps only a few bytes, yet what a log
    // shows of it is what the whole piece gives: the same first bytes and the same length,
    // whether a chunk end falls between a FESC and its follower or not.
    void longPiecesLookAsWholeOnes_data() {
        QTest::addColumn<QByteArray>("piece");
        const std::string time = "2021-01-07 06:13:22.000 UTC";
        std::string escaped;
        for (int i = 0; i < 3000; ++i)
            escaped += i % 3 == 0 ? Bytes({0xDB, 0xDC}) : i % 3 == 1 ? Bytes({0xDB, 0xDD})
                                                                       : Bytes({0xDB, 0x41});
        QTest::newRow("data with every kind of escape")
            << QByteArray::fromStdString(Bytes({0x00}) + escaped + Bytes({0xDB}));
        QTest::newRow("timestamp record whose time comes late")
            << QByteArray::fromStdString("\x09" + std::string(9000, 'x') + time);
        QTest::newRow("timestamp record without a time")
            << QByteArray::fromStdString("\x09" + escaped);
        QTest::newRow("timestamp record whose first UTC comes too early")
            << QByteArray::fromStdString("\x09" "ab UTC" + std::string(9000, 'x') + time);
    }
    void longPiecesLookAsWholeOnes() {
        QFETCH(QByteArray, piece);
        const std::string capture = Bytes({0xC0}) + piece.toStdString() + Bytes({0xC0}) +
                                    "\x09" + "2021-01-07 06:13:23.000 UTC" + Bytes({0xC0});
        const std::vector<std::string> whole = Shown(capture, capture.size());
        QCOMPARE(whole.size(), std::size_t{2});
        for (const std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3),
                                        std::size_t(1000), std::size_t(4097)}) {
            const std::vector<std::string> got = Shown(capture, chunk);
            QVERIFY2(got == whole, qPrintable(QString("chunks of %1 bytes: %2")
                                                  .arg(chunk)
                                                  .arg(QString::fromStdString(got.front()))));
        }
    }
};

QTEST_GUILESS_MAIN(TestCaptureSplitter)
#include "tst_capture_splitter.moc"
