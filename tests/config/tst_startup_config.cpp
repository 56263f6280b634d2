// The conf.ini reader: settings, defaults, the forwarding keys and every way a file can stop
// the start.
#include "config/StartupConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace varnok;

namespace {

const QByteArray Station = "NORAD_ID=99999\r\ncallsign = DL0abc-1\r\nLATITUDE=49.73145\r\n"
                           "LONGITUDE=-8.95564\r\n";

} // namespace

class ConfigFileTest : public QObject {
    Q_OBJECT

private slots:
    // Each _data slot fills the rows that QTest runs through the slot of the same name, one run
    // per row.
    void settingsAreRead_data();
    void settingsAreRead();
    void badFilesStopTheStart_data();
    void badFilesStopTheStart();
    void unusableFilesStopTheStart_data();
    void unusableFilesStopTheStart();
    // Checks Message() of a ConfigError built by hand, once with a line number and once without.
    void messageNamesFileLineAndProblem();
    // The keys of reconnecting and of forwarding to the SatNOGS DB.
    void reconnectIsOnUnlessSetToNo_data();
    void reconnectIsOnUnlessSetToNo();
    void forwardingKeysKeepTheirCase();
    void forwardingStaysOffWithAMessageNamingTheKey_data();
    void forwardingStaysOffWithAMessageNamingTheKey();
    // NORAD_ID (varnok-fetch's too) and CALLSIGN (MQTT's and InfluxDB's too) alone ask for no
    // forwarding; SIDS_URL, LATITUDE and LONGITUDE do.
    void onlyTheDbKeysAskForForwarding_data();
    void onlyTheDbKeysAskForForwarding();
    // The keys of the MQTT and InfluxDB outputs: what they set, and a problem that names the
    // key and its line while that output stays off.
    void outputKeysOfMqttAndInflux_data();
    void outputKeysOfMqttAndInflux();
    void secretsFromCredentialsAndTheInfluxLogin();
    void linesNotFollowedAreListed_data();
    void linesNotFollowedAreListed();
};

