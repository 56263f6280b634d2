// The batch decoder's output, byte for byte, on the fixtures, the samples, the fuzzing corpus
// and on generated inputs full of awkward cases: whatever is done to make it faster, the text
// it writes stays the same.

#include "AwkwardInputs.h"
#include "BatchDecodeRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


using namespace varnok;
using namespace varnok::testing;

namespace {

const QString SourceRoot = QStringLiteral(VARNOK_TEST_DATA "/../..");

// One input of a run: where its bytes come from and the name it has in the run's folder. The
// JSON output names each file as it was given, so the runs give bare names.
struct Input {
    QString Source;
    QString Name;
};

// Fixtures, samples and the corpus of the two file importers (exports renamed to ".csv").
QList<Input> FixturesAndSamples() {
    return {{"tests/data/sdr-capture.kss", "sdr-capture.kss"},
            {"tests/data/satnogs-export.csv", "satnogs-export.csv"},
            {"samples/varnok-sample.kss", "varnok-sample.kss"},
            {"samples/varnok-satnogs-sample.csv", "varnok-satnogs-sample.csv"}};
}

QList<Input> Corpus() {
    QList<Input> inputs;
    for (const QString& kind : {QStringLiteral("kiss_import"), QStringLiteral("satnogs_import")}) {
        const QDir folder(SourceRoot + "/fuzz/corpus/" + kind);
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
            inputs.append({"fuzz/corpus/" + kind + "/" + name,
                           kind == "kiss_import" ? name + ".kss" : name + ".csv"});
    }
    return inputs;
}

QByteArray Decode(const QStringList& arguments) {
    return varnok::testing::DecodeBatch(arguments).Out;
}

// Runs varnok-decode in a folder that holds the inputs under their names.
class RunFolder {
public:
    bool Add(const QString& name, const QByteArray& bytes) {
        QFile file(folder_.filePath(name));
        names_ << name;
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    bool Copy(const Input& input) {
        QFile source(SourceRoot + "/" + input.Source);
        return source.open(QIODevice::ReadOnly) && Add(input.Name, source.readAll());
    }
    QByteArray Decode(const QString& format) const {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder_.path());
        const QByteArray out = ::Decode(QStringList{"--format", format} + names_);
        QDir::setCurrent(previous);
        return out;
    }

private:
    QTemporaryDir folder_;
    QStringList names_;
};

// The first line on which two outputs differ, for a readable failure.
QString FirstDifference(const QByteArray& actual, const QByteArray& expected) {
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray left = i < a.size() ? a[i] : QByteArray("<none>");
        const QByteArray right = i < e.size() ? e[i] : QByteArray("<none>");
        if (left != right)
            return QString("line %1:\n  got      %2\n  expected %3")
                .arg(i + 1)
                .arg(QString::fromLatin1(left.left(300)), QString::fromLatin1(right.left(300)));
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Input)

class TestBatchOutputPinned : public QObject {
    Q_OBJECT

private slots:
    void outputIsAsPinned_data() {
        QTest::addColumn<QList<Input>>("inputs");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("pinned");
        QTest::newRow("fixtures and samples, JSON lines") << FixturesAndSamples() << "jsonl"
                                                          << "fixtures-and-samples.jsonl";
        QTest::newRow("fixtures and samples, CSV") << FixturesAndSamples() << "csv"
                                                   << "fixtures-and-samples.csv";
        QTest::newRow("importer corpus, JSON lines") << Corpus() << "jsonl"
                                                     << "corpus.jsonl";
        QTest::newRow("importer corpus, CSV") << Corpus() << "csv"
                                              << "corpus.csv";
    }
    void outputIsAsPinned() {
        QFETCH(QList<Input>, inputs);
        QFETCH(QString, format);
        QFETCH(QString, pinned);
        RunFolder run;
        for (const Input& input : inputs)
            QVERIFY2(run.Copy(input), qPrintable(input.Source));
        QFile file(QStringLiteral(VARNOK_TEST_DATA "/pinned/") + pinned);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = file.readAll();
        const QByteArray actual = run.Decode(format);
        QVERIFY2(actual == expected, qPrintable(FirstDifference(actual, expected)));
    }

    // Generated captures and exports with every awkward case, several hundred kilobytes each,
    // pinned by the SHA-256 of the output of one run over all of them.
    void awkwardInputsGiveThePinnedOutput_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("sha256");
        QTest::newRow("JSON lines")
            << "jsonl"
            << QByteArray("00c3214523a5bd4446fe11398e34fb770b3424fad040928602b9020fb466a038");
        QTest::newRow("CSV")
            << "csv"
            << QByteArray("007b16ed10edaafe3d03efab98ca72ccd400323d2bc54650d2553a6e2636fad7");
    }
    void awkwardInputsGiveThePinnedOutput() {
        QFETCH(QString, format);
        QFETCH(QByteArray, sha256);
        RunFolder run;
        AwkwardInputs generate(15);
        QVERIFY(run.Add("first.kss", QByteArray::fromStdString(generate.Capture(3000))));
        QVERIFY(run.Add("crlf.csv", QByteArray::fromStdString(generate.Export(2000, true))));
        QVERIFY(run.Add("lf.csv", QByteArray::fromStdString(generate.Export(2000, false))));
        QVERIFY(run.Add("second.kss", QByteArray::fromStdString(generate.Capture(3000))));
        const QByteArray out = run.Decode(format);
        QCOMPARE(QCryptographicHash::hash(out, QCryptographicHash::Sha256).toHex(), sha256);
    }
};

QTEST_GUILESS_MAIN(TestBatchOutputPinned)
#include "tst_record_formats.moc"
