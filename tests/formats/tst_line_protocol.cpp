/*
 * Tests the line protocol output: field names derived from channels, receive-time parsing,
 * escaping and the leaving out of non-finite values when a point is appended, and the batch
 * decoder's influx format run end to end. ParsePoint reads the written text back, so the tests
 * compare measurement, tags, fields and timestamps rather than raw bytes. The batch tests decode
 * the same capture and export once as JSON lines and once as points, then pair them line by line,
 * so both runs must emit records in the same order. Point times are nanoseconds: the receive time
 * in milliseconds times 1,000,000, plus the frame's place among frames sharing that receive time.
 */
#include "BatchDecodeRun.h"
#include "TestFrames.h"
#include "formats/LineProtocol.h"
#include "frames/KissCodec.h"
#include "telemetry/TimeConversions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

using namespace varnok;
using namespace varnok::testing;

namespace {

// VARNOK_TEST_DATA is a string literal that is joined to the file name at compile time; the batch
// tests decode both fixtures in one run.
const QString Capture = QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss");
const QString Export = QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv");

// One point read back from line protocol text.
struct Point {
    QString Measurement;
    QMap<QString, QString> Tags;
    QVariantMap Fields; // double or QString
    // Nanoseconds since the epoch, as written after the last field.
    qint64 Time = 0;
};

// Reads one line of line protocol as InfluxDB does: escapes in names and tags, quoted strings
// with \" and \\, floats, and the timestamp.
std::optional<Point> ParsePoint(const QString& line) {
    Point point;
    qsizetype i = 0;
    const auto readName = [&](const QString& stops) {
        QString text;
        while (i < line.size() && !stops.contains(line[i])) {
            if (line[i] == '\\' && i + 1 < line.size() && QString(", =").contains(line[i + 1]))
                ++i;
            text += line[i++];
        }
        return text;
    };
    // The measurement ends at the first unescaped comma, where tags follow, or space, where fields
    // follow.
    point.Measurement = readName(", ");
    while (i < line.size() && line[i] == ',') {
        ++i;
        const QString key = readName("=");
        // Skips the '=' between tag key and value.
        ++i;
        point.Tags[key] = readName(", ");
    }
    // A point needs a space before its field set; anything else is not a point.
    if (i >= line.size() || line[i] != ' ')
        return std::nullopt;
    // Each pass first skips its separator: the space on the first pass, a comma on the later ones.
    do {
        ++i;
        const QString key = readName("=");
        // A key that runs to the end of the line without '=' has no value.
        if (i >= line.size())
            return std::nullopt;
        ++i;
        if (i < line.size() && line[i] == '"') {
            QString text;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                text += line[i];
            }
            ++i;
            point.Fields[key] = text;
        } else {
            // An unquoted value ends at the next comma or space.
            const qsizetype end = line.indexOf(QRegularExpression("[, ]"), i);
            bool ok = false;
            // Only floats are accepted; "1e+21", "-0" and "5e-324" convert, while an integer with
            // line protocol's i suffix fails and rejects the line.
            point.Fields[key] = line.mid(i, end - i).toDouble(&ok);
            if (!ok)
                return std::nullopt;
            i = end;
        }
    } while (i < line.size() && line[i] == ',');
    bool ok = false;
    // i is on the space before the timestamp; toLongLong fails on empty or trailing text, which
    // rejects the line.
    point.Time = line.mid(i + 1).toLongLong(&ok);
    return ok ? std::optional<Point>(point) : std::nullopt;
}

} // namespace

