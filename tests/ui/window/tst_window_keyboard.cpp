// The window from the keyboard and a screen reader: shortcuts, the navigator's keys, arrow keys
// among the channel buttons, and the "TCP client" box however it is toggled.
#include "ui/window/Form1.h"
#include "ui/window/Info.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace varnok;

namespace {

// A radio button takes clicks on its indicator and caption only, not on its whole width.
const QPoint OnIndicator(6, 8);

// Waits for the window to be exposed and then active. Focus checks such as hasFocus only report
// true once the window is active, so every test here that sends keys or checks focus calls this
// before its first keystroke.
void ShowActive(Form1& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Ten basic records whose battery voltage is the record number.
void FillBasic(TelemetryState& state, int records) {
    // The count is set before the values. Indexing runs from 1 to records and record 0 is never
    // written, so with 30 records, record 5 holds a battery voltage of 5 and record 30 a voltage
    // of 30.
    state.BasicCount = records;
    for (int n = 1; n <= records; ++n)
        state.BasicStore.At(n).ChannelValues[0] = n;
}

} // namespace

// Each test with a _data partner runs once per row of its table, with the columns read back
// through QFETCH.
class WindowKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void shortcutsRunTheirCommands_data();
    void shortcutsRunTheirCommands();
    void tabReachesTheNavigatorAndKeysStepTheRecords_data();
    void tabReachesTheNavigatorAndKeysStepTheRecords();
    void arrowKeysStayOnTheVisibleTab_data();
    void arrowKeysStayOnTheVisibleTab();
    void tcpClientFollowsItsBoxHoweverToggled_data();
    void tcpClientFollowsItsBoxHoweverToggled();
};

// Each row pairs a key combination with a short tag for the command it should run; the test
// branches on that tag.
void WindowKeyboardTest::shortcutsRunTheirCommands_data() {
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<QString>("command");
    QTest::newRow("Ctrl+O: Open KISS File") << (Qt::CTRL | Qt::Key_O) << "kiss";
    QTest::newRow("Ctrl+Shift+O: Open SatNOGS CSV")
        << (Qt::CTRL | Qt::SHIFT | Qt::Key_O) << "satnogs";
    QTest::newRow("F1: Info") << QKeyCombination(Qt::Key_F1) << "info";
    QTest::newRow("Ctrl+Q: Exit") << (Qt::CTRL | Qt::Key_Q) << "exit";
}

// Replaces the file chooser with a lambda that records the filter it was asked for and returns an
// empty list. No dialog opens and no file is loaded, and the recorded filters show which open
// command ran.
void WindowKeyboardTest::shortcutsRunTheirCommands() {
    QFETCH(QKeyCombination, keys);
    QFETCH(QString, command);
    Form1 window;
    QStringList filters;
    window.SetFileChooser([&](QWidget*, const QString& filter) {
        filters.append(filter);
        return QStringList();
    });
    ShowActive(window);
    // The combination is split into key and modifiers because keyClick takes them as separate
    // arguments.
    QTest::keyClick(&window, keys.key(), keys.keyboardModifiers());

    // Only the two open commands ask for a file. Info and Exit must leave the list empty.
    if (command == QLatin1String("kiss"))
        QCOMPARE(filters, QStringList({"KISS Files (*.kss);;All Files (*)"}));
    else if (command == QLatin1String("satnogs"))
        QCOMPARE(filters, QStringList({"Log Files (*.csv);;All Files (*)"}));
    else
        QVERIFY(filters.isEmpty());
    // InfoDialog can be null before Info is first opened, so it is tested for null before
    // isVisible. Only the F1 row expects a visible dialog.
    QCOMPARE(window.InfoDialog() != nullptr && window.InfoDialog()->isVisible(),
             command == QLatin1String("info"));
    // Only the Ctrl+Q row expects the window to be hidden afterwards.
    QCOMPARE(window.isVisible(), command != QLatin1String("exit"));
}

void WindowKeyboardTest::tabReachesTheNavigatorAndKeysStepTheRecords_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("record"); // from record 5 of 30
    // Right steps one on from 5, giving 6.
    QTest::newRow("Right: next") << int(Qt::Key_Right) << 6;
    QTest::newRow("Left: previous") << int(Qt::Key_Left) << 4;
    // 5 + 10 = 15, still within the 30 records.
    QTest::newRow("PgDn: ten on") << int(Qt::Key_PageDown) << 15;
    // 5 - 10 = -5, which the navigator holds at its minimum of 1.
    QTest::newRow("PgUp: ten back, stops at the first") << int(Qt::Key_PageUp) << 1;
    QTest::newRow("Home: the first") << int(Qt::Key_Home) << 1;
    // End lands on 30, the count passed to RecordCountChanged below, not on the scrollbar's
    // starting maximum.
    QTest::newRow("End: the last") << int(Qt::Key_End) << 30;
}

