#include "frames/CaptureFile.h"

#include "frames/KissCodec.h"
#include "common/OutputFile.h"
#include "telemetry/TimeConversions.h"

#include <cstdint>

namespace varnok {

namespace {

constexpr std::size_t NumericRecordLength = 9;
constexpr std::size_t TimestampTextLength = 27;
// Characters that must stand before "UTC" in a text record (the date, time and a blank).
constexpr std::size_t CharactersBeforeUtc = 24;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when `text` begins with a date of the form yyyy-MM-dd.
bool StartsWithDate(std::string_view text) {
    if (text.size() < 10)
        return false;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool separator = i == 4 || i == 7;
        if (separator ? text[i] != '-' : !IsDigit(text[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> TimestampRecordText(std::string_view record) {
    if (record.empty() || record.front() != TimestampCommand)
        return std::nullopt;
    if (record.size() == NumericRecordLength) {
        std::uint64_t milliseconds = 0;
        for (std::size_t i = 1; i < NumericRecordLength; ++i)
            milliseconds = (milliseconds << 8) | static_cast<std::uint8_t>(record[i]);
        return MillisecondsTimestampText(milliseconds);
    }
    const std::size_t utc = record.find("UTC");
    // The command byte is part of the count, so "UTC" must start at index 24 or later.
    if (utc == std::string_view::npos || utc < CharactersBeforeUtc)
        return std::nullopt;
    return std::string(record.substr(utc - CharactersBeforeUtc, TimestampTextLength));
}

bool IsTimestampRecord(std::string_view frame) {
    return TimestampRecordText(frame).has_value();
}

std::string CaptureFrameBytes(std::string_view rawFrame) {
    std::string bytes(rawFrame);
    const std::size_t command = bytes.find_first_not_of(FEND);
    if (command == std::string::npos || bytes[command] != TimestampCommand)
        return bytes;
    // The command byte means nothing to the decoders, so 0 in its place gives the same
    // record on import, where 9 would have made the frame a timestamp.
    if (IsTimestampRecord(KissUnescapeWithoutFends(rawFrame)))
        bytes[command] = '\0';
    return bytes;
}

bool ReadTimestampRecord(TelemetryState& state, std::string_view record) {
    std::optional<std::string> text = TimestampRecordText(record);
    if (!text)
        return false;
    state.CurrentRxTimestamp = std::move(*text);
    return true;
}

std::string TimestampRecordBytes(std::string_view timestampText) {
    // A receive time is plain ASCII; escaping only matters for text that holds FEND or FESC,
    // which would otherwise cut the record in two.
    return KissFrame(TimestampCommand, timestampText);
}

std::filesystem::path DailyCaptureFile(const std::filesystem::path& folder,
                                       std::string_view timestampText) {
    std::string name(timestampText.substr(0, 10));
    name += "_varnok.kss";
    return folder / name;
}

CaptureAppendResult AppendCaptureChunk(const std::filesystem::path& folder,
                                       std::string_view rxTimestamp, std::string_view chunk) {
    return AppendCaptureEntries(folder,
                                {CaptureEntry{std::string(rxTimestamp), std::string(chunk)}})
        .front();
}

std::vector<CaptureAppendResult> AppendCaptureEntries(const std::filesystem::path& folder,
                                                      const std::vector<CaptureEntry>& entries) {
    std::vector<CaptureAppendResult> results(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view rxTimestamp = entries[i].RxTimestamp;
        results[i].Path = StartsWithDate(rxTimestamp)
                              ? DailyCaptureFile(folder, rxTimestamp)
                              : DailyCaptureFile(folder, UtcTimestampText());
    }

    std::size_t first = 0;
    while (first < entries.size()) {
        // The run of entries that go to the same file.
        std::size_t end = first + 1;
        while (end < entries.size() && results[end].Path == results[first].Path)
            ++end;

        // One write of the whole run, so that a failure never leaves a record without its
        // chunk behind unnoticed.
        std::string bytes;
        for (std::size_t i = first; i < end; ++i) {
            bytes += TimestampRecordBytes(entries[i].RxTimestamp);
            bytes += entries[i].Chunk;
        }

        const OutputWriteResult written = AppendToFile(results[first].Path, bytes);
        const std::string& reason = written.Reason;
        for (std::size_t i = first; i < end; ++i) {
            results[i].Ok = reason.empty();
            results[i].Reason = reason;
        }
        first = end;
    }
    return results;
}

} // namespace varnok
