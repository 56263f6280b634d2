// The capture splitter: the same frames whatever the sizes of the chunks it is fed.
#include "frames/CaptureSplitter.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestCaptureSplitter)
#include "tst_capture_splitter.moc"
