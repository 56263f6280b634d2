#include "ui/window/RecordView.h"

#include "telemetry/DisplayText.h"
#include "telemetry/TelemetryState.h"
#include "ui/chart/LocaleTexts.h"
#include "ui/chart/TrendChart.h"
#include "ui/window/ElidedText.h"

#include <QLabel>
#include <QLineEdit>

namespace varnok {

RecordView::RecordView(const TelemetryState& state, const Widgets& widgets, QObject* parent)
    : QObject(parent), state_(state), w_(widgets) {}

void RecordView::ShowRecord(int n) {
    if (!RecordStore::Holds(n))
        return;
    const DecimalSeparator separator = LocaleDecimalSeparator();
    const TelemetryState& state = state_;
    // Record n of a store exists only up to its count; beyond it the store's boxes stay empty
    // rather than showing the zeros of a record that was never received.
    const auto exists = [&](StoreKind kind) { return n <= state.Count(kind); };
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QLineEdit* box = w_.Text1[static_cast<std::size_t>(channel)];
        if (!exists(StoreOfChannel(channel))) {
            box->clear();
            continue;
        }
        const std::optional<std::string> text =
            ChannelDisplayText(state, channel, n, separator.Byte);
        if (!text)
            continue; // a mode number without a text leaves the box as it was
        QString shown = QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size()));
        const bool wordText = channel == 57 || channel == 67 || channel == 74;
        if (separator.NeedsReplacing && !wordText)
            shown.replace(QLatin1Char('.'), separator.Text);
        box->setText(shown);
        box->setCursorPosition(0); // a long value shows its leading digits
    }
    if (exists(StoreKind::Extra)) {
        const TelemetryRecord& extra = state.ExtraStore.At(n);
        w_.Text8->setText(FromLatin1(extra.ConfigPathText));
        w_.Text9->setText(FromLatin1(extra.CustomMessageText));
    } else {
        w_.Text8->clear();
        w_.Text9->clear();
    }
    if (exists(StoreKind::Basic)) {
        const TelemetryRecord& basic = state.BasicStore.At(n);
        w_.Label3->setText(QStringLiteral("OBC Timestamp: ") + FromLatin1(basic.ObcTimestamp));
        w_.Label4->setText(QStringLiteral("RX Timestamp: ") + FromLatin1(basic.RxTimestamp));
    } else {
        w_.Label3->clear();
        w_.Label4->clear();
    }
    static_cast<ElidedLabel*>(w_.Label3)->UpdateHint();
    static_cast<ElidedLabel*>(w_.Label4)->UpdateHint();
}

void RecordView::ClearValues() {
    for (QLineEdit* box : w_.Text1)
        box->clear();
}

void RecordView::ClearShownRecord() {
    // Nothing of an earlier import stays on show once the stores are emptied.
    w_.Text8->clear();
    w_.Text9->clear();
    w_.Label3->clear();
    w_.Label4->clear();
    w_.Label5->clear();
    w_.MSChart1->SetRowCount(0);
    w_.MSChart1->SetData({});
    w_.MSChart1->SetRowTimes({});
    w_.MSChart1->Redraw();
}

} // namespace varnok
