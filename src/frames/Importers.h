#pragma once

#include "common/WholeFile.h"
#include "frames/ImportSink.h"
#include "telemetry/TelemetryState.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// Reads one KISS capture file whole, logs every data frame and decodes the frames of known
// length; ends with the sink's refresh whatever happened.
void ImportKissFile(TelemetryState& state, ImportSink& sink, const std::filesystem::path& path);

// The same on content already in memory, without the final refresh.
void ImportKissContent(TelemetryState& state, ImportSink& sink, std::string_view content);

// Reads one SatNOGS export whole (line ends normalised in memory), drops adjacent repeats and
// decodes the lines from the last to the first; ends with the sink's refresh.
void ImportSatnogsCsv(TelemetryState& state, ImportSink& sink, const std::filesystem::path& path);

// The same on content already in memory, without the busy pointer and the final refresh.
void ImportSatnogsContent(TelemetryState& state, ImportSink& sink, std::string_view content);

// The list without entries that repeat the entry kept before them; progress to the sink.
std::vector<std::string> RemoveAdjacentDuplicates(const std::vector<std::string>& lines,
                                                  ImportSink& sink);

// Text with every LF made CR LF when it holds no CR LF at all; otherwise unchanged.
std::string NormaliseLineEnds(std::string text);

// A line of a SatNOGS export: its receive time in the first characters, a separator, then
// the frame's hexadecimal digits.
inline constexpr std::size_t SatnogsTimestampLength = 19;
inline constexpr std::size_t SatnogsHexStart = 20;

// The byte value of one piece of a SatNOGS frame text (two characters, or one at the end of an
// odd-length text): its hexadecimal digits up to the first other character, 0 when it has none.
int HexPairValue(std::string_view piece);

// The store whose decoder takes a SatNOGS frame of `bytes` bytes; no value for any other length.
std::optional<StoreKind> SatnogsFrameStore(std::size_t bytes);

// The bytes of a SatNOGS frame from its digits, one from each piece of two (HexPairValue), into
// `frame`.
void SatnogsFrameBytes(std::string_view hex, std::string& frame);

} // namespace varnok