// The columns hold what each setting should come out as; an empty image path or caption stands for
// an unset optional, and 0 stands for an unset port.
void ConfigFileTest::settingsAreRead_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("imagePath"); // empty: no IMAGE_PATH
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("caption"); // empty: no server caption
    QTest::addColumn<bool>("screenshotButton");

    // A file with only a comment line leaves every setting at its default, with the screenshot
    // button shown.
    QTest::newRow("one comment line: every default")
        << QByteArray("# nothing set\r\n") << QString() << QString() << 0 << QString() << true;
    QTest::newRow("lower-case key with blanks round the equals sign")
        << QByteArray("image_path = /Home/Op/Shots/\r\n") << "/Home/Op/Shots/" << QString() << 0
        << QString() << true;
    // The host is expected in capitals while IMAGE_PATH keeps its case; the caption joins host and
    // port as "[host:port]".
    QTest::newRow("server then port: host in capitals, caption with both")
        << QByteArray("TCP_SERVER=localhost\r\nTCP_PORT=8001\r\n") << QString() << "LOCALHOST"
        << 8001 << "[LOCALHOST:8001]" << true;
    // The caption appears as soon as either part is set and leaves the missing side empty, here
    // "[:8001]".
    QTest::newRow("port alone: caption without server")
        << QByteArray("TCP_PORT=8001\r\n") << QString() << QString() << 8001 << "[:8001]" << true;
    QTest::newRow("server alone: caption without port")
        << QByteArray("TCP_SERVER=gs.local\r\n") << QString() << "GS.LOCAL" << 0 << "[GS.LOCAL:]"
        << true;
    // SCREENSHOT is compared without regard to case, and only yes shows the button: "y" and an
    // empty value hide it just as no does, while leaving the key out shows it.
    QTest::newRow("screenshot yes in lower case shows the button")
        << QByteArray("SCREENSHOT=yes\r\n") << QString() << QString() << 0 << QString() << true;
    QTest::newRow("screenshot no hides the button")
        << QByteArray("SCREENSHOT=no\r\n") << QString() << QString() << 0 << QString() << false;
    QTest::newRow("screenshot y hides the button")
        << QByteArray("SCREENSHOT=y\r\n") << QString() << QString() << 0 << QString() << false;
    QTest::newRow("screenshot empty hides the button")
        << QByteArray("SCREENSHOT=\r\n") << QString() << QString() << 0 << QString() << false;
    // The line is split at its first equals sign only.
    QTest::newRow("value with an equals sign stays whole")
        << QByteArray("IMAGE_PATH=/data/a=b/\r\n") << "/data/a=b/" << QString() << 0 << QString()
        << true;
    QTest::newRow("last line without a line break is read")
        << QByteArray("# x\r\nTCP_PORT=1") << QString() << QString() << 1 << "[:1]" << true;
    // A lone CR ends a line too, so both keys here are read.
    QTest::newRow("lone CR line ends") << QByteArray("TCP_SERVER=a\rTCP_PORT=8001\r") << QString()
                                       << "A" << 8001 << "[A:8001]" << true;
    QTest::newRow("CR, LF and CR LF mixed")
        << QByteArray("# x\rTCP_SERVER=b\nSCREENSHOT=no\r\nTCP_PORT=7\r") << QString() << "B" << 7
        << "[B:7]" << false;
    QTest::newRow("LF line ends") << QByteArray("TCP_SERVER=a\nTCP_PORT=65535\n") << QString()
                                  << "A" << 65535 << "[A:65535]" << true;
    // A line whose key is empty, such as "=value", is skipped like an empty line instead of
    // stopping the start.
    QTest::newRow("empty lines and a line that starts with equals are ignored")
        << QByteArray("\r\n=value\r\n\nTCP_PORT=2\r\n") << QString() << QString() << 2 << "[:2]"
        << true;
    QTest::newRow("unknown key ignored")
        << QByteArray("COLOUR=blue\r\n") << QString() << QString() << 0 << QString() << true;
    // Only blanks are trimmed round the key, so "\tTCP_PORT" is an unknown key and its bad value
    // "abc" is never checked.
    QTest::newRow("a tab is not a blank: the key does not match")
        << QByteArray("\tTCP_PORT=abc\r\n") << QString() << QString() << 0 << QString() << true;
    // A repeated key does not stop the start; the second value replaces the first.
    QTest::newRow("a key given twice: the last one wins")
        << QByteArray("TCP_PORT=1\r\nTCP_PORT=2\r\n") << QString() << QString() << 2 << "[:2]"
        << true;
    // The byte-order mark has to be dropped before the first key, or that key would not match.
    QTest::newRow("byte-order mark before the first key")
        << QByteArray("\xEF\xBB\xBFTCP_PORT=7\r\n") << QString() << QString() << 7 << "[:7]"
        << true;
}

void ConfigFileTest::settingsAreRead() {
    QFETCH(QByteArray, content);
    QFETCH(QString, imagePath);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, caption);
    QFETCH(bool, screenshotButton);

    const ConfigResult result = ParseConfig(QStringLiteral("conf.ini"), content);
    const auto* settings = std::get_if<StartupSettings>(&result);
    // A parse error is reported with its own message, not only as the failed null check below.
    if (const auto* error = std::get_if<ConfigError>(&result))
        QFAIL(qPrintable(error->Message()));
    QVERIFY(settings != nullptr);
    QCOMPARE(settings->ImagePath.value_or(QString()), imagePath);
    // Checks that ImagePath is set exactly when a path is expected, not merely that it equals an
    // empty default.
    QCOMPARE(settings->ImagePath.has_value(), !imagePath.isEmpty());
    QCOMPARE(settings->RemoteHost, host);
    QCOMPARE(settings->RemotePort, port);
    QCOMPARE(settings->ServerCaption.value_or(QString()), caption);
    QCOMPARE(settings->ScreenshotButtonVisible, screenshotButton);
}

