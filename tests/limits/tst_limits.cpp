// Channel limits: the limits file, the evaluation of a value and the alarm state machine,
// driven as tables of cases.

#include "formats/LineProtocol.h"
#include "limits/AlarmEvents.h"
#include "limits/AlarmState.h"
#include "limits/AlarmTable.h"
#include "limits/LimitsFile.h"

#include <QTest>

#include <limits>

using namespace varnok;

// Tests channel limits from several sides: limits text is parsed into per-channel limits, values
// are stepped through the alarm state machine and traced as letters, and the alarm table is
// stepped in lockstep with a lone state machine to show that both end in the same place. Further
// tests check how the event log trims itself, the single problem reported for each kind of bad
// line, which channels a key names, how a line is rewritten in place or appended, and that the
// sample limits file loads. The metatype declaration lets std::vector<int> be a QTest data column.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Uses the first character of the state's name; the traces in the state machine rows expect g, y,
// r and i.
char StateLetter(LimitState state) {
    return LimitStateName(state).front();
}

// One letter per status for the traces; the final '?' is reached only by a value that is none of
// the four enumerators.
char StatusLetter(AlarmStatus status) {
    switch (status) {
    case AlarmStatus::Normal:
        return 'N';
    case AlarmStatus::Unacknowledged:
        return 'U';
    case AlarmStatus::Acknowledged:
        return 'A';
    case AlarmStatus::ReturnedUnacknowledged:
        return 'R';
    }
    return '?';
}

// Runs `script` on one channel with the limits of `line` (the value part of a limits line):
// numbers, "nan" and "inf" are records (one second apart), "ack" acknowledges, "shelve:T"
// shelves until second T. After each step the trace gets "<state><status>", as "gN" for
// green and normal or "rU" for red and unacknowledged.
QString Run(const QString& line, const QString& script) {
    // Every script runs on gyro_x_deg_s, which the parsed result holds at channel index 16.
    const LimitsParseResult parsed = ParseLimitsText("gyro_x_deg_s = " + line.toStdString());
    // A bad line becomes the returned trace, so the comparison fails showing the parser's message
    // rather than dereferencing an empty limits entry.
    if (!parsed.Problems.empty())
        return QStringLiteral("bad line: ") + QString::fromStdString(parsed.Problems[0].Message);
    // Limits is indexed by channel number; the entry is present once the line has parsed with no
    // problem.
    const ChannelLimits& limits = *parsed.Limits[16];
    // The alarm starts default-built; the first trace entry shows where one step takes it from
    // there.
    ChannelAlarm alarm;
    // Time starts at 0 and each record adds one second, so "shelve:5" shelves until the fifth
    // record.
    double now = 0;
    QStringList trace;
    // Tokens are split on single spaces; skipping empty parts keeps doubled spaces from making
    // extra steps.
    for (const QString& token : script.split(' ', Qt::SkipEmptyParts)) {
        // Acknowledging and shelving do not advance the time, but they still add a trace entry.
        if (token == "ack") {
            AcknowledgeAlarm(alarm);
        } else if (token.startsWith("shelve:")) {
            // mid(7) drops the seven characters of "shelve:"; the rest is the shelf's end time in
            // seconds.
            ShelveAlarm(alarm, token.mid(7).toDouble());
        } else {
            now += 1;
            const double value = token == "nan"    ? std::numeric_limits<double>::quiet_NaN()
                                 : token == "inf"  ? std::numeric_limits<double>::infinity()
                                 : token == "-inf" ? -std::numeric_limits<double>::infinity()
                                                   : token.toDouble();
            StepAlarm(alarm, limits, value, now);
        }
        // Every token, not just records, adds "<state><status>" to the trace.
        trace << QString("%1%2").arg(StateLetter(alarm.State)).arg(StatusLetter(alarm.Status));
    }
    return trace.join(' ');
}

} // namespace

class LimitsTest : public QObject {
    Q_OBJECT

private slots:
    void stateMachine_data();
    void stateMachine();
    void theTableStepsAsTheStateMachine_data();
    void theTableStepsAsTheStateMachine();
    void theEventLogKeepsItsNewestEventsWhole();
    void badLines_data();
    void badLines();
    void keysNameChannelsFromTheFieldTable_data();
    void keysNameChannelsFromTheFieldTable();
    void prefixedLineWinsOverSharedName();
    void rewritingALineKeepsCommentsAndOrder();
    void theExampleFileReads();
};

