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

using DeliveryReports = QList<DeliveryReport>;

} // namespace varnok