// Each row gives the line number the error should carry and a piece of its Problem text; lines
// count from 1.
void ConfigFileTest::badFilesStopTheStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problemPart");

    QTest::newRow("a line without equals sign")
        << QByteArray("# ok\r\nTCP_SERVER localhost\r\n") << 2 << "no \"=\"";
    // A line of blanks is not an empty line, so it needs an equals sign like any setting.
    QTest::newRow("a line of blanks only") << QByteArray("   \r\n") << 1 << "no \"=\"";
    // Only a hash in the first column makes a comment; after a blank, the line counts as a setting
    // without an equals sign.
    QTest::newRow("a blank before the hash makes a setting line")
        << QByteArray("TCP_PORT=1\n # comment\n") << 2 << "no \"=\"";
    QTest::newRow("port not a number")
        << QByteArray("TCP_PORT=eighty\r\n") << 1 << "\"eighty\" is not a number";
    QTest::newRow("port empty") << QByteArray("TCP_PORT=\r\n") << 1 << "is not a number";
    QTest::newRow("port zero, below the range")
        << QByteArray("TCP_PORT=0\r\n") << 1 << "outside 1 to 65535";
    QTest::newRow("port 65536, above the range")
        << QByteArray("\r\nTCP_PORT=65536\r\n") << 2 << "outside 1 to 65535";
    QTest::newRow("negative port") << QByteArray("TCP_PORT=-1\r\n") << 1 << "outside 1 to 65535";
    // A value too large for 32 bits is reported as out of range, not as something that is not a
    // number.
    QTest::newRow("port beyond 32 bits")
        << QByteArray("TCP_PORT=99999999999\r\n") << 1 << "outside 1 to 65535";
    QTest::newRow("lone CR: the bad line's number counts CR line ends")
        << QByteArray("TCP_PORT=1\r# c\rbad\r") << 3 << "\"bad\"";
    // 200 x characters are quoted as 79 of them plus an ellipsis, 80 characters in all, followed
    // by the closing quote.
    QTest::newRow("long line quoted: cut to 80 characters")
        << QByteArray(200, 'x') << 1 << QString(79, u'x') + QChar(0x2026) + u'"';
    // A value is cut the same way: 100 p characters become 79 plus an ellipsis before "is not a
    // number".
    QTest::newRow("long port quoted: cut to 80 characters")
        << "TCP_PORT=" + QByteArray(100, 'p') << 1
        << QString(79, u'p') + QChar(0x2026) + QStringLiteral("\" is not a number");
}

void ConfigFileTest::badFilesStopTheStart() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, problemPart);

    // A full path is passed so the test can check that the error carries it unchanged as File.
    const ConfigResult result = ParseConfig(QStringLiteral("/opt/varnok/conf.ini"), content);
    const auto* error = std::get_if<ConfigError>(&result);
    QVERIFY(error != nullptr);
    QCOMPARE(error->File, QStringLiteral("/opt/varnok/conf.ini"));
    QCOMPARE(error->Line, line);
    QVERIFY2(error->Problem.contains(problemPart), qPrintable(error->Problem));
}

// Each kind says how conf.ini is set up in a fresh folder; an empty problem means the file must be
// read and must yield port 4242.
void ConfigFileTest::unusableFilesStopTheStart_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // empty: the file is used
    QTest::newRow("missing") << "missing"
                             << "the file does not exist";
    QTest::newRow("empty") << "empty"
                           << "the file is empty";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a file";
    QTest::newRow("a named pipe") << "fifo"
                                  << "it is a named pipe, not a regular file";
    // The link is followed, so the device behind it is reported, not the link itself.
    QTest::newRow("a link to /dev/zero") << "zero"
                                         << "it is a device, not a regular file";
    QTest::newRow("64 KiB and one byte") << "too long"
                                         << "the file is larger than 64 KiB";
    QTest::newRow("64 KiB exactly") << "longest"
                                    << "";
    // A symbolic link to a regular settings file is followed and read.
    QTest::newRow("a link to a settings file") << "link"
                                               << "";
}

