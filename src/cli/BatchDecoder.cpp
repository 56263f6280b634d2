/*
 * Decodes KISS capture files and SatNOGS exports into JSON lines, CSV or InfluxDB line protocol
 * for the varnok-decode command. RunBatchDecode reads the arguments first, then loads the optional
 * limits file, then writes the CSV header and decodes each file in the order given. The chunked
 * importers call BatchSink once per decoded frame. The sink formats that record into one shared
 * buffer, adds its limit states through BatchLimits, empties the record and writes the buffer out
 * each time it passes 1 MiB. The exit status is chosen only after the final flush, from write
 * failures, unreadable files and limit states, in that order.
 */
#include "cli/BatchDecoder.h"

#include "cli/BatchLimits.h"
#include "limits/LimitsFile.h"

#include "formats/LineProtocol.h"
#include "formats/RecordFormats.h"
#include "frames/ChunkedImport.h"
#include "frames/ImportSink.h"
#include "telemetry/TelemetryState.h"
#include "common/CommandLineTexts.h"

#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>

namespace varnok {

namespace {

// Chosen by --format; JSON lines unless another format is asked for.
enum class OutputFormat { Jsonl, Csv, Influx };

// The size at which the buffer is written out: 1 << 20 bytes, which is 1 MiB.
constexpr std::size_t FlushThreshold = 1 << 20;

// Compares the last four characters without regard to case against the lowercase ".csv", so
// "PASS.CSV" counts as a SatNOGS export. A name shorter than four characters never does.
bool EndsWithCsv(std::string_view name) {
    constexpr std::string_view Extension = ".csv";
    if (name.size() < Extension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - Extension.size());
    for (std::size_t i = 0; i < Extension.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != Extension[i])
            return false;
    }
    return true;
}

// Writes every decoded frame out at once; the record numbers written out count on per kind
// across all files.
class BatchSink : public ImportSink {
public:
    // The extra 4096 bytes reserved past the threshold leave room for the record that crosses it.
    BatchSink(TelemetryState& state, OutputFormat format, std::ostream& out, std::ostream& err)
        : state_(state), format_(format), out_(out), err_(err) {
        buffer_.reserve(FlushThreshold + 4096);
    }

    // The file name is turned into JSON text once per file, not once per record.
    void SetFile(std::string_view file) { fileText_ = JsonFileText(file); }
    void SetStation(std::string_view station) { station_ = station; }
    // The plain name, used by the limits in their first-reached report.
    void SetFileName(std::string_view file) { fileName_ = file; }
    // Adds each record's limit states to the output.
    void SetLimits(BatchLimits* limits) { limits_ = limits; }
    // Decoding goes on after a file fails, so this says afterwards whether any file did.
    bool AnyFileFailed() const { return anyFileFailed_; }

    // Says on `err` what the line protocol could not hold: records without a readable receive
    // time, and values that are not finite.
    void ReportLeftOut() const {
        if (timeUnreadable_ > 0)
            err_ << "varnok-decode: " << timeUnreadable_
                 << " records left out: receive time unreadable\n";
        if (nonFinite_ > 0)
            err_ << "varnok-decode: " << nonFinite_ << " values left out: not finite\n";
    }

    // Writes what is gathered; false when the output could not be written.
    bool Flush() {
        // The buffer is cleared even when the write fails. The stream keeps its failed state, so
        // the last Flush still reports an earlier failure whose result was ignored.
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
        return static_cast<bool>(out_);
    }

    void FileFailed(std::string_view path, std::string_view reason) override {
        anyFileFailed_ = true;
        err_ << "varnok-decode: " << path << ": " << reason << '\n';
    }

