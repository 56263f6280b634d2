#pragma once

#include <qcustomplot.h>

#include <optional>

namespace varnok {

// A legend entry that keeps its size: the legend is laid out on every replot, and measuring
// the text again each time is a good part of a replot's layout. Measured again when the text,
// the font or the legend's spacing change.
class ChartLegendItem : public QCPPlottableLegendItem {
public:
    using QCPPlottableLegendItem::QCPPlottableLegendItem;

protected:
    QSize minimumOuterSizeHint() const override;

private:
    struct Measure {
        QString Text;
        QFont Font;
        QSize IconSize;
        int IconTextPadding;
        QMargins Margins;
        bool operator==(const Measure&) const = default;
    };
    mutable std::optional<Measure> measured_;
    mutable QSize size_;
};

} // namespace varnok
