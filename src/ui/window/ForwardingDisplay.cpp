/*
 * Shows the forwarding state as a label in the top-right corner of a tab widget. The controller
 * calls ShowOff when forwarding stays off and ShowStatus with one entry per sender; each of the
 * two makes the label visible. The label's context menu holds one action, which ShowStatus enables
 * only while some sender has rejected entries.
 */
#include "ui/window/ForwardingDisplay.h"

#include "forward/ForwardingService.h"

#include <QTabWidget>

namespace varnok {

// For a sender named D with 3 queued, 120 sent and 0 rejected, this gives "D: 3 queued, 120 sent";
// the rejected part is added only when the count is above 0.
QString ForwardingSummary(const ForwardingStatus& status) {
    QString text = QStringLiteral("%1: %2 queued, %3 sent")
                       .arg(OutboxDrainer::DisplayName(status.Sender))
                       .arg(status.Queued)
                       .arg(status.Sent);
    if (status.Rejected > 0)
        text += QStringLiteral(", %1 rejected").arg(status.Rejected);
    return text;
}

// The tab widget is the parent, and setCornerWidget places the label in the top-right corner. The
// label stays hidden until ShowOff or ShowStatus runs.
ForwardingDisplay::ForwardingDisplay(QTabWidget* tabs)
    : QLabel(tabs), sendRejectedAgain_(new QAction(QStringLiteral("Send rejected again"), this)) {
    setObjectName(QStringLiteral("ForwardingLabel"));
    sendRejectedAgain_->setObjectName(QStringLiteral("SendRejectedAgain"));
    sendRejectedAgain_->setEnabled(false);
    addAction(sendRejectedAgain_);
    // ActionsContextMenu makes the added action the label's right-click menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setAccessibleName(QStringLiteral("Forwarding state"));
    setContentsMargins(0, 0, 6, 0);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tabs->setCornerWidget(this, Qt::TopRightCorner);
    hide();
}

void ForwardingDisplay::ShowOff(const std::vector<ConfigError>& problems) {
    // With no service there is nothing to requeue, so the action is disabled.
    sendRejectedAgain_->setEnabled(false);
    setText(QStringLiteral("SatNOGS DB: off (see the tooltip)"));
    QStringList lines;
    for (const ConfigError& problem : problems)
        lines.append(problem.OneLine());
    setToolTip(QStringLiteral("Forwarding stays off:\n") + lines.join(u'\n'));
    setStyleSheet(QStringLiteral("color: rgb(160, 0, 0)"));
    show();
}

// The text joins the summaries with "; ", and the tooltip gives one full status line per sender.
// An empty list leaves the text empty, the action disabled and no red colour.
void ForwardingDisplay::ShowStatus(const std::vector<ForwardingStatus>& statuses) {
    QStringList summaries;
    QStringList details;
    bool failing = false;
    bool rejected = false;
    for (const ForwardingStatus& status : statuses) {
        rejected = rejected || status.Rejected > 0;
        summaries.append(ForwardingSummary(status));
        QString detail = QString::fromStdString(ForwardingStatusLine(status));
        details.append(detail);
        failing = failing || status.Waiting;
    }
    setText(summaries.join(QStringLiteral("; ")));
    setToolTip(details.join(u'\n'));
    sendRejectedAgain_->setEnabled(rejected);
    // Red while a sender waits to try again after a failure.
    setStyleSheet(failing ? QStringLiteral("color: rgb(160, 0, 0)") : QString());
    show();
}

} // namespace varnok
