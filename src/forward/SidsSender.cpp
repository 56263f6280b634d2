/*
 * Builds the form-encoded report of one received frame for the SatNOGS DB and posts it through
 * HttpExchange, one request per outbox entry. The receive time and the coordinates are rewritten
 * into the forms the body carries. The HTTP answer is then mapped to a DeliveryOutcome for the
 * drainer.
 */
#include "forward/SidsSender.h"

#include "telemetry/ByteTexts.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace varnok {

namespace {

bool IsDigit(char c) {
    // Only ASCII digits count; the locale plays no part.
    return c >= '0' && c <= '9';
}

// One key=value pair of a form body, both percent-encoded ("+" and "&" included).
void AppendField(QByteArray& body, const char* key, const QString& value) {
    // The separator goes only between fields, so the body never starts with '&'.
    if (!body.isEmpty())
        body += '&';
    body += key;
    body += '=';
    body += QUrl::toPercentEncoding(value);
}

} // namespace

QString SidsTimestamp(std::string_view rxTimestamp) {
    // "2021-01-07 06:13:20.559 UTC"
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd.ddd UTC";
    // The text must match the pattern character for character. Any other form gives an empty
    // timestamp, which the body still carries as an empty field.
    if (rxTimestamp.size() != pattern.size())
        return {};
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == 'd' ? !IsDigit(rxTimestamp[i]) : rxTimestamp[i] != pattern[i])
            return {};
    // Example: "2021-01-07 06:13:20.559 UTC" keeps its first 23 characters with the milliseconds,
    // the space at index 10 becomes T, and Z replaces " UTC", giving "2021-01-07T06:13:20.559Z".
    QString text = QString::fromLatin1(rxTimestamp.substr(0, 23));
    text[10] = u'T';
    return text + u'Z';
}

QString SidsCoordinate(const QString& degrees, bool isLatitude) {
    QString text = degrees.trimmed();
    bool negative = false;
    // Only a leading sign is turned into the hemisphere letter, and the digits are passed
    // unchecked. So "-8.5" as a longitude gives "8.5W", and "49.7" as a latitude gives "49.7N".
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        text.remove(0, 1);
    }
    if (isLatitude)
        return text + (negative ? u'S' : u'N');
    return text + (negative ? u'W' : u'E');
}

QByteArray SidsRequestBody(const SidsSettings& settings, const OutboxEntry& entry) {
    QByteArray body;
    AppendField(body, "noradID", QString::number(settings.NoradId));
    AppendField(body, "source", settings.Callsign);
    AppendField(body, "timestamp", SidsTimestamp(entry.RxTimestamp));
    AppendField(body, "frame", QString::fromLatin1(HexText(entry.Frame)));
    AppendField(body, "locator", QStringLiteral("longLat"));
    AppendField(body, "longitude", SidsCoordinate(settings.Longitude, false));
    AppendField(body, "latitude", SidsCoordinate(settings.Latitude, true));
    AppendField(body, "version", settings.Version);
    return body;
}

SidsSender::SidsSender(SidsSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

SidsSender::~SidsSender() {
    // This aborts a pending request, since done is not called after Abort and the callback
    // captures this.
    Abort();
}

void SidsSender::Send(const OutboxEntry& entry, Done done) {
    QNetworkRequest request(settings_.Url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, settings_.Version);
    // The id is copied because `entry` need not outlive the request.
    const std::int64_t id = entry.Id;
    exchange_.Post(request, SidsRequestBody(settings_, entry),
                   [this, id, done = std::move(done)](const HttpAnswer& answer) {
                       OnAnswer(id, answer, done);
                   });
}

void SidsSender::Abort() {
    exchange_.Abort();
}

void SidsSender::OnAnswer(std::int64_t entry, const HttpAnswer& answer, const Done& done) {
    DeliveryOutcome outcome;
    outcome.Entry = entry;
    const int status = answer.Status;
    outcome.Status = status;
    if (status >= 200 && status < 300) {
        outcome.Result = DeliveryResult::Delivered;
    } else if (status >= 400 && status < 500 && status != 408 && status != 429) {
        outcome.Result = DeliveryResult::Rejected;
        // Only the first Outbox::MaxReplyBytes of the reply are kept as the reason.
        const QByteArray start = answer.Body.left(static_cast<qsizetype>(Outbox::MaxReplyBytes));
        outcome.Detail.assign(start.constData(), static_cast<std::size_t>(start.size()));
    } else {
        outcome.Result = DeliveryResult::RetryLater;
        // A 3xx is not followed, and its text names the redirect. Status 0 means no HTTP answer at
        // all, so the exchange's error text is used.
        if (status >= 300 && status < 400)
            outcome.Detail = RedirectNotFollowedText(answer).toStdString();
        else if (status != 0)
            outcome.Detail = "HTTP status " + std::to_string(status);
        else
            outcome.Detail = answer.Error.toStdString();
        // The peer's Retry-After in milliseconds; 0 leaves the wait to the drainer's back-off.
        outcome.RetryAfterMs = RetryAfterMs(answer);
    }
    if (done)
        done(outcome);
}

} // namespace varnok
