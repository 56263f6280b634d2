// "Fetch from SatNOGS DB..." through the real window against a stand-in for the DB on a
// loopback port: Cancel leaves the stores as they were; a complete fetch imports the archive
// as "Open SatNOGS CSV" does and the status line names the file.
#include "SatnogsDbStandIn.h"

#include "telemetry/TelemetryState.h"
#include "ui/window/FetchController.h"
#include "ui/window/Form1.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

namespace {

QStringList ExportFrames() {
    QFile file(QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    return {lines.value(0).mid(20), lines.value(2).mid(20)}; // basic, housekeeping
}

QString HoursAgo(double hours) {
    return QDateTime::currentDateTimeUtc()
        .addMSecs(static_cast<qint64>(-hours * 3600000))
        .toString(Qt::ISODate);
}

} // namespace

class WindowFetchTest : public QObject {
    Q_OBJECT
private slots:
    void cancelLeavesTheStoresAndACompleteFetchImports();
};

void WindowFetchTest::cancelLeavesTheStoresAndACompleteFetchImports() {
    dbtest::SatnogsDbStandIn standIn;
    QVERIFY(standIn.Listen());
    standIn.PageSize = 1;
    const QStringList frames = ExportFrames();
    standIn.Results = {
        dbtest::DbResult(frames[0], HoursAgo(2), "DL0ABC-JN49aa", 1),
        dbtest::DbResult(frames[0].toLower(), HoursAgo(2.001), "OK1XYZ-JO70ab", 2),
        dbtest::DbResult(frames[1], HoursAgo(3), "OK1XYZ-JO70ab", 2),
    };

    QTemporaryDir folder;
    const QString token = folder.filePath("token");
    {
        QFile file(token);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(standIn.Token + "\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QFile conf(folder.filePath("conf.ini"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(
            QStringLiteral("SATNOGS_DB_API = %1\nSATNOGS_DB_TOKEN_FILE = %2\nNORAD_ID = %3\n")
                .arg(standIn.Api(), token)
                .arg(standIn.Norad)
                .toUtf8());
    }
    Form1 window;
    QVERIFY(!window.Form_Load(folder.path()));
    window.show();

    // Stores filled by an earlier import.
    window.SetFileChooser([](QWidget*, const QString&) {
        return QStringList{VARNOK_TEST_DATA "/satnogs-export.csv"};
    });
    window.MnuOpenServerLog_Click();
    const int basicBefore = window.State().Count(StoreKind::Basic);
    const std::string firstBefore = window.State().BasicStore.At(1).RxTimestamp;
    QVERIFY(basicBefore > 0);

    // The dialog with its defaults from the settings; the first page, then Cancel while the
    // fetch waits ten seconds for the next one.
    window.MnuFetchSatnogsDb->trigger();
    QDialog* dialog = window.Fetch().Dialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->findChild<QLineEdit*>("FetchTokenFile")->text(), token);
    auto* progress = dialog->findChild<QLabel*>("FetchProgress");
    QTest::mouseClick(dialog->findChild<QPushButton*>("FetchStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(progress->text().startsWith("page 1,"), 10000);
    QVERIFY(window.Fetch().Running());
    QTest::mouseClick(dialog->findChild<QPushButton*>("FetchCancel"), Qt::LeftButton);
    QVERIFY(!window.Fetch().Running());
    QVERIFY2(progress->text().startsWith("Fetch stopped"), qPrintable(progress->text()));
    QCOMPARE(window.State().Count(StoreKind::Basic), basicBefore);
    QCOMPARE(window.State().BasicStore.At(1).RxTimestamp, firstBefore);
    QCOMPARE(standIn.Log.size(), 1);

    // Again, quickly: it resumes from its cursor and imports the archive.
    window.Fetch().SetDelayScale(0.001);
    QTest::mouseClick(dialog->findChild<QPushButton*>("FetchStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Fetch().Running(), 20000);
    QCOMPARE(standIn.Log.size(), 3);
    QCOMPARE(window.State().Count(StoreKind::Basic), 1);
    QCOMPARE(window.State().Count(StoreKind::Housekeeping), 1);
    QCOMPARE(window.State().Count(StoreKind::Extra), 0);
    const QString status = window.Text4->text();
    QVERIFY2(status.contains("satnogs-db_99999.csv") &&
                 status.contains("2 frames from the SatNOGS DB"),
             qPrintable(status));
}

QTEST_MAIN(WindowFetchTest)
#include "tst_window_fetch.moc"
