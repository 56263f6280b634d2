// The conf.ini keys of reconnecting and of forwarding to the SatNOGS DB.

#include "config/StartupConfig.h"

#include <QTest>

using varnok::ConfigError;
using varnok::ParseConfig;
using varnok::StartupSettings;

namespace {

const QByteArray Station = "NORAD_ID=99999\r\ncallsign = DL0abc-1\r\nLATITUDE=49.73145\r\n"
                           "LONGITUDE=-8.95564\r\n";

} // namespace

class TestForwardingConfig : public QObject {
    Q_OBJECT

private slots:
    void reconnectIsOnUnlessSetToNo_data();
    void reconnectIsOnUnlessSetToNo();
    void forwardingKeysKeepTheirCase();
    void forwardingStaysOffWithAMessageNamingTheKey_data();
    void forwardingStaysOffWithAMessageNamingTheKey();
};

void TestForwardingConfig::reconnectIsOnUnlessSetToNo_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<bool>("valid");
    QTest::newRow("absent: on") << QByteArray("# defaults\r\n") << true << true;
    QTest::newRow("yes") << QByteArray("RECONNECT=YES\r\n") << true << true;
    QTest::newRow("no in lower case") << QByteArray("reconnect = no\r\n") << false << true;
    QTest::newRow("neither yes nor no stops the start")
        << QByteArray("RECONNECT=maybe\r\n") << true << false;
}

void TestForwardingConfig::reconnectIsOnUnlessSetToNo() {
    QFETCH(QByteArray, content);
    QFETCH(bool, reconnect);
    QFETCH(bool, valid);
    const auto result = ParseConfig(QStringLiteral("conf.ini"), content);
    QCOMPARE(std::holds_alternative<StartupSettings>(result), valid);
    if (valid)
        QCOMPARE(std::get<StartupSettings>(result).Reconnect, reconnect);
    else
        QVERIFY(std::get<ConfigError>(result).Problem.contains("RECONNECT"));
}

void TestForwardingConfig::forwardingKeysKeepTheirCase() {
    const auto off = ParseConfig(QStringLiteral("conf.ini"), "TCP_SERVER=localhost\r\n");
    QVERIFY(!std::get<StartupSettings>(off).Sids);
    QVERIFY(std::get<StartupSettings>(off).ForwardingProblems.empty());

    const auto defaults = ParseConfig(QStringLiteral("conf.ini"), Station);
    const StartupSettings& settings = std::get<StartupSettings>(defaults);
    QVERIFY(settings.ForwardingProblems.empty());
    QVERIFY(settings.Sids);
    QCOMPARE(settings.Sids->Url.toString(),
             QStringLiteral("https://db.satnogs.org/api/telemetry/"));
    QCOMPARE(settings.Sids->NoradId, 99999);
    QCOMPARE(settings.Sids->Callsign, QStringLiteral("DL0abc-1"));
    QCOMPARE(settings.Sids->Latitude, QStringLiteral("49.73145"));
    QCOMPARE(settings.Sids->Longitude, QStringLiteral("-8.95564"));

    const auto relay = ParseConfig(QStringLiteral("conf.ini"),
                                   Station + "SIDS_URL=http://Relay.local:8080/Api/Telemetry/\r\n");
    QCOMPARE(std::get<StartupSettings>(relay).Sids->Url.toString(),
             QStringLiteral("http://relay.local:8080/Api/Telemetry/"));
}

void TestForwardingConfig::forwardingStaysOffWithAMessageNamingTheKey_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    QTest::newRow("catalogue number not a number")
        << QByteArray(Station).replace("99999", "ISS") << 1 << "NORAD_ID is not";
    QTest::newRow("catalogue number zero")
        << QByteArray(Station).replace("99999", "0") << 1 << "NORAD_ID is not";
    QTest::newRow("call sign with a blank")
        << QByteArray(Station).replace("DL0abc-1", "DL0 abc") << 2 << "CALLSIGN is not";
    QTest::newRow("latitude beyond the pole")
        << QByteArray(Station).replace("49.73145", "90.5") << 3 << "LATITUDE is not";
    QTest::newRow("latitude with a hemisphere letter")
        << QByteArray(Station).replace("49.73145", "49.7N") << 3 << "LATITUDE is not";
    QTest::newRow("longitude beyond 180")
        << QByteArray(Station).replace("-8.95564", "-180.1") << 4 << "LONGITUDE is not";
    QTest::newRow("address of another scheme") << Station + "SIDS_URL=file:///etc/passwd\r\n"
                                               << 5 << "SIDS_URL is not";
    QTest::newRow("address without host") << Station + "SIDS_URL=https://\r\n"
                                          << 5 << "SIDS_URL is not";
    QTest::newRow("call sign missing")
        << QByteArray(Station).replace("callsign = DL0abc-1\r\n", "") << 0 << "CALLSIGN is missing";
    QTest::newRow("only an address given")
        << QByteArray("SIDS_URL=https://db.example/\r\n") << 0 << "NORAD_ID is missing";
}

void TestForwardingConfig::forwardingStaysOffWithAMessageNamingTheKey() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, problem);
    const auto result = ParseConfig(QStringLiteral("conf.ini"), content);
    // The window still starts.
    QVERIFY(std::holds_alternative<StartupSettings>(result));
    const StartupSettings& settings = std::get<StartupSettings>(result);
    QVERIFY(!settings.Sids);
    QVERIFY(!settings.ForwardingProblems.empty());
    const ConfigError& first = settings.ForwardingProblems.front();
    QCOMPARE(first.Line, line);
    QVERIFY2(first.Problem.startsWith(problem), qPrintable(first.Problem));
}

QTEST_GUILESS_MAIN(TestForwardingConfig)
#include "tst_forwarding_settings.moc"
