/*
 * Checks the batch decoder largely through DecodeBatch, which returns an exit status and the two
 * output streams, and partly through the built varnok-decode program run with QProcess. Fixture
 * captures and exports are decoded and compared field by field with expected JSON lines. CSV
 * output is parsed back and checked against the JSON of the same frames, and command-line options,
 * exit statuses and error texts are checked. The number and string writers are tested directly
 * against std::to_chars, strtod and fixed texts. Helpers in the anonymous namespace parse JSON
 * lines and CSV rows and write synthetic captures.
 */
#include "BatchDecodeRun.h"
#include "TestFrames.h"
#include "formats/RecordFormats.h"
#include "frames/KissCodec.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#ifndef VARNOK_DECODE_PATH
#error "VARNOK_DECODE_PATH names the built varnok-decode program"
#endif

using namespace varnok;
using namespace varnok::testing;

namespace {

// Each fixture decodes to four records, as the counts below require: three files give 12, and the
// export alone gives 4.
const QString Capture = QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss");
const QString Export = QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv");

// Skips empty lines, such as the piece after the final line end. A line that is not a JSON object
// logs a warning and empties the whole result, so the caller's size comparison fails rather than
// passing over the bad line.
QList<QJsonObject> JsonLines(const QByteArray& text) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qWarning() << "not a JSON object:" << line << error.errorString();
            return {};
        }
        objects << document.object();
    }
    return objects;
}

// An unreadable expected file gives an empty list, which the caller's QVERIFY(!want.isEmpty())
// turns into a failure rather than a vacuous pass.
QList<QJsonObject> ExpectedLines(const QString& name) {
    QFile file(QStringLiteral(VARNOK_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return JsonLines(file.readAll());
}

// Compares a decoded object with its expected one, field by field; numbers as doubles.
bool SameRecord(const QJsonObject& actual, const QJsonObject& expected, QString& difference) {
    // A field missing from actual reads as an undefined QJsonValue, so it differs from any
    // expected value and is reported with an empty text.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QJsonValue value = actual.value(it.key());
        if (it.key() == "channels") {
            const QJsonObject channels = value.toObject();
            const QJsonObject want = it.value().toObject();
            // QJsonObject keeps its keys sorted, so comparing the key lists compares the sets of
            // channel numbers whatever order they were written in.
            if (channels.keys() != want.keys()) {
                difference = "channel numbers differ";
                return false;
            }
            for (auto ch = want.begin(); ch != want.end(); ++ch) {
                const QJsonValue got = channels.value(ch.key());
                // A numeric expected channel must be a number of equal double value; any other
                // expected value, such as the string "NaN", must be an equal JSON value.
                const bool same = ch.value().isDouble()
                                      ? got.isDouble() && got.toDouble() == ch.value().toDouble()
                                      : got == ch.value();
                if (!same) {
                    difference = QString("channel %1: %2 instead of %3")
                                     .arg(ch.key(), got.toVariant().toString(),
                                          ch.value().toVariant().toString());
                    return false;
                }
            }
        } else if (value != it.value()) {
            difference =
                QString("%1: %2 instead of %3")
                    .arg(it.key(), value.toVariant().toString(), it.value().toVariant().toString());
            return false;
        }
    }
    // The second pass rejects fields present only in actual. "file" is exempt because it holds the
    // input path, which the caller checks separately against the argument it passed.
    for (const QString& key : actual.keys()) {
        if (!expected.contains(key) && key != "file") {
            difference = "unexpected field " + key;
            return false;
        }
    }
    return true;
}

// Splits RFC 4180 text into rows of cells.
QList<QStringList> CsvRows(const QByteArray& bytes) {
    // Decodes the bytes as UTF-8 and scans them one character at a time with a quoted flag.
    // Outside quotes, a comma ends a cell and CR LF ends a row. Inside quotes, CR LF and commas
    // stay in the cell. A lone CR or LF is kept as text, and anything after the last CR LF is
    // dropped, so the final row needs its line end.
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Checked before the plain closing quote, so a doubled quote inside a quoted cell
            // yields one literal quote and skips the second.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << cell;
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    return rows;
}

// Writes `frames` KISS frames, each wrapping BasicFrame(7000 + i % 1000), so the values repeat
// every thousand frames. The 80 bytes per frame only sizes the reservation. If the file cannot be
// opened it is left unwritten, and the path is returned either way.
QString WriteCapture(const QTemporaryDir& folder, const QString& name, int frames) {
    std::string content;
    content.reserve(static_cast<std::size_t>(frames) * 80);
    for (int i = 0; i < frames; ++i)
        content += KissFrame('\x00', BasicFrame(7000 + i % 1000));
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content.data(), static_cast<qint64>(content.size()));
    return path;
}

