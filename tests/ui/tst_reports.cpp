/*
 * Tests the report code: the fixed-width TLM text and file, the semicolon-separated CSV text and
 * file, and the rules that turn an input path, plus the files already read, into report paths.
 * KnownRows builds one row per ChannelTable entry in table order, with a few chosen values that
 * probe column widths and the left-out channel 74. ReadAll and Lines read a written file back and
 * split it for comparison line by line. Each slot makes its own temporary folder or
 * TelemetryState, so no slot depends on another having run, and the path slots take their cases
 * from Qt Test's _data tables.
 */
#include "ui/Reports.h"

#include "telemetry/ChannelTable.h"
#include "telemetry/DisplayText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using varnok::ChannelRowTexts;
using varnok::TelemetryState;

namespace {

// Passes the view's size instead of relying on a terminator, because a string_view need not end in
// a null.
QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The grid of the fixture tlm_report_known_rows.tlm: the catalogue's captions and units, and
// value texts that probe the column widths.
std::vector<ChannelRowTexts> KnownRows() {
    std::vector<ChannelRowTexts> rows;
    for (const auto& channel : varnok::ChannelTable) {
        // Each other channel gets its number plus ".5", so channel 1 shows "1.5" and channel 72
        // shows "72.5", as the fixed lines below expect.
        QString value = QStringLiteral("%1.5").arg(channel.Number);
        switch (channel.Number) {
        case 0:
            value = QStringLiteral("8.123"); // five characters: three spaces follow
            break;
        case 5:
            value = QStringLiteral("1234567890"); // longer than its column: written whole
            break;
        case 19:
            value = QStringLiteral("2021-01-07 06:13:20");
            break;
        case 20:
            value = QStringLiteral("typed by hand");
            break;
        case 57:
            value = QStringLiteral("True");
            break;
        case 74:
            value = QStringLiteral("ADCS fully enabled, detumbling active");
            break;
        default:
            break;
        }
        // Captions and units come straight from the table, so rows follow ChannelTable order and
        // row k holds channel k.
        rows.push_back({FromView(channel.Caption), value, FromView(channel.Unit)});
    }
    return rows;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty array, which the fixture check catches before any line
    // comparison runs.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<QByteArray> Lines(const QByteArray& text) {
    // Splitting on '\n' alone leaves each '\r' on its line, and a text ending in '\n' leaves one
    // empty last piece; dropping that piece makes the count equal the number of lines.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestReports : public QObject {
    Q_OBJECT

private slots:
    void tlmReportMatchesTheFixtureLineByLine();
    void tlmReportKeepsColumnsAndLeavesOutChannel74();
    void writingTwiceLeavesOneReport();
    void tlmReportPath_data();
    void tlmReportPath();
    void csvReportPath_data();
    void csvReportPath();
    void csvReportNeverReplacesItsInputUnderAnotherSpelling();
    void reportsNeverNameAFileThatWasRead_data();
    void reportsNeverNameAFileThatWasRead();
    void unwritableReportGivesPathAndReason();
    void csvReportHeaderAndLines();
    void csvReportOfEmptyStoresIsTheHeaderOnly();
};

void TestReports::tlmReportMatchesTheFixtureLineByLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass.tlm"));
    const auto rows = KnownRows();
    const varnok::ReportResult result = varnok::WriteTlmReport(path, rows);
    QVERIFY(result.Ok);
    QCOMPARE(result.StatusText(), path + " has been written");

    // Comparing line by line first makes a failure name the first differing line; the whole-file
    // comparison afterwards also catches bytes after the last newline, which Lines drops.
    const QByteArray written = ReadAll(path);
    const QByteArray fixture =
        ReadAll(QStringLiteral(VARNOK_TEST_DATA "/tlm_report_known_rows.tlm"));
    QVERIFY(!fixture.isEmpty());
    const auto got = Lines(written);
    const auto want = Lines(fixture);
    // Forty lines are three heading lines plus 37 lines of two channels each: the 75 table
    // channels minus channel 74 leave 74 cells.
    QCOMPARE(got.size(), 40);
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i)
        QCOMPARE(got[i], want[i]);
    QCOMPARE(written, fixture);
}

