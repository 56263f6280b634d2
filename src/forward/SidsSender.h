#pragma once

#include "forward/OutboxSender.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkReply;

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

// Passes frames on to the SatNOGS DB: one form-encoded HTTP POST per frame. Any 2xx status
// delivers it; a 4xx other than 408 and 429 rejects it for good; 408, 429, 5xx, no answer
// within the timeout or no connection retry it later.
class SidsSender : public QObject, public OutboxSender {
    Q_OBJECT
public:
    explicit SidsSender(SidsSettings settings, QObject* parent = nullptr);
    ~SidsSender() override;

    std::string Name() const override { return "sids"; }
    void Send(const OutboxEntry& entry, Done done) override;
    void Abort() override;

    // How long a request may take before it counts as failed (15 s; tests shorten it).
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    void OnFinished(QNetworkReply* reply);

    SidsSettings settings_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    Done done_;
    std::int64_t entry_ = 0; // the entry of the request in flight
    std::chrono::milliseconds timeout_{15'000};
};

} // namespace varnok