    // Numbers are pre-incremented, so the first record of each kind is 1, and they go on counting
    // from one file to the next.
    void FrameDecoded(StoreKind kind, int recordNumber) override {
        TelemetryRecord& record = state_.Store(kind).At(recordNumber);
        const int number = ++written_[static_cast<std::size_t>(kind)];
        // Stepped before formatting, so the states appended below describe this very record.
        if (limits_)
            limits_->Step(kind, record, fileName_, number);
        if (format_ == OutputFormat::Jsonl) {
            AppendJsonRecordOfFile(buffer_, fileText_, kind, number, record);
            if (limits_) {
                // Into the object, before its closing brace and line end.
                buffer_.resize(buffer_.size() - 2);
                limits_->AppendJsonStates(buffer_, kind);
                buffer_ += "}\n";
            }
        } else if (format_ == OutputFormat::Csv) {
            AppendCsvRecord(buffer_, kind, number, record);
            if (limits_) {
                // Drops the row's "\r\n", adds the state cells and ends the row again.
                buffer_.resize(buffer_.size() - 2);
                limits_->AppendCsvStates(buffer_, kind);
                buffer_ += "\r\n";
            }
        } else {
            // Frames of one read share their receive time: each keeps its place as well.
            if (record.RxTimestamp == lastRxTimestamp_) {
                ++sameTimeIndex_;
            } else {
                lastRxTimestamp_ = record.RxTimestamp;
                sameTimeIndex_ = 0;
            }
            const InfluxPointResult point =
                AppendInfluxPoint(buffer_, kind, record, station_, "import", sameTimeIndex_);
            timeUnreadable_ += point.TimeUnreadable ? 1 : 0;
            nonFinite_ += point.NonFiniteLeftOut;
        }
        // Without this, a later frame of this kind that sets fewer channels or texts would show
        // the values left over from this one.
        EmptyRecord(kind, record);
        // The result is ignored here; the failure is found by the last Flush.
        if (buffer_.size() >= FlushThreshold)
            Flush();
    }

private:
    // Empties the record for the next frame of its kind, keeping the texts' memory.
    static void EmptyRecord(StoreKind kind, TelemetryRecord& record) {
        for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel)
            record.ChannelValues[static_cast<std::size_t>(channel)] = 0;
        record.RxTimestamp.clear();
        record.ObcTimestamp.clear();
        record.ConfigPathText.clear();
        record.CustomMessageText.clear();
    }

    TelemetryState& state_;
    OutputFormat format_;
    std::ostream& out_;
    std::ostream& err_;
    std::string fileText_;
    std::string station_;
    std::string fileName_;
    // Not owned. It stays null when no limits file was given, and then no states are written.
    BatchLimits* limits_ = nullptr;
    std::string buffer_;
    std::string lastRxTimestamp_;
    int sameTimeIndex_ = 0;
    long long timeUnreadable_ = 0;
    long long nonFinite_ = 0;
    // One counter per StoreKind value, indexed by its numeric value.
    std::array<int, 3> written_{};
    bool anyFileFailed_ = false;
};

} // namespace

std::string BatchUsage() {
    return "Usage: varnok-decode [--format jsonl|csv|influx] [--station CALL] [--limits FILE\n"
           "                     [--fail-on red|yellow]] FILE...\n"
           "Decodes VARNOK-1 telemetry frames from KISS capture files and SatNOGS exports\n"
           "(files whose names end in .csv) in the order given, and writes one record per\n"
           "decoded frame to standard output.\n"
           "\n"
           "  --format jsonl   one JSON object per line (the default)\n"
           "  --format csv     comma-separated values with a header row\n"
           "  --format influx  InfluxDB line protocol, timestamps in nanoseconds;\n"
           "                   records without a readable receive time are left out\n"
           "  --station CALL   the station tag of the influx points\n"
           "  --limits FILE    evaluates each record against the limits file (limits.ini\n"
           "                   format): jsonl gets \"states\" for the channels not green,\n"
           "                   csv a <field>_state column per channel with limits\n"
           "  --fail-on red|yellow  exit status 3 when a channel reached that state (red:\n"
           "                   red or invalid; yellow: anything but green), with the\n"
           "                   channels and the first record of each on standard error\n"
           "  -h, --help       show this help and exit\n"
           "  --version        show the program's name and version and exit\n"
           "  --               everything after it is a file name\n"
           "\n"
           "Exit status: 0 every file decoded, 1 a file could not be read,\n"
           "2 wrong options or a bad limits file, 3 the --fail-on state was reached.\n";
}

