// The two import commands end to end, with the file dialog replaced by lists of paths.
#include "ui/window/Form1.h"
#include "ui/chart/TrendChart.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace varnok;

namespace {

// Tests copy these fixtures into a temporary folder under chosen names, so each test controls the
// file names and therefore the sorted import order.
const QString KissFixture = QStringLiteral(VARNOK_TEST_DATA "/sdr-capture.kss");
const QString SatnogsFixture = QStringLiteral(VARNOK_TEST_DATA "/satnogs-export.csv");

// A dialog stand-in: gives the queued answers in turn and records the filters it was shown.
struct ScriptedDialog {
    // Each call takes the first queued answer; once the queue is empty it returns an empty list,
    // which the window handles as a cancelled dialog.
    QList<QStringList> Answers;
    // Gets one entry per call, so its size counts how many times a command asked for files.
    QStringList Filters;

    // The returned chooser captures this pointer, so the ScriptedDialog must stay alive for as
    // long as the window may call the chooser.
    Form1::FileChooser Chooser() {
        return [this](QWidget*, const QString& filter) {
            Filters.append(filter);
            return Answers.isEmpty() ? QStringList() : Answers.takeFirst();
        };
    }
};

// Removes any file already at the path first, because QFile::copy does not overwrite. It returns
// an empty string on failure, so callers check isEmpty.
QString CopyFixture(const QTemporaryDir& folder, const QString& fixture, const QString& name) {
    const QString path = QDir(folder.path()).filePath(name);
    QFile::remove(path);
    if (!QFile::copy(fixture, path))
        return QString();
    return path;
}

// Returns an empty array when the file cannot be opened, which looks the same as an empty file.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A capture of `frames` basic beacons, each after a timestamp record.
QByteArray BasicCapture(int frames) {
    // Each pass appends the timestamp record followed by the 69-byte beacon frame. Each of them is
    // delimited by 0xC0 on both sides, so back-to-back frames share no delimiter.
    QByteArray capture;
    // The payload is offset by the frame number, so consecutive beacons differ: frame 0 carries
    // bytes 0..68 and frame 1 carries bytes 1..69.
    for (int frame = 0; frame < frames; ++frame) {
        capture += '\xC0';
        capture += '\x09';
        capture += "2021-01-07 06:13:20.000 UTC";
        capture += '\xC0';
        capture += '\xC0';
        capture += '\x00';
        for (int byte = 0; byte < 69; ++byte)
            capture += static_cast<char>((frame + byte) % 0xB0); // never FEND or FESC
        capture += '\xC0';
    }
    return capture;
}

} // namespace

class WindowImportTest : public QObject {
    Q_OBJECT

private slots:
    void chosenFilesAreSortedWhateverTheirCase();
    void kissCommandImportsTheChosenFilesInSortedOrder();
    void satnogsCommandImportsAndNeverWritesTheExport();
    void cancelAfterStartImportsNothingSilently();
    // Both rows first run a KISS import and then cancel one of the two commands.
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void commandEmptiesTheStoresAndTheShownRecord();
    void unreadableFileIsReportedAndTheImportGoesOn();
    void secondCommandDuringAnImportIsRefused();
    void closingTheWindowStopsTheImport();
    void fullStoreIsReportedInTheStatusLine();
};

// The expected lists show that case is ignored first ("a" < "b" < "C") and that a case-only tie
// puts the uppercase name first.
void WindowImportTest::chosenFilesAreSortedWhateverTheirCase() {
    QCOMPARE(SortedFileList({"/x/b.kss", "/x/a.kss", "/x/C.kss"}),
             QStringList({"/x/a.kss", "/x/b.kss", "/x/C.kss"}));
    QCOMPARE(SortedFileList({"/x/a.kss", "/x/A.kss"}), QStringList({"/x/A.kss", "/x/a.kss"}));
    QCOMPARE(SortedFileList({"/x/one.kss"}), QStringList({"/x/one.kss"}));
}

