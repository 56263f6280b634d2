#include "cli/BatchDecoder.h"

#include "formats/LineProtocol.h"
#include "formats/RecordFormats.h"
#include "frames/ChunkedImport.h"
#include "frames/ImportSink.h"
#include "telemetry/TelemetryState.h"

#include <array>
#include <cctype>
#include <memory>
#include <string_view>

namespace varnok {

namespace {

enum class OutputFormat { Jsonl, Csv, Influx };

constexpr std::size_t FlushThreshold = 1 << 20;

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
    BatchSink(TelemetryState& state, OutputFormat format, std::ostream& out, std::ostream& err)
        : state_(state), format_(format), out_(out), err_(err) {
        buffer_.reserve(FlushThreshold + 4096);
    }

    void SetFile(std::string_view file) { fileText_ = JsonFileText(file); }
    void SetStation(std::string_view station) { station_ = station; }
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
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
        return static_cast<bool>(out_);
    }

    void FileFailed(std::string_view path, std::string_view reason) override {
        anyFileFailed_ = true;
        err_ << "varnok-decode: " << path << ": " << reason << '\n';
    }

    void FrameDecoded(StoreKind kind, int recordNumber) override {
        TelemetryRecord& record = state_.Store(kind).At(recordNumber);
        const int number = ++written_[static_cast<std::size_t>(kind)];
        if (format_ == OutputFormat::Jsonl) {
            AppendJsonRecordOfFile(buffer_, fileText_, kind, number, record);
        } else if (format_ == OutputFormat::Csv) {
            AppendCsvRecord(buffer_, kind, number, record);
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
        EmptyRecord(kind, record);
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
    std::string buffer_;
    std::string lastRxTimestamp_;
    int sameTimeIndex_ = 0;
    long long timeUnreadable_ = 0;
    long long nonFinite_ = 0;
    std::array<int, 3> written_{};
    bool anyFileFailed_ = false;
};

} // namespace

std::string BatchUsage() {
    return "Usage: varnok-decode [--format jsonl|csv|influx] [--station CALL] FILE...\n"
           "Decodes VARNOK-1 telemetry frames from KISS capture files and SatNOGS exports\n"
           "(files whose names end in .csv) in the order given, and writes one record per\n"
           "decoded frame to standard output.\n"
           "\n"
           "  --format jsonl   one JSON object per line (the default)\n"
           "  --format csv     comma-separated values with a header row\n"
           "  --format influx  InfluxDB line protocol, timestamps in nanoseconds;\n"
           "                   records without a readable receive time are left out\n"
           "  --station CALL   the station tag of the influx points\n"
           "  -h, --help       show this help and exit\n"
           "  --               everything after it is a file name\n"
           "\n"
           "Exit status: 0 every file decoded, 1 a file could not be read,\n"
           "2 wrong options.\n";
}

int RunBatchDecode(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    OutputFormat format = OutputFormat::Jsonl;
    std::string station;
    std::vector<std::string> files;
    bool optionsEnded = false;

    const auto usageError = [&err](const std::string& message) {
        err << "varnok-decode: " << message << "\n" << BatchUsage();
        return BatchExitUsage;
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
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            out << BatchUsage();
            out.flush();
            return BatchExitOk;
        } else if (argument == "--format") {
            if (i + 1 >= arguments.size())
                return usageError("--format needs a value: jsonl, csv or influx");
            if (!setFormat(arguments[++i]))
                return usageError("unknown format \"" + arguments[i] + "\"");
        } else if (argument == "--station") {
            if (i + 1 >= arguments.size())
                return usageError("--station needs a call sign");
            station = arguments[++i];
            if (!IsValidStationTag(station))
                return usageError("--station takes printable ASCII without a backslash");
        } else if (argument.rfind("--format=", 0) == 0) {
            const std::string value = argument.substr(9);
            if (!setFormat(value))
                return usageError("unknown format \"" + value + "\"");
        } else {
            return usageError("unknown option \"" + argument + "\"");
        }
    }
    if (files.empty())
        return usageError("no input file");

    // The stores are large; keep them off the stack.
    auto state = std::make_unique<TelemetryState>();
    BatchSink sink(*state, format, out, err);
    sink.SetStation(station);
    if (format == OutputFormat::Csv)
        out << CsvHeaderRow();
    for (const std::string& file : files) {
        sink.SetFile(file);
        if (EndsWithCsv(file))
            DecodeSatnogsFileInChunks(*state, sink, file);
        else
            DecodeKissFileInChunks(*state, sink, file);
    }
    const bool written = sink.Flush() && static_cast<bool>(out.flush());
    sink.ReportLeftOut();
    if (!written) {
        err << "varnok-decode: the output could not be written\n";
        return BatchExitFileFailed;
    }
    return sink.AnyFileFailed() ? BatchExitFileFailed : BatchExitOk;
}

} // namespace varnok
