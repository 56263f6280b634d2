// How varnok-fetch and varnok-station split "--name=value" arguments.
#include "common/LongOption.h"

#include <QTest>

#include <string>

using namespace varnok;

class TestLongOption : public QObject {
    Q_OBJECT

private slots:
    void splitsAtTheFirstEqualsSign_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // "(none)" without a value
        QTest::newRow("name and value") << "--out=a.csv"
                                        << "--out"
                                        << "a.csv";
        // Only the first equals sign splits; later ones stay in the value.
        QTest::newRow("an equals sign in the value stays in it") << "--out=a=b"
                                                                 << "--out"
                                                                 << "a=b";
        // An equals sign with nothing after it gives an empty value, which differs from no value
        // at all.
        QTest::newRow("empty value") << "--jsonl="
                                     << "--jsonl"
                                     << "";
        // The name is kept as far as the equals sign even when only the two dashes come before it.
        QTest::newRow("no name before the equals sign") << "--=x"
                                                        << "--"
                                                        << "x";
        QTest::newRow("no equals sign") << "--norad"
                                        << "--norad"
                                        << "(none)";
        // Without two leading dashes the whole argument is the name and there is no value, even if
        // it holds an equals sign.
        QTest::newRow("one dash is not a long option") << "-o=x"
                                                       << "-o=x"
                                                       << "(none)";
        QTest::newRow("a plain value with an equals sign") << "a=b"
                                                           << "a=b"
                                                           << "(none)";
        QTest::newRow("a lone dash") << "-"
                                     << "-"
                                     << "(none)";
        // In UTF-8 é takes two bytes and ☃ three, so the UTF-8 split must still cut at the first
        // equals-sign byte, not at a character count.
        QTest::newRow("beyond Latin-1 in the value")
            << QString::fromUtf8("--out=\u00e9t\u00e9=\u2603") << "--out"
            << QString::fromUtf8("\u00e9t\u00e9=\u2603");
    }
    void splitsAtTheFirstEqualsSign() {
        QFETCH(QString, argument);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The programs split their UTF-16 text; UTF-8 text splits alike.
        const std::u16string utf16 = argument.toStdU16String();
        const auto split = SplitLongOption(std::u16string_view(utf16));
        QCOMPARE(QString::fromStdU16String(std::u16string(split.Name)), name);
        // Value is optional; the text (none) stands for no value, so an empty value and none
        // compare differently.
        QCOMPARE(split.Value ? QString::fromStdU16String(std::u16string(*split.Value))
                             : QStringLiteral("(none)"),
                 value);
        const std::string utf8 = argument.toStdString();
        const auto split8 = SplitLongOption(std::string_view(utf8));
        QCOMPARE(QString::fromStdString(std::string(split8.Name)), name);
        QCOMPARE(split8.Value ? QString::fromStdString(std::string(*split8.Value))
                              : QStringLiteral("(none)"),
                 value);
    }
};

// No application object is created, as SplitLongOption needs no Qt event loop.
QTEST_APPLESS_MAIN(TestLongOption)
#include "tst_long_option.moc"
