#pragma once

#include "fetch/DbFrames.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

namespace varnok {

// One page of the DB's telemetry listing.
struct TelemetryPage {
    std::optional<QUrl> Next; // the link to the next (older) page; none on the last page
    std::vector<DbResult> Results;
};

// Reads a page's JSON; a text that says why it is no page otherwise.
std::variant<TelemetryPage, QString> ParseTelemetryPage(const QByteArray& body);

} // namespace varnok
