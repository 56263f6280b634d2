/*
 * Drives the channel option buttons: it fills their captions, units and accessible names. On a
 * selection it sets the chart title, updates the record counter, highlights the value box,
 * unchecks the other buttons and draws the chart of one channel or of its group. Group mode comes
 * from Shift held during the click, which the event filter records as the last modifiers seen, or
 * from a right-button press. shownGroup_ remembers which kind of chart is on show, so the
 * bars/lines box and RedrawSelection draw the same kind again, each drawing ending on the
 * navigator's current record.
 */
#include "ui/window/ChannelSelector.h"

#include "telemetry/TelemetryState.h"
#include "ui/chart/ChannelCharts.h"
#include "ui/chart/LocaleTexts.h"
#include "ui/chart/TrendChart.h"
#include "ui/window/ElidedText.h"
#include "ui/window/RecordNavigator.h"
#include "ui/window/WindowPalette.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>

#include <algorithm>

namespace varnok {

namespace {

// Tab name for the accessible-name suffix; ChannelTab::None yields an empty string.
QString TabName(ChannelTab tab) {
    switch (tab) {
    case ChannelTab::Basic:
        return QStringLiteral("Basic");
    case ChannelTab::HK:
        return QStringLiteral("HK");
    case ChannelTab::Extra:
        return QStringLiteral("extra");
    case ChannelTab::None:
        break;
    }
    return QString();
}

} // namespace

QString ValueBoxAccessibleName(int channel) {
    const auto& info = ChannelTable[static_cast<std::size_t>(channel)];
    // The count includes the channel itself, so a count above one means another channel shares the
    // caption.
    const auto repeats =
        std::count_if(ChannelTable.begin(), ChannelTable.end(),
                      [&](const ChannelInfo& other) { return other.Caption == info.Caption; });
    QString name = ChannelCaption(channel);
    // A channel on no tab gets no suffix even when its caption repeats.
    if (repeats > 1 && info.Tab != ChannelTab::None)
        name += QStringLiteral(" (%1)").arg(TabName(info.Tab));
    return name;
}

ChannelSelector::ChannelSelector(TelemetryState& state, const Widgets& widgets,
                                 RecordNavigator& navigator, std::function<void(int)> showRecord,
                                 QObject* parent)
    : QObject(parent), state_(state), w_(widgets), navigator_(navigator),
      showRecord_(std::move(showRecord)) {
    connect(w_.Check1, &QCheckBox::toggled, this, &ChannelSelector::Check1_Click);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QRadioButton* option = w_.Option1[static_cast<std::size_t>(channel)];
        // The filter sees the press or key event before clicked is emitted, so lastModifiers_ is
        // already set when the lambda runs.
        option->installEventFilter(this);
        connect(option, &QRadioButton::clicked, this, [this, channel] {
            // Shift held during the click selects the channel's group.
            const bool groupMode = lastModifiers_.testFlag(Qt::ShiftModifier);
            // Cleared after use, so one click's modifiers never carry over to a later click that
            // no input event preceded.
            lastModifiers_ = Qt::NoModifier;
            Option1_Click(channel, groupMode);
        });
    }
}

void ChannelSelector::InitChannelTable() {
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        w_.Option1[index]->setText(ChannelCaption(channel));
        w_.Label1[index]->setText(ChannelUnit(channel));
        const QString name = ValueBoxAccessibleName(channel);
        w_.Text1[index]->setAccessibleName(name);
        // The casts require the widgets handed in to be ElidedLineEdit, ElidedRadioButton and
        // ElidedLabel.
        static_cast<ElidedLineEdit*>(w_.Text1[index])->SetPlainDescription(ChannelUnit(channel));
        w_.Option1[index]->setAccessibleName(name);
        static_cast<ElidedRadioButton*>(w_.Option1[index])->UpdateHint();
        static_cast<ElidedLabel*>(w_.Label1[index])->UpdateHint();
    }
}

void ChannelSelector::ShowCurrentRecord() {
    showRecord_(navigator_.Current());
}

void ChannelSelector::Option1_Click(int index, bool groupMode) {
    // Out-of-range indices are ignored and change nothing.
    if (index < 0 || index >= ChannelCount)
        return;
    TelemetryState& state = state_;
    state.SelectedChannel = index;

    // A group chart is titled with its group, any other with its channel.
    const ChannelGroup* group = groupMode ? GroupOfChannel(index) : nullptr;
    // The title uses the texts on the widgets: caption "Voltage" with unit "V" gives "Voltage
    // (V)", and with an empty unit just "Voltage".
    const QString unit = w_.Label1[static_cast<std::size_t>(index)]->text();
    const QString caption = w_.Option1[static_cast<std::size_t>(index)]->text();
    w_.MSChart1->SetTitle(group != nullptr ? GroupTitle(*group)
                          : unit.isEmpty() ? caption
                                           : QStringLiteral("%1 (%2)").arg(caption, unit));

    navigator_.UpdateCounter();

    SetHighlighted(index);
    // Every other checked button is unchecked through UncheckOption, so that an exclusive group
    // allows it.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (channel != index)
            UncheckOption(channel);
    }

    // A channel in no group draws its own chart. A drawing ends by refreshing the grid; it stays
    // on the record that the counter names.
    const auto showCurrent = [this] { ShowCurrentRecord(); };
    // Recorded so that Check1_Click and RedrawSelection draw the same kind of chart again.
    shownGroup_ = group;
    if (group == nullptr)
        DrawSingleChart(state, *w_.MSChart1, index, w_.Check1->isChecked(), showCurrent);
    else
        DrawGroupChart(state, *w_.MSChart1, *group, showCurrent);
}

