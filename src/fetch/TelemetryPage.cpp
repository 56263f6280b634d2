/*
 * Turns the body of one DB telemetry page into a TelemetryPage. The body must be a JSON object
 * whose "results" is an array, and whose "next" is absent, null or an absolute link; anything else
 * returns a message instead.
 */
#include "fetch/TelemetryPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace varnok {

namespace {

std::optional<std::string> OptionalText(const QJsonValue& value) {
    // A field of any other JSON type, null included, counts as absent.
    if (!value.isString())
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<long long> OptionalNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // Numbers are cut toward zero, so 12.9 becomes 12.
    return static_cast<long long>(value.toDouble());
}

} // namespace

std::variant<TelemetryPage, QString> ParseTelemetryPage(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("the page is no JSON (%1 at byte %2)")
            .arg(error.errorString())
            .arg(error.offset);
    if (!document.isObject())
        return QStringLiteral("the page is no JSON object");
    const QJsonObject object = document.object();
    const QJsonValue results = object.value(QLatin1String("results"));
    if (!results.isArray())
        return QStringLiteral("the page has no \"results\" list");
    const QJsonValue next = object.value(QLatin1String("next"));
    // Absent and null both mean this is the last page.
    if (!next.isNull() && !next.isUndefined() && !next.isString())
        return QStringLiteral("the page's \"next\" is neither a link nor null");

    TelemetryPage page;
    if (next.isString()) {
        // StrictMode refuses links with stray characters instead of repairing them, and a relative
        // link is refused as well.
        const QUrl url(next.toString(), QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return QStringLiteral("the page's \"next\" is no absolute link");
        page.Next = url;
    }
    for (const QJsonValue& value : results.toArray()) {
        // An entry that is not an object reads as an empty one: all its optional fields are
        // absent, its texts are empty, and it is still added.
        const QJsonObject result = value.toObject();
        DbResult item;
        item.Frame = OptionalText(result.value(QLatin1String("frame")));
        item.Timestamp = OptionalText(result.value(QLatin1String("timestamp")));
        // Observer and app source are plain texts, so missing or non-string values become empty
        // strings.
        item.Observer = result.value(QLatin1String("observer")).toString().toStdString();
        item.StationId = OptionalNumber(result.value(QLatin1String("station_id")));
        item.ObservationId = OptionalNumber(result.value(QLatin1String("observation_id")));
        item.AppSource = result.value(QLatin1String("app_source")).toString().toStdString();
        page.Results.push_back(std::move(item));
    }
    return page;
}

} // namespace varnok