void ConfigFileTest::unusableFilesStopTheStart() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    // Nothing here may wait on a pipe or read a device for ever: a blocked case ends the test.
    alarm(60);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("conf.ini"));
    const QByteArray setting = "TCP_PORT = 4242\r\n";
    // Writes all the bytes and checks that every one of them went out.
    const auto write = [&](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    };
    // The "missing" kind matches no branch and leaves no conf.ini at all. For the two size kinds,
    // setting is 17 bytes, so 65536 - 17 - 2 = 65517 hash bytes follow it; with the closing CR LF
    // that makes exactly 65536 bytes, and the extra LF of "too long" makes 65537.
    if (kind == u"empty")
        write(path, QByteArray());
    else if (kind == u"folder")
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("conf.ini")));
    else if (kind == u"fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == u"too long" || kind == u"longest")
        write(path, setting + QByteArray(64 * 1024 - setting.size() - 2, '#') +
                        (kind == u"too long" ? "\r\n\n" : "\r\n"));
    else if (kind == u"link") {
        // The real file sits beside conf.ini under a second name, and conf.ini becomes the link to
        // it.
        write(path + QStringLiteral(".real"), setting);
        QVERIFY(QFile::link(path + QStringLiteral(".real"), path));
    }

    // Reads conf.ini inside the given folder; the error's File is then expected to be that full
    // path.
    const ConfigResult result = ReadConfigInFolder(folder.path());
    // Cancels the alarm as soon as the read returns, so the pending SIGALRM cannot end a later
    // test function.
    alarm(0);
    if (problem.isEmpty()) {
        QVERIFY(std::holds_alternative<StartupSettings>(result));
        // Port 4242 shows that the setting line was parsed, not just that the file was accepted.
        QCOMPARE(std::get<StartupSettings>(result).RemotePort, 4242);
        return;
    }
    const auto* error = std::get_if<ConfigError>(&result);
    QVERIFY(error != nullptr);
    QCOMPARE(error->File, path);
    QCOMPARE(error->Problem, problem);
}

void ConfigFileTest::messageNamesFileLineAndProblem() {
    const ConfigError error{QStringLiteral("/opt/varnok/conf.ini"), 3,
                            QStringLiteral("TCP_PORT \"x\" is not a number")};
    const QString message = error.Message();
    QVERIFY(message.contains(QStringLiteral("/opt/varnok/conf.ini")));
    QVERIFY(message.contains(QStringLiteral("Line: 3")));
    QVERIFY(message.contains(QStringLiteral("TCP_PORT \"x\" is not a number")));

    const ConfigError wholeFile{QStringLiteral("conf.ini"), 0, QStringLiteral("the file is empty")};
    QVERIFY(!wholeFile.Message().contains(QStringLiteral("Line:")));
}

// The reconnect column is checked only for rows where valid is true.
void ConfigFileTest::reconnectIsOnUnlessSetToNo_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<bool>("valid");
    QTest::newRow("absent: on") << QByteArray("# defaults\r\n") << true << true;
    QTest::newRow("yes") << QByteArray("RECONNECT=YES\r\n") << true << true;
    // The key and the value are compared without regard to case, and the blanks round the equals
    // sign are trimmed.
    QTest::newRow("no in lower case") << QByteArray("reconnect = no\r\n") << false << true;
    // Unlike SCREENSHOT, any value other than yes or no stops the start, and the problem names
    // RECONNECT.
    QTest::newRow("neither yes nor no stops the start")
        << QByteArray("RECONNECT=maybe\r\n") << true << false;
}

void ConfigFileTest::reconnectIsOnUnlessSetToNo() {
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

void ConfigFileTest::forwardingKeysKeepTheirCase() {
    // Without any forwarding key, the SatNOGS DB forwarding stays off and no problem is listed.
    const auto off = ParseConfig(QStringLiteral("conf.ini"), "TCP_SERVER=localhost\r\n");
    QVERIFY(!std::get<StartupSettings>(off).Sids);
    QVERIFY(std::get<StartupSettings>(off).ForwardingProblems.empty());

    // The four keys alone switch forwarding on with the default telemetry address.
    const auto defaults = ParseConfig(QStringLiteral("conf.ini"), Station);
    const StartupSettings& settings = std::get<StartupSettings>(defaults);
    QVERIFY(settings.ForwardingProblems.empty());
    QVERIFY(settings.Sids);
    QCOMPARE(settings.Sids->Url.toString(),
             QStringLiteral("https://db.satnogs.org/api/telemetry/"));
    QCOMPARE(settings.Sids->NoradId, 99999);
    QCOMPARE(settings.Sids->Callsign, QStringLiteral("DL0abc-1"));
    // The coordinates are kept as the text written in the file, not turned into numbers.
    QCOMPARE(settings.Sids->Latitude, QStringLiteral("49.73145"));
    QCOMPARE(settings.Sids->Longitude, QStringLiteral("-8.95564"));

    const auto relay = ParseConfig(QStringLiteral("conf.ini"),
                                   Station + "SIDS_URL=http://Relay.local:8080/Api/Telemetry/\r\n");
    // QUrl lowers the case of the host, while the path keeps its own case.
    QCOMPARE(std::get<StartupSettings>(relay).Sids->Url.toString(),
             QStringLiteral("http://relay.local:8080/Api/Telemetry/"));
}

void ConfigFileTest::forwardingStaysOffWithAMessageNamingTheKey_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    // QByteArray::replace works in place, so the constant Station is copied first; zero is refused
    // just as a non-number is.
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
    // A lone SIDS_URL asks for forwarding and lists all four missing keys, joined by commas and a
    // final "and".
    QTest::newRow("only an address given")
        << QByteArray("SIDS_URL=https://db.example/\r\n") << 0
        << "NORAD_ID, CALLSIGN, LATITUDE and LONGITUDE are missing";
}

