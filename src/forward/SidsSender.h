#pragma once

#include "forward/HttpExchange.h"
#include "forward/OutboxSender.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

namespace varnok {

// Where and as whom frames go to the SatNOGS DB's telemetry interface (SiDS).
struct SidsSettings {
    QUrl Url;          // the telemetry endpoint (https, or http for a local relay)
    int NoradId = 0;   // the satellite's catalogue number
    QString Callsign;  // the station's call sign, sent as "source"
    QString Latitude;  // decimal degrees as written, north positive ("49.73145")
    QString Longitude; // decimal degrees as written, east positive ("8.95564")
    QString Version;   // the program's name and version ("varnok-station 0.1.0")
};

// The default endpoint of the SatNOGS DB.
inline constexpr const char* DefaultSidsUrl = "https://db.satnogs.org/api/telemetry/";

// "yyyy-MM-dd HH:mm:ss.mmm UTC" as "yyyy-MM-ddTHH:mm:ss.mmmZ"; empty when the text has not
// that form.
QString SidsTimestamp(std::string_view rxTimestamp);
// A coordinate in decimal degrees as "8.95564E" / "49.73145N" ("W" and "S" for negative).
QString SidsCoordinate(const QString& degrees, bool isLatitude);
// The form-encoded body of one frame's report.
QByteArray SidsRequestBody(const SidsSettings& settings, const OutboxEntry& entry);

// Passes frames on to the SatNOGS DB: one form-encoded HTTP POST per frame, by the rules of
// HttpExchange (no redirect followed, reply and time bounded). Any 2xx status delivers it; a
// 4xx other than 408 and 429 rejects it for good; a 3xx (the URL needs correcting), 408, 429,
// 5xx, no complete answer within the deadline, a reply too long or no connection retry it
// later, after the wait that a Retry-After asks for where there is one.
class SidsSender : public QObject, public OutboxSender {
    Q_OBJECT
public:
    explicit SidsSender(SidsSettings settings, QObject* parent = nullptr);
    ~SidsSender() override;

    std::string Name() const override { return std::string(SidsSenderName); }
    void Send(const OutboxEntry& entry, Done done) override;
    void Abort() override;

    // How long a request may take from start to end before it counts as failed (15 s; tests
    // shorten it).
    void SetTimeout(std::chrono::milliseconds timeout) { exchange_.SetDeadline(timeout); }

private:
    void OnAnswer(std::int64_t entry, const HttpAnswer& answer, const Done& done);

    SidsSettings settings_;
    QNetworkAccessManager network_;
    HttpExchange exchange_{network_};
};

} // namespace varnok