void LimitsTest::stateMachine_data() {
    // The limits column lists red low, yellow low, yellow high and red high, with "-" for an unset
    // limit and an optional "persistence N", or "allowed" followed by the values a text channel
    // may take.
    QTest::addColumn<QString>("limits");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("trace");
    // Boundaries: inclusive on the alarm side.
    QTest::newRow("boundaries") << "6.8 7.0 8.3 8.45"
                                << "7.5 7.0 7.01 6.8 6.79 8.3 8.45 8.46"
                                << "gN yU gR rU rU yU rU rU";
    // With only 60 and 70 set, -1e9 is green; 69.9 stays yellow and unacknowledged, and 70 reaches
    // red.
    QTest::newRow("high side only") << "- - 60 70"
                                    << "-1e9 60 69.9 70"
                                    << "gN yU yU rU";
    // Without yellow limits a value is either green or red: 0.001 and 9.999 are green, while 0 and
    // 10, on the limits themselves, are red.
    QTest::newRow("red limits only") << "0 - - 10"
                                     << "0.001 9.999 0 10"
                                     << "gN gN rU rU";
    // Invalid values: never green, whatever the limits.
    QTest::newRow("nan and infinities") << "0 1 9 10"
                                        << "nan 5 inf 5 -inf"
                                        << "iU gR iU gR iU";
    // Persistence: the state changes after N records in a row in the new range, and a record
    // in another range starts the count again.
    QTest::newRow("persistence 3") << "0 1 9 10 persistence 3"
                                   << "11 11 5 11 11 11 5 5 5"
                                   << "gN gN gN gN gN rU rU rU gR";
    // With persistence 2, one 9.5 and then one 11 leave the channel green, because counts do not
    // add across ranges; the second 11 turns it red, and only the second of the last two 9.5
    // values brings it down to yellow, still unacknowledged.
    QTest::newRow("persistence counts the same range") << "0 1 9 10 persistence 2"
                                                       << "9.5 11 11 9.5 9.5"
                                                       << "gN gN rU rU yU";
    // Latching and acknowledging.
    QTest::newRow("acknowledge while active, then return") << "0 1 9 10"
                                                           << "11 ack 5"
                                                           << "rU rA gN";
    // An acknowledged alarm that returns to green goes straight to normal.
    QTest::newRow("acknowledging a returned alarm clears it") << "0 1 9 10"
                                                              << "11 5 ack 5"
                                                              << "rU gR gN gN";
    // An acknowledged yellow that rises to red is raised again as unacknowledged; an acknowledged
    // red that falls back to yellow stays acknowledged.
    QTest::newRow("worse after acknowledging raises again") << "0 1 9 10"
                                                            << "9.5 ack 10 ack 9.5"
                                                            << "yU yA rU rA yA";
    // A return to green before acknowledging shows R, and going red again raises U.
    QTest::newRow("back out before acknowledging stays unacknowledged") << "0 1 9 10"
                                                                        << "11 5 11"
                                                                        << "rU gR rU";
    // Text channels: any value not listed is red.
    QTest::newRow("allowed values") << "allowed 1 2"
                                    << "1 2 0 2 3"
                                    << "gN gN rU gR rU";
    // "true" is matched by the value 1 and 0 is red; NaN is invalid even on a text channel.
    QTest::newRow("allowed flag") << "allowed true"
                                  << "1 0 nan"
                                  << "gN rU iU";
    // Shelving: the state is kept and shown, no alarm is raised until the shelf time is over.
    QTest::newRow("shelving") << "0 1 9 10"
                              << "11 shelve:5 11 5 11 11 11"
                              << "rU rN rN gN rN rU rU";
    // Shelving sets the status to normal at once while the state still follows the values; in the
    // shelving row, with shelve:5, the record at second 5 raises U again, so a shelf is over at
    // its own time. Here the shelf ends at second 2 while green, so nothing is raised.
    QTest::newRow("shelf over while green") << "0 1 9 10"
                                            << "shelve:2 11 5 5"
                                            << "gN rN gN gN";
}

// The whole trace is compared as one string, so a failure shows which step went astray.
void LimitsTest::stateMachine() {
    QFETCH(QString, limits);
    QFETCH(QString, script);
    QFETCH(QString, trace);
    QCOMPARE(Run(limits, script), trace);
}

// Rows reuse limits from the state machine rows plus one-sided ones, so the table meets many mixes
// of set and unset limits.
void LimitsTest::theTableStepsAsTheStateMachine_data() {
    QTest::addColumn<QString>("limits");
    QTest::newRow("four limits") << "6.8 7.0 8.3 8.45";
    QTest::newRow("four limits, persistence 2") << "6.8 7.0 8.3 8.45 persistence 2";
    QTest::newRow("high side only") << "- - 60 70";
    QTest::newRow("red limits only") << "0 - - 10";
    QTest::newRow("yellow low only") << "- 5 - -";
    QTest::newRow("red high only, persistence 3") << "- - - 10 persistence 3";
    QTest::newRow("allowed values") << "allowed 1 2";
}

