// Replays the fuzz corpus: every file of fuzz/corpus/<target>/ goes once through the entry of
// its fuzz target, which checks its own promises and stops the program when one is broken. The
// corpus holds the seeds and every input that ever made a fuzzer report a fault.

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <array>

namespace {

struct FuzzTarget {
    const char* Name;
    int (*OneInput)(const std::uint8_t*, std::size_t);
};

constexpr std::array<FuzzTarget, 6> Targets = {{
    {"kiss_import", varnok::fuzz::KissImportOneInput},
    {"satnogs_import", varnok::fuzz::SatnogsImportOneInput},
    {"frame_decoders", varnok::fuzz::FrameDecodersOneInput},
    {"live_stream", varnok::fuzz::LiveStreamOneInput},
    {"config", varnok::fuzz::ConfigOneInput},
    {"capture_splitter", varnok::fuzz::CaptureSplitterOneInput},
}};

QDir CorpusFolder(const char* target) {
    return QDir(QStringLiteral(VARNOK_FUZZ_CORPUS "/") + QLatin1String(target));
}

} // namespace

class FuzzCorpusReplay : public QObject {
    Q_OBJECT

private slots:
    void everyTargetHasASeedCorpus_data() {
        QTest::addColumn<int>("target");
        for (std::size_t t = 0; t < Targets.size(); ++t)
            QTest::newRow(Targets[t].Name) << static_cast<int>(t);
    }
    void everyTargetHasASeedCorpus() {
        QFETCH(int, target);
        const QDir folder = CorpusFolder(Targets[static_cast<std::size_t>(target)].Name);
        QVERIFY2(folder.exists(), qPrintable(folder.path()));
        QVERIFY(!folder.entryList(QDir::Files).isEmpty());
    }

    void corpusFileRunsThroughItsTarget_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        for (std::size_t t = 0; t < Targets.size(); ++t) {
            const QDir folder = CorpusFolder(Targets[t].Name);
            for (const QString& file : folder.entryList(QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(QLatin1String(Targets[t].Name) + u'/' + file))
                    << static_cast<int>(t) << folder.filePath(file);
        }
    }
    void corpusFileRunsThroughItsTarget() {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray input = file.readAll();
        // A broken promise aborts inside the target, with the reason on stderr.
        const int result = Targets[static_cast<std::size_t>(target)].OneInput(
            reinterpret_cast<const std::uint8_t*>(input.constData()),
            static_cast<std::size_t>(input.size()));
        QCOMPARE(result, 0);
    }
};

QTEST_GUILESS_MAIN(FuzzCorpusReplay)
#include "tst_fuzz_corpus_replay.moc"
