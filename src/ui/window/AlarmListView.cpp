/*
 * Builds the alarm table and its button row, and turns button clicks, the A key and the shelve
 * choice into signals that carry a channel number. SetRows rewrites the table in place and reuses
 * its items. It stores the channel in every cell, so the selection can be read back as a channel
 * whatever the row order. The selection is kept across a refresh by channel, and the action
 * buttons are enabled only while the list has lines.
 */
#include "ui/window/AlarmListView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace varnok {

AlarmListView::AlarmListView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AlarmList"));
    // Seven columns, matching the seven cells that SetRows fills for each line.
    table_ = new QTableWidget(0, 7, this);
    table_->setHorizontalHeaderLabels({tr("Channel"), tr("State"), tr("Alarm"), tr("Worst"),
                                       tr("First"), tr("Latest value"), tr("Record")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setAccessibleName(tr("Alarm list"));

    acknowledge_ = new QPushButton(tr("&Acknowledge"), this);
    acknowledge_->setToolTip(tr("Acknowledges the selected alarm (key A)"));
    acknowledgeAll_ = new QPushButton(tr("Acknowledge a&ll"), this);
    shelveTime_ = new QComboBox(this);
    shelveTime_->setAccessibleName(tr("Shelve for"));
    // Each choice shows in minutes below an hour and in hours otherwise: 900 s reads "15 min" and
    // 28800 s reads "8 h". The seconds are kept as the item's data for ShelveRequested.
    for (int seconds : ShelveChoices)
        shelveTime_->addItem(seconds < 3600 ? tr("%1 min").arg(seconds / 60)
                                            : tr("%1 h").arg(seconds / 3600),
                             seconds);
    shelve_ = new QPushButton(tr("&Shelve"), this);
    shelve_->setToolTip(tr("Hides the selected channel's alarms for the chosen time"));
    export_ = new QPushButton(tr("&Export events as CSV..."), this);
    events_ = new QLabel(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledge_);
    buttons->addWidget(acknowledgeAll_);
    buttons->addWidget(shelveTime_);
    buttons->addWidget(shelve_);
    buttons->addStretch();
    buttons->addWidget(events_);
    buttons->addWidget(export_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(table_);
    layout->addLayout(buttons);

    // The key A on the list acknowledges its selected line.
    table_->installEventFilter(this);
    connect(acknowledge_, &QPushButton::clicked, this, &AlarmListView::AcknowledgeSelected);
    connect(acknowledgeAll_, &QPushButton::clicked, this,
            [this] { emit AcknowledgeRequested(-1); });
    connect(shelve_, &QPushButton::clicked, this, [this] {
        // With no line selected the click does nothing.
        if (SelectedChannel() >= 0)
            emit ShelveRequested(SelectedChannel(), shelveTime_->currentData().toInt());
    });
    connect(export_, &QPushButton::clicked, this, &AlarmListView::ExportRequested);
}

bool AlarmListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only A with no modifier, or A from the keypad, counts; Shift+A or Ctrl+A pass on to the
        // table.
        if (key->key() == Qt::Key_A && (key->modifiers() & ~Qt::KeypadModifier) == 0) {
            AcknowledgeSelected();
            // Returning true consumes the key, so the table does not also act on it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlarmListView::AcknowledgeSelected() {
    if (SelectedChannel() >= 0)
        emit AcknowledgeRequested(SelectedChannel());
}

void AlarmListView::SetRows(const std::vector<Row>& rows, int eventCount) {
    // Read before the rows are rewritten, so the same channel can be selected again afterwards
    // even if it has moved to another row.
    const int selected = SelectedChannel();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        const QStringList cells = {row.Name,
                                   row.State,
                                   row.Status,
                                   row.Worst,
                                   row.FirstTime,
                                   row.Latest,
                                   QString::number(row.Record)};
        for (int column = 0; column < cells.size(); ++column) {
            QTableWidgetItem* item = table_->item(i, column);
            // Items are reused where the row already has them and created only for rows that are
            // new.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                table_->setItem(i, column, item);
            }
            item->setText(cells[column]);
            // Every cell carries the channel, so whichever item of a selected row comes first in
            // selectedItems names it.
            item->setData(Qt::UserRole, row.Channel);
        }
    }
    events_->setText(tr("%n state change(s) logged", nullptr, eventCount));
    // If the channel is no longer listed, SelectChannel finds no row and the selection stays as
    // the table left it.
    if (selected >= 0)
        SelectChannel(selected);
    acknowledge_->setEnabled(!rows.empty());
    acknowledgeAll_->setEnabled(!rows.empty());
    shelve_->setEnabled(!rows.empty());
}

int AlarmListView::SelectedChannel() const {
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    if (items.isEmpty())
        return -1;
    return items.first()->data(Qt::UserRole).toInt();
}

void AlarmListView::SelectChannel(int channel) {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->item(row, 0)->data(Qt::UserRole).toInt() == channel) {
            table_->selectRow(row);
            return;
        }
    }
}

} // namespace varnok
