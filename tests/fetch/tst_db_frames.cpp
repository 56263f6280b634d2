// Folding the DB's results into unique frames, the station summary and the archive merge.
#include "fetch/DbFrames.h"

#include <QtTest>

using namespace varnok;

namespace {

// "HEX@TIMESTAMP@OBSERVER", an empty part for a missing value.
DbResult Result(const QString& text) {
    // Splits on '@' into at most three parts; QStringList::value gives an empty string for a
    // missing part, so short texts such as "AA01@@A-JN49aa" still build a result without an index
    // error.
    const QStringList parts = text.split(u'@');
    DbResult result;
    // An empty part leaves Frame unassigned, which the rows below use for a result with no frame;
    // the same holds for Timestamp two lines on.
    if (!parts.value(0).isEmpty())
        result.Frame = parts[0].toStdString();
    if (!parts.value(1).isEmpty())
        result.Timestamp = parts[1].toStdString();
    // Observer is set even when empty, so a result always carries one, if only an empty one.
    result.Observer = parts.value(2).toStdString();
    return result;
}

// "YYYY-MM-DD HH:MM:SS|HEX|station,station,..." of each unique frame, newest first.
QStringList Described(const std::vector<UniqueFrame>& frames) {
    // One line per frame, in the order Frames() hands them back; the stations follow HeardBy,
    // which the rows show as earliest hearing first.
    QStringList lines;
    for (const UniqueFrame& frame : frames) {
        QStringList stations;
        for (const DbHearing& hearing : frame.HeardBy)
            stations << QString::fromStdString(hearing.Station);
        lines << QString::fromStdString(ExportTimeText(frame.FirstMs) + '|' + frame.Hex) + u'|' +
                     stations.join(u',');
    }
    return lines;
}

} // namespace

class TestDbFrames : public QObject {
    Q_OBJECT
private slots:
    // Each row lists DbResults, the lines expected from Described and how many results the folder
    // skips. Row one: "aa01" at 07:00:10 and "AA01" at 07:00:00.5 are 9.5 s apart, so they fold
    // into one frame shown at 07:00:00, with the fraction cut off. The station "B-x" is the
    // observer without its last '-' part.
    void FoldsResults_data() {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("skipped");
        QTest::newRow("same bytes in any case within 30 s: one frame at the earliest time")
            << QStringList{"aa01@2021-01-07T07:00:10Z@A-JN49aa",
                           "AA01@2021-01-07T07:00:00.500@B-x-JO00bb"}
            << QStringList{"2021-01-07 07:00:00|AA01|B-x,A"} << 0;
        // 31 s is past the 30 s window, so the second hearing by the same station makes a second
        // frame; lines come newest first.
        QTest::newRow("identical bytes 31 s apart: the satellite repeated itself")
            << QStringList{"AA01@2021-01-07T07:00:31Z@A-JN49aa",
                           "AA01@2021-01-07T07:00:00Z@A-JN49aa"}
            << QStringList{"2021-01-07 07:00:31|AA01|A", "2021-01-07 07:00:00|AA01|A"} << 0;
        // 00 and 50 are 50 s apart, but the hearing at 25 lies within 30 s of both, so all three
        // fold into one frame; stations are in time order B(0), C(25), A(50).
        QTest::newRow("a hearing between two frames joins them")
            << QStringList{"AA01@2021-01-07T07:00:50Z@A-JN49aa",
                           "AA01@2021-01-07T07:00:00Z@B-JN49aa",
                           "aa01@2021-01-07T07:00:25Z@C-JN49aa"}
            << QStringList{"2021-01-07 07:00:00|AA01|B,C,A"} << 0;
        QTest::newRow("different bytes at the same second stay apart")
            << QStringList{"AA01@2021-01-07T07:00:00Z@A-JN49aa",
                           "AA02@2021-01-07T07:00:00Z@A-JN49aa"}
            << QStringList{"2021-01-07 07:00:00|AA01|A", "2021-01-07 07:00:00|AA02|A"} << 0;
        // Both hearings are at the same instant, so the station names in ascending order settle
        // who heard it first.
        QTest::newRow("equal times: the station names decide who was first")
            << QStringList{"AA01@2021-01-07T07:00:00Z@Zulu-JN49aa",
                           "AA01@2021-01-07T07:00:00Z@Alpha-JN49aa"}
            << QStringList{"2021-01-07 07:00:00|AA01|Alpha,Zulu"} << 0;
        // 09:00:20+02:00 is 07:00:20 UTC, 20 s after B's hearing, so one frame with B first.
        QTest::newRow("an offset is taken into account")
            << QStringList{"AA01@2021-01-07T09:00:20+02:00@A-JN49aa",
                           "AA01@2021-01-07T07:00:00Z@B-JN49aa"}
            << QStringList{"2021-01-07 07:00:00|AA01|B,A"} << 0;
        // Of five results, four are skipped: an empty timestamp, an empty frame, "XYZ1" that is
        // not hex, and "yesterday" that is not a time. An observer with no '-' is kept whole as
        // the station name.
        QTest::newRow("no timestamp, no frame or no hex: counted and skipped")
            << QStringList{"AA01@@A-JN49aa", "@2021-01-07T07:00:00Z@A-JN49aa",
                           "XYZ1@2021-01-07T07:00:00Z@A-JN49aa", "AA01@yesterday@A-JN49aa",
                           "AA01@2021-01-07T07:00:00Z@NoGrid"}
            << QStringList{"2021-01-07 07:00:00|AA01|NoGrid"} << 4;
    }
    void FoldsResults() {
        QFETCH(QStringList, results);
        QFETCH(QStringList, expected);
        QFETCH(int, skipped);
        FrameFolder folder;
        for (const QString& result : results)
            folder.Add(Result(result));
        QCOMPARE(Described(folder.Frames()), expected);
        // ResultCount counts every result added, skipped ones included; UniqueCount counts the
        // frames written.
        QCOMPARE(folder.SkippedCount(), std::size_t(skipped));
        QCOMPARE(folder.ResultCount(), std::size_t(results.size()));
        QCOMPARE(folder.UniqueCount(), std::size_t(expected.size()));
        // The archive's lighter path writes the same lines.
        QCOMPARE(ExportText(MergeIntoExport({}, folder.Lines())),
                 ExportText(MergeIntoExport({}, folder.Frames())));
    }

