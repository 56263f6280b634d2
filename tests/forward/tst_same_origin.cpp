// Which links the fetch follows with its token: only those of the configured origin.
#include "forward/HttpExchange.h"

#include <QtTest>

using namespace varnok;

class TestSameOrigin : public QObject {
    Q_OBJECT
private slots:
    // An explicit default port equals an omitted one, host case is ignored, and paths and queries
    // do not count; a different scheme, port or host makes another origin.
    void ComparesOrigins_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("explicit default https port")
            << "https://db.satnogs.org/api"
            << "https://db.satnogs.org:443/api/telemetry/?cursor=x" << true;
        QTest::newRow("explicit default http port") << "http://127.0.0.1/api"
                                                    << "http://127.0.0.1:80/x" << true;
        QTest::newRow("host case") << "https://DB.satnogs.org/api"
                                   << "https://db.satnogs.org/x" << true;
        QTest::newRow("another port") << "http://127.0.0.1:8000/api"
                                      << "http://127.0.0.1:8001/api" << false;
        QTest::newRow("another scheme") << "https://db.satnogs.org/api"
                                        << "http://db.satnogs.org/api" << false;
        // Port 80 is not the https default of 443, so this URL differs from the one with no port.
        QTest::newRow("https on port 80") << "https://db.satnogs.org/api"
                                          << "https://db.satnogs.org:80/api" << false;
        // A host that merely starts with the other host's name is still another host.
        QTest::newRow("another host") << "https://db.satnogs.org/api"
                                      << "https://db.satnogs.org.example/api" << false;
    }
    void ComparesOrigins() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // Each pair is checked in both orders, since sameness must not depend on which URL comes
        // first.
        QCOMPARE(SameOrigin(QUrl(a), QUrl(b)), same);
        QCOMPARE(SameOrigin(QUrl(b), QUrl(a)), same);
    }
};

// No application object is made, because the test only compares URLs.
QTEST_APPLESS_MAIN(TestSameOrigin)
#include "tst_same_origin.moc"
