// Every key that the programs read is written down where a user looks: the shipped conf.ini,
// the README's tables and the manual page of each program that reads it; and the parser's
// code names no key that the table of known keys lacks.
#include "config/ConfigKeys.h"
#include "config/StartupConfig.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <variant>

namespace {

const QString SourceRoot = QStringLiteral(VARNOK_TEST_DATA "/../..");

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

using KeySet = QSet<QString>;

// The keys of the table that `program` reads; every key for an empty name.
KeySet TableKeys(const QString& program = QString()) {
    KeySet keys;
    for (const varnok::ConfigKey& key : varnok::KnownConfigKeys()) {
        const QString programs = QString::fromLatin1(key.Programs.data(), key.Programs.size());
        if (program.isEmpty() || programs.split(u' ').contains(program))
            keys.insert(QString::fromLatin1(key.Name.data(), key.Name.size()));
    }
    return keys;
}

// "KEY = value" lines of conf.ini, set or commented out ("#KEY = default").
KeySet ConfIniKeys(const QString& text) {
    static const QRegularExpression line(QStringLiteral("^#?[ \\t]*([A-Z][A-Z0-9_]+)[ \\t]*="),
                                         QRegularExpression::MultilineOption);
    KeySet keys;
    for (const auto& match : line.globalMatch(text))
        keys.insert(match.captured(1));
    return keys;
}

// The keys in the first cell of the README's tables: "| `MQTT_USERNAME`, `MQTT_PASSWORD_FILE` |".
KeySet ReadmeKeys(const QString& text) {
    static const QRegularExpression key(QStringLiteral("`([A-Z][A-Z0-9_]+)`"));
    KeySet keys;
    for (const QString& row : text.split(u'\n')) {
        if (!row.startsWith(u'|'))
            continue;
        for (const auto& match : key.globalMatch(row.section(u'|', 1, 1)))
            keys.insert(match.captured(1));
    }
    return keys;
}

// The ".B KEY" lines of a manual page's SETTINGS section.
KeySet ManualKeys(const QString& text) {
    static const QRegularExpression key(QStringLiteral("^\\.B ([A-Z][A-Z0-9_]+)$"));
    KeySet keys;
    bool inSettings = false;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(u".SH "))
            inSettings = line == u".SH SETTINGS";
        else if (const auto match = key.match(line); inSettings && match.hasMatch())
            keys.insert(match.captured(1));
    }
    return keys;
}

// Literals of the settings code that are a whole key ("TCP_PORT"), not values or variables.
KeySet KeysNamedInCode() {
    static const QRegularExpression literal(QStringLiteral("\"([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*)\""));
    KeySet keys;
    const QDir config(SourceRoot + QStringLiteral("/src/config"));
    for (const QString& name : config.entryList({QStringLiteral("*.cpp")}, QDir::Files)) {
        if (name == u"ConfigKeys.cpp")
            continue;
        for (const auto& match : literal.globalMatch(ReadText(config.filePath(name)))) {
            const QString word = match.captured(1);
            // Values, and the environment's variables (XDG_*, systemd's CREDENTIALS_DIRECTORY).
            if (word != u"YES" && word != u"NO" && !word.startsWith(u"XDG_") &&
                word != u"CREDENTIALS_DIRECTORY")
                keys.insert(word);
        }
    }
    return keys;
}

QByteArray Difference(const KeySet& listed, const KeySet& expected) {
    QStringList missing = (expected - listed).values();
    QStringList extra = (listed - expected).values();
    std::sort(missing.begin(), missing.end());
    std::sort(extra.begin(), extra.end());
    return ("missing: " + missing.join(u' ') + "; not read: " + extra.join(u' ')).toUtf8();
}

} // namespace

class KeyCoverageTest : public QObject {
    Q_OBJECT

private slots:
    void everyKeyIsWrittenDown_data() {
        QTest::addColumn<KeySet>("listed");
        QTest::addColumn<KeySet>("expected");
        QTest::newRow("conf.ini") << ConfIniKeys(ReadText(SourceRoot + "/src/app/conf.ini"))
                                  << TableKeys();
        QTest::newRow("README") << ReadmeKeys(ReadText(SourceRoot + "/README.md")) << TableKeys();
        // Each manual page lists the keys its program reads (none for varnok-decode).
        const QDir man(SourceRoot + QStringLiteral("/packaging/man"));
        const QStringList pages = man.entryList({QStringLiteral("*.1")}, QDir::Files);
        QVERIFY(pages.size() >= 3);
        for (const QString& page : pages) {
            const QString program = page.chopped(2);
            QTest::newRow(qPrintable("man " + program))
                << ManualKeys(ReadText(man.filePath(page))) << TableKeys(program);
        }
    }

    void everyKeyIsWrittenDown() {
        QFETCH(KeySet, listed);
        QFETCH(KeySet, expected);
        QVERIFY(!expected.isEmpty() || listed.isEmpty());
        QVERIFY2(listed == expected, Difference(listed, expected).constData());
    }

    // A key that the parser reads by name is in the table, so the files above list it.
    void theParserReadsNoKeyOutsideTheTable() {
        const KeySet named = KeysNamedInCode();
        QVERIFY(named.contains(QStringLiteral("MQTT_HOST")));
        QVERIFY2((named - TableKeys()).isEmpty(), Difference(TableKeys(), named).constData());
    }

    // The parser takes the table's keys as known and names the others, with their line.
    void theParserNamesAnUnknownKey() {
        QByteArray file;
        for (const varnok::ConfigKey& key : varnok::KnownConfigKeys())
            file += "#" + QByteArray(key.Name.data(), key.Name.size()) + " = x\n";
        file += "TCP_SERVER = localhost\nmqtt_port = 1883\nTCP_PROT = 8001\n";
        const varnok::ConfigResult result = varnok::ParseConfig(QStringLiteral("conf.ini"), file);
        const auto* settings = std::get_if<varnok::StartupSettings>(&result);
        QVERIFY(settings != nullptr);
        QCOMPARE(settings->SettingProblems.size(), std::size_t{1});
        QCOMPARE(settings->SettingProblems.front().OneLine(),
                 QStringLiteral("conf.ini:%1: unknown key \"TCP_PROT\"; did you mean TCP_PORT?")
                     .arg(varnok::KnownConfigKeys().size() + 3));
    }
};

QTEST_GUILESS_MAIN(KeyCoverageTest)
#include "tst_key_coverage.moc"