    // Times are cut down to the whole second below, not toward zero: -1 ms gives 23:59:59 of the
    // day before, and 951827696999 loses its 999 ms. A year past 9999 is written with five digits.
    void WritesTimes_data() {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("the epoch") << qint64(0) << "1970-01-01 00:00:00";
        QTest::newRow("a millisecond before it") << qint64(-1) << "1969-12-31 23:59:59";
        QTest::newRow("fractions cut off on a leap day")
            << qint64(951827696999) << "2000-02-29 12:34:56";
        QTest::newRow("the last second of year 9999")
            << qint64(253402300799000) << "9999-12-31 23:59:59";
        QTest::newRow("year 10000") << qint64(253402300800000) << "10000-01-01 00:00:00";
    }
    void WritesTimes() {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(ExportTimeText(milliseconds)), text);
        // QueryTimeText gives the same text with 'T' in place of the space between date and time.
        QCOMPARE(QString::fromStdString(QueryTimeText(milliseconds)),
                 QString(text).replace(text.indexOf(u' '), 1, u'T'));
    }

    // AA01 is heard by OK1XYZ at :00 and DL0ABC at :01, so OK1XYZ is first. AA02 is heard by
    // DL0ABC alone. AA03 is heard at 07:02:00 by OK1XYZ and sids-1. At that tie, "OK1XYZ" sorts
    // before "sids-1", so OK1XYZ is first. sids-1 hears AA03 twice, yet its Heard is 1: each frame
    // counts once per station. That gives DL0ABC 2/1/1, OK1XYZ 2/2/0 and sids-1 1/0/0.
    void SummarisesStations() {
        FrameFolder folder;
        for (const char* result :
             {"AA01@2021-01-07T07:00:01Z@DL0ABC-JN49aa", "AA01@2021-01-07T07:00:00Z@OK1XYZ-JO70aa",
              "AA02@2021-01-07T07:01:00Z@DL0ABC-JN49aa", "AA03@2021-01-07T07:02:00Z@OK1XYZ-JO70aa",
              "AA03@2021-01-07T07:02:00Z@sids-1-JN49ab", "AA03@2021-01-07T07:02:05Z@sids-1-JN49ab"})
            folder.Add(Result(QString::fromLatin1(result)));
        const auto summary = SummariseStations(folder.Frames());
        QCOMPARE(summary.size(), std::size_t(3));
        const auto counts = [&](const char* station) {
            const StationCounts& c = summary.at(station);
            return QList<std::size_t>{c.Heard, c.HeardFirst, c.HeardOnly};
        };
        QCOMPARE(counts("DL0ABC"), (QList<std::size_t>{2, 1, 1}));
        QCOMPARE(counts("OK1XYZ"), (QList<std::size_t>{2, 2, 0}));
        QCOMPARE(counts("sids-1"), (QList<std::size_t>{1, 0, 0}));
    }

    void MergesIntoTheArchive() {
        std::size_t unreadable = 0;
        // "not a line" counts as unreadable. The empty text after the last CRLF counts as neither
        // a line nor unreadable.
        const std::vector<ExportLine> lines = ParseExportText(
            "2021-01-07 07:00:20|aa01\r\n2021-01-07 06:00:00|BB02\r\nnot a line\r\n\r\n",
            unreadable);
        QCOMPARE(unreadable, std::size_t(1));
        QCOMPARE(lines.size(), std::size_t(2));
        FrameFolder folder;
        // Its 07:00:05 is 15 s before the archive's "aa01" at 07:00:20, so both are one frame. The
        // merge keeps the earlier time but the archive's spelling "aa01".
        folder.Add(Result("AA01@2021-01-07T07:00:05Z@A-JN49aa"));   // the archive's line, earlier
        folder.Add(Result("BB02@2021-01-07T06:00:31Z@A-JN49aa"));   // 31 s later: a repeat
        // The 0.9 s fraction is cut off, giving 08:00:00; lines come out newest first, each ending
        // in CRLF.
        folder.Add(Result("CC03@2021-01-07T08:00:00.9Z@A-JN49aa")); // new
        const std::vector<ExportLine> merged = MergeIntoExport(lines, folder.Frames());
        QCOMPARE(QString::fromStdString(ExportText(merged)),
                 QStringLiteral("2021-01-07 08:00:00|CC03\r\n2021-01-07 07:00:05|aa01\r\n"
                                "2021-01-07 06:00:31|BB02\r\n2021-01-07 06:00:00|BB02\r\n"));
        // Merging the same frames again changes nothing.
        QCOMPARE(ExportText(MergeIntoExport(merged, folder.Frames())), ExportText(merged));
    }
};

QTEST_APPLESS_MAIN(TestDbFrames)
#include "tst_db_frames.moc"
