#pragma once

#include "forward/ForwardingAssembly.h"
#include "forward/ForwardingService.h"
#include "frames/LiveReceiver.h"
#include "forward/RecordSenders.h"
#include "forward/SidsSender.h"
#include "link/TcpKissClient.h"
#include "station/StationAlarms.h"
#include "station/RepeatedLines.h"
#include "telemetry/TelemetryState.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace varnok {

// The command line of varnok-station.
struct StationOptions {
    QString ConfigPath; // --config FILE
    QString Host;       // --server HOST:PORT, empty when not given
    int Port = 0;
    QString CaptureDir;   // --capture-dir DIR, empty when not given
    QString JsonlPath;    // --jsonl FILE, "-" for standard output, empty for none
    // --requeue-rejected [SENDER]: the rejected entries of SENDER ("sids", "mqtt", "influx";
    // empty for all) go back into the queue, and the program ends.
    std::optional<QString> RequeueRejected;
    bool Help = false;    // --help
    bool Version = false; // --version
};

// Reads the options (without the program's name); a text that says what is wrong otherwise.
std::variant<StationOptions, QString> ParseStationOptions(const QStringList& arguments);
// The usage text of --help and of a bad option.
QString StationUsage();

// What a station runs with, from its configuration file and options.
struct StationSetup {
    QString Host;
    int Port = 0;
    std::filesystem::path CaptureFolder;
    std::optional<SidsSettings> Sids;     // forwarding to the SatNOGS DB, when configured
    std::optional<MqttSettings> Mqtt;     // publishing to an MQTT broker, when configured
    std::optional<InfluxSettings> Influx; // writing to InfluxDB, when configured
    QString Callsign;                     // the station of the MQTT messages and points
    std::FILE* Jsonl = nullptr;           // decoded frames as JSON lines, when wanted
    std::int64_t OutboxMaxMb = 1024;      // the outbox's bound in MiB (OUTBOX_MAX_MB)
    // Every wait and timeout of the station (reconnects, retries, request timeouts, the
    // status line each minute) multiplied by this; tests make it small.
    double DelayScale = 1.0;
    // The channels' limits (the limits file); none: no channel is evaluated.
    std::optional<LimitSet> Limits;
    // Hours without any frame after which an alarm is raised; 0: never.
    int SilentAlarmHours = 0;
};

// The headless live path: the KISS client with reconnects, the receiver with its daily
// captures, the outbox and its senders, and a log line for each event.
class Station : public QObject, private LiveSink {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& line)>;

    Station(StationSetup setup, Log log, QObject* parent = nullptr);
    ~Station() override;

    // Opens the outbox (when forwarding is configured) and starts connecting; false with the
    // reason in `error` when the outbox cannot be opened.
    bool Start(QString& error);
    // Finishes the current read, stops the senders (their entries stay queued) and flushes
    // the output.
    void Stop();

    const LiveStatistics& Statistics() const { return receiver_.Statistics(); }

private:
    // LiveSink: what the receive path reports.
    void FrameDecoded(StoreKind kind, int recordNumber) override;
    void FileFailed(std::string_view path, std::string_view reason) override;
    void StatusChanged(std::string_view text) override;
    void LiveReadHandled() override;

    void LogForwarding();
    // A sender's line for the log: what is queued now, and what this run sent and rejected.
    QString RunStatusLine(const ForwardingStatus& status) const;
    // Logs a line that may repeat at line rate (discarded data, a failing capture) through
    // the once-a-second hold-back.
    void LogRepeating(const QString& line);
    // Writes the JSON lines gathered; a failed write is logged once and ends the output.
    void WriteJsonl();
    // Opens the outbox, adds the configured senders and starts them; false with `error`.
    bool StartForwarding(QString& error);
    std::chrono::milliseconds Scaled(std::chrono::milliseconds delay) const;
    // Logs the alarms' changes and queues them for the alarm senders.
    void ReportAlarms(const StationAlarmOutput& output);
    // Raises the silence alarm once no frame came for SilentAlarmHours.
    void CheckSilence();

    StationSetup setup_;
    Log log_;
    TelemetryState state_;
    LiveReceiver receiver_;
    TcpKissClient client_;
    std::unique_ptr<ForwardingService> forwarding_; // empty when nothing is forwarded
    QTimer statusTimer_;
    QTimer repeatTimer_;
    RepeatedLines repeated_;
    bool jsonlFailed_ = false;
    std::vector<std::pair<std::string, std::int64_t>> rejectedAtStart_; // per sender
    std::string jsonlBuffer_;
    std::array<int, 3> written_{};
    std::optional<StationAlarms> alarms_; // with limits: each state change is logged
    std::vector<std::string> alarmSenders_; // the outbox senders of the alarms
    QTimer silenceTimer_;
    QElapsedTimer sinceFrame_;
    QString lastFrameTime_;
    bool stopped_ = false;
};

} // namespace varnok