class TestLineProtocol : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a channel with its expected field name. The last row gives channel 20 the
    // same name as channel 0, which is allowed because the two belong to different kinds.
    void fieldNamesAreCaptionAndUnitInSnakeCase_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("name");
        QTest::newRow("caption and unit") << 0 << "battery_voltage_v";
        QTest::newRow("number sign dropped") << 40 << "panel_temp_1_c";
        QTest::newRow("slash in the unit") << 16 << "gyro_x_deg_s";
        QTest::newRow("no unit") << 19 << "obc_timestamp";
        QTest::newRow("capital unit letters") << 55 << "flash_0_free_kb";
        QTest::newRow("digits inside a word") << 72 << "bc1_wd_count_s";
        QTest::newRow("same caption in another kind") << 20 << "battery_voltage_v";
    }
    void fieldNamesAreCaptionAndUnitInSnakeCase() {
        QFETCH(int, channel);
        QFETCH(QString, name);
        QCOMPARE(QString::fromUtf8(InfluxFieldName(channel)), name);
    }

    void fieldNamesAreUniqueWithinTheirPoint() {
        for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
            // Seeded with the three text fields that points also carry, so no channel may take
            // those names. The set starts again for each kind because names only need to be unique
            // within one measurement.
            std::set<std::string_view> names{"obc_time", "config_path", "custom_message"};
            for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
                const std::string_view name = InfluxFieldName(channel);
                // Lowercase letters and digits in words joined by single underscores, with no
                // leading, trailing or doubled underscore.
                QVERIFY2(QRegularExpression("^[a-z0-9]+(_[a-z0-9]+)*$")
                             .match(QString::fromUtf8(name))
                             .hasMatch(),
                         name.data());
                // insert().second is false when the name is already in the set.
                QVERIFY2(names.insert(name).second, name.data());
            }
        }
    }

    // The documented table of field names is the one the points use.
    void theDocumentedFieldTableMatches() {
        QFile table(QStringLiteral(VARNOK_SOURCE_DIR "/docs/influx-fields.md"));
        QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
        // Captures the channel number, the backquoted measurement and the backquoted field name
        // from a table row; header and separator rows do not match and are skipped.
        const QRegularExpression row("^\\| (\\d+) \\|.*\\| `(varnok_\\w+)` \\| `(\\w+)` \\|$");
        int rows = 0;
        while (!table.atEnd()) {
            const QRegularExpressionMatch match =
                row.match(QString::fromUtf8(table.readLine()).trimmed());
            if (!match.hasMatch())
                continue;
            const int channel = match.captured(1).toInt();
            // Rows must list channels in order from 0 with no gaps, and the count must reach
            // ChannelCount.
            QCOMPARE(rows, channel);
            QCOMPARE(match.captured(2),
                     QString::fromStdString(InfluxMeasurement(StoreOfChannel(channel))));
            QCOMPARE(match.captured(3), QString::fromUtf8(InfluxFieldName(channel)));
            ++rows;
        }
        QCOMPARE(rows, ChannelCount);
    }

    void receiveTimes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("milliseconds"); // -1: unreadable
        // 1610000000559 ms is 2021-01-07 06:13:20.559 UTC; the next row shows that the " UTC"
        // suffix and the fraction are optional.
        QTest::newRow("capture record")
            << QByteArray("2021-01-07 06:13:20.559 UTC") << qint64(1610000000559);
        QTest::newRow("SatNOGS line, whole seconds")
            << QByteArray("2021-01-07 06:13:20") << qint64(1610000000000);
        QTest::newRow("one fraction digit")
            << QByteArray("2021-01-07 06:13:20.5 UTC") << qint64(1610000000500);
        QTest::newRow("leap day") << QByteArray("2024-02-29 23:59:59.999 UTC")
                                  << qint64(1709251199999);
        // Times before the epoch are negative: one second before it gives -1000.
        QTest::newRow("before 1970") << QByteArray("1969-12-31 23:59:59.000 UTC") << qint64(-1000);
        QTest::newRow("empty (no record before the frame)") << QByteArray() << qint64(-1);
        QTest::newRow("date lost") << QByteArray(".600 UTC") << qint64(-1);
        QTest::newRow("date alone") << QByteArray("2021-01-07") << qint64(-1);
        // Only one to three fraction digits are read.
        QTest::newRow("four fraction digits")
            << QByteArray("2021-01-07 06:13:20.1234 UTC") << qint64(-1);
        QTest::newRow("point without digits")
            << QByteArray("2021-01-07 06:13:20. UTC") << qint64(-1);
        QTest::newRow("30 February") << QByteArray("2021-02-30 06:13:20.000 UTC") << qint64(-1);
        QTest::newRow("hour 24") << QByteArray("2021-01-07 24:00:00.000 UTC") << qint64(-1);
        QTest::newRow("text after the zone")
            << QByteArray("2021-01-07 06:13:20.000 UTCX") << qint64(-1);
        QTest::newRow("record cut to start at its command byte")
            << QByteArray("\x09"
                          "021-01-07 06:13:20.000 UT")
            << qint64(-1);
    }
    void receiveTimes() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, milliseconds);
        const std::optional<std::int64_t> read = ReceiveTimeMilliseconds(text.toStdString());
        QCOMPARE(read.value_or(-1), milliseconds);
    }

    void pointsEscapeTagsAndStringsAndLeaveOutNonFiniteValues() {
        TelemetryRecord record;
        record.RxTimestamp = "2021-01-07 06:13:20.559 UTC";
        record.ChannelValues[67] = 1;
        record.ChannelValues[68] = 44.25;
        // Negative zero keeps its sign in the output as "-0".
        record.ChannelValues[69] = -0.0;
        record.ChannelValues[70] = std::numeric_limits<double>::quiet_NaN();
        record.ChannelValues[71] = std::numeric_limits<double>::infinity();
        // Very large values and the smallest positive double are written in exponent form, as
        // 1e+21 and 5e-324.
        record.ChannelValues[72] = 1e21;
        record.ChannelValues[73] = 5e-324;
        record.ChannelValues[74] = 2;
        // The explicit length of 14 keeps the trailing NUL byte. The expected line shows the quote
        // and backslash escaped, while the comma, the equals sign and the NUL pass through
        // unchanged inside the quotes.
        record.ConfigPathText = std::string("/cfg \"a\",b=c\\\0", 14);
        // The 0xE9 bytes come out as é in UTF-8 in the expected line.
        record.CustomMessageText = "\xE9t\xE9";
        std::string out;
        const InfluxPointResult result =
            AppendInfluxPoint(out, StoreKind::Extra, record, "DL1 X,Y=Z", "live", 0);
        QVERIFY(result.Written);
        // Channels 70 and 71, NaN and infinity, are the two values absent from the fields.
        QCOMPARE(result.NonFiniteLeftOut, 2);
        QCOMPARE(QString::fromStdString(out),
                 QString::fromUtf8("varnok_extra,source=live,station=DL1\\ X\\,Y\\=Z "
                                   "coll_running=1,latitude=44.25,longitude=-0,"
                                   "bc1_wd_count_s=1e+21,collect_id=5e-324,adcs_mode=2,"
                                   "config_path=\"/cfg \\\"a\\\",b=c\\\\") +
                     QChar(0) +
                     QString::fromUtf8("\",custom_message=\"été\" 1610000000559000000\n"));
    }

    // An unreadable receive time appends nothing, so out still holds only what it held before.
    void recordsWithoutReceiveTimeAppendNothing() {
        TelemetryRecord record;
        record.RxTimestamp = ".600 UTC";
        std::string out = "kept";
        const InfluxPointResult result =
            AppendInfluxPoint(out, StoreKind::Basic, record, "", "x", 0);
        QVERIFY(!result.Written);
        QVERIFY(result.TimeUnreadable);
        QCOMPARE(out, std::string("kept"));
    }

    // Every value of the batch decoder's JSON lines comes back from the points, and nothing else.
    void batchPointsHoldTheSameValuesAsTheJsonLines() {
        // Both runs take the same inputs in the same order, so line n of each describes the same
        // record.
        const BatchRun json = DecodeBatch({Capture, Export});
        const BatchRun influx =
            DecodeBatch({"--format", "influx", "--station", "DL0ABC", Capture, Export});
        QCOMPARE(influx.Status, 0);
        const QList<QByteArray> objects = json.Out.trimmed().split('\n');
        const QStringList lines = QString::fromUtf8(influx.Out).trimmed().split('\n');
        QCOMPARE(lines.size(), objects.size());
        QSet<QString> seen;
        int nonFinite = 0;
        for (qsizetype n = 0; n < lines.size(); ++n) {
            const QJsonObject object = QJsonDocument::fromJson(objects[n]).object();
            const std::optional<Point> point = ParsePoint(lines[n]);
            QVERIFY2(point, qPrintable(lines[n]));
            QCOMPARE(point->Measurement, "varnok_" + object["kind"].toString());
            QCOMPARE(point->Tags,
                     (QMap<QString, QString>{{"source", "import"}, {"station", "DL0ABC"}}));
            // Integer division by 1,000,000 must give back the JSON record's receive time in
            // milliseconds.
            QCOMPARE(
                point->Time / 1'000'000,
                *ReceiveTimeMilliseconds(object["rx_time"].toString().toLatin1().toStdString()));
            // Only the place among frames sharing a time is added below the millisecond, and it
            // stays under 1000 here.
            QVERIFY(point->Time % 1'000'000 < 1000);
            // No point overwrites another: one series and time each.
            const QString key = point->Measurement + ' ' + QString::number(point->Time);
            QVERIFY2(!seen.contains(key), qPrintable(key));
            seen.insert(key);
            QVariantMap expected;
            const QJsonObject channels = object["channels"].toObject();
            for (auto it = channels.begin(); it != channels.end(); ++it) {
                // JSON cannot hold NaN or infinity, so a channel that is not a double is a
                // non-finite value; it is counted and must be missing from the point.
                if (it.value().isDouble())
                    expected[QString::fromUtf8(InfluxFieldName(it.key().toInt()))] =
                        it.value().toDouble();
                else
                    ++nonFinite;
            }
            for (const char* text : {"obc_time", "config_path", "custom_message"}) {
                if (object.contains(text))
                    expected[text] = object[text].toString();
            }
            // Comparing whole maps means the point holds exactly these fields and no others.
            QCOMPARE(point->Fields, expected);
        }
        QVERIFY(nonFinite > 0);
        // The count on standard error must equal the non-finite values found across all records.
        QCOMPARE(influx.Err, QByteArray("varnok-decode: " + QByteArray::number(nonFinite) +
                                        " values left out: not finite\n"));
        // A re-run writes the same points again, not new ones.
        QCOMPARE(DecodeBatch({"--format", "influx", "--station", "DL0ABC", Capture, Export}).Out,
                 influx.Out);
    }

    // Frames of one read share their receive time: each is a point of its own, numbered by its
    // place among them in the nanoseconds, and the next receive time starts again at 0.
    void framesThatShareAReceiveTimeAreEachAPoint() {
        QTemporaryDir folder;
        const QString path = folder.filePath("one-read.kss");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Command byte 0x09 carries receive-time text and 0x00 carries a frame. The three frames
        // after the first time get nanosecond offsets 0, 1 and 2, and the frame after the second
        // time starts again at 0.
        const std::string bytes =
            KissFrame('\x09', "2021-01-07 06:13:20.559 UTC") + KissFrame('\0', BasicFrame(8000)) +
            KissFrame('\0', BasicFrame(8001)) + KissFrame('\0', BasicFrame(8002)) +
            KissFrame('\x09', "2021-01-07 06:13:21.000 UTC") + KissFrame('\0', BasicFrame(8003));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();
        const BatchRun run = DecodeBatch({"--format", "influx", path});
        QCOMPARE(run.Status, 0);
        QList<qint64> times;
        for (const QString& line : QString::fromUtf8(run.Out).trimmed().split('\n'))
            times << ParsePoint(line)->Time;
        QCOMPARE(times, (QList<qint64>{1610000000559000000, 1610000000559000001,
                                       1610000000559000002, 1610000001000000000}));
    }

    void recordsWithoutReceiveTimeAreCountedOnStandardError() {
        QTemporaryDir folder;
        const QString path = folder.filePath("undated.kss");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These frames come before any receive-time record, so both are left out and counted.
        const std::string undated =
            KissFrame('\0', BasicFrame(8000)) + KissFrame('\0', BasicFrame(8001));
        const std::string dated =
            KissFrame('\x09', "2021-01-07 06:13:20.000 UTC") + KissFrame('\0', BasicFrame(8002));
        file.write((undated + dated).data(), static_cast<qint64>(undated.size() + dated.size()));
        file.close();
        // The option is also accepted in its --name=value form.
        const BatchRun run = DecodeBatch({"--format=influx", path});
        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Out.count('\n'), 1);
        // Without --station, source is the only tag.
        QVERIFY(run.Out.startsWith("varnok_basic,source=import battery_voltage_v=8.002,"));
        QCOMPARE(run.Err,
                 QByteArray("varnok-decode: 2 records left out: receive time unreadable\n"));
    }

    void stationOption_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<int>("status");
        // A blank is allowed because it is escaped; a line end, a backslash or a non-ASCII letter
        // makes the run exit with status 2.
        QTest::newRow("call sign with blank") << "DL0 ABC" << 0;
        QTest::newRow("line end") << "DL0\nx=1" << 2;
        QTest::newRow("backslash") << "DL0\\" << 2;
        QTest::newRow("non-ASCII") << QString::fromUtf8("DLÖ") << 2;
    }
    void stationOption() {
        QFETCH(QString, station);
        QFETCH(int, status);
        QCOMPARE(DecodeBatch({"--format", "influx", "--station", station, Capture}).Status, status);
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestLineProtocol)
#include "tst_line_protocol.moc"
