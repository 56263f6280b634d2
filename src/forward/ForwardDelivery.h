#pragma once

#include "forward/OutboxSender.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace varnok {

// The outcome of one attempt for one queued entry.
struct DeliveryReport {
    qint64 Entry = 0;
    DeliveryResult State = DeliveryResult::RetryLater;
    QString Reason; // empty when delivered
    int Status = 0; // the peer's status code where it has one (HTTP status), else 0
};

// Back-off between attempts: the first wait, doubled after each failure up to a cap.
struct RetryPolicy {
    int FirstMs = 1000;
    int MaxMs = 60000;

    // The wait after `failures` failures in a row (1 or more), with up to a tenth of jitter
    // taken from `jitterSeed` so that many stations do not retry in step.
    int WaitMs(int failures, quint32 jitterSeed) const;
};

using DeliveryReports = QList<DeliveryReport>;

} // namespace varnok