void ConfigFileTest::forwardingStaysOffWithAMessageNamingTheKey() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, problem);
    const auto result = ParseConfig(QStringLiteral("conf.ini"), content);
    // The window still starts.
    QVERIFY(std::holds_alternative<StartupSettings>(result));
    const StartupSettings& settings = std::get<StartupSettings>(result);
    // A bad key turns off only the forwarding; the parse itself still succeeds.
    QVERIFY(!settings.Sids);
    QVERIFY(!settings.ForwardingProblems.empty());
    const ConfigError& first = settings.ForwardingProblems.front();
    QCOMPARE(first.Line, line);
    QVERIFY2(first.Problem.startsWith(problem), qPrintable(first.Problem));
}

void ConfigFileTest::onlyTheDbKeysAskForForwarding_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("forwarding");
    QTest::addColumn<QString>("problem"); // the first one, "" for none
    QTest::newRow("NORAD_ID alone, for varnok-fetch")
        << QByteArray("NORAD_ID=99999\n") << false << "";
    QTest::newRow("NORAD_ID and CALLSIGN")
        << QByteArray("NORAD_ID=99999\nCALLSIGN=DL0abc\n") << false << "";
    QTest::newRow("NORAD_ID, CALLSIGN and the fetch keys")
        << QByteArray("SATNOGS_DB_TOKEN_FILE=db.token\nNORAD_ID=99999\nCALLSIGN=DL0abc\n"
                      "SATNOGS_DB_RATE=6\n")
        << false << "";
    // While forwarding is not asked for, a bad NORAD_ID is left to varnok-fetch, so no problem is
    // listed here.
    QTest::newRow("NORAD_ID that is no number, unasked: varnok-fetch reports it")
        << QByteArray("NORAD_ID=ISS\nCALLSIGN=DL0abc\n") << false << "";
    // A bad CALLSIGN is reported even when forwarding is not asked for, since the MQTT and
    // InfluxDB outputs use it too.
    QTest::newRow("CALLSIGN that is no call sign, unasked: still a problem")
        << QByteArray("NORAD_ID=99999\nCALLSIGN=DL0 abc\n") << false
        << "conf.ini:2: CALLSIGN is not";
    // Any one of LATITUDE, LONGITUDE or SIDS_URL asks for forwarding; the other keys are then
    // reported as missing, with no line.
    QTest::newRow("LATITUDE alone asks: the others are missing")
        << QByteArray("LATITUDE=49.7\n") << false
        << "conf.ini: NORAD_ID, CALLSIGN and LONGITUDE are missing";
    QTest::newRow("LONGITUDE with NORAD_ID and CALLSIGN asks")
        << QByteArray("NORAD_ID=99999\nCALLSIGN=DL0abc\nLONGITUDE=8.9\n") << false
        << "conf.ini: LATITUDE is missing";
    QTest::newRow("SIDS_URL with NORAD_ID and CALLSIGN asks")
        << QByteArray("NORAD_ID=99999\nCALLSIGN=DL0abc\nSIDS_URL=http://127.0.0.1:8000/\n") << false
        << "conf.ini: LATITUDE and LONGITUDE are missing";
    QTest::newRow("asked for, NORAD_ID that is no number")
        << QByteArray("NORAD_ID=ISS\nCALLSIGN=DL0abc\nLATITUDE=49.7\nLONGITUDE=8.9\n") << false
        << "conf.ini:1: NORAD_ID is not";
    QTest::newRow("the four keys") << QByteArray(Station) << true << "";
}