// The dialog answers {b, a} out of order. The window must sort the list, import a and then b, and
// leave b as the current input.
void WindowImportTest::kissCommandImportsTheChosenFilesInSortedOrder() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString a = CopyFixture(folder, KissFixture, QStringLiteral("a.kss"));
    const QString b = CopyFixture(folder, KissFixture, QStringLiteral("b.kss"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());

    Form1 window;
    ScriptedDialog dialog;
    dialog.Answers = {{b, a}};
    window.SetFileChooser(dialog.Chooser());
    window.MnuOpenKISSFile->trigger();

    // A single filter entry shows that the command asked for files exactly once.
    QCOMPARE(dialog.Filters, QStringList({"KISS Files (*.kss);;All Files (*)"}));
    QCOMPARE(window.List3, QStringList({a, b}));
    QCOMPARE(window.CurrentInputPath, b);
    QCOMPARE(window.Text4->text(), QDir::toNativeSeparators(b));
    // Each copy of the capture holds two basic beacons, one housekeeping and one extra frame.
    QCOMPARE(window.State().BasicCount, 4);
    QCOMPARE(window.State().HousekeepingCount, 2);
    QCOMPARE(window.State().ExtraCount, 2);
    // Store indexes start at 1. Record 3 is the first beacon of the second file, because the first
    // file added records 1 and 2.
    QCOMPARE(window.State().BasicStore.At(3).RxTimestamp,
             std::string("2021-01-07 06:13:20.000 UTC"));

    // The last file ended with channel 0 selected and the navigator's record on show.
    QVERIFY(window.Option1[0]->isChecked());
    QCOMPARE(window.State().SelectedChannel, 0);
    // The chart has one row per basic beacon, and the navigator's maximum equals the record count,
    // so "#1 / 4" is the first of four.
    QCOMPARE(window.MSChart1->RowCount(), 4);
    QCOMPARE(window.HScroll1->maximum(), 4);
    QCOMPARE(window.Text2->text(), QStringLiteral("#1 / 4"));
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("8.384"));
    QCOMPARE(window.Label4->text(), QStringLiteral("RX Timestamp: 2021-01-07 06:13:20.000 UTC"));
    QVERIFY(!window.Label5->text().isEmpty());

    // FlushLog runs before Text5 is read, so any pending log lines are in the view.
    window.Sink().FlushLog();
    const QStringList log = window.Text5->toPlainText().split(u'\n');
    // Two files of four frames each give at least eight log lines, and the first one starts with
    // the frame's timestamp.
    QVERIFY(log.size() >= 8);
    QVERIFY(log.first().startsWith(QStringLiteral("2021-01-07 06:13:20.000 UTC | ")));
    QVERIFY(!window.ImportRunning());
}

void WindowImportTest::satnogsCommandImportsAndNeverWritesTheExport() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // An export with LF line ends only, which the importer normalises in memory.
    QByteArray lfOnly = FileBytes(SatnogsFixture);
    lfOnly.replace("\r\n", "\n");
    const QString path = QDir(folder.path()).filePath(QStringLiteral("export.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lfOnly);
    }

    Form1 window;
    ScriptedDialog dialog;
    dialog.Answers = {{path}};
    window.SetFileChooser(dialog.Chooser());
    window.MnuOpenServerLog->trigger();

    QCOMPARE(dialog.Filters, QStringList({"Log Files (*.csv);;All Files (*)"}));
    QCOMPARE(window.State().BasicCount, 2);
    QCOMPARE(window.State().HousekeepingCount, 1);
    QCOMPARE(window.State().ExtraCount, 1);
    QCOMPARE(window.Text1[0]->text(), QStringLiteral("8.252"));
    QCOMPARE(window.Text1[20]->text(), QStringLiteral("8.224"));
    QCOMPARE(window.CurrentInputPath, path);
    QCOMPARE(window.MSChart1->RowCount(), 2);
    // The export on disk must still match the LF-only bytes exactly, so the normalisation never
    // writes the file.
    QCOMPARE(FileBytes(path), lfOnly);
}

// No answers are queued, so both commands receive an empty list. Each still asks once, which gives
// two filter entries, and nothing is imported or shown.
void WindowImportTest::cancelAfterStartImportsNothingSilently() {
    Form1 window;
    ScriptedDialog dialog;
    window.SetFileChooser(dialog.Chooser());
    window.MnuOpenKISSFile->trigger();
    window.MnuOpenServerLog->trigger();
    QCOMPARE(dialog.Filters.size(), 2);
    QCOMPARE(window.State().BasicCount, 0);
    QVERIFY(window.List3.isEmpty());
    QVERIFY(window.Text4->text().isEmpty());
    QVERIFY(window.CurrentInputPath.isEmpty());
}

void WindowImportTest::cancelChangesNothing_data() {
    QTest::addColumn<bool>("kissCommand");
    QTest::newRow("KISS command, after a KISS import") << true;
    QTest::newRow("SatNOGS command, after a KISS import") << false;
}

