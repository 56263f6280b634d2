// No caption, value or Info text is cut without a sign: each fits its widget, or shows an
// ellipsis with the full text in its tooltip and accessible description.
#include "telemetry/FrameDecoders.h"
#include "ui/window/ElidedText.h"
#include "ui/window/Form1.h"
#include "ui/window/Info.h"

#include <QAction>
#include <QTest>

#include <exception>

using namespace varnok;

namespace {

// Checks that `widget` shows `text` whole, or elided with the full text at hand.
template <typename Widget> bool ShownWholeOrElided(Widget* widget, const QString& text) {
    // TextRoom must be positive and no wider than the widget; otherwise the layout gives the text
    // no usable room, and the check fails with a warning.
    const int room = widget->TextRoom();
    if (room <= 0 || room > widget->width()) {
        qWarning("%s: room %d of width %d", qPrintable(widget->objectName()), room,
                 widget->width());
        return false;
    }
    // Text that fits must not be elided, so a needless ellipsis also fails.
    if (widget->fontMetrics().horizontalAdvance(text) <= room)
        return !widget->IsElided();
    // Text that does not fit must be elided, with a tooltip equal to the full text. The accessible
    // description only has to contain it.
    if (!widget->IsElided() || widget->toolTip() != text ||
        !widget->accessibleDescription().contains(text)) {
        qWarning("%s: \"%s\" is cut without a sign", qPrintable(widget->objectName()),
                 qPrintable(text));
        return false;
    }
    return true;
}

// Frames of one repeated byte, decoded by all three decoders: between them they give each
// channel its largest, smallest, negative and longest-fraction values.
void DecodeBytePatterns(Form1& window) {
    TelemetryState& state = window.State();
    // A single timestamp serves every record decoded below.
    state.CurrentRxTimestamp = "2021-01-07 06:13:20.000 UTC";
    for (const unsigned char byte : {0x00, 0xFF, 0x7F, 0x80, 0x99, 0x5A, 0xA5, 0x01, 0x33}) {
        const auto frame = [&](std::size_t length) {
            return std::string(length, static_cast<char>(byte));
        };
        // The basic and extra decoders may throw on some patterns, and such a pattern is simply
        // skipped. Housekeeping decoding is not guarded, so an exception there ends the run.
        try {
            DecodeBasicFrame(state, window.Sink(), frame(BasicFrameLength));
        } catch (const std::exception&) {
        }
        DecodeHousekeepingFrame(state, window.Sink(), frame(HousekeepingFrameLength));
        try {
            DecodeExtraFrame(state, window.Sink(), frame(ExtraFrameLength));
        } catch (const std::exception&) {
        }
    }
}

} // namespace

class WindowTextsTest : public QObject {
    Q_OBJECT

private slots:
    void widestValueOfEachChannelIsShownWholeOrElided_data();
    void widestValueOfEachChannelIsShownWholeOrElided();
    void captionsUnitsAndInfoTextsAreShownWholeOrElided();
    void longValueShowsItsEllipsisUntilTheBoxHasTheFocus();
};

void WindowTextsTest::widestValueOfEachChannelIsShownWholeOrElided_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("basic channels") << 0 << 18;
    QTest::newRow("housekeeping channels") << 20 << 66;
    QTest::newRow("extra channels") << 67 << 74;
}

void WindowTextsTest::widestValueOfEachChannelIsShownWholeOrElided() {
    QFETCH(int, first);
    QFETCH(int, last);
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DecodeBytePatterns(window);
    const int records = std::max(
        {window.State().BasicCount, window.State().HousekeepingCount, window.State().ExtraCount});
    // At least five records give each channel a spread of values to choose its widest from.
    QVERIFY(records >= 5);

    for (int channel = first; channel <= last; ++channel) {
        auto* box = static_cast<ElidedLineEdit*>(window.Text1[channel]);
        // The record whose text is the widest for this channel.
        int widest = 1;
        int widestWidth = -1;
        // Each record is shown and the one with the widest text in the box's font is kept. Because
        // the comparison is strict, the earliest record wins a tie.
        for (int n = 1; n <= records; ++n) {
            window.ShowRecord(n);
            const int width = box->fontMetrics().horizontalAdvance(box->text());
            if (width > widestWidth) {
                widest = n;
                widestWidth = width;
            }
        }
        window.ShowRecord(widest);
        QVERIFY2(!box->text().isEmpty(), qPrintable(QString::number(channel)));
        QVERIFY2(ShownWholeOrElided(box, box->text()),
                 qPrintable(QStringLiteral("channel %1: %2").arg(channel).arg(box->text())));
    }
    // The Text8 and Text9 boxes are checked with whatever text the last shown record left in them.
    for (QLineEdit* text : {window.Text8, window.Text9})
        QVERIFY(ShownWholeOrElided(static_cast<ElidedLineEdit*>(text), text->text()));
}

void WindowTextsTest::captionsUnitsAndInfoTextsAreShownWholeOrElided() {
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (channel == 19)
            continue; // never visible
        auto* option = static_cast<ElidedRadioButton*>(window.Option1[channel]);
        QVERIFY(ShownWholeOrElided(option, option->text()));
        auto* unit = static_cast<ElidedLabel*>(window.Label1[channel]);
        // An empty unit label has nothing to cut and is skipped.
        if (!unit->text().isEmpty())
            QVERIFY(ShownWholeOrElided(unit, unit->text()));
    }
    for (QLabel* label : {window.Label6, window.Label7})
        QVERIFY(ShownWholeOrElided(static_cast<ElidedLabel*>(label), label->text()));
    // The captions at their longest.
    window.State().BasicCount = 1;
    window.State().BasicStore.At(1).RxTimestamp = "2021-12-28 23:59:59.999 UTC";
    window.State().BasicStore.At(1).ObcTimestamp = "2021-12-28 23:59:59";
    window.ShowRecord(1);
    for (QLabel* label : {window.Label3, window.Label4})
        QVERIFY(ShownWholeOrElided(static_cast<ElidedLabel*>(label), label->text()));

    window.MnuInfo->trigger();
    QVERIFY(window.InfoDialog() != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window.InfoDialog()));
    for (ElidedLabel* label : window.InfoDialog()->findChildren<ElidedLabel*>()) {
        // Labels that wrap are skipped, since they wrap their text instead of eliding it.
        if (!label->wordWrap() && !label->text().isEmpty())
            QVERIFY2(ShownWholeOrElided(label, label->text()), qPrintable(label->objectName()));
    }
}

void WindowTextsTest::longValueShowsItsEllipsisUntilTheBoxHasTheFocus() {
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* box = static_cast<ElidedLineEdit*>(window.Text1[20]);
    // Twenty digits do not fit the box, so it elides. The tooltip and accessible description then
    // hold the full value, while text() still returns it whole.
    box->setText(QStringLiteral("12345678901234567890"));
    QVERIFY(box->IsElided());
    QCOMPARE(box->toolTip(), QStringLiteral("12345678901234567890"));
    QCOMPARE(box->accessibleDescription(), QStringLiteral("12345678901234567890"));
    QCOMPARE(box->text(), QStringLiteral("12345678901234567890")); // the report copies it whole
    // A short value clears the ellipsis and the tooltip, and the accessible description goes back
    // to the channel's unit, "V".
    box->setText(QStringLiteral("8.2"));
    QVERIFY(!box->IsElided());
    QVERIFY(box->toolTip().isEmpty());
    QCOMPARE(box->accessibleDescription(), QStringLiteral("V")); // the unit again
}

QTEST_MAIN(WindowTextsTest)
#include "tst_window_texts.moc"