void ConfigFileTest::onlyTheDbKeysAskForForwarding() {
    QFETCH(QByteArray, content);
    QFETCH(bool, forwarding);
    QFETCH(QString, problem);
    const ConfigResult result = ParseConfig("conf.ini", content);
    QVERIFY(std::holds_alternative<StartupSettings>(result));
    const StartupSettings& settings = std::get<StartupSettings>(result);
    QCOMPARE(settings.Sids.has_value(), forwarding);
    if (problem.isEmpty()) {
        QCOMPARE(settings.ForwardingProblems.size(), std::size_t(0));
    } else {
        QVERIFY(!settings.ForwardingProblems.empty());
        const QString first = settings.ForwardingProblems.front().OneLine();
        QVERIFY2(first.startsWith(problem), qPrintable(first));
    }
    // The fetch gets NORAD_ID as written whatever the forwarding makes of it.
    if (content.contains("NORAD_ID="))
        QVERIFY(settings.FetchKeys.contains(QStringLiteral("NORAD_ID")));
}

// Rows give conf.ini bytes, the expected summary "mqtt host:port topic | influx url | station" and
// the start of the first forwarding problem, or "" for none.
void ConfigFileTest::outputKeysOfMqttAndInflux_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("outputs"); // "mqtt host:port topic | influx url | station"
    QTest::addColumn<QString>("problem"); // the first problem, "" for none
    // Static so the readable password file still exists when outputKeysOfMqttAndInflux parses the
    // row, after this function has returned.
    static QTemporaryDir folder;
    const QString open = folder.filePath("open");
    QFile file(open);
    file.open(QIODevice::WriteOnly);
    file.write("pw\n");
    file.close();
    // Owner read and write plus read for others, a combination the secret reader refuses.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    QTest::newRow("nothing configured") << QByteArray("TCP_PORT=8001\n") << " |  | " << "";
    // MQTT_HOST alone switches MQTT on with port 1883 and topic varnok.
    QTest::newRow("broker with defaults")
        << QByteArray("MQTT_HOST=broker.local\n") << "broker.local:1883 varnok |  | " << "";
    QTest::newRow("values keep their case")
        << QByteArray("mqtt_host = Broker\nMQTT_TOPIC = Varnok/DL0abc\n")
        << "Broker:1883 Varnok/DL0abc |  | " << "";
    QTest::newRow("call sign alone names the station, no SatNOGS DB")
        << QByteArray("CALLSIGN=DL0abc\nINFLUX_URL=http://db:8086/write?db=varnok\n")
        << " | http://db:8086/write?db=varnok&precision=ms | DL0abc" << "";
    QTest::newRow("bad port names key and line")
        << QByteArray("MQTT_HOST=broker\nMQTT_PORT=99999\n") << " |  | "
        << "conf.ini:2: MQTT_PORT:";
    QTest::newRow("keys without MQTT_HOST leave it off")
        << QByteArray("MQTT_PORT=1884\n") << " |  | " << "";
    QTest::newRow("not a write URL")
        << QByteArray("\nINFLUX_URL=http://db:8086/query?db=x\n") << " |  | "
        << "conf.ini:2: INFLUX_URL:";
    QTest::newRow("password file that others can read")
        << ("MQTT_PASSWORD_FILE=" + open.toUtf8() + "\nMQTT_USERNAME=op\nMQTT_HOST=b\n")
        << " |  | "
        << "conf.ini:1: MQTT_PASSWORD_FILE: " + open + ": readable by group or others";
    // MQTT_TLS=YES moves the default port to 8883; an explicit MQTT_PORT still wins, even when it
    // comes after MQTT_TLS.
    QTest::newRow("TLS without a port: 8883")
        << QByteArray("MQTT_HOST=b\nMQTT_TLS=YES\n") << "b:8883 varnok |  | " << "";
    QTest::newRow("TLS with its port given")
        << QByteArray("MQTT_HOST=b\nMQTT_TLS=YES\nMQTT_PORT=8884\n") << "b:8884 varnok |  | "
        << "";
    // Each of these topics is refused with the same message and MQTT stays off: one with a control
    // byte, one with bytes that are not UTF-8, and one with a wildcard.
    QTest::newRow("topic with a control character")
        << QByteArray("MQTT_HOST=b\nMQTT_TOPIC=a\x7f" "b\n") << " |  | "
        << "conf.ini:2: MQTT_TOPIC: not a topic to publish under";
    QTest::newRow("topic that is no UTF-8")
        << QByteArray("MQTT_HOST=b\nMQTT_TOPIC=st\xe4tion\n") << " |  | "
        << "conf.ini:2: MQTT_TOPIC: not a topic to publish under";
    QTest::newRow("topic with a wildcard")
        << QByteArray("MQTT_HOST=b\nMQTT_TOPIC=varnok/+\n") << " |  | "
        << "conf.ini:2: MQTT_TOPIC: not a topic to publish under";
    // A 1.x login and a token given together are refused; only the conf.ini prefix is checked, and
    // InfluxDB stays off.
    QTest::newRow("InfluxDB login and token together")
        << QByteArray("INFLUX_URL=http://db:8086/write?db=v\nINFLUX_USERNAME=op\n"
                      "INFLUX_PASSWORD_FILE=./pw\nINFLUX_TOKEN_FILE=./t\n")
        << " |  | " << "conf.ini:";
}

