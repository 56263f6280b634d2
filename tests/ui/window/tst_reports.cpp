/*
 * Tests the report writers. KnownRows turns every channel in the catalogue into a caption, value
 * and unit row, with probe values chosen to test column widths. The TLM report is checked byte for
 * byte against a fixture and by layout, and the CSV report is built from the TelemetryState
 * stores. The tests also cover how report paths are chosen from the last input, so that a report
 * never replaces a file that was read, and the status text given on success and failure.
 */
#include "ui/window/Reports.h"

#include "formats/RecordFormats.h"
#include "telemetry/ChannelTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using varnok::ChannelRowTexts;
using varnok::TelemetryState;

namespace {

// Converts using the view's explicit length, since a string_view need not end in a NUL.
QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The grid of the fixture tlm_report_known_rows.tlm: the catalogue's captions and units, and
// value texts that probe the column widths.
std::vector<ChannelRowTexts> KnownRows() {
    std::vector<ChannelRowTexts> rows;
    for (const auto& channel : varnok::ChannelTable) {
        QString value = QStringLiteral("%1.5").arg(channel.Number);
        switch (channel.Number) {
        case 0:
            // Five characters in an eight-wide value column, so three spaces follow, as in "8.123
            // V".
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
            // Channel 74's text must never reach the report; the layout test checks that "ADCS" is
            // absent.
            value = QStringLiteral("ADCS fully enabled, detumbling active");
            break;
        default:
            break;
        }
        rows.push_back({FromView(channel.Caption), value, FromView(channel.Unit)});
    }
    return rows;
}

// Empty on failure, so a missing fixture is caught by the isEmpty check.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Drops the single empty piece after a final newline, so 40 ended lines count as 40. Each CR stays
// on its line, on both sides alike.
QList<QByteArray> Lines(const QByteArray& text) {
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
    void tlmReportFirstLineNamesTheRecord_data();
    void tlmReportFirstLineNamesTheRecord();
    void tlmReportPath_data();
    void tlmReportPath();
    void csvReportPath_data();
    void csvReportPath();
    void csvReportNeverReplacesItsInputUnderAnotherSpelling();
    void reportsNeverNameAFileThatWasRead_data();
    void reportsNeverNameAFileThatWasRead();
    void unwritableReportGivesPathAndReason();
    void csvReportHoldsEveryStoredRecordKindByKind();
    void csvReportOfEmptyStoresIsTheHeaderOnly();
};

// Compares line by line first so a failure names the differing line, then compares the whole bytes
// to catch what Lines hides, such as a missing final line end.
void TestReports::tlmReportMatchesTheFixtureLineByLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass.tlm"));
    const auto rows = KnownRows();
    const varnok::ReportResult result = varnok::WriteTlmReport(path, rows);
    QVERIFY(result.Ok);
    QCOMPARE(result.StatusText(), path + " has been written");

    const QByteArray written = ReadAll(path);
    const QByteArray fixture =
        ReadAll(QStringLiteral(VARNOK_TEST_DATA "/tlm_report_known_rows.tlm"));
    QVERIFY(!fixture.isEmpty());
    const auto got = Lines(written);
    const auto want = Lines(fixture);
    QCOMPARE(got.size(), 40);
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i)
        QCOMPARE(got[i], want[i]);
    QCOMPARE(written, fixture);
}

void TestReports::tlmReportKeepsColumnsAndLeavesOutChannel74() {
    const QString text = varnok::TlmReportText(KnownRows());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting on CR LF leaves an empty piece after the last line end, giving 41 pieces.
    QCOMPARE(lines.size(), 41); // 40 lines, each ended by CR LF
    QVERIFY(lines.last().isEmpty());
    QCOMPARE(lines[0], QString::fromLatin1(varnok::TlmReportTitle));
    QCOMPARE(lines[1], QString(55, QLatin1Char('=')));
    QVERIFY(lines[2].isEmpty());
    // Every line whose texts fit is 68 characters, the bar in column 34.
    QCOMPARE(lines[3], QStringLiteral(
                           "Battery Voltage     8.123   V    |  Battery Curr Out    1.5     mA  "));
    // Index 33 is column 34. The line is 20 caption + 8 value + unit field and bar, then the right
    // half, 68 characters in all.
    QCOMPARE(lines[3].indexOf(QLatin1Char('|')), 33);
    // A ten-character value pushes the rest of its line two columns to the right.
    QCOMPARE(lines[5].indexOf(QLatin1Char('|')), 33);
    QVERIFY(lines[5].endsWith(QStringLiteral("1234567890    ")));
    // 70 = 68 plus the 10-character value minus its 8-wide column.
    QCOMPARE(lines[5].size(), 70);
    QCOMPARE(
        lines[39],
        QStringLiteral("BC1 WD Count        72.5    s    |  Collect ID          73.5        "));
    QVERIFY(!text.contains(QStringLiteral("ADCS")));
}

