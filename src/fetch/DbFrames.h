#pragma once
// Frames fetched from the SatNOGS DB: one result per station that heard a frame, folded into
// one unique frame each, with who heard it and who heard it first. Standard C++ only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// One result of the DB's telemetry listing, as far as the fetch uses it.
struct DbResult {
    std::optional<std::string> Frame;     // hexadecimal as submitted, any case
    std::optional<std::string> Timestamp; // ISO 8601, with or without fractions
    std::string Observer;                 // "<source>-<grid>"
    std::optional<long long> StationId;   // none for frames that came through SiDS
    std::optional<long long> ObservationId;
    std::string AppSource; // "network", "sids", "manual"
};

// One station's hearing of a unique frame.
struct DbHearing {
    std::string Observer;
    std::string Station; // the observer's source: the part before its last "-"
    std::optional<long long> StationId;
    std::optional<long long> ObservationId;
    std::string Timestamp; // as the DB gave it
    std::int64_t Milliseconds = 0;
    std::string AppSource;
};

// Results with the same bytes heard within FoldWindowMs of each other: one frame.
struct UniqueFrame {
    std::string Hex;                // upper case
    std::int64_t FirstMs = 0;       // the earliest hearing
    std::int64_t LastMs = 0;        // the latest hearing
    std::vector<DbHearing> HeardBy; // earliest first; the first one heard it first
};

// Identical bytes heard further apart than this are separate frames (the satellite repeats
// itself).
inline constexpr std::int64_t FoldWindowMs = 30'000;

// The station named by an observer "<source>-<grid>": the part before the last "-" (the
// source may itself contain "-"); the whole text when it has none.
std::string StationOfObserver(std::string_view observer);

// Milliseconds since 1970 (UTC) of an ISO 8601 time: "YYYY-MM-DDTHH:MM:SS" with "T" or a
// blank, optional fractions, and "Z", "+HH:MM", "-HH:MM" or nothing (UTC); none otherwise.
std::optional<std::int64_t> IsoMilliseconds(std::string_view text);
// "YYYY-MM-DD HH:MM:SS" (UTC) of milliseconds since 1970, the seconds cut off.
std::string ExportTimeText(std::int64_t milliseconds);
// "YYYY-MM-DDTHH:MM:SS" (UTC), as the DB's listing takes its start and end.
std::string QueryTimeText(std::int64_t milliseconds);

// One line of a SatNOGS export: its time to the second and the frame's digits.
struct ExportLine {
    std::int64_t Seconds = 0;
    std::string Hex;
};

// Folds results into unique frames as they come, in any order.
class FrameFolder {
public:
    // Adds one result; a result without a timestamp or frame (or with one that does not
    // read) is counted and skipped.
    void Add(const DbResult& result);

    // The unique frames so far, newest first.
    std::vector<UniqueFrame> Frames() const;
    // The same frames as archive lines (the earliest time, the bytes), in the same order:
    // what the archive needs on every write, without copying who heard them.
    std::vector<ExportLine> Lines() const;
    std::size_t ResultCount() const { return results_; }
    std::size_t SkippedCount() const { return skipped_; }
    std::size_t UniqueCount() const;
    // The earliest hearing so far; none before the first frame.
    std::optional<std::int64_t> OldestMs() const { return oldest_; }

private:
    std::vector<UniqueFrame> frames_; // a frame merged into another is left empty
    std::multimap<std::string, std::size_t> byHex_;
    std::size_t results_ = 0;
    std::size_t skipped_ = 0;
    std::optional<std::int64_t> oldest_;
};

// What one station contributed.
struct StationCounts {
    std::size_t Heard = 0;      // unique frames it heard
    std::size_t HeardFirst = 0; // unique frames it heard before any other station
    std::size_t HeardOnly = 0;  // unique frames no other station heard
};

// Per station (by name) the frames heard, heard first and heard by no other.
std::map<std::string, StationCounts> SummariseStations(const std::vector<UniqueFrame>& frames);

// The lines of an export file's text (CR LF or LF); lines that do not read are left out and
// counted in `unreadable`.
std::vector<ExportLine> ParseExportText(std::string_view text, std::size_t& unreadable);
// The export's text: "YYYY-MM-DD HH:MM:SS|HEX" lines, newest first, each ending in CR LF
// as the DB's own export does.
std::string ExportText(const std::vector<ExportLine>& lines);
// The archive's lines with the fetched frames merged in: a frame whose bytes a line already
// holds within the fold window is one line, at the earlier time; the result newest first.
std::vector<ExportLine> MergeIntoExport(std::vector<ExportLine> lines,
                                        const std::vector<UniqueFrame>& frames);
// The same with the fetched frames given as FrameFolder::Lines().
std::vector<ExportLine> MergeIntoExport(std::vector<ExportLine> lines,
                                        const std::vector<ExportLine>& fetched);

} // namespace varnok
