#include "frames/ChunkedImport.h"

#include "frames/CaptureFile.h"
#include "common/FileChunkReader.h"
#include "frames/FrameDispatch.h"
#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/CaptureSplitter.h"
#include "frames/SatnogsLinesBackward.h"

#include <string>

namespace varnok {

namespace {

void Decode(TelemetryState& state, ImportSink& sink, StoreKind kind, std::string_view frame) {
    state.Count(kind) = 0;
    DecodeGuarded(state, sink, kind, frame);
}

void DecodeKissFrame(TelemetryState& state, ImportSink& sink, std::string_view frame) {
    // A frame with command byte 9 that carries no readable time is data, as for the live path.
    if (frame.front() == TimestampCommand && ReadTimestampRecord(state, frame))
        return;
    if (const auto payload = KissDataPayload(frame))
        Decode(state, sink, payload->Kind, payload->Bytes);
}

// One line of an export: its receive time, and its frame when the frame has a known length.
// Of a long line only the receive time counts: its frame is longer than any.
void DecodeSatnogsLine(TelemetryState& state, ImportSink& sink, std::string_view text, bool isLong,
                       std::string& frame) {
    state.CurrentRxTimestamp.assign(text.substr(0, SatnogsTimestampLength));
    if (isLong || text.size() <= SatnogsHexStart)
        return;
    const std::string_view hex = text.substr(SatnogsHexStart);
    const std::optional<StoreKind> kind = SatnogsFrameStore((hex.size() + 1) / 2);
    if (!kind)
        return;
    SatnogsFrameBytes(hex, frame);
    Decode(state, sink, *kind, frame);
}

} // namespace

void DecodeKissFileInChunks(TelemetryState& state, ImportSink& sink,
                            const std::filesystem::path& path, std::size_t chunkSize) {
    FileChunkReader reader;
    std::string reason;
    if (!reader.Open(path, reason)) {
        sink.FileFailed(path.string(), reason);
        return;
    }
    CaptureSplitter splitter;
    std::string buffer(chunkSize, '\0');
    std::size_t count;
    while ((count = reader.Read(buffer.data(), buffer.size())) > 0)
        splitter.Feed(std::string_view(buffer.data(), count),
                      [&](std::string_view frame) { DecodeKissFrame(state, sink, frame); });
    if (reader.Failed())
        sink.FileFailed(path.string(), reader.Reason());
}

void DecodeSatnogsFileInChunks(TelemetryState& state, ImportSink& sink,
                               const std::filesystem::path& path, std::size_t chunkSize) {
    FileChunkReader reader;
    std::string reason;
    if (!reader.Open(path, reason)) {
        sink.FileFailed(path.string(), reason);
        return;
    }
    const ExportLineEnd lineEnd = DetectExportLineEnd(reader, chunkSize);
    if (reader.Failed()) {
        sink.FileFailed(path.string(), reader.Reason());
        return;
    }
    if (lineEnd == ExportLineEnd::None)
        return; // one line without a line end, which is never imported

    // The lines come from the last to the first. Of a run of equal lines one is decoded; the
    // text after the last line end never is, but the line before it is, even where that text
    // repeats it, unless both are empty. A long line is taken as unequal to every other: of
    // equal long lines each then sets the same receive time, and none has a frame.
    bool afterIsTail = true;
    bool first = true;
    std::string after;
    bool afterLong = false;
    std::string frame;
    const bool complete = ForEachExportLineBackward(
        reader, lineEnd, chunkSize, [&](std::string_view text, bool isLong) {
            if (first) {
                first = false;
                after.assign(text);
                afterLong = isLong;
                return;
            }
            bool decode;
            if (afterIsTail)
                decode = isLong || afterLong || !text.empty() || !after.empty();
            else
                decode = isLong || afterLong || text != after;
            if (decode)
                DecodeSatnogsLine(state, sink, text, isLong, frame);
            after.assign(text);
            afterLong = isLong;
            afterIsTail = false;
        });
    if (!complete)
        sink.FileFailed(path.string(), reader.Reason());
}

} // namespace varnok