// With a receive time, the heading adds "RX Timestamp:" and that time; with a null time only the
// record number follows.
void TestReports::tlmReportFirstLineNamesTheRecord_data() {
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("line");
    QTest::newRow("basic record with its receive time")
        << 5 << "2021-01-07 06:13:20.000 UTC"
        << "VARNOK-1 Telemetry Decoder (QX7ZZ)  Record #5  RX Timestamp: 2021-01-07 06:13:20.000 "
           "UTC";
    QTest::newRow("no basic record at the index")
        << 10000 << QString() << "VARNOK-1 Telemetry Decoder (QX7ZZ)  Record #10000";
}

void TestReports::tlmReportFirstLineNamesTheRecord() {
    QFETCH(int, record);
    QFETCH(QString, received);
    QFETCH(QString, line);
    const QString text =
        varnok::TlmReportText(KnownRows(), varnok::TlmReportHeading(record, received));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 41);
    QCOMPARE(lines[0], line);
    QCOMPARE(lines[1], QString(55, QLatin1Char('=')));
}

// The second write must replace the first, leave no extra file in the folder, and pad the
// one-character value "9" to its column.
void TestReports::writingTwiceLeavesOneReport() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass.tlm"));
    auto rows = KnownRows();
    QVERIFY(varnok::WriteTlmReport(path, rows).Ok);
    rows[0].Value = QStringLiteral("9");
    QVERIFY(varnok::WriteTlmReport(path, rows).Ok);
    const auto lines = Lines(ReadAll(path));
    QCOMPARE(lines.size(), 40);
    QVERIFY(lines[3].startsWith("Battery Voltage     9       V    |"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("pass.tlm")});
}

// Rows show the name being cut at its first dot and given ".tlm", e.g. "day.2021.kss" gives
// "day.tlm". A leading dot is kept as part of the name, folders are left alone, and empty input
// gives "varnok.tlm".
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

// When cutting gives back the input itself, "_export" is added, e.g. "/data/x.csv" gives
// "x_export.csv". "x.2021.csv" gives "x.csv", a different file, so it is used as is.
void TestReports::csvReportPath_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("report");
    QTest::newRow("nothing imported") << ""
                                      << "tolvane.csv";
    QTest::newRow("capture") << "/data/pass.kss"
                             << "/data/pass.csv";
    QTest::newRow("SatNOGS export x.csv is not replaced") << "/data/x.csv"
                                                          << "/data/x_export.csv";
    QTest::newRow("default name is the report's own") << "tolvane.csv"
                                                      << "tolvane.csv";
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

// The check must see that two spellings name one file, not just compare strings: the only input is
// "x.CSV", yet "x_export.csv" is expected.
void TestReports::csvReportNeverReplacesItsInputUnderAnotherSpelling() {
    // "x.csv" is a link to the export "x.CSV": writing x.csv would replace the input.
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("x.CSV"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("2021-01-07 06:13:20|00\n");
    file.close();
    // Makes "x.csv" a symbolic link to the input, so both names open the same file.
    QVERIFY(QFile::link(input, dir.filePath(QStringLiteral("x.csv"))));
    QCOMPARE(varnok::CsvReportPath(input), dir.filePath(QStringLiteral("x_export.csv")));
}

// Given every file read, each report skips those names, first with "_report" or "_export", then
// with "-2" added.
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
    QTest::newRow("default name read as an input")
        << "tolvane.csv" << QStringList{"tolvane.csv"} << "tolvane.tlm"
        << "tolvane_export.csv";
    // pass.tlm and pass_report.tlm were both read, so the TLM report moves on to
    // pass_report-2.tlm; the CSV report does the same with pass_export-2.csv.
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
    // The folder does not exist, so opening the file fails.
    const QString path = dir.filePath(QStringLiteral("no such folder/pass.tlm"));
    const varnok::ReportResult result = varnok::WriteTlmReport(path, KnownRows());
    QVERIFY(!result.Ok);
    QVERIFY(!result.Reason.isEmpty());
    QCOMPARE(result.StatusText(), path + " could not be written: " + result.Reason);

    // An empty state written to the same path must fail with the same status form.
    TelemetryState state;
    const auto csv = varnok::WriteCsvReport(path, state);
    QVERIFY(!csv.Ok);
    QVERIFY(csv.StatusText().startsWith(path + " could not be written: "));
}