// The table's quiet intervals skip the state machine for most values: after every value the
// table's channel is exactly where the state machine alone puts it, for the limits' edges and
// the numbers next to them, invalid values, values that jump over cells, and shelving.
void LimitsTest::theTableStepsAsTheStateMachine() {
    QFETCH(QString, limits);
    const LimitsParseResult parsed = ParseLimitsText("gyro_x_deg_s = " + limits.toStdString());
    QVERIFY(parsed.Problems.empty());
    // The lone state machine is stepped with the same limits that the table holds for channel 16.
    const ChannelLimits& channelLimits = *parsed.Limits[16];
    // The table is built from all channels' limits; only channel 16 has any here.
    AlarmTable table = MakeAlarmTable(parsed.Limits);
    ChannelAlarm reference;

    // Starts with small values, 0, and values far past every limit.
    std::vector<double> values = {1, 2, 0, 3, -1e300, 1e300};
    // The limits of every row above; edges that belong to other rows just give green or red values
    // here.
    for (double edge : {6.8, 7.0, 8.3, 8.45, 60.0, 70.0, 0.0, 10.0, 5.0}) {
        // For each edge, the value on it and the nearest doubles below and above are each stepped
        // as value, value, 7.5, value, which drives persistence counts and moves out of a range
        // and back in.
        for (double value : {edge, std::nextafter(edge, -1e308), std::nextafter(edge, 1e308)})
            values.insert(values.end(), {value, value, 7.5, value});
    }
    // Invalid values with 7.5 between them, so each one leaves a valid range and re-enters it.
    values.insert(values.end(), {std::numeric_limits<double>::quiet_NaN(), 7.5,
                                 std::numeric_limits<double>::infinity(), 7.5, 7.5,
                                 -std::numeric_limits<double>::infinity(), 1});
    // A fixed seed makes the 400 pseudo-random values the same on every run.
    unsigned noise = 7;
    for (int i = 0; i < 400; ++i) {
        // Unsigned arithmetic wraps, so the generator never overflows into undefined behaviour.
        noise = noise * 1103515245u + 12345u;
        // (noise >> 16) % 1600 is 0 to 1599; divided by 20 that is 0 to 79.95, and minus 5 gives
        // -5 to 74.95 in steps of 0.05.
        values.push_back(static_cast<double>((noise >> 16) % 1600) / 20.0 - 5); // -5 to 75
    }
    // Only index 16 of the record is written; the other channels stay 0.
    std::array<double, ChannelCount> record{};
    double now = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        now += 1;
        // At value 200 both sides shelve until 20 seconds ahead, before that value is stepped, so
        // the shelf covers the 20 values from 200.
        if (i == 200) {
            ShelveAlarm(reference, now + 20);
            ShelveChannel(table, 16, now + 20);
        }
        // At value 300 both sides acknowledge before stepping, so the acknowledged status is
        // compared too.
        if (i == 300) {
            AcknowledgeAlarm(reference);
            AcknowledgeChannel(table, 16);
        }
        record[16] = values[i];
        // The expected change comes from the lone state machine for the same value and time.
        const StateChange expected = StepAlarm(reference, channelLimits, values[i], now);
        bool reported = false;
        // The callback runs only for steps that the table reports; whatever it reports must match
        // the expected change.
        StepRecord(table, StoreKind::Basic, record, now, [&](const ChannelStep& step) {
            reported = true;
            QCOMPARE(step.Change.Changed, expected.Changed);
            QCOMPARE(step.Change.New, expected.New);
        });
        const ChannelAlarm& alarm = table.Alarms[16];
        const QByteArray where = QByteArray::number(static_cast<qulonglong>(i)) + ": " +
                                 QByteArray::number(values[i], 'g', 17);
        // The persistence count is compared as well, so the table cannot skip a value that should
        // have added to it.
        QVERIFY2(alarm.State == reference.State && alarm.Status == reference.Status &&
                     alarm.Worst == reference.Worst &&
                     alarm.CandidateCount == reference.CandidateCount,
                 where.constData());
        // The table may stay quiet only when the state machine saw no change.
        QVERIFY2(reported || !expected.Changed, where.constData());
    }
}