// The InfluxDB 1.x login and the secrets that systemd hands over as credentials.
void ConfigFileTest::secretsFromCredentialsAndTheInfluxLogin() {
    // Holds the two secret files that the settings below name only by their bare names.
    QTemporaryDir credentials;
    const auto secret = [&](const QString& name, const QByteArray& text) {
        QFile file(credentials.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // Owner read only, which meets the owner-only rule for secret files.
        QVERIFY(file.setPermissions(QFile::ReadOwner));
    };
    secret("influx-password", "s3cret\n");
    secret("mqtt-password", "mq\n");
    // With CREDENTIALS_DIRECTORY set, a bare file name such as influx-password is looked up in
    // that folder.
    qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(credentials.path()));
    const ConfigResult result = ParseConfig(
        "conf.ini", "INFLUX_URL=http://db:8086/write?db=v\nINFLUX_USERNAME=op\n"
                    "INFLUX_PASSWORD_FILE=influx-password\nMQTT_HOST=b\nMQTT_USERNAME=op\n"
                    "MQTT_PASSWORD_FILE=mqtt-password\nCALLSIGN=DL0abc\n");
    // Unset right after parsing, so the second parse below and any later tests see no credentials
    // folder.
    qunsetenv("CREDENTIALS_DIRECTORY");
    QVERIFY(std::holds_alternative<StartupSettings>(result));
    const StartupSettings& settings = std::get<StartupSettings>(result);
    // The first problem's text is kept so that a failure shows it.
    const QByteArray firstProblem = settings.ForwardingProblems.empty()
                                        ? QByteArray()
                                        : settings.ForwardingProblems.front().OneLine().toUtf8();
    QVERIFY2(settings.ForwardingProblems.empty(), firstProblem.constData());
    QVERIFY(settings.Influx && settings.Mqtt);
    QCOMPARE(settings.Influx->Username, QByteArray("op"));
    QCOMPARE(settings.Influx->Password, QByteArray("s3cret"));
    // Using a login leaves the token empty.
    QVERIFY(settings.Influx->Token.isEmpty());
    QCOMPARE(settings.Mqtt->Password, QByteArray("mq"));
    // The MQTT status name is taken from CALLSIGN.
    QCOMPARE(settings.Mqtt->StatusName, QStringLiteral("DL0abc"));

    // A credential name that systemd did not pass is refused with its key and line.
    const ConfigResult missing =
        ParseConfig("conf.ini", "MQTT_HOST=b\nMQTT_USERNAME=op\nMQTT_PASSWORD_FILE=mqtt-password\n");
    const auto& off = std::get<StartupSettings>(missing);
    QVERIFY(!off.Mqtt);
    QVERIFY(!off.ForwardingProblems.empty());
    QVERIFY(off.ForwardingProblems.front().OneLine().startsWith(
        "conf.ini:3: MQTT_PASSWORD_FILE: mqtt-password: a credential name, but no credentials"));
}