void ChannelSelector::SelectFirstChannel() {
    w_.Option1[0]->setChecked(true);
    Option1_Click(0);
}

void ChannelSelector::RedrawSelection() {
    Option1_Click(state_.SelectedChannel, shownGroup_ != nullptr);
}

void ChannelSelector::SetHighlighted(int index) {
    for (int channel = 0; channel < ChannelCount; ++channel) {
        QLineEdit* box = w_.Text1[static_cast<std::size_t>(channel)];
        // Only boxes whose base colour differs are repainted, usually just the old and the new
        // highlighted box.
        const QColor wanted = channel == index ? HighlightYellow : BoxWhite;
        if (box->palette().color(QPalette::Base) != wanted)
            SetColors(box, wanted, QColor(), QPalette::Base);
    }
}

void ChannelSelector::UncheckOption(int index) {
    QRadioButton* option = w_.Option1[static_cast<std::size_t>(index)];
    if (!option->isChecked())
        return;
    // An exclusive group does not let its checked button be cleared directly.
    QButtonGroup* group = option->group();
    if (group != nullptr)
        group->setExclusive(false);
    // The button's own auto-exclusivity is switched off for the uncheck and then restored to what
    // it was.
    const bool autoExclusive = option->autoExclusive();
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(autoExclusive);
    if (group != nullptr)
        group->setExclusive(true);
}

void ChannelSelector::Check1_Click() {
    if (shownGroup_ == nullptr) {
        DrawSingleChart(state_, *w_.MSChart1, state_.SelectedChannel, w_.Check1->isChecked(),
                        [this] { ShowCurrentRecord(); });
        return;
    }
    // A group chart stays a group chart, in bars or lines.
    w_.MSChart1->SetChartType(w_.Check1->isChecked() ? TrendChart::Bars : TrendChart::Lines);
    w_.MSChart1->SetLineWidth(1, w_.Check1->isChecked() ? 1 : 30);
    DrawGroupChart(state_, *w_.MSChart1, *shownGroup_, [this] { ShowCurrentRecord(); });
}

bool ChannelSelector::eventFilter(QObject* watched, QEvent* event) {
    auto* option = qobject_cast<QRadioButton*>(watched);
    // Only option buttons are handled here; any other watched object passes through.
    if (option == nullptr)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The modifiers of each mouse and key event are kept, including those of arrow-key
        // presses. The click from MoveAmongVisibleOptions then reads them, so Shift with an arrow
        // selects the group.
        lastModifiers_ = static_cast<QInputEvent*>(event)->modifiers();
        break;
    default:
        break;
    }
    if (event->type() == QEvent::KeyPress &&
        MoveAmongVisibleOptions(option, static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && option->isEnabled()) {
        // A right-button click selects the channel's group.
        const auto found = std::find(w_.Option1.begin(), w_.Option1.end(), option);
        // The button is checked and selected here, and the press is swallowed so the button does
        // not also handle it.
        if (found != w_.Option1.end()) {
            option->setChecked(true);
            Option1_Click(static_cast<int>(found - w_.Option1.begin()), true);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ChannelSelector::MoveAmongVisibleOptions(QRadioButton* from, int key) {
    QPoint direction;
    switch (key) {
    case Qt::Key_Left:
        direction = QPoint(-1, 0);
        break;
    case Qt::Key_Right:
        direction = QPoint(1, 0);
        break;
    case Qt::Key_Up:
        direction = QPoint(0, -1);
        break;
    case Qt::Key_Down:
        direction = QPoint(0, 1);
        break;
    default:
        return false;
    }
    // The buttons form one group across the tabs, and the toolkit's arrow keys would move to
    // the nearest button of the group even on a tab that is not showing. Only the buttons of
    // the page that shows count: the nearest in the key's direction, its own row or column
    // first.
    const QPoint start = from->geometry().center();
    QRadioButton* best = nullptr;
    int bestScore = 0;
    for (QRadioButton* option : w_.Option1) {
        // Only enabled, visible buttons with the same parent widget, that is on the same page, are
        // candidates.
        if (option == from || option->parentWidget() != from->parentWidget() ||
            !option->isVisible() || !option->isEnabled())
            continue;
        const QPoint offset = option->geometry().center() - start;
        const int along = offset.x() * direction.x() + offset.y() * direction.y();
        const int across = std::abs(offset.x() * direction.y() + offset.y() * direction.x());
        // Buttons level with the start or behind it are skipped.
        if (along <= 0)
            continue;
        const int score = along + 4 * across;
        if (best == nullptr || score < bestScore) {
            best = option;
            bestScore = score;
        }
    }
    if (best == nullptr)
        return true; // at the edge of the page: the selection stays
    // Focus moves to the best button. The selection moves with it only when the start button was
    // checked, by a real click, so the usual clicked path runs.
    const bool select = from->isChecked();
    best->setFocus(Qt::TabFocusReason);
    if (select)
        best->click();
    return true;
}

} // namespace varnok