// Returns as soon as an argument is wrong, before any file is opened.
int RunBatchDecode(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    OutputFormat format = OutputFormat::Jsonl;
    std::string station;
    std::string limitsFile;
    std::optional<LimitState> failOn;
    std::vector<std::string> files;
    bool optionsEnded = false;

    const auto usageError = [&err](const std::string& message) {
        return ReportUsageProblem(err, "varnok-decode", message);
    };
    const auto setFormat = [&format](std::string_view name) {
        if (name == "jsonl")
            format = OutputFormat::Jsonl;
        else if (name == "csv")
            format = OutputFormat::Csv;
        else if (name == "influx")
            format = OutputFormat::Influx;
        else
            return false;
        return true;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and the empty string are taken as file names, and so is every argument after
        // "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            // Help and version are answered on the spot, and the arguments after them are never
            // checked.
            return WriteCommandLineText(out, err, "varnok-decode", BatchUsage());
        } else if (argument == "--version") {
            return WriteCommandLineText(out, err, "varnok-decode",
                                        VersionText("varnok-decode", VARNOK_VERSION));
        } else if (argument == "--format") {
            if (i + 1 >= arguments.size())
                return usageError("--format needs a value: jsonl, csv or influx");
            // The pre-increment uses up the value, so the loop goes on after it.
            if (!setFormat(arguments[++i]))
                return usageError("unknown format \"" + arguments[i] + "\"");
        } else if (argument == "--station") {
            if (i + 1 >= arguments.size())
                return usageError("--station needs a call sign");
            station = arguments[++i];
            // The tag is checked at once because it is written into every influx point.
            if (!IsValidStationTag(station))
                return usageError("--station takes printable ASCII without a backslash");
        } else if (argument == "--limits") {
            if (i + 1 >= arguments.size())
                return usageError("--limits needs a file");
            // Only the name is kept here; the file is read once all the arguments are known.
            limitsFile = arguments[++i];
        } else if (argument == "--fail-on") {
            if (i + 1 >= arguments.size())
                return usageError("--fail-on needs a state: red or yellow");
            const std::string& state = arguments[++i];
            if (state == "red")
                failOn = LimitState::Red;
            else if (state == "yellow")
                failOn = LimitState::Yellow;
            else
                return usageError("unknown state \"" + state + "\" for --fail-on: red or yellow");
        } else if (argument.rfind("--format=", 0) == 0) {
            const std::string value = argument.substr(9);
            if (!setFormat(value))
                return usageError("unknown format \"" + value + "\"");
        } else {
            return usageError("unknown option \"" + argument + "\"");
        }
    }
    // Checked after the loop, so that options may follow the file names.
    if (files.empty())
        return usageError("no input file");
    if (failOn && limitsFile.empty())
        return usageError("--fail-on needs --limits");

    auto limits = std::make_unique<LimitSet>();
    if (!limitsFile.empty()) {
        const LimitsFileResult loaded = LoadLimitsFile(limitsFile);
        // A limits file that cannot be read ends with the usage status, 2, just like one with
        // problems.
        if (!loaded.Read) {
            err << "varnok-decode: " << limitsFile << ": " << loaded.Reason << '\n';
            return BatchExitUsage;
        }
        // Every problem is reported before the run stops, not only the first.
        for (const LimitsProblem& problem : loaded.Parsed.Problems)
            err << "varnok-decode: " << LimitsProblemText(limitsFile, problem) << '\n';
        if (!loaded.Parsed.Problems.empty())
            return BatchExitUsage;
        *limits = loaded.Parsed.Limits;
    }
    // Built only when a limits file was given. Without one, no states are written and --fail-on
    // has already been refused.
    std::optional<BatchLimits> batchLimits;
    if (!limitsFile.empty())
        batchLimits.emplace(*limits, failOn);

    // The stores are large; keep them off the stack.
    auto state = std::make_unique<TelemetryState>();
    BatchSink sink(*state, format, out, err);
    sink.SetStation(station);
    if (batchLimits)
        sink.SetLimits(&*batchLimits);
    // Written straight to the stream and before any record, because the buffer is empty until the
    // first frame.
    if (format == OutputFormat::Csv) {
        if (batchLimits) {
            const std::string& header = CsvHeaderRow();
            // Takes off the header's two-character "\r\n" so the state columns go on the same row.
            out << header.substr(0, header.size() - 2) << batchLimits->CsvHeaderCells() << "\r\n";
        } else {
            out << CsvHeaderRow();
        }
    }
    // Each file's name is set before it is decoded, so the records and the limit reports name the
    // file they came from.
    for (const std::string& file : files) {
        sink.SetFile(file);
        sink.SetFileName(file);
        if (EndsWithCsv(file))
            DecodeSatnogsFileInChunks(*state, sink, file);
        else
            DecodeKissFileInChunks(*state, sink, file);
    }
    // If the buffer cannot be written, the stream is not flushed.
    const bool written = sink.Flush() && static_cast<bool>(out.flush());
    // Still reported when the output failed, so the counts are not lost.
    sink.ReportLeftOut();
    // A write failure and an unreadable file (status 1) come before a reached limit (status 3).
    // The summary is written only when the status is 3.
    if (!written) {
        err << "varnok-decode: the output could not be written\n";
        return BatchExitFileFailed;
    }
    if (sink.AnyFileFailed())
        return BatchExitFileFailed;
    if (batchLimits && batchLimits->Failed()) {
        batchLimits->WriteSummary(err);
        return BatchExitLimitReached;
    }
    return BatchExitOk;
}

} // namespace varnok