void WindowImportTest::cancelChangesNothing() {
    QFETCH(bool, kissCommand);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString a = CopyFixture(folder, KissFixture, QStringLiteral("a.kss"));
    const QString b = CopyFixture(folder, KissFixture, QStringLiteral("b.kss"));

    Form1 window;
    ScriptedDialog dialog;
    dialog.Answers = {{a, b}};
    window.SetFileChooser(dialog.Chooser());
    window.MnuOpenKISSFile->trigger();
    QCOMPARE(window.State().BasicCount, 4);
    // The navigator is moved off record 1 and the status line is set to a marker, so a cancel that
    // reset either one would show up in the snapshot.
    window.HScroll1->setValue(3);
    window.Text4->setText(QStringLiteral("status before"));
    window.Sink().FlushLog();
    // Collects every text the window shows, including each Text1 box, so one comparison covers the
    // whole display.
    const auto texts = [&] {
        QStringList shown = {window.Text2->text(),  window.Text4->text(),
                             window.Label3->text(), window.Label4->text(),
                             window.Text8->text(),  window.Text5->toPlainText()};
        for (QLineEdit* box : window.Text1)
            shown.append(box->text());
        return shown;
    };
    const QStringList before = texts();

    (kissCommand ? window.MnuOpenKISSFile : window.MnuOpenServerLog)->trigger();
    QCOMPARE(dialog.Filters.size(), 2);
    QCOMPARE(window.State().BasicCount, 4);
    QCOMPARE(window.State().HousekeepingCount, 2);
    QCOMPARE(window.State().ExtraCount, 2);
    QCOMPARE(window.State().BasicStore.At(3).RxTimestamp,
             std::string("2021-01-07 06:13:20.000 UTC"));
    QCOMPARE(window.List3, QStringList({a, b}));
    QCOMPARE(window.CurrentInputPath, b);
    QCOMPARE(window.HScroll1->value(), 3);
    QCOMPARE(texts(), before);
    QVERIFY(!window.ImportRunning());
}

// The second answer is a zero-byte export, so the second command must clear the first import's
// data even though it adds no frames.
void WindowImportTest::commandEmptiesTheStoresAndTheShownRecord() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString a = CopyFixture(folder, KissFixture, QStringLiteral("a.kss"));
    const QString empty = QDir(folder.path()).filePath(QStringLiteral("empty.csv"));
    QFile emptyFile(empty);
    QVERIFY(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();

    Form1 window;
    ScriptedDialog dialog;
    dialog.Answers = {{a}, {empty}};
    window.SetFileChooser(dialog.Chooser());
    window.MnuOpenKISSFile->trigger();
    QCOMPARE(window.State().BasicCount, 2);
    QVERIFY(!window.Text8->text().isEmpty());
    // Record 2 is shown before the clearing import, so the test can check that it becomes
    // unreachable.
    window.HScroll1->setValue(2);

    window.MnuOpenServerLog->trigger(); // an export without a single frame
    const TelemetryState& state = window.State();
    QCOMPARE(state.BasicCount + state.HousekeepingCount + state.ExtraCount, 0);
    // The store entries themselves are reset to zero and empty values, not just the counts.
    QCOMPARE(state.BasicStore.At(1).ChannelValues[0], 0.0);
    QVERIFY(state.BasicStore.At(1).RxTimestamp.empty());
    QVERIFY(state.ExtraStore.At(1).ConfigPathText.empty());
    for (QLineEdit* box : window.Text1)
        QVERIFY(box->text().isEmpty());
    QVERIFY(window.Text8->text().isEmpty());
    QVERIFY(window.Text9->text().isEmpty());
    QVERIFY(window.Label3->text().isEmpty());
    QVERIFY(window.Label4->text().isEmpty());
    QCOMPARE(window.MSChart1->RowCount(), 0);

    // The navigator names no record of the earlier import, and none can be reached.
    QCOMPARE(window.HScroll1->maximum(), 1);
    QCOMPARE(window.Text2->text(), QStringLiteral("#1 / 1"));
    window.HScroll1->setValue(2);
    // The scroll bar clamps the value to its maximum, so record 2 can no longer be selected.
    QCOMPARE(window.HScroll1->value(), 1);
}