void TestReports::tlmReportKeepsColumnsAndLeavesOutChannel74() {
    const QString text = varnok::TlmReportText(KnownRows());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting on CR LF gives one more piece than there are lines, and the last piece is empty
    // because the final line is terminated too.
    QCOMPARE(lines.size(), 41); // 40 lines, each ended by CR LF
    QVERIFY(lines.last().isEmpty());
    QCOMPARE(lines[0], QString::fromLatin1(varnok::TlmReportTitle));
    QCOMPARE(lines[1], QString(55, QLatin1Char('=')));
    QVERIFY(lines[2].isEmpty());
    // Every line whose texts fit is 68 characters, the bar in column 34.
    QCOMPARE(lines[3], QStringLiteral(
                           "Battery Voltage     8.123   V    |  Battery Curr Out    1.5     mA  "));
    QCOMPARE(lines[3].indexOf(QLatin1Char('|')), 33);
    // A ten-character value pushes the rest of its line two columns to the right.
    QCOMPARE(lines[5].indexOf(QLatin1Char('|')), 33);
    QVERIFY(lines[5].endsWith(QStringLiteral("1234567890    ")));
    QCOMPARE(lines[5].size(), 70);
    QCOMPARE(
        lines[39],
        QStringLiteral("BC1 WD Count        72.5    s    |  Collect ID          73.5        "));
    // Neither the caption nor the value text of channel 74 appears anywhere in the report.
    QVERIFY(!text.contains(QStringLiteral("ADCS")));
}

void TestReports::writingTwiceLeavesOneReport() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass.tlm"));
    auto rows = KnownRows();
    QVERIFY(varnok::WriteTlmReport(path, rows).Ok);
    // A second write to the same path must replace the first; "9" is padded to the same 8-wide
    // field.
    rows[0].Value = QStringLiteral("9");
    QVERIFY(varnok::WriteTlmReport(path, rows).Ok);
    const auto lines = Lines(ReadAll(path));
    QCOMPARE(lines.size(), 40);
    QVERIFY(lines[3].startsWith("Battery Voltage     9       V    |"));
    // Only the report remains in the folder, so the writer leaves no extra file beside it after
    // replacing it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("pass.tlm")});
}

// Rules shown by these cases: an empty input gives "varnok.tlm" in the working folder; the file
// name is cut at its first dot after the first character, so dots in folder names and a leading
// dot are kept; a name without a dot gets ".tlm" appended.
void TestReports::tlmReportPath_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("report");
    QTest::newRow("nothing imported") << ""
                                      << "varnok.tlm";
    QTest::newRow("the default report name") << "varnok.tlm"
                                             << "varnok.tlm";
    QTest::newRow("capture beside it") << "/data/pass.kss"
                                       << "/data/pass.tlm";
    QTest::newRow("several dots in the name") << "/logs/day.2021.kss"
                                              << "/logs/day.tlm";
    QTest::newRow("dot in a folder name") << "/home/op/.local/pass.2021.kss"
                                          << "/home/op/.local/pass.tlm";
    QTest::newRow("dotted folder, name without dot") << "/sat.data/pass"
                                                     << "/sat.data/pass.tlm";
    QTest::newRow("name without dot") << "/data/pass"
                                      << "/data/pass.tlm";
    QTest::newRow("SatNOGS export") << "/data/x.csv"
                                    << "/data/x.tlm";
    QTest::newRow("hidden file name") << "/data/.pass.kss"
                                      << "/data/.pass.tlm";
    QTest::newRow("blank in the path") << "/my data/pass one.kss"
                                       << "/my data/pass one.tlm";
    QTest::newRow("bare name") << "pass.kss"
                               << "pass.tlm";
}

void TestReports::tlmReportPath() {
    QFETCH(QString, input);
    QFETCH(QString, report);
    QCOMPARE(varnok::TlmReportPath(input), report);
}

