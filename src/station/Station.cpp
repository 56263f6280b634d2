/*
 * Parses the station's command line and runs a receiving station. A reconnecting TcpKissClient
 * feeds a receiver that decodes frames into state_ and reports each record back through
 * FrameDecoded. Each record goes to the alarms and into a JSON line buffer, and its slot is then
 * cleared. Start opens forwarding, when SatNOGS DB, MQTT or InfluxDB is set up, before it
 * connects. Stop, also run by the destructor, acts only once and writes out held log lines,
 * pending JSON and the final counts. Every delay except the one-second log hold-back is multiplied
 * by DelayScale.
 */
#include "station/Station.h"

#include "config/CommandLineOption.h"
#include "config/PathText.h"
#include "formats/RecordFormats.h"
#include "forward/HttpExchange.h"
#include "frames/CaptureFile.h"
#include "telemetry/TimeConversions.h"

#include <QDateTime>
#include <QHostAddress>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace varnok {

namespace {

// "HOST:PORT", "[v6 address]:PORT": the host and the port, or no value.
std::optional<std::pair<QString, int>> SplitServer(const QString& text) {
    // The last colon splits host from port, so the colons of an IPv6 address stay in the host; no
    // colon, or one at the start, gives no value.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    // For example, "[::1]:8001" gives host ::1 and port 8001, while "::1:8001" is refused.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return std::nullopt; // an IPv6 address needs its brackets
    bool ok = false;
    // An empty or non-numeric port fails the conversion and is refused below, as are 0 and 65536.
    const int port = text.mid(colon + 1).toInt(&ok, 10);
    if (host.isEmpty() || !ok || port < 1 || port > 65535)
        return std::nullopt;
    return std::make_pair(host, port);
}

} // namespace

QString StationUsage() {
    return QStringLiteral(
        "Usage: varnok-station [--config FILE] [--server HOST:PORT] [--capture-dir DIR]\n"
        "                      [--jsonl FILE|-]\n"
        "Receives VARNOK-1 frames from a KISS TCP server, writes them to daily capture files\n"
        "and passes them on to the SatNOGS DB when the configuration asks for it.\n\n"
        "  --config FILE        settings in the conf.ini format: TCP_SERVER, TCP_PORT;\n"
        "                       SatNOGS DB: SIDS_URL, NORAD_ID, CALLSIGN, LATITUDE,\n"
        "                       LONGITUDE; MQTT_HOST and the other MQTT_ keys;\n"
        "                       INFLUX_URL, INFLUX_TOKEN_FILE (all of them, with their\n"
        "                       defaults: man varnok-station, /etc/varnok/conf.ini)\n"
        "  --server HOST:PORT   the KISS TCP server, instead of TCP_SERVER and TCP_PORT\n"
        "  --capture-dir DIR    the folder of the captures and the outbox\n"
        "                       (default: the folder of the configuration file)\n"
        "  --jsonl FILE|-       one JSON object per decoded frame, appended to FILE\n"
        "                       or written to standard output\n"
        "  --requeue-rejected [SENDER]\n"
        "                       put the entries that a server rejected (sids, mqtt, influx;\n"
        "                       all without SENDER) back into the queue, in order of\n"
        "                       receipt, and exit; the next run sends them again\n"
        "  --help               this text\n"
        "  --version            the program's version\n");
}

