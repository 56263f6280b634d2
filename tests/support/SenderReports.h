#pragma once
// Gathers the delivery reports a forwarding sender emits.

#include "forward/ForwardDelivery.h"

#include <QList>
#include <QObject>

namespace varnok::testing {

template <typename Sender> struct SenderReports {
    explicit SenderReports(Sender& sender) {
        QObject::connect(&sender, &Sender::Reported,
                         [this](const DeliveryReports& reports) { All += reports; });
    }
    QList<qint64> With(DeliveryResult state) const {
        QList<qint64> entries;
        for (const DeliveryReport& report : All) {
            if (report.State == state)
                entries << report.Entry;
        }
        return entries;
    }
    DeliveryReports All;
};

} // namespace varnok::testing