// A derived name equal to the input gets "_export" before ".csv"; "x.2021.csv" becomes "x.csv",
// which differs from the input, so it needs no suffix.
void TestReports::csvReportPath_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("report");
    QTest::newRow("nothing imported") << ""
                                      << "tolvane.csv";
    QTest::newRow("capture") << "/data/pass.kss"
                             << "/data/pass.csv";
    QTest::newRow("SatNOGS export x.csv is not replaced") << "/data/x.csv"
                                                          << "/data/x_export.csv";
    QTest::newRow("default name taken as input") << "tolvane.csv"
                                                 << "tolvane_export.csv";
    QTest::newRow("several dots before .csv") << "/data/x.2021.csv"
                                              << "/data/x.csv";
    QTest::newRow("dot in a folder name") << "/home/op/.local/x.csv"
                                          << "/home/op/.local/x_export.csv";
    QTest::newRow("name without dot") << "/data/x"
                                      << "/data/x.csv";
}

void TestReports::csvReportPath() {
    QFETCH(QString, input);
    QFETCH(QString, report);
    QCOMPARE(varnok::CsvReportPath(input), report);
}

void TestReports::csvReportNeverReplacesItsInputUnderAnotherSpelling() {
    // "x.csv" is a link to the export "x.CSV": writing x.csv would replace the input.
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("x.CSV"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("2021-01-07 06:13:20|00\n");
    file.close();
    QVERIFY(QFile::link(input, dir.filePath(QStringLiteral("x.csv"))));
    QCOMPARE(varnok::CsvReportPath(input), dir.filePath(QStringLiteral("x_export.csv")));
}

// A clash with any file in the read list adds "_report" or "_export", and a second clash adds
// "-2". In the last row pass.tlm and pass_report.tlm were both read, so the TLM report becomes
// pass_report-2.tlm.
void TestReports::reportsNeverNameAFileThatWasRead_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("tlm");
    QTest::addColumn<QString>("csv");
    QTest::newRow("no clash") << "/data/pass.kss" << QStringList{"/data/pass.kss"}
                              << "/data/pass.tlm"
                              << "/data/pass.csv";
    QTest::newRow("a report was read")
        << "/data/pass.tlm" << QStringList{"/data/pass.tlm"} << "/data/pass_report.tlm"
        << "/data/pass.csv";
    QTest::newRow("another input of the same name")
        << "/data/pass.kss" << QStringList{"/data/pass.csv", "/data/pass.kss"} << "/data/pass.tlm"
        << "/data/pass_export.csv";
    QTest::newRow("the first other names were read too")
        << "/data/pass.kss"
        << QStringList{"/data/pass.tlm", "/data/pass_report.tlm", "/data/pass.csv",
                       "/data/pass_export.csv"}
        << "/data/pass_report-2.tlm"
        << "/data/pass_export-2.csv";
}

void TestReports::reportsNeverNameAFileThatWasRead() {
    QFETCH(QString, input);
    QFETCH(QStringList, inputs);
    QFETCH(QString, tlm);
    QFETCH(QString, csv);
    QCOMPARE(varnok::TlmReportPath(input, inputs), tlm);
    QCOMPARE(varnok::CsvReportPath(input, inputs), csv);
}

void TestReports::unwritableReportGivesPathAndReason() {
    QTemporaryDir dir;
    // The subfolder does not exist, so opening the report fails and the result carries a non-empty
    // reason.
    const QString path = dir.filePath(QStringLiteral("no such folder/pass.tlm"));
    const varnok::ReportResult result = varnok::WriteTlmReport(path, KnownRows());
    QVERIFY(!result.Ok);
    QVERIFY(!result.Reason.isEmpty());
    QCOMPARE(result.StatusText(), path + " could not be written: " + result.Reason);

    TelemetryState state;
    // The CSV writer reports failure the same way even for an empty state, and the path's ".tlm"
    // ending does not matter to it.
    const auto csv = varnok::WriteCsvReport(path, state, '.');
    QVERIFY(!csv.Ok);
    QVERIFY(csv.StatusText().startsWith(path + " could not be written: "));
}

