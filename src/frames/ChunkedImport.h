#pragma once

#include "frames/ImportSink.h"
#include "telemetry/TelemetryState.h"

#include <filesystem>

namespace varnok {

// The batch decoder's reading of captures and exports: a file of any size is read in chunks
// of `chunkSize` bytes and decoded with the same records, in the same order and with the same
// receive times as ImportKissFile and ImportSatnogsCsv give, without their log, progress and
// display. Each frame becomes record 1 of its store, which the sink hears of at once: the
// stores never fill. A file that cannot be read is reported to the sink; one that fails while
// it is read is reported after the records decoded before.
inline constexpr std::size_t BatchChunkSize = 1 << 20;

void DecodeKissFileInChunks(TelemetryState& state, ImportSink& sink,
                            const std::filesystem::path& path,
                            std::size_t chunkSize = BatchChunkSize);

void DecodeSatnogsFileInChunks(TelemetryState& state, ImportSink& sink,
                               const std::filesystem::path& path,
                               std::size_t chunkSize = BatchChunkSize);

} // namespace varnok