void WindowKeyboardTest::tabReachesTheNavigatorAndKeysStepTheRecords() {
    QFETCH(int, key);
    QFETCH(int, record);
    Form1 window;
    // The records are filled first and the count is then announced through the sink, so the
    // navigator's range covers exactly 30 records.
    FillBasic(window.State(), 30);
    window.Sink().RecordCountChanged(30);
    // Set before the window is shown, so record 5 is the starting point for every row.
    window.HScroll1->setValue(5);
    ShowActive(window);

    // Tab walks the focus chain until it reaches the navigator.
    window.Check5->setFocus(Qt::TabFocusReason);
    // The 200-step bound stops a focus chain that never reaches HScroll1 from looping forever; the
    // QVERIFY below then fails instead. Each Tab goes to whichever widget holds focus at that
    // moment.
    for (int step = 0; step < 200 && !window.HScroll1->hasFocus(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(window.HScroll1->hasFocus());
    // Tabbing onto the navigator must not move it off record 5.
    QCOMPARE(window.HScroll1->value(), 5);

    // The key is stored as int in the data table, so it is cast back to Qt::Key here.
    QTest::keyClick(window.HScroll1, static_cast<Qt::Key>(key));
    QCOMPARE(window.HScroll1->value(), record);
    // The counter reads, for example, "#6 / 30" after Right.
    QCOMPARE(window.Text2->text(), QStringLiteral("#%1 / 30").arg(record));
    // Channel 0 of each record was set to its record number by FillBasic, so the first value box
    // must show the record itself.
    QCOMPARE(window.Text1[0]->text(), QString::number(record));
}

// Columns: tab index, the channel whose button starts checked, the arrow key, and the channel
// expected to end up selected.
void WindowKeyboardTest::arrowKeysStayOnTheVisibleTab_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("Basic: Right on 0 goes to 1") << 0 << 0 << int(Qt::Key_Right) << 1;
    // On the Basic tab a row holds three buttons, so Down from 0 adds 3.
    QTest::newRow("Basic: Down on 0 goes to 3") << 0 << 0 << int(Qt::Key_Down) << 3;
    QTest::newRow("Basic: Left on 0 stays at the edge") << 0 << 0 << int(Qt::Key_Left) << 0;
    QTest::newRow("Basic: Up on 0 stays at the edge") << 0 << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("Basic: Right on 2, the last column, stays") << 0 << 2 << int(Qt::Key_Right) << 2;
    // 14 is in column 2 of row 4. Row 5 holds only 15, in column 0, so Down goes on to 18 in
    // column 2 of row 6.
    QTest::newRow("Basic: Down on 14 skips the short row to 18")
        << 0 << 14 << int(Qt::Key_Down) << 18;
    QTest::newRow("HK: Right on 20 goes to 21") << 1 << 20 << int(Qt::Key_Right) << 21;
    QTest::newRow("HK: Down on the last row stays") << 1 << 65 << int(Qt::Key_Down) << 65;
    // On the extra tab the next button to the right of 67 is 71, not 68.
    QTest::newRow("extra: Right on 67 goes to 71") << 2 << 67 << int(Qt::Key_Right) << 71;
}

void WindowKeyboardTest::arrowKeysStayOnTheVisibleTab() {
    QFETCH(int, tab);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Form1 window;
    ShowActive(window);
    // The tab is switched before the click, so the starting button is visible and can take the
    // mouse.
    window.SSTab1->setCurrentIndex(tab);
    QTest::mouseClick(window.Option1[from], Qt::LeftButton, {}, OnIndicator);
    QVERIFY(window.Option1[from]->isChecked());
    // The button needs focus so that the arrow key below reaches its key handling.
    window.Option1[from]->setFocus(Qt::TabFocusReason);

    QTest::keyClick(window.Option1[from], static_cast<Qt::Key>(key));
    QCOMPARE(window.State().SelectedChannel, to);
    // The new channel must be checked, visible and focused. The last check shows the arrow never
    // changes the tab.
    QVERIFY(window.Option1[to]->isChecked());
    QVERIFY(window.Option1[to]->isVisible());
    QVERIFY(window.Option1[to]->hasFocus());
    QCOMPARE(window.SSTab1->currentIndex(), tab);
}

void WindowKeyboardTest::tcpClientFollowsItsBoxHoweverToggled_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse") << "mouse";
    QTest::newRow("Space key") << "space";
    QTest::newRow("a screen reader's toggle action") << "accessible";
}

// Runs a local server and a config file that points the window at it. Each toggle must then open
// or close the client connection, whichever input method is used.
void WindowKeyboardTest::tcpClientFollowsItsBoxHoweverToggled() {
    QFETCH(QString, how);
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is then read back with serverPort for the
    // config file.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir folder;
    QFile conf(QDir(folder.path()).filePath(QStringLiteral("conf.ini")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // Both lines end in CRLF, and the port is written in decimal.
    conf.write("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) +
               "\r\n");
    conf.close();
    Form1 window;
    // For a folder holding this config, the test expects Form_Load to return a false value.
    QVERIFY(!window.Form_Load(folder.path()));
    ShowActive(window);

    const auto toggle = [&] {
        if (how == QLatin1String("mouse")) {
            QTest::mouseClick(window.Check5, Qt::LeftButton, {}, OnIndicator);
        } else if (how == QLatin1String("space")) {
            window.Check5->setFocus(Qt::TabFocusReason);
            QTest::keyClick(window.Check5, Qt::Key_Space);
        } else {
            // This path goes through the accessibility layer only: it checks that the box offers
            // the toggle action and then invokes it, as a screen reader would.
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(window.Check5);
            QVERIFY(box != nullptr && box->actionInterface() != nullptr);
            QVERIFY(box->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::toggleAction()));
            box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
    };

    // The first toggle checks the box. The client connects asynchronously, so the server waits for
    // it and the state is polled until it reads "Connected".
    toggle();
    QTRY_VERIFY_WITH_TIMEOUT(window.Check5->isChecked(), 2000);
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(window.Winsock_State(), QStringLiteral("Connected"), 5000);

    // The second toggle unchecks the box. The window reports "Closed" at once, in both
    // Winsock_State and Label2, while the peer's side of the socket may only see the disconnect
    // later, so that check is polled.
    toggle();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Check5->isChecked(), 2000);
    QCOMPARE(window.Winsock_State(), QStringLiteral("Closed"));
    QCOMPARE(window.Label2->text(), QStringLiteral("Closed"));
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 5000);
}

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(WindowKeyboardTest)
#include "tst_window_keyboard.moc"
