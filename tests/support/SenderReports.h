/*
 * Collects every outcome a sender reports through its Reported signal into All, in arrival order,
 * for a test to inspect afterwards.
 */
#pragma once
// Gathers the delivery outcomes a forwarding client reports.

#include "forward/OutboxSender.h"

#include <QList>
#include <QObject>

namespace varnok::testing {

template <typename Sender> struct SenderReports {
    explicit SenderReports(Sender& sender) {
        QObject::connect(&sender, &Sender::Reported,
                         [this](const DeliveryOutcomes& reports) { All += reports; });
    }
    // Entry ids of all outcomes with the given result, in report order, duplicates kept.
    QList<qint64> With(DeliveryResult state) const {
        QList<qint64> entries;
        for (const DeliveryOutcome& report : All) {
            if (report.Result == state)
                entries << report.Entry;
        }
        return entries;
    }
    DeliveryOutcomes All;
};

} // namespace varnok::testing
