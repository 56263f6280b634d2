#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace varnok {

// What a sender says about one entry it was handed.
enum class DeliveryState {
    Delivered,  // the peer acknowledged it: the entry may leave the queue
    Rejected,   // the peer refused it for good (the reason says why): never send it again
    RetryLater, // not delivered this time; the sender keeps it and tries again
};

// The outcome of one attempt for one queued entry.
struct DeliveryReport {
    qint64 Entry = 0;
    DeliveryState State = DeliveryState::RetryLater;
    QString Reason; // empty when delivered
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