void TestReports::csvReportHeaderAndLines() {
    // The stores' counts differ, so the CSV has as many record lines as the largest count, here
    // three; records are indexed from 1.
    TelemetryState state;
    state.BasicCount = 2;
    state.HousekeepingCount = 3;
    state.ExtraCount = 1;
    for (int n = 1; n <= 2; ++n) {
        auto& record = state.BasicStore.At(n);
        record.RxTimestamp = "2021-01-07 06:13:2" + std::to_string(n) + ".000 UTC";
        // Row 1 holds 8.25, written "8,25" with the ',' decimal separator; channel 16 holds -1.5
        // in every basic record.
        record.ChannelValues[0] = 8.25 * n;
        record.ChannelValues[16] = -1.5;
    }
    for (int n = 1; n <= 3; ++n) {
        state.HousekeepingStore.At(n).ChannelValues[20] = 7.5 + n;
        // Odd rows store 1 in channel 57, so row 1 shows "True"; channel 20 on row 1 holds 7.5 + 1
        // = 8.5.
        state.HousekeepingStore.At(n).ChannelValues[57] = n % 2;
        // Only basic records supply the time column, so these timestamps never appear and row 3
        // has an empty time.
        state.HousekeepingStore.At(n).RxTimestamp = "not in the CSV";
    }
    state.ExtraStore.At(1).ChannelValues[74] = 7; // no mode text for 7: an empty cell
    // Records past a count hold stale values that must not appear.
    state.BasicStore.At(3).ChannelValues[0] = 99;

    const QByteArray csv = varnok::CsvReportText(state, ',');
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 5); // header, three records, and nothing after the last CR LF
    QVERIFY(lines.last().isEmpty());

    QByteArray header = "time;";
    for (const auto& channel : varnok::ChannelTable)
        header += QByteArray(channel.Caption.data(), qsizetype(channel.Caption.size())) + ';';
    // The header is "time;", each caption followed by ';', then the '\r' left over from the CR LF
    // split.
    QCOMPARE(lines[0], header + '\r');

    for (int n = 1; n <= 3; ++n) {
        QByteArray line = lines[n];
        QVERIFY(line.endsWith('\r'));
        line.chop(1);
        const QList<QByteArray> fields = line.split(';');
        QCOMPARE(fields.size(), 1 + 75 + 1); // the last ";" leaves an empty piece
        QCOMPARE(fields.last(), QByteArray());
        QCOMPARE(fields[0],
                 n <= 2 ? QByteArray(state.BasicStore.At(n).RxTimestamp.c_str()) : QByteArray());
        for (int channel = 0; channel < 75; ++channel) {
            // The expected cell is the same display text the grid uses, blanked when the row is
            // past its channel's store count or no text exists; the spelled-out cells below pin a
            // few actual texts.
            const int count = state.Count(varnok::StoreOfChannel(channel));
            const auto shown = varnok::ChannelDisplayText(state, channel, n, ',');
            const QByteArray expected =
                n <= count && shown ? QByteArray(shown->c_str()) : QByteArray();
            QCOMPARE(fields[1 + channel], expected);
        }
    }
    // A few cells spelled out: the locale's separator, the gyro pattern, the flag text.
    const QList<QByteArray> first = lines[1].split(';');
    QCOMPARE(first[1 + 0], QByteArray("8,25"));
    QCOMPARE(first[1 + 16], QByteArray("-1,50"));
    QCOMPARE(first[1 + 20], QByteArray("8,5"));
    QCOMPARE(first[1 + 57], QByteArray("True"));
    QCOMPARE(first[1 + 74], QByteArray());
    QCOMPARE(lines[3].split(';')[1 + 0], QByteArray());
}

void TestReports::csvReportOfEmptyStoresIsTheHeaderOnly() {
    TelemetryState state;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvane.csv"));
    // With every count at zero only the header is written: one newline, ending with the last
    // caption "ADCS Mode;".
    const auto result = varnok::WriteCsvReport(path, state, '.');
    QVERIFY(result.Ok);
    QCOMPARE(result.StatusText(), path + " has been written");
    const QByteArray written = ReadAll(path);
    QVERIFY(written.startsWith("time;Battery Voltage;Battery Curr Out;"));
    QVERIFY(written.endsWith(";ADCS Mode;\r\n"));
    QCOMPARE(written.count('\n'), 1);
}

QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