// The log shares the receive time of one frame's events and drops its oldest tenth when full:
// every event kept still reads back with its own time, source and values.
void LimitsTest::theEventLogKeepsItsNewestEventsWhole() {
    // A limit of 10 makes the log trim itself several times over 37 events.
    AlarmEventLog log;
    log.Limit = 10;
    for (int n = 0; n < 37; ++n) {
        // n / 2 gives each pair of events the same time text, as for two events of one frame.
        const std::string time = "2021-01-07 06:13:" + std::to_string(10 + n / 2) + ".000 UTC";
        // The first 20 events come from "pass.kss" and the rest from "live", so every event still
        // kept must read back "live".
        const std::uint32_t source = AlarmEventSource(log, n < 20 ? "pass.kss" : "live");
        // Record n and value n * 0.5 let each kept event be matched to the n it was added as.
        AddAlarmEvent(log, time, n % ChannelCount, LimitState::Green, LimitState::Red, n * 0.5, n,
                      source);
        // The limit must hold after every add, not just at the end.
        QVERIFY(log.Entries.size() <= log.Limit);
    }
    // After 37 adds, exactly the newest 10, with n from 27 to 36, are left.
    QCOMPARE(log.Entries.size(), std::size_t(10));
    for (std::size_t i = 0; i < log.Entries.size(); ++i) {
        const AlarmEvent event = AlarmEventAt(log, i);
        const int n = 27 + static_cast<int>(i);
        QCOMPARE(event.Record, n);
        QCOMPARE(event.Time, "2021-01-07 06:13:" + std::to_string(10 + n / 2) + ".000 UTC");
        QCOMPARE(event.Source, std::string("live"));
        QCOMPARE(event.Value, n * 0.5);
    }
    // Two events of a frame share one copy of its time.
    QVERIFY(log.Times.size() <= 6 * 27);
}

// Each row gives text with exactly one fault, the line it is reported on, and a piece of the
// message.
void LimitsTest::badLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown name, nearest suggested") << "# limits\n\nbatery_voltage_v = 1 2 3 4\n"
                                                     << 3 << "did you mean \"battery_voltage_v\"";
    QTest::newRow("unknown prefix")
        << "bsic.gyro_x_deg_s = 1 2 3 4" << 1 << "did you mean \"basic.gyro_x_deg_s\"";
    // Limits must rise from left to right: 3 before 2 is rejected.
    QTest::newRow("out of order") << "gyro_x_deg_s = 1 2 3 4\npa_temp_c = 1 3 2 4" << 2
                                  << "out of order";
    // Equal limits are rejected too, so the set limits must rise strictly.
    QTest::newRow("equal limits are out of order") << "pa_temp_c = - 5 5 -" << 1 << "out of order";
    QTest::newRow("number does not parse")
        << "pa_temp_c = 1 2 3,5 4" << 1 << "\"3,5\" is not a number";
    QTest::newRow("three numbers") << "pa_temp_c = 1 2 3" << 1 << "expected four limits";
    // NaN is refused as a limit even though it reads as a number.
    QTest::newRow("nan is no limit") << "pa_temp_c = nan 2 3 4" << 1 << "is not a number";
    QTest::newRow("all dashes") << "pa_temp_c = - - - -" << 1 << "no limit given";
    QTest::newRow("bad persistence")
        << "pa_temp_c = 1 2 3 4 persistence 0" << 1 << "persistence \"0\"";
    QTest::newRow("no equals sign") << "pa_temp_c 1 2 3 4" << 1 << "expected \"name = limits\"";
    // CRLF line ends are counted as lines, and the message names the earlier line.
    QTest::newRow("set twice") << "pa_temp_c = 1 2 3 4\r\npa_temp_c = 1 2 3 5\r\n"
                               << 2 << "already set on line 1";
    QTest::newRow("allowed without values") << "adcs_mode = allowed" << 1 << "at least one";
}

void LimitsTest::badLines() {
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, message);
    const LimitsParseResult parsed = ParseLimitsText(text.toStdString());
    // Exactly one problem, so no fault is reported twice or followed by a knock-on problem.
    QCOMPARE(parsed.Problems.size(), std::size_t{1});
    QCOMPARE(parsed.Problems[0].Line, line);
    QVERIFY2(QString::fromStdString(parsed.Problems[0].Message).contains(message),
             parsed.Problems[0].Message.c_str());
    // The good lines are used all the same.
    if (text.startsWith("gyro_x_deg_s"))
        QVERIFY(parsed.Limits[16].has_value());
}