// Lines the program would not follow are listed for the window, each with its line; the
// settings are read all the same.
void ConfigFileTest::linesNotFollowedAreListed_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("problems");
    // A key inside a comment line is not checked for spelling.
    QTest::newRow("a clean file") << QByteArray("TCP_PORT=1\n# MQTT_HOTS=x\n") << QStringList{};
    // A key close to a known one gets a suggestion and a distant one does not; the list follows
    // the order of lines in the file.
    QTest::newRow("misspelt keys, one close, one not")
        << QByteArray("MQTT_HOTS=b\nCOLOUR=blue\n")
        << QStringList{"conf.ini:1: unknown key \"MQTT_HOTS\"; did you mean MQTT_HOST?",
                       "conf.ini:2: unknown key \"COLOUR\""};
    QTest::newRow("a tab before a key")
        << QByteArray("\tTCP_PORT=1\n")
        << QStringList{"conf.ini:1: unknown key \"\tTCP_PORT\"; did you mean TCP_PORT?"};
    // Keys are compared without regard to case, so tcp_port repeats TCP_PORT; the note goes on the
    // second line and names the first.
    QTest::newRow("a key twice, in any case")
        << QByteArray("TCP_PORT=1\ntcp_port=2\n")
        << QStringList{"conf.ini:2: TCP_PORT is given twice (first on line 1); the last value "
                       "is used"};
    // Values out of range are listed together with what is used instead: a hidden button, and 1024
    // MiB for OUTBOX_MAX_MB.
    QTest::newRow("values out of range")
        << QByteArray("SCREENSHOT=maybe\nOUTBOX_MAX_MB=1.5\n")
        << QStringList{"conf.ini:1: SCREENSHOT \"maybe\" is neither YES nor NO; the button is "
                       "hidden",
                       "conf.ini:2: OUTBOX_MAX_MB \"1.5\" is not a whole number of MiB from 1 to "
                       "1048576; 1024 is used"};
}

void ConfigFileTest::linesNotFollowedAreListed() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, problems);
    const ConfigResult result = ParseConfig("conf.ini", content);
    QVERIFY(std::holds_alternative<StartupSettings>(result));
    QStringList listed;
    // OneLine gives each problem as "conf.ini:line: text", and the whole list is compared in
    // order.
    for (const ConfigError& problem : std::get<StartupSettings>(result).SettingProblems)
        listed << problem.OneLine();
    QCOMPARE(listed, problems);
}

void ConfigFileTest::outputKeysOfMqttAndInflux() {
    QFETCH(QByteArray, content);
    QFETCH(QString, outputs);
    QFETCH(QString, problem);
    const ConfigResult result = ParseConfig("conf.ini", content);
    QVERIFY(std::holds_alternative<StartupSettings>(result));
    const StartupSettings& settings = std::get<StartupSettings>(result);
    // MQTT is shown as host:port topic, or as nothing when it is off; the three parts joined by "
    // | " make up the outputs string.
    const QString mqtt = settings.Mqtt ? QString("%1:%2 %3")
                                             .arg(settings.Mqtt->Host)
                                             .arg(settings.Mqtt->Port)
                                             .arg(settings.Mqtt->Topic)
                                       : QString();
    const QString influx = settings.Influx ? settings.Influx->WriteUrl.toString() : QString();
    QCOMPARE(mqtt + " | " + influx + " | " + settings.Callsign, outputs);
    // An empty problem column means there must be no forwarding problem at all.
    if (problem.isEmpty()) {
        QCOMPARE(settings.ForwardingProblems.size(), std::size_t(0));
    } else {
        QVERIFY(!settings.ForwardingProblems.empty());
        const QString first = settings.ForwardingProblems.front().OneLine();
        QVERIFY2(first.startsWith(problem), qPrintable(first));
    }
}

// Runs every slot under a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(ConfigFileTest)
#include "tst_startup_config.moc"