// Options are read from left to right, and a later option replaces an earlier one's value. The
// first error ends the parse and returns its text in place of the options.
std::variant<StationOptions, QString> ParseStationOptions(const QStringList& arguments) {
    StationOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const CommandLineOption split = SplitCommandLineOption(arguments[i]);
        const QString& name = split.Name;
        const bool hasValue = split.Value.has_value();
        QString value = split.Value.value_or(QString());
        // Uses the value given with the option itself, or else consumes the next argument whatever
        // it looks like; no value when the option is last.
        const auto takeValue = [&]() -> std::optional<QString> {
            if (hasValue)
                return value;
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (name == u"--help" || name == u"-h") {
            options.Help = true;
        } else if (name == u"--version") {
            options.Version = true;
        } else if (name == u"--requeue-rejected") {
            // The sender is optional: the next word is it unless it is another option.
            QString sender = value;
            // For example, "--requeue-rejected --help" takes no sender, and --help is then read as
            // an option of its own.
            if (!hasValue && i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-'))
                sender = arguments[++i];
            if (!sender.isEmpty() &&
                std::find(FrameSenderNames.begin(), FrameSenderNames.end(),
                          sender.toStdString()) == FrameSenderNames.end())
                return QStringLiteral("--requeue-rejected \"%1\" is none of sids, mqtt, influx")
                    .arg(sender);
            // An empty sender stands for all senders.
            options.RequeueRejected = sender;
        } else if (name == u"--config" || name == u"--server" || name == u"--capture-dir" ||
                   name == u"--jsonl") {
            const std::optional<QString> given = takeValue();
            // An empty value counts as none.
            if (!given || given->isEmpty())
                return QStringLiteral("%1 needs a value").arg(name);
            if (name == u"--config") {
                options.ConfigPath = *given;
            } else if (name == u"--server") {
                const auto server = SplitServer(*given);
                if (!server)
                    return QStringLiteral("--server \"%1\" is not HOST:PORT with a port of 1 to "
                                          "65535")
                        .arg(*given);
                options.Host = server->first;
                options.Port = server->second;
            } else if (name == u"--capture-dir") {
                options.CaptureDir = *given;
            } else {
                options.JsonlPath = *given;
            }
        } else {
            // The whole argument is quoted, including any value attached to it.
            return QStringLiteral("unknown option \"%1\"").arg(arguments[i]);
        }
    }
    return options;
}

Station::Station(StationSetup setup, Log log, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), log_(std::move(log)),
      receiver_(state_, *this, setup_.CaptureFolder), client_(receiver_) {
    client_.SetReconnect(true);
    // Alarms exist when limits are set or the silence alarm is on; without limits an empty
    // LimitSet is used.
    if (setup_.Limits || setup_.SilentAlarmHours > 0)
        alarms_.emplace(setup_.Limits.value_or(LimitSet{}), setup_.Callsign.toStdString());
    if (setup_.SilentAlarmHours > 0) {
        // Checked a hundred times per period, at least once a minute.
        const auto period = Scaled(std::chrono::hours(setup_.SilentAlarmHours));
        // Example: 6 hours at scale 1 is 21,600,000 ms, a hundredth of it is 216,000 ms, and this
        // is clamped to 60,000 ms; at scale 0.001 the values are 216 ms and a cap of 60 ms.
        silenceTimer_.setInterval(
            std::clamp(period / 100, std::chrono::milliseconds(1), Scaled(std::chrono::minutes(1))));
        connect(&silenceTimer_, &QTimer::timeout, this, &Station::CheckSilence);
    }
    client_.SetReconnectDelays(Scaled(std::chrono::seconds(1)), Scaled(std::chrono::seconds(30)),
                               Scaled(std::chrono::minutes(1)));
    const QString server = QStringLiteral("%1:%2").arg(setup_.Host).arg(setup_.Port);
    connect(&client_, &TcpKissClient::Connected, this,
            [this, server] { log_(QStringLiteral("Connected to %1").arg(server)); });
    // Once stopped, a lost connection is not logged.
    connect(&client_, &TcpKissClient::ConnectionLost, this, [this, server](const QString& reason) {
        if (!stopped_)
            log_(QStringLiteral("Connection to %1 ended: %2").arg(server, reason));
    });
    connect(&client_, &TcpKissClient::ReconnectScheduled, this, [this](qint64 waitMs) {
        // Rounds the wait to the nearest second, never below 1: 1499 ms shows 1 s, 1500 ms shows 2
        // s and 200 ms shows 1 s.
        log_(
            QStringLiteral("Reconnecting in %1 s").arg(std::max<qint64>(1, (waitMs + 500) / 1000)));
    });
    connect(&client_, &TcpKissClient::PartialFrameDiscarded, this, [this](qint64 bytes) {
        log_(QStringLiteral("%1 bytes of a frame cut off by the end of the connection "
                            "discarded")
                 .arg(bytes));
    });
    // The hold-back of repeating lines is a second of real time, whatever the delay scale.
    repeatTimer_.setInterval(std::chrono::seconds(1));
    // Each tick writes the summaries of the kinds whose second is over.
    connect(&repeatTimer_, &QTimer::timeout, this, [this] {
        for (const QString& line : repeated_.Due(RepeatedLines::Clock::now()))
            log_(line);
    });
    // Status lines come once a scaled minute, from Start on, and only when forwarding is set up.
    statusTimer_.setInterval(Scaled(std::chrono::minutes(1)));
    connect(&statusTimer_, &QTimer::timeout, this, &Station::LogForwarding);
}

Station::~Station() {
    Stop();
}

std::chrono::milliseconds Station::Scaled(std::chrono::milliseconds delay) const {
    const double scaled =
        std::max(1.0, std::round(static_cast<double>(delay.count()) * setup_.DelayScale));
    return std::chrono::milliseconds(static_cast<std::int64_t>(scaled));
}

bool Station::Start(QString& error) {
    // Forwarding opens before the connection, so a failure to open the outbox returns before any
    // timer starts or any frame arrives.
    if (setup_.Sids || setup_.Mqtt || setup_.Influx) {
        if (!StartForwarding(error))
            return false;
        statusTimer_.start();
        if (setup_.Sids)
            log_(QStringLiteral("Forwarding to %1 as %2")
                     .arg(DisplayUrl(setup_.Sids->Url),
                          setup_.Sids->Callsign));
        log_(QStringLiteral("%1 frames queued from earlier runs")
                 .arg(forwarding_->Queue()->FrameCount()));
    }
    repeatTimer_.start();
    // Silence is measured from here until the first frame, and after that from each frame.
    sinceFrame_.start();
    if (setup_.SilentAlarmHours > 0)
        silenceTimer_.start();
    log_(QStringLiteral("Connecting to %1:%2, captures in %3")
             .arg(setup_.Host)
             .arg(setup_.Port)
             .arg(TextFromPath(setup_.CaptureFolder)));
    if (!client_.Connect(setup_.Host, setup_.Port)) {
        error = client_.LastErrorText();
        return false;
    }
    return true;
}

void Station::Stop() {
    // Guards against a second run from the destructor after an explicit Stop.
    if (stopped_)
        return;
    stopped_ = true;
    // Held lines and JSON are written out only after the client is closed and forwarding is
    // stopped, so what those two still report is included.
    client_.Close();
    if (forwarding_)
        forwarding_->Stop();
    statusTimer_.stop();
    silenceTimer_.stop();
    repeatTimer_.stop();
    // Lines still held back are written with their counts instead of being lost.
    for (const QString& line : repeated_.Rest())
        log_(line);
    WriteJsonl();
    // Final per-sender counts are logged only when the outbox is open; otherwise a bare "Stopped"
    // is logged.
    if (forwarding_ && forwarding_->IsOpen())
        for (const ForwardingStatus& status : forwarding_->Status())
            log_(QStringLiteral("Stopped; ") + RunStatusLine(status));
    else
        log_(QStringLiteral("Stopped"));
}

void Station::FrameDecoded(StoreKind kind, int recordNumber) {
    // The station keeps no history: each record is written out and its slot freed, so the
    // stores never fill however long it runs.
    TelemetryRecord& record = state_.Store(kind).At(recordNumber);
    // The store's count is reset below, so this per-kind counter supplies the record's running
    // number for alarms and JSON.
    const int number = ++written_[static_cast<std::size_t>(kind)];
    sinceFrame_.restart();
    lastFrameTime_ = QString::fromStdString(record.RxTimestamp);
    // The alarm set sees each record with its number, and its output is logged and queued through
    // ReportAlarms.
    if (alarms_)
        ReportAlarms(alarms_->Step(kind, record, number));
    // JSON goes only into a buffer here; WriteJsonl writes it once per handled live read, and at
    // Stop.
    if (setup_.Jsonl != nullptr) {
        // The file named is the daily capture file for the record's receive time.
        const std::string file =
            DailyCaptureFile(setup_.CaptureFolder, record.RxTimestamp).string();
        AppendJsonRecord(jsonlBuffer_, file, kind, number, record);
    }
    // Clearing the record and setting the count to 0 frees the slot for the next frame of this
    // kind.
    record = TelemetryRecord{};
    state_.Count(kind) = 0;
}

void Station::ReportAlarms(const StationAlarmOutput& output) {
    for (const QString& line : output.Lines)
        log_(line);
    // Entries are queued only when forwarding runs and alarm senders were added in
    // StartForwarding; otherwise the log lines are all that remains.
    if (output.Entries.empty() || !forwarding_ || alarmSenders_.empty())
        return;
    // Each change is its own entry, kept in the outbox until its senders delivered it.
    // Dated as a live frame's receive time is.
    const std::string now = UtcTimestampText() + " UTC";
    std::vector<OutboxFrame> entries;
    for (const AlarmEntry& entry : output.Entries)
        entries.push_back({now, AlarmEntryBytes(entry)});
    // A failure to enqueue is logged and not retried.
    if (const auto problem = forwarding_->EnqueueFor(entries, alarmSenders_))
        log_(QString::fromStdString(*problem));
}

void Station::CheckSilence() {
    const auto period = Scaled(std::chrono::hours(setup_.SilentAlarmHours));
    // Nothing is raised without alarms, while a silence alarm is already up, or before a full
    // scaled period has passed since the last frame or the start.
    if (!alarms_ || alarms_->Silent() || sinceFrame_.elapsed() < period.count())
        return;
    ReportAlarms(alarms_->RaiseSilence(setup_.SilentAlarmHours,
                                       QDateTime::currentMSecsSinceEpoch(), lastFrameTime_));
}

void Station::FileFailed(std::string_view path, std::string_view reason) {
    LogRepeating(QStringLiteral("%1: %2").arg(TextFromPath(std::string(path)),
                                              QString::fromStdString(std::string(reason))));
}

void Station::StatusChanged(std::string_view text) {
    // A frame's routine capture line is no event; failures and discarded data are.
    if (text.find(" bytes has been added to ") != std::string_view::npos)
        return;
    LogRepeating(QString::fromStdString(std::string(text)));
}

void Station::LogRepeating(const QString& line) {
    // Lines go through repeated_, so lines of one kind are written at most once a second, with
    // held ones counted.
    for (const QString& written : repeated_.Take(line, RepeatedLines::Clock::now()))
        log_(written);
}

void Station::LiveReadHandled() {
    // Writing once per read rather than once per frame keeps a burst of frames to one write and
    // one flush.
    WriteJsonl();
}

void Station::WriteJsonl() {
    // The buffer is emptied even when nothing is written, so it cannot grow without an output or
    // after a failure.
    if (setup_.Jsonl == nullptr || jsonlFailed_) {
        jsonlBuffer_.clear();
        return;
    }
    // errno is reset so the message reports this write; the text of EIO is used when the library
    // set none.
    errno = 0;
    // A short write and a failed flush both count as failure, and after one the output is never
    // tried again.
    const bool written =
        std::fwrite(jsonlBuffer_.data(), 1, jsonlBuffer_.size(), setup_.Jsonl) ==
            jsonlBuffer_.size() &&
        std::fflush(setup_.Jsonl) == 0;
    jsonlBuffer_.clear();
    if (!written) {
        // A reader that went away (a closed pipe) or a full disk ends this output alone:
        // capturing and forwarding go on.
        jsonlFailed_ = true;
        log_(QStringLiteral("The JSON lines output cannot be written (%1); decoded frames are "
                            "no longer written there, capturing and forwarding go on")
                 .arg(QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO))));
    }
}