// Returns AppendShortestNumber's text for one value as a fresh string, for comparison with
// expected texts and with std::to_chars.
std::string Number(double value) {
    std::string out;
    AppendShortestNumber(out, value);
    return out;
}

} // namespace

class TestBatchDecoder : public QObject {
    Q_OBJECT

private slots:
    // Pairs each fixture with the expected JSON lines file it must reproduce record for record.
    void fixturesDecodeToTheExpectedRecords_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("SDR capture") << Capture << "sdr-capture.expected.jsonl";
        QTest::newRow("SatNOGS export") << Export << "satnogs-export.expected.jsonl";
    }
    void fixturesDecodeToTheExpectedRecords() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const BatchRun run = DecodeBatch({input});
        // A clean run exits with BatchExitOk and writes nothing to standard error.
        QCOMPARE(run.Status, BatchExitOk);
        QCOMPARE(run.Err, QByteArray());
        const QList<QJsonObject> actual = JsonLines(run.Out);
        const QList<QJsonObject> want = ExpectedLines(expected);
        QVERIFY(!want.isEmpty());
        QCOMPARE(actual.size(), want.size());
        for (qsizetype i = 0; i < want.size(); ++i) {
            QString difference;
            QVERIFY2(SameRecord(actual[i], want[i], difference),
                     qPrintable(QString("record %1: %2").arg(i).arg(difference)));
            // Every record names its input file exactly as it was passed on the command line.
            QCOMPARE(actual[i].value("file").toString(), input);
        }
    }

    void jsonTextsAreExactAndShortest() {
        // Checks exact texts on the first line: the receive time, a decimal channel value without
        // trailing zeros, and a whole number without fraction or exponent that closes the channels
        // object.
        const BatchRun run = DecodeBatch({Capture});
        const QList<QByteArray> lines = run.Out.split('\n');
        QVERIFY(lines[0].contains("\"rx_time\":\"2021-01-07 06:13:20.000 UTC\""));
        QVERIFY(lines[0].contains("\"0\":8.384,"));
        QVERIFY(lines[0].contains("\"19\":1609459200}"));
        // Text bytes are code points: zero filler is \u0000, a quote and a backslash are escaped
        // and the byte E9 is U+00E9.
        QVERIFY(lines[2].contains("\"custom_message\":\"Say \\\"hi\\\" \\\\ \xC3\xA9t\xC3\xA9"
                                  "\\u0000\\u0000"));
        // A NaN channel is written as the string "NaN", because JSON has no NaN number.
        QVERIFY(lines[2].contains("\"70\":\"NaN\""));
        QVERIFY(lines[2].contains("\"config_path\":\"/flash/cfg/varnok-adcs.cfg\\u0000"));
        // The second record has no obc_time or config_path field at all, and its object begins
        // with the file field.
        QVERIFY(!lines[1].contains("obc_time"));
        QVERIFY(!lines[1].contains("config_path"));
        QVERIFY(lines[1].startsWith("{\"file\":"));
    }

    void recordsCountPerKindAcrossFiles() {
        // Capture and Export each give four records in the order basic, housekeeping, extra,
        // basic. Numbering per kind carries on across files, so Export starts at basic3 and
        // housekeeping2. records[4] is therefore its first record.
        const BatchRun run = DecodeBatch({Capture, Export, Capture});
        QCOMPARE(run.Status, BatchExitOk);
        const QList<QJsonObject> records = JsonLines(run.Out);
        QCOMPARE(records.size(), 12);
        QStringList seen;
        for (const QJsonObject& record : records)
            seen << record["kind"].toString() + QString::number(record["record"].toInt());
        QCOMPARE(seen, (QStringList{"basic1", "housekeeping1", "extra1", "basic2", "basic3",
                                    "housekeeping2", "extra2", "basic4", "basic5", "housekeeping3",
                                    "extra3", "basic6"}));
        QCOMPARE(records[4]["file"].toString(), Export);
    }

    void csvHasAHeaderAndOneRowPerFrame() {
        // Two files give one header row plus eight frame rows, four per file. The output must end
        // in CR LF, which CsvRows needs to keep the last row.
        const BatchRun run = DecodeBatch({"--format", "csv", Capture, Export});
        QCOMPARE(run.Status, BatchExitOk);
        QVERIFY(run.Out.endsWith("\r\n"));
        const QList<QStringList> rows = CsvRows(run.Out);
        QCOMPARE(rows.size(), 1 + 8);
        const QStringList header = rows[0];
        // Six fixed columns come before 75 channel columns, each headed by its channel number and
        // then a name.
        QCOMPARE(header.size(), 6 + 75);
        QCOMPARE(header.mid(0, 7),
                 (QStringList{"kind", "record", "rx_time", "obc_time", "config_path",
                              "custom_message", "0 Battery Voltage [V]"}));
        QCOMPARE(header[6 + 20], QString("20 Battery Voltage [V]"));
        QCOMPARE(header[6 + 3], QString("3 A3200 Boot Count"));
        // A set built from the header has the header's size only if no two columns share a name.
        QCOMPARE(QSet<QString>(header.begin(), header.end()).size(), header.size());

        // Every row agrees with the JSON output of the same frames.
        const QList<QJsonObject> json = JsonLines(DecodeBatch({Capture, Export}).Out);
        QCOMPARE(json.size(), 8);
        for (int i = 0; i < 8; ++i) {
            const QStringList& row = rows[i + 1];
            const QJsonObject& record = json[i];
            QCOMPARE(row.size(), header.size());
            QCOMPARE(row[0], record["kind"].toString());
            QCOMPARE(row[1].toInt(), record["record"].toInt());
            QCOMPARE(row[2], record["rx_time"].toString());
            QCOMPARE(row[3], record["obc_time"].toString());
            QCOMPARE(row[4], record["config_path"].toString());
            QCOMPARE(row[5], record["custom_message"].toString());
            const QJsonObject channels = record["channels"].toObject();
            // A channel missing from the JSON must give an empty cell. A string value must match
            // as text. A number is compared after parsing the cell, so only its value has to
            // agree.
            for (int channel = 0; channel < 75; ++channel) {
                const QString cell = row[6 + channel];
                const QJsonValue value = channels.value(QString::number(channel));
                if (value.isUndefined())
                    QCOMPARE(cell, QString());
                else if (value.isString())
                    QCOMPARE(cell, value.toString());
                else
                    QCOMPARE(cell.toDouble(), value.toDouble());
            }
        }
    }

    void noStoreLimitWhenStreaming() {
        QTemporaryDir folder;
        // Decoding a stream must not stop at any store size: 10050 frames must all appear, the
        // last one as record 10050.
        const QString path = WriteCapture(folder, "long.kss", 10050);
        const BatchRun run = DecodeBatch({path});
        QCOMPARE(run.Status, BatchExitOk);
        const QList<QByteArray> lines = run.Out.split('\n');
        QCOMPARE(lines.size(), 10051); // the last line end leaves an empty piece
        // lines[10049] is the last record, frame index 10049, built from 7000 + 10049 % 1000 =
        // 7049; its channel 0 reads 7.049.
        const QJsonObject last = QJsonDocument::fromJson(lines[10049]).object();
        QCOMPARE(last["record"].toInt(), 10050);
        QCOMPARE(last["channels"].toObject()["0"].toDouble(), 7.049);
    }

    void aFileEndingInCsvInAnyCaseIsAnExport() {
        QTemporaryDir folder;
        // The mixed-case .CsV suffix must still select the export reader, which gives the same
        // four records as the export fixture.
        const QString path = folder.filePath("EXPORT.CsV");
        QVERIFY(QFile::copy(Export, path));
        const BatchRun run = DecodeBatch({path});
        QCOMPARE(run.Status, BatchExitOk);
        QCOMPARE(JsonLines(run.Out).size(), 4);
    }

    void anUnreadableFileIsNamedAndTheOthersAreDecoded() {
        QTemporaryDir folder;
        const QString missing = folder.filePath("missing.kss");
        // A missing file and a folder each get one error line, in argument order. The capture
        // between them still decodes to its four records, and the exit status becomes
        // BatchExitFileFailed.
        const BatchRun run = DecodeBatch({missing, Capture, folder.path()});
        QCOMPARE(run.Status, BatchExitFileFailed);
        QCOMPARE(JsonLines(run.Out).size(), 4);
        QCOMPARE(run.Err, ("varnok-decode: " + missing + ": No such file or directory\n" +
                           "varnok-decode: " + folder.path() + ": is a folder\n")
                              .toUtf8());
    }

    void options_data() {
        // Each row gives the arguments, the exit status, whether the usage text starts standard
        // output, and whether a one-line hint ends standard error. Help wins wherever it appears;
        // bad options, formats or a missing value give 2.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("usageOnStdout");
        QTest::addColumn<bool>("hintOnStderr");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << true << false;
        QTest::newRow("-h among files") << QStringList{Capture, "-h"} << 0 << true << false;
        QTest::newRow("no file") << QStringList{} << 2 << false << true;
        QTest::newRow("unknown option") << QStringList{"--verbose", Capture} << 2 << false << true;
        QTest::newRow("unknown format")
            << QStringList{"--format", "xml", Capture} << 2 << false << true;
        QTest::newRow("format without value")
            << QStringList{Capture, "--format"} << 2 << false << true;
        QTest::newRow("--format=csv")
            << QStringList{"--format=csv", Capture} << 0 << false << false;
        QTest::newRow("-- ends the options") << QStringList{"--", Capture} << 0 << false << false;
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(bool, usageOnStdout);
        QFETCH(bool, hintOnStderr);
        const BatchRun run = DecodeBatch(arguments);
        QCOMPARE(run.Status, status);
        QCOMPARE(run.Out.startsWith("Usage: varnok-decode"), usageOnStdout);
        // A wrong command line gets one line with a hint, not the whole help.
        QCOMPARE(run.Err.contains("Usage: varnok-decode"), false);
        QCOMPARE(run.Err.endsWith(". Try 'varnok-decode --help'.\n"), hintOnStderr);
        if (hintOnStderr)
            QCOMPARE(run.Err.count('\n'), 1);
        // A usage error writes nothing at all to standard output.
        if (status == BatchExitUsage)
            QCOMPARE(run.Out, QByteArray());
    }

    void shortestNumberText_data() {
        // Whole numbers get no fraction. Other values get the shortest digits that read back as
        // the same double, so 0.1 + 0.2 keeps its tail and a widened float shows its double
        // digits. Exponents take the e+21 and e-07 form, negative zero keeps its sign, and NaN and
        // the infinities are written as words.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("decimal") << 8.22 << "8.22";
        QTest::newRow("whole number") << 1609459200.0 << "1609459200";
        QTest::newRow("sum with a long tail") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("widened single") << double(48.1234f) << "48.1234016418457";
        QTest::newRow("large") << 1e21 << "1e+21";
        QTest::newRow("small") << 1.5e-7 << "1.5e-07";
        QTest::newRow("negative zero") << -0.0 << "-0";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NaN";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
    }
    void shortestNumberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(Number(value)), text);
    }

    // The quicker paths for whole numbers and for tenths, hundredths and thousandths write what
    // std::to_chars writes, on the values that the decoders' divisions give and on random ones.
    void shortestNumberIsWhatToCharsWrites() {
        // The reference is std::to_chars' shortest round-trip form, written into a 64-character
        // stack buffer.
        const auto reference = [](double value) {
            char buffer[64];
            return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        };
        // A fixed seed gives the same random values on every run, so a failure repeats.
        std::mt19937_64 random(15);
        const auto check = [&](double value) {
            // Non-finite values are skipped here, because std::to_chars spells them nan and inf,
            // unlike the words tested above.
            if (!std::isfinite(value) || Number(value) == reference(value))
                return true;
            qWarning("%.17g gives %s instead of %s", value, Number(value).c_str(),
                     reference(value).c_str());
            return false;
        };
        // k / divisor for every k in ±70000 covers whole numbers, tenths, hundredths and
        // thousandths, plus 1024ths, which are exact binary fractions.
        for (long long k = -70000; k <= 70000; ++k) {
            for (const double divisor : {1.0, 10.0, 100.0, 1000.0, 1024.0})
                QVERIFY(check(static_cast<double>(k) / divisor));
        }
        for (int i = 0; i < 300000; ++i) {
            const std::uint64_t bits = random();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            QVERIFY(check(value));
            // Shifting the signed bits right by bits % 64 gives whole numbers of every magnitude,
            // from 0 or -1 up to the full 64-bit range. Each is also checked after division by
            // 1000 and by 10.
            const auto whole = static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 64));
            QVERIFY(check(whole));
            QVERIFY(check(whole / 1000));
            QVERIFY(check(whole / 10));
            // A 24-bit integer scaled by 2^0 down to 2^-29 gives short, exact binary fractions.
            QVERIFY(
                check(std::ldexp(static_cast<double>(bits >> 40), -static_cast<int>(bits % 30))));
        }
        // Powers of ten up to 10^21, with their multiples and neighbours, test where whole numbers
        // meet the exponent form; 1e21 is written 1e+21 in the data rows above.
        for (double power = 1; power < 1e22; power *= 10) {
            for (const double value : {power, 3 * power, power + 1, power - 1, power / 1000 + 0.5})
                QVERIFY(check(value) && check(-value));
        }
        // Values that are no whole number of thousandths: gyro rates (a signed 16-bit reading
        // over 145.6 plus an offset), floats widened to double, and random doubles from 10^-4
        // to 10^16 with their neighbours, powers of two among them.
        for (int reading = -32768; reading <= 32767; ++reading) {
            for (const double offset : {2.47902026, -0.91338252, 1.41019934})
                QVERIFY(check(reading / 145.6 + offset));
        }
        for (int i = 0; i < 300000; ++i) {
            const std::uint64_t bits = random();
            float single;
            const auto low = static_cast<std::uint32_t>(bits);
            std::memcpy(&single, &low, sizeof single);
            QVERIFY(check(static_cast<double>(single)));
            // Builds a mantissa in [1, 2) from the top 52 random bits and scales it by a power of
            // two with exponent from -14 to 53.
            const double mantissa = 1 + static_cast<double>(bits >> 12) / 4503599627370496.0;
            const double value = std::ldexp(mantissa, static_cast<int>(bits % 68) - 14);
            // Each value is checked with both neighbouring doubles and with the plain power of two
            // of the same exponent, in both signs.
            for (const double near :
                 {value, std::nextafter(value, 0.0), std::nextafter(value, 1e300),
                  std::ldexp(1.0, static_cast<int>(bits % 68) - 14)})
                QVERIFY(check(near) && check(-near));
        }
        // Edge values: 0.001 and its two neighbouring doubles, tenths and repeating fractions,
        // values just below 10^15, and a thousandth nudged by 1e-19.
        for (const double edge : {0.001, 0.0009999999999999998, 0.0010000000000000002, 0.01, 0.1,
                                  0.3, 2.0 / 3, 1e15 - 0.5, 999999999999999.9, 1e-3 + 1e-19})
            QVERIFY(check(edge) && check(-edge));
    }

    // Round trip: strtod of the written text must give back exactly the random finite double, so
    // the shortest form drops no digit needed to identify it.
    void shortestNumberReadsBackAsTheSameDouble() {
        std::mt19937_64 random(11);
        for (int i = 0; i < 20000; ++i) {
            std::uint64_t bits = random();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
            const std::string text = Number(value);
            QCOMPARE(std::strtod(text.c_str(), nullptr), value);
        }
    }

    void jsonStrings_data() {
        // Rows give the input bytes and two expected outputs. AppendJsonLatin1String reads every
        // byte as a Latin-1 code point. AppendJsonTextString keeps valid UTF-8 and otherwise falls
        // back to the Latin-1 reading.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("latin1");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("\"abc\"")
                               << QByteArray("\"abc\"");
        QTest::newRow("zero byte")
            << QByteArray("a\0b", 3) << QByteArray("\"a\\u0000b\"") << QByteArray("\"a\\u0000b\"");
        QTest::newRow("quote, backslash, line end")
            << QByteArray("\"\\\n\x1f") << QByteArray("\"\\\"\\\\\\n\\u001f\"")
            << QByteArray("\"\\\"\\\\\\n\\u001f\"");
        QTest::newRow("UTF-8 text") << QByteArray("\xC3\xA9") << QByteArray("\"\xC3\x83\xC2\xA9\"")
                                    << QByteArray("\"\xC3\xA9\"");
        QTest::newRow("not UTF-8")
            << QByteArray("\xE9") << QByteArray("\"\xC3\xA9\"") << QByteArray("\"\xC3\xA9\"");
        // An overlong sequence counts as invalid UTF-8, so the text writer gives the same output
        // as the Latin-1 writer.
        QTest::newRow("overlong UTF-8 is not UTF-8")
            << QByteArray("\xC0\xAF") << QByteArray("\"\xC3\x80\xC2\xAF\"")
            << QByteArray("\"\xC3\x80\xC2\xAF\"");
    }
    void jsonStrings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, latin1);
        QFETCH(QByteArray, text);
        const std::string_view view(bytes.data(), static_cast<std::size_t>(bytes.size()));
        std::string out;
        AppendJsonLatin1String(out, view);
        QCOMPARE(QByteArray::fromStdString(out), latin1);
        out.clear();
        AppendJsonTextString(out, view);
        QCOMPARE(QByteArray::fromStdString(out), text);
    }

    void csvCellsAreQuotedOnlyWhenNeeded_data() {
        // Rows for AppendCsvLatin1Cell. A cell is quoted only when it holds a comma, a quote, CR
        // or LF, a zero byte, 0x1F or 0x7F, and inner quotes are doubled. Bytes from 0x80 are
        // written as the UTF-8 of their Latin-1 code point without quoting.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("cell");
        QTest::newRow("plain") << QByteArray("2021-01-07 06:13:20")
                               << QByteArray("2021-01-07 06:13:20");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("comma") << QByteArray("a,b") << QByteArray("\"a,b\"");
        QTest::newRow("quote") << QByteArray("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line end") << QByteArray("a\r\nb") << QByteArray("\"a\r\nb\"");
        QTest::newRow("zero byte") << QByteArray("a\0", 2) << QByteArray("\"a\0\"", 4);
        QTest::newRow("Latin-1 byte") << QByteArray("\xE9") << QByteArray("\xC3\xA9");
        // The same bytes within the first eight of a longer cell, which are tested together.
        QTest::newRow("comma among eight")
            << QByteArray("abcdef,hijk") << QByteArray("\"abcdef,hijk\"");
        QTest::newRow("quote among eight")
            << QByteArray("\"bcdefghijk") << QByteArray("\"\"\"bcdefghijk\"");
        QTest::newRow("0x1F among eight") << QByteArray("abc\x1F"
                                                        "efghijk")
                                          << QByteArray("\"abc\x1F"
                                                        "efghijk\"");
        QTest::newRow("0x7F among eight") << QByteArray("abcdefg\x7F"
                                                        "ijk")
                                          << QByteArray("\"abcdefg\x7F"
                                                        "ijk\"");
        QTest::newRow("0x80 among eight") << QByteArray("\x80"
                                                        "bcdefghijk")
                                          << QByteArray("\xC2\x80"
                                                        "bcdefghijk");
        QTest::newRow("space and tilde among eight")
            << QByteArray(" ~cdefghijk") << QByteArray(" ~cdefghijk");
    }
    void csvCellsAreQuotedOnlyWhenNeeded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, cell);
        std::string out;
        AppendCsvLatin1Cell(out, std::string_view(bytes.data(), std::size_t(bytes.size())));
        QCOMPARE(QByteArray::fromStdString(out), cell);
    }

    // --limits and --fail-on, through the built program: the states in each format, the exit
    // statuses and the summary on standard error.
    void limitsAddStatesAndFailOnSetsTheExitStatus_data() {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QStringList>("err");
        // Each limit line gives a channel name and four numbers. In height_m, - leaves a place
        // unset, and a persistence setting follows.
        const QByteArray battery = "# limits\nbattery_voltage_v = 6.8 7.0 8.3 8.45\n";
        const QByteArray height = "height_m = - - - 1000 persistence 1\n";
        // Only non-green states appear in the JSON states object, so a record whose limited
        // channels are all green gets an empty one.
        QTest::newRow("jsonl states, only not green")
            << battery + height << QStringList{} << 0
            << QStringList{"\"19\":1609459200},\"states\":{\"0\":\"yellow\"}}\n",
                           "\"states\":{}}\n", "\"states\":{\"70\":\"invalid\"}}\n"}
            << QStringList{};
        // Without a prefix, a limit covers every kind that has the channel, as the CSV columns of
        // the next row show. The housekeeping. prefix restricts it to that kind, so the basic
        // record's states stay empty.
        QTest::newRow("a prefix names one kind")
            << QByteArray("housekeeping.battery_voltage_v = 6.8 7 8.2 8.45\n") << QStringList{} << 0
            << QStringList{"\"states\":{\"20\":\"yellow\"}", "\"19\":1609459200},\"states\":{}}"}
            << QStringList{};
        // CSV adds a state column for each kind the limit covers and writes green there too,
        // unlike JSON; a record of another kind leaves the cell empty.
        QTest::newRow("csv state columns")
            << battery << QStringList{"--format", "csv"} << 0
            << QStringList{",basic.battery_voltage_v_state,housekeeping.battery_voltage_v_"
                           "state\r\n",
                           ",yellow,\r\n", ",,green\r\n", ",,\r\n"}
            << QStringList{};
        // --fail-on red exits 0 when the worst state reached is only yellow.
        QTest::newRow("fail-on red not reached by yellow")
            << battery << QStringList{"--fail-on", "red"} << 0 << QStringList{} << QStringList{};
        // Reaching the level gives exit status 3. Standard error names each offending channel and
        // the first record of each kind where it went wrong.
        QTest::newRow("fail-on yellow")
            << battery + height << QStringList{"--fail-on", "yellow"} << 3 << QStringList{}
            << QStringList{"yellow: basic.battery_voltage_v (channel 0) first in basic record 1 of",
                           "invalid: height_m (channel 70) first in extra record 1 of"};
        // An invalid value counts as reaching red.
        QTest::newRow("fail-on red reached by an invalid value")
            << height << QStringList{"--fail-on", "red"} << 3 << QStringList{}
            << QStringList{"invalid: height_m (channel 70)"};
        // The error gives the limits file and line, 2 after the blank first line, and suggests the
        // closest known channel name; the status is 2.
        QTest::newRow("bad limits line")
            << QByteArray("\nbatery_voltage_v = 1 2 3 4\n") << QStringList{"--fail-on", "red"} << 2
            << QStringList{}
            << QStringList{"limits.ini:2: unknown channel \"batery_voltage_v\"; did you mean "
                           "\"battery_voltage_v\"?"};
        // --fail-on without --limits is a usage error with status 2.
        QTest::newRow("fail-on without limits")
            << QByteArray() << QStringList{"--fail-on", "red"} << 2 << QStringList{}
            << QStringList{"--fail-on needs --limits"};
    }
    void limitsAddStatesAndFailOnSetsTheExitStatus() {
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList arguments = options;
        // An empty limits text means no --limits option is passed; the capture always goes last.
        if (!limits.isEmpty()) {
            QFile file(dir.filePath("limits.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(limits);
            file.close();
            arguments << "--limits" << file.fileName();
        }
        arguments << Capture;
        QProcess process;
        process.start(VARNOK_DECODE_PATH, arguments);
        // Waits at most 30 seconds, so a hung program fails the test instead of blocking it.
        QVERIFY(process.waitForFinished(30000));
        const QByteArray written = process.readAllStandardOutput();
        const QByteArray messages = process.readAllStandardError();
        QCOMPARE(process.exitCode(), status);
        for (const QString& text : out)
            QVERIFY2(written.contains(text.toUtf8()), qPrintable(text + "\nin\n" + written));
        for (const QString& text : err)
            QVERIFY2(messages.contains(text.toUtf8()), qPrintable(text + "\nin\n" + messages));
        // A failing run's summary was checked above; an empty standard error and the four-record
        // JSON count apply only to status 0.
        if (status != 0)
            return;
        QVERIFY(messages.isEmpty());
        // Every record stays a JSON object.
        if (options.isEmpty())
            QCOMPARE(JsonLines(written).size(), 4);
    }

    // The built program must write the same standard output as DecodeBatch for the same arguments.
    // It exits 1 when a file is unreadable, still writing the export's CSV, and 2 on an unknown
    // option, with the hint.
    void theBuiltProgramBehavesAlike() {
        QProcess process;
        process.start(VARNOK_DECODE_PATH, {Capture, Export});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), DecodeBatch({Capture, Export}).Out);

        process.start(VARNOK_DECODE_PATH, {"--format", "csv", "/nonexistent/x.kss", Export});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardOutput(),
                 DecodeBatch({"--format", "csv", "/nonexistent/x.kss", Export}).Out);
        QVERIFY(process.readAllStandardError().contains("/nonexistent/x.kss"));

        process.start(VARNOK_DECODE_PATH, {"--bogus"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("Try 'varnok-decode --help'"));
    }
};

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBatchDecoder)
#include "tst_batch_decoder.moc"
