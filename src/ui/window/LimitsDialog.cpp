/*
 * Builds a form with four limit boxes and a persistence spin box, prefilled from the channel's
 * limits, beside the stored range. The entries are checked by writing them as one line of the
 * limits file and running the file parser over it. accept() shows the parser's first message under
 * the form and closes only when there is none. EnteredLimits repeats the same check and turns the
 * boxes into a ChannelLimits.
 */
#include "ui/window/LimitsDialog.h"

#include "limits/LimitsFile.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace varnok {

namespace {

// A missing side gives empty text, so the box shows its "none" placeholder.
QString NumberText(const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 15) : QString();
}

} // namespace

LimitsDialog::LimitsDialog(const QString& channelName, const std::optional<ChannelLimits>& limits,
                           const Range& range, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Set limits: %1").arg(channelName));
    auto* form = new QFormLayout;
    const QStringList labels = {tr("Red low"), tr("Yellow low"), tr("Yellow high"), tr("Red high")};
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i] = new QLineEdit(this);
        boxes_[i]->setPlaceholderText(tr("none"));
        boxes_[i]->setAccessibleName(labels[static_cast<qsizetype>(i)]);
        form->addRow(labels[static_cast<qsizetype>(i)] + QLatin1Char(':'), boxes_[i]);
    }
    persistence_ = new QSpinBox(this);
    // The range starts at 1, so a channel without limits opens at persistence 1.
    persistence_->setRange(1, 1000000);
    persistence_->setAccessibleName(tr("Persistence"));
    persistence_->setToolTip(tr("Records in a row in a new range before the state changes"));
    form->addRow(tr("Persistence:"), persistence_);
    if (limits) {
        boxes_[0]->setText(NumberText(limits->RedLow));
        boxes_[1]->setText(NumberText(limits->YellowLow));
        boxes_[2]->setText(NumberText(limits->YellowHigh));
        boxes_[3]->setText(NumberText(limits->RedHigh));
        persistence_->setValue(limits->Persistence);
        // The allowed values cannot be edited here; they are kept to be returned when all four
        // boxes stay empty.
        allowed_ = limits->Allowed;
    }
    range_ = new QLabel(this);
    // The figures are shown only when both a minimum and a maximum were found.
    range_->setText(range.Minimum && range.Maximum
                        ? tr("Stored records (%1): minimum %2, maximum %3")
                              .arg(range.Records)
                              .arg(NumberText(range.Minimum), NumberText(range.Maximum))
                        : tr("No stored record holds a value of this channel"));
    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(range_);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

QString LimitsDialog::Problem() const {
    // For example, boxes 10, empty, empty and 90 give "x = 10 - - 90", with "-" for an empty box.
    QString line = QStringLiteral("x =");
    bool any = false;
    for (QLineEdit* box : boxes_) {
        const QString text = box->text().trimmed();
        any = any || !text.isEmpty();
        line += QLatin1Char(' ') + (text.isEmpty() ? QStringLiteral("-") : text);
    }
    // Four empty boxes pass only when the channel has allowed values, which EnteredLimits then
    // keeps.
    if (!any && !allowed_.empty())
        return QString();
    // A channel key replaces "x", so the parser checks the numbers as a real limits line; only its
    // first problem is returned. The persistence is not part of the check.
    const LimitsParseResult parsed = ParseLimitsText(("gyro_x_deg_s" + line.mid(1)).toStdString());
    return parsed.Problems.empty() ? QString()
                                   : QString::fromStdString(parsed.Problems.front().Message);
}

std::optional<ChannelLimits> LimitsDialog::EnteredLimits() const {
    // The same check as accept, so this has no value whenever OK would be refused.
    if (!Problem().isEmpty())
        return std::nullopt;
    ChannelLimits limits;
    std::array<std::optional<double>*, 4> fields = {&limits.RedLow, &limits.YellowLow,
                                                   &limits.YellowHigh, &limits.RedHigh};
    bool any = false;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const QString text = boxes_[i]->text().trimmed();
        if (!text.isEmpty()) {
            *fields[i] = text.toDouble();
            any = true;
        }
    }
    // The allowed values survive only when no numeric limit was entered.
    if (!any)
        limits.Allowed = allowed_;
    limits.Persistence = persistence_->value();
    return limits;
}

void LimitsDialog::accept() {
    // The message label is updated on every press, including cleared when valid; only an empty
    // problem closes the dialog as accepted.
    const QString problem = Problem();
    problem_->setText(problem);
    if (problem.isEmpty())
        QDialog::accept();
}

} // namespace varnok
