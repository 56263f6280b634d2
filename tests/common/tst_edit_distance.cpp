// The edit distance behind the "did you mean" hints of conf.ini and limits.ini.
#include "common/EditDistance.h"

#include <QTest>

#include <string>

using namespace varnok;

class TestEditDistance : public QObject {
    Q_OBJECT

private slots:
    void countsEachKindOfEditOnce_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("distance");
        QTest::newRow("the same") << "TCP_PORT" << "TCP_PORT" << 0;
        QTest::newRow("both empty") << "" << "" << 0;
        QTest::newRow("from empty") << "" << "abc" << 3;
        QTest::newRow("one left out") << "batery" << "battery" << 1;
        QTest::newRow("one too many") << "basicc" << "basic" << 1;
        QTest::newRow("one replaced") << "MQTT_POST" << "MQTT_PORT" << 1;
        // A swap of two neighbouring characters counts as one edit, where two replacements would
        // give 2.
        QTest::newRow("two neighbours swapped") << "MQTT_HOTS" << "MQTT_HOST" << 1;
        QTest::newRow("swapped at the start") << "TPC" << "TCP" << 1;
        // Swapping CA to AC and inserting B between them would give 2; the expected 3 holds only
        // when a swapped pair takes no further edit.
        QTest::newRow("a swapped pair is not edited again") << "CA" << "ABC" << 3;
        QTest::newRow("nothing alike") << "abc" << "xyz" << 3;
    }
    void countsEachKindOfEditOnce() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, distance);
        const std::string left = a.toStdString();
        const std::string right = b.toStdString();
        // Each row is checked in both orders, so the distance must be symmetric: batery to battery
        // is an insertion and the reverse a deletion, both 1.
        QCOMPARE(EditDistance(std::string_view(left), std::string_view(right)),
                 static_cast<std::size_t>(distance));
        QCOMPARE(EditDistance(std::string_view(right), std::string_view(left)),
                 static_cast<std::size_t>(distance));
        // The UTF-16 overload must agree with the byte one; every row is ASCII, so both see the
        // same characters.
        const std::u16string wideLeft = a.toStdU16String();
        const std::u16string wideRight = b.toStdU16String();
        QCOMPARE(EditDistance(std::u16string_view(wideLeft), std::u16string_view(wideRight)),
                 static_cast<std::size_t>(distance));
    }
};

QTEST_GUILESS_MAIN(TestEditDistance)
#include "tst_edit_distance.moc"
