#pragma once

#include "limits/ChannelLimits.h"

#include <QDialog>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace varnok {

// "Set limits...": the four limits of one channel (empty for a side without) and its
// persistence, prefilled with the limits in use, beside the channel's minimum and maximum
// over the stored records. OK is taken only when the numbers are in order.
class LimitsDialog : public QDialog {
    Q_OBJECT
public:
    // The lowest and highest finite value of the channel over the stored records, and how
    // many records were looked at.
    struct Range {
        std::optional<double> Minimum;
        std::optional<double> Maximum;
        int Records = 0;
    };

    LimitsDialog(const QString& channelName, const std::optional<ChannelLimits>& limits,
                 const Range& range, QWidget* parent = nullptr);

    // The limits as entered; no value (and the reason in Problem()) when they are not valid.
    std::optional<ChannelLimits> EnteredLimits() const;
    // Why the entered limits are not valid, empty when they are.
    QString Problem() const;

    // The four boxes: red low, yellow low, yellow high, red high.
    const std::array<QLineEdit*, 4>& Boxes() const { return boxes_; }
    QSpinBox* Persistence() const { return persistence_; }
    QLabel* RangeLabel() const { return range_; }

    void accept() override;

private:
    std::array<QLineEdit*, 4> boxes_{};
    QSpinBox* persistence_ = nullptr;
    QLabel* range_ = nullptr;
    QLabel* problem_ = nullptr;
    std::vector<double> allowed_;
};

} // namespace varnok