bool Station::StartForwarding(QString& error) {
    // Copies of the settings take the scaled retry and timeout values, which leaves setup_ as
    // configured.
    std::optional<MqttSettings> mqtt = setup_.Mqtt;
    if (mqtt) {
        mqtt->RetryFirst = Scaled(std::chrono::seconds(1));
        mqtt->RetryCap = Scaled(std::chrono::seconds(30));
        mqtt->ConnectTimeoutMs = static_cast<int>(Scaled(std::chrono::seconds(10)).count());
    }
    std::optional<InfluxSettings> influx = setup_.Influx;
    if (influx)
        influx->TimeoutMs = static_cast<int>(Scaled(std::chrono::seconds(15)).count());
    // The outbox bound is given in bytes: 50 MB becomes 52,428,800.
    AssembledForwarding assembled =
        AssembleForwarding(setup_.CaptureFolder, setup_.Sids, mqtt, influx,
                           {setup_.Callsign.toStdString()}, receiver_,
                           setup_.OutboxMaxMb * 1024 * 1024);
    if (!assembled.Service) {
        error = QStringLiteral("The outbox in %1 cannot be opened: %2")
                    .arg(TextFromPath(setup_.CaptureFolder), QString::fromStdString(assembled.Error));
        return false;
    }
    forwarding_ = std::move(assembled.Service);
    // Failed and rejected deliveries, drops at the outbox's bound, a damaged outbox set aside.
    connect(forwarding_.get(), &ForwardingService::Problem, this,
            [this](const QString& line) { log_(line); });
    // The SatNOGS DB sender gets a scaled 15 s timeout.
    if (assembled.Sids)
        assembled.Sids->SetTimeout(Scaled(std::chrono::seconds(15)));
    if (MqttOutboxSender* mqttSender = assembled.Mqtt) {
        const QString broker = QStringLiteral("%1:%2").arg(mqtt->Host).arg(mqtt->Port);
        connect(&mqttSender->Client(), &MqttSender::ConnectionChanged, this,
                [this, broker](bool connected, const QString& reason) {
                    // A broker loss after Stop is not logged.
                    if (connected)
                        log_(QStringLiteral("MQTT broker %1 connected").arg(broker));
                    else if (!stopped_)
                        log_(QStringLiteral("MQTT broker %1: %2").arg(broker, reason));
                });
        log_(QStringLiteral("Publishing to the MQTT broker %1, topic %2").arg(broker, mqtt->Topic));
    }
    if (influx)
        log_(QStringLiteral("Writing to InfluxDB at %1")
                 .arg(DisplayUrl(influx->WriteUrl)));
    // Alarm senders are added only here and only when alarms exist, so ReportAlarms queues nothing
    // when forwarding is off.
    if (alarms_)
        alarmSenders_ =
            AddAlarmSenders(*forwarding_, assembled.Mqtt, influx, setup_.Callsign);
    forwarding_->SetRetryDelays(Scaled(std::chrono::seconds(5)), Scaled(std::chrono::minutes(10)));
    // The rejection counts from before Start are saved so that status lines count only this run's
    // rejections.
    for (const ForwardingStatus& status : forwarding_->Status())
        rejectedAtStart_.emplace_back(status.Sender, status.Rejected);
    forwarding_->Start();
    return true;
}