// Keys are field names, optionally prefixed by the record kind; the expected channel lists come
// from the field table.
void LimitsTest::keysNameChannelsFromTheFieldTable_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::vector<int>>("channels");
    // Without a prefix, a name found in both the basic and the housekeeping record names both
    // channels, 0 and 20.
    QTest::newRow("shared name") << "battery_voltage_v" << std::vector<int>{0, 20};
    QTest::newRow("basic prefix") << "basic.battery_voltage_v" << std::vector<int>{0};
    QTest::newRow("housekeeping prefix")
        << "housekeeping.battery_voltage_v" << std::vector<int>{20};
    // A name shared by housekeeping and extra names both channels, 57 and 67.
    QTest::newRow("housekeeping and extra") << "coll_running" << std::vector<int>{57, 67};
    // A prefix of a kind that has no such field names nothing.
    QTest::newRow("wrong kind") << "extra.battery_voltage_v" << std::vector<int>{};
    // Prefix and name are matched in any case.
    QTest::newRow("any case") << "Basic.Battery_Voltage_V" << std::vector<int>{0};
}

void LimitsTest::keysNameChannelsFromTheFieldTable() {
    QFETCH(QString, key);
    QFETCH(std::vector<int>, channels);
    // Besides the row, every channel's own key must name only that channel, so no two channels
    // share one key.
    QCOMPARE(ChannelsOfLimitsKey(key.toStdString()), channels);
    // Every channel's own key names it alone.
    for (int channel = 0; channel < ChannelCount; ++channel)
        QCOMPARE(ChannelsOfLimitsKey(LimitsKeyOfChannel(channel)), std::vector<int>{channel});
}

void LimitsTest::prefixedLineWinsOverSharedName() {
    // The prefixed line sets channel 20 although it comes first; the unprefixed line that follows
    // sets only channel 0 and leaves 20 alone.
    const LimitsParseResult parsed = ParseLimitsText("housekeeping.battery_voltage_v = 1 2 3 4\n"
                                                     "battery_voltage_v = 6.8 7 8.3 8.45\n");
    QVERIFY(parsed.Problems.empty());
    QCOMPARE(*parsed.Limits[0]->RedLow, 6.8);
    QCOMPARE(*parsed.Limits[20]->RedLow, 1.0);
}

void LimitsTest::rewritingALineKeepsCommentsAndOrder() {
    const std::string text =
        "# examples\r\npa_temp_c = 1 2 3 4\r\n# keep\r\ngyro_x_deg_s = 1 2 3 4";
    ChannelLimits limits;
    limits.YellowHigh = 60;
    limits.RedHigh = 70.5;
    limits.Persistence = 3;
    // Unset limits are written as "-", and 70.5 prints with no extra digits.
    QCOMPARE(LimitsValueText(limits), std::string("- - 60 70.5 persistence 3"));
    // The existing pa_temp_c line is replaced in place, keeping its CRLF and the comments around
    // it.
    const std::string replaced = WithLimitsLine(text, "pa_temp_c", LimitsValueText(limits));
    QCOMPARE(replaced, std::string("# examples\r\npa_temp_c = - - 60 70.5 persistence 3\r\n"
                                   "# keep\r\ngyro_x_deg_s = 1 2 3 4"));
    // A key that has no line is appended; since the text does not end in a newline, one is added
    // before the new line, which itself ends with "\n".
    const std::string appended = WithLimitsLine(text, "basic.gyro_y_deg_s", "allowed 1");
    QCOMPARE(appended, text + "\nbasic.gyro_y_deg_s = allowed 1\n");
    // What is written reads back as the same limits.
    const LimitsParseResult parsed = ParseLimitsText(replaced);
    QVERIFY(parsed.Problems.empty());
    // Channel 59 is pa_temp_c; the rewritten line reads back to the same text.
    QCOMPARE(LimitsValueText(*parsed.Limits[59]), LimitsValueText(limits));
}

void LimitsTest::theExampleFileReads() {
    const LimitsFileResult loaded =
        LoadLimitsFile(VARNOK_TEST_DATA "/../../samples/limits-example.ini");
    QVERIFY2(loaded.Read, loaded.Reason.c_str());
    QVERIFY(loaded.Parsed.Problems.empty());
    QVERIFY(loaded.Parsed.Limits[0] && loaded.Parsed.Limits[20] && loaded.Parsed.Limits[74]);
    // Channel 37's limits must be present, and if they have a red low limit, their persistence is
    // 3.
    QVERIFY(!loaded.Parsed.Limits[37]->RedLow || loaded.Parsed.Limits[37]->Persistence == 3);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(LimitsTest)
#include "tst_limits.moc"