// The good file is listed first, but "a-missing" sorts before "b-good". The failing file is
// therefore tried first, and the good one must still be imported after it.
void WindowImportTest::unreadableFileIsReportedAndTheImportGoesOn() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("a-missing.kss"));
    const QString good = CopyFixture(folder, KissFixture, QStringLiteral("b-good.kss"));

    Form1 window;
    ScriptedDialog dialog;
    dialog.Answers = {{good, missing}};
    window.SetFileChooser(dialog.Chooser());
    window.MnuOpenKISSFile->trigger();

    QCOMPARE(window.State().BasicCount, 2); // the file after the missing one was read
    QVERIFY2(window.Text4->text().contains(QDir::toNativeSeparators(missing)),
             qPrintable(window.Text4->text()));
    QVERIFY(window.Text4->text().contains(QStringLiteral("could not be read")));
    window.Sink().FlushLog();
    QVERIFY(window.Text5->toPlainText().contains(QDir::toNativeSeparators(missing)));
    // The override cursor is removed even when one of the files fails.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void WindowImportTest::secondCommandDuringAnImportIsRefused() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString a = CopyFixture(folder, KissFixture, QStringLiteral("a.kss"));
    const QString b = CopyFixture(folder, KissFixture, QStringLiteral("b.kss"));

    Form1 window;
    ScriptedDialog dialog;
    dialog.Answers = {{a, b}};
    QString statusDuringSecond;
    bool runningDuringSecond = false;
    // The chooser schedules a zero-delay timer, which fires only when the running command next
    // processes events.
    window.SetFileChooser([&](QWidget* parent, const QString& filter) {
        // The second click arrives while the command yields before its first file.
        QTimer::singleShot(0, &window, [&] {
            runningDuringSecond = window.ImportRunning();
            window.MnuOpenServerLog->trigger();
            statusDuringSecond = window.Text4->text();
        });
        // Forwards to the scripted dialog, so the first command's filter is still recorded.
        return dialog.Chooser()(parent, filter);
    });
    window.MnuOpenKISSFile->trigger();

    QVERIFY(runningDuringSecond);
    QVERIFY2(statusDuringSecond.contains(QStringLiteral("still running")),
             qPrintable(statusDuringSecond));
    // One filter entry means the refused command never opened a dialog. The first command still
    // imports both files, giving four beacons.
    QCOMPARE(dialog.Filters.size(), 1); // the second command asked for nothing
    QCOMPARE(window.State().BasicCount, 4);
    QCOMPARE(window.CurrentInputPath, b);
    QVERIFY(!window.ImportRunning());
}

void WindowImportTest::closingTheWindowStopsTheImport() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString a = CopyFixture(folder, KissFixture, QStringLiteral("a.kss"));

    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SetFileChooser([&](QWidget*, const QString&) {
        // Closing from a zero-delay timer makes the close arrive after the file is chosen but
        // before it is read.
        QTimer::singleShot(0, &window, [&] { window.close(); });
        return QStringList{a};
    });
    window.MnuOpenKISSFile->trigger();
    QVERIFY(!window.isVisible());
    // No beacons are stored, so the close stopped the import before any frame was added.
    QCOMPARE(window.State().BasicCount, 0);
    QVERIFY(!window.ImportRunning());
}

// The capture holds StoreCapacity + 3 beacons, three more than the basic store can take.
void WindowImportTest::fullStoreIsReportedInTheStatusLine() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("long-pass.kss"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(BasicCapture(StoreCapacity + 3));
    }

    Form1 window;
    window.SetFileChooser([&](QWidget*, const QString&) { return QStringList{path}; });
    window.MnuOpenKISSFile->trigger();

    // The store, the navigator and the chart all stop at StoreCapacity. The status line reports
    // the three dropped frames and names the basic store.
    QCOMPARE(window.State().BasicCount, StoreCapacity);
    QCOMPARE(window.HScroll1->maximum(), StoreCapacity);
    QCOMPARE(window.MSChart1->RowCount(), StoreCapacity);
    QVERIFY2(window.Text4->text().contains(QStringLiteral("3 frame(s) dropped")),
             qPrintable(window.Text4->text()));
    QVERIFY(window.Text4->text().contains(QStringLiteral("basic")));
    // Every frame still has its log line.
    window.Sink().FlushLog();
    // The log gets one line for every frame, including the three that were dropped from the store.
    QCOMPARE(window.Text5->blockCount(), StoreCapacity + 3);
}

// QTEST_MAIN supplies main and the application object. The moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowImportTest)
#include "tst_window_import.moc"