void Station::LogForwarding() {
    // Senders with nothing queued stay quiet.
    for (const ForwardingStatus& status : forwarding_->Status())
        if (status.Queued > 0)
            log_(RunStatusLine(status));
}

QString Station::RunStatusLine(const ForwardingStatus& status) const {
    // The outbox keeps the rejections of earlier runs; the line counts this run's alone.
    std::int64_t rejectedBefore = 0;
    // A sender missing from the snapshot counts from 0.
    for (const auto& [sender, count] : rejectedAtStart_)
        if (sender == status.Sender)
            rejectedBefore = count;
    // For example, 12 rejected at start and 15 now shows 3 rejected.
    QString line = QStringLiteral("%1: %2 queued now; this run %3 sent, %4 rejected")
                       .arg(QString::fromStdString(status.Sender))
                       .arg(status.Queued)
                       .arg(status.Sent)
                       .arg(status.Rejected - rejectedBefore);
    if (!status.LastError.empty())
        line += QStringLiteral(", last error: %1").arg(QString::fromStdString(status.LastError));
    // Rounds up: 1001 ms shows 2 s and 1000 ms shows 1 s.
    if (status.Waiting)
        line += QStringLiteral(", next try in %1 s").arg((status.RetryInMs + 999) / 1000);
    return line;
}

} // namespace varnok