// Counts of 2, 3 and 1 must give six rows: basic, then housekeeping, then extra. Each row carries
// its index within its kind.
void TestReports::csvReportHoldsEveryStoredRecordKindByKind() {
    TelemetryState state;
    state.BasicCount = 2;
    state.HousekeepingCount = 3;
    state.ExtraCount = 1;
    for (int n = 1; n <= 2; ++n) {
        auto& record = state.BasicStore.At(n);
        record.RxTimestamp = "2021-01-07 06:13:2" + std::to_string(n) + ".000 UTC";
        record.ObcTimestamp = "2021-01-01";
        record.ChannelValues[0] = 8.25 * n;
        record.ChannelValues[16] = -1.5;
    }
    for (int n = 1; n <= 3; ++n) {
        state.HousekeepingStore.At(n).ChannelValues[20] = 7.5 + n;
        state.HousekeepingStore.At(n).RxTimestamp = "2021-01-07 06:14:0" + std::to_string(n);
    }
    // Negative zero, expected in the report as "-0".
    state.ExtraStore.At(1).ChannelValues[68] = -0.0;
    // The comma inside this text forces the field to be quoted.
    state.ExtraStore.At(1).ConfigPathText = "/flash/a,b";
    // Records past a count hold stale values that must not appear.
    state.BasicStore.At(3).ChannelValues[0] = 99;

    const QByteArray csv = varnok::CsvReportText(state);
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 1 + 6 + 1); // header, six records, nothing after the last CR LF
    QVERIFY(lines.last().isEmpty());
    // The header row includes its line end; split removed the '\n', so it is added back before
    // comparing.
    QCOMPARE(lines[0] + '\n', QByteArray::fromStdString(varnok::CsvHeaderRow()));

    // Each row stands at its own record's time, in the batch decoder's columns.
    const auto cells = [&](int line) { return lines[line].chopped(1).split(','); };
    const QList<QByteArray> kinds{"basic",        "basic",        "housekeeping",
                                  "housekeeping", "housekeeping", "extra"};
    for (int line = 1; line <= 6; ++line) {
        const QList<QByteArray> row = cells(line);
        QCOMPARE(row[0], kinds[line - 1]);
        QCOMPARE(row[1].toInt(), line <= 2 ? line : (line <= 5 ? line - 2 : 1));
    }
    // Cells 2 to 4 are the receive time, the OBC time and an empty cell. Channel values start at
    // cell 6, so channel c is cell 6 + c.
    QCOMPARE(cells(1).mid(2, 3),
             (QList<QByteArray>{"2021-01-07 06:13:21.000 UTC", "2021-01-01", QByteArray()}));
    QCOMPARE(cells(1)[6 + 0], QByteArray("8.25"));
    QCOMPARE(cells(2)[6 + 0], QByteArray("16.5"));
    // Written from the stored double, not from the grid's formatted text.
    QCOMPARE(cells(1)[6 + 16], QByteArray("-1.5")); // the value, not the grid's "0.00" text
    QCOMPARE(cells(1)[6 + 20], QByteArray());       // not a basic channel
    QCOMPARE(cells(4)[2], QByteArray("2021-01-07 06:14:02"));
    QCOMPARE(cells(4)[6 + 20], QByteArray("9.5"));
    QCOMPARE(cells(4)[6 + 0], QByteArray());
    QVERIFY(lines[6].contains(",\"/flash/a,b\","));
    // The naive split breaks the quoted field in two, so later cells shift by one; hence 6 + 68 +
    // 1.
    QCOMPARE(lines[6].chopped(1).split(',')[6 + 68 + 1],
             QByteArray("-0")); // after the quoted comma
}

// With no records the report is the header row alone, and writing it still counts as success.
void TestReports::csvReportOfEmptyStoresIsTheHeaderOnly() {
    TelemetryState state;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvane.csv"));
    const auto result = varnok::WriteCsvReport(path, state);
    QVERIFY(result.Ok);
    QCOMPARE(result.StatusText(), path + " has been written");
    QCOMPARE(ReadAll(path), QByteArray::fromStdString(varnok::CsvHeaderRow()));
}

// These tests need no widgets, so no GUI application is created.
QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
