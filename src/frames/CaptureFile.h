#pragma once

#include "telemetry/TelemetryState.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// The receive time that an unescaped timestamp record (command byte 9 first) carries:
// the numeric form (exactly 9 bytes: 9 and a big-endian millisecond count) gives
// "yyyy-MM-dd HH:mm:ss.mmm UTC"; the text form gives the 27 characters that end with the
// first "UTC", when at least 24 characters stand before it. No value when neither applies.
std::optional<std::string> TimestampRecordText(std::string_view record);

// True when an unescaped frame is a timestamp record and no data frame: command byte 9 and
// either exactly 9 bytes (the numeric form) or a readable text-form time.
bool IsTimestampRecord(std::string_view frame);

// The bytes under which the capture keeps a raw frame (FENDs included): the frame as received,
// except that a data frame with command byte 9 that would be read back as a timestamp record
// gets command byte 0.
std::string CaptureFrameBytes(std::string_view rawFrame);

// Sets CurrentRxTimestamp from a timestamp record; leaves it unchanged (and returns false)
// when the record carries no readable time, which makes it a data frame.
bool ReadTimestampRecord(TelemetryState& state, std::string_view record);

// The bytes of a text-form timestamp record: FEND, 9, the text, FEND.
std::string TimestampRecordBytes(std::string_view timestampText);

// The capture file of the UTC day that starts `timestampText` ("yyyy-MM-dd..."):
// folder / "yyyy-MM-dd_varnok.kss".
std::filesystem::path DailyCaptureFile(const std::filesystem::path& folder,
                                       std::string_view timestampText);

// What became of one appended chunk.
struct CaptureAppendResult {
    bool Ok = false;
    std::filesystem::path Path; // the daily capture file, also on failure
    std::string Reason;         // why it failed, empty on success
};

// Appends one entry (a timestamp record of `rxTimestamp`, then the chunk's bytes as they are)
// to the daily capture file in `folder`, creating the file when needed. The day is the date
// at the start of `rxTimestamp`, or today's UTC date when it does not start with one.
CaptureAppendResult AppendCaptureChunk(const std::filesystem::path& folder,
                                       std::string_view rxTimestamp, std::string_view chunk);

// One capture entry: the receive time of its timestamp record and the chunk's bytes.
struct CaptureEntry {
    std::string RxTimestamp;
    std::string Chunk;
};

// Appends the entries in order, each as AppendCaptureChunk would, but opens a daily file once
// for each run of entries that go to it. One result per entry; an entry whose file could not
// be opened or written fails with the reason.
std::vector<CaptureAppendResult> AppendCaptureEntries(const std::filesystem::path& folder,
                                                      const std::vector<CaptureEntry>& entries);

} // namespace varnok
