// Fuzz target: the live receive path fed a byte stream in chunks of varying size.
//
// The stream goes, in the same chunks, to a LiveStreamFramer with a small limit and to a
// LiveReceiver that writes its capture files to a scratch folder. Both must cut the stream
// exactly as a plain split of the whole stream at FEND does, whatever the chunks; the
// receiver must log, decode and capture each frame once; and importing the capture files must
// give the same records with the same receive times.
//
// Input: four steering bytes, then the stream.
//   byte 0: bits 0-2 the counters' start (see StartCount); bit 3 captures into a folder that
//           does not exist; bits 4-7 the clock's step between frames (times 97 ms).
//   byte 1: the small gatherer's limit, 1 to 256 bytes.
//   bytes 2-4: chunk sizes, used in turn: 1 + the low seven bits, times 16 with bit 7 set.

#include "FuzzSupport.h"

#include "frames/Importers.h"
#include "frames/KissCodec.h"
#include "frames/LiveStreamFramer.h"
#include "frames/LiveReceiver.h"
#include "telemetry/FrameDecoders.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace varnok::fuzz {

namespace {

namespace fs = std::filesystem;

// What a gatherer with `limit` makes of `stream` fed whole.
struct ExpectedCut {
    std::vector<std::string> Frames;
    std::size_t Pending = 0;
    std::size_t Garbage = 0;
    int Discarded = 0;
};

ExpectedCut CutWholeStream(std::string_view stream, std::size_t limit) {
    ExpectedCut cut;
    std::size_t pos = stream.find(FEND);
    if (pos == std::string_view::npos) {
        cut.Garbage = stream.size();
        return cut;
    }
    cut.Garbage = pos;
    ++pos;
    while (true) {
        const std::size_t next = stream.find(FEND, pos);
        const std::string_view run = stream.substr(
            pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (run.size() > limit)
            ++cut.Discarded;
        else if (next == std::string_view::npos)
            cut.Pending = run.size();
        else if (!run.empty())
            cut.Frames.push_back(std::string(1, FEND) + std::string(run) + FEND);
        if (next == std::string_view::npos)
            return cut;
        pos = next + 1;
    }
}

// The stream's chunks, sized in turn by the three steering bytes.
std::vector<std::string_view> Chunks(std::string_view stream,
                                     const std::array<std::uint8_t, 3>& sizes) {
    std::vector<std::string_view> chunks;
    for (std::size_t i = 0; !stream.empty(); ++i) {
        const std::uint8_t s = sizes[i % sizes.size()];
        const std::size_t size =
            std::min<std::size_t>(stream.size(), (1u + (s & 0x7Fu)) * ((s & 0x80u) ? 16u : 1u));
        chunks.push_back(stream.substr(0, size));
        stream.remove_prefix(size);
    }
    return chunks;
}

// A folder of this process for the capture files, emptied before each input and removed at
// the end.
class ScratchFolder {
public:
    ScratchFolder()
        : path_(fs::temp_directory_path() /
                ("varnok-fuzz-live-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    void Empty() const {
        for (const auto& entry : fs::directory_iterator(path_))
            fs::remove_all(entry.path());
    }

private:
    fs::path path_;
};

const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

// The store that the live path gives a frame of this length (after its command byte), if any.
bool HasKnownLength(std::size_t length) {
    return length == BasicFrameLength || length == ExtraFrameLength ||
           length == LiveHousekeepingFrameLength;
}

bool SameRecord(const TelemetryRecord& a, const TelemetryRecord& b, StoreKind kind) {
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        const auto c = static_cast<std::size_t>(channel);
        // Bit for bit, so that NaN equals NaN.
        if (std::memcmp(&a.ChannelValues[c], &b.ChannelValues[c], sizeof(double)) != 0)
            return false;
    }
    if (a.RxTimestamp != b.RxTimestamp)
        return false;
    if (kind == StoreKind::Basic && a.ObcTimestamp != b.ObcTimestamp)
        return false;
    if (kind == StoreKind::Extra &&
        (a.ConfigPathText != b.ConfigPathText || a.CustomMessageText != b.CustomMessageText))
        return false;
    return true;
}

// Imports the capture files of `folder`, day by day, into `state`.
void ImportCaptures(const fs::path& folder, TelemetryState& state) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    QuietImportSink sink;
    for (const fs::path& file : files) {
        std::string content;
        std::string reason;
        Check(ReadWholeFile(file, content, reason), "a capture file can be read back");
        ImportKissContent(state, sink, content);
    }
}

} // namespace

int LiveStreamOneInput(const std::uint8_t* data, std::size_t size) {
    InputBytes input(data, size);
    const std::uint8_t flags = input.Take();
    const std::size_t smallLimit = 1u + input.Take();
    const std::array<std::uint8_t, 3> sizes = {input.Take(), input.Take(), input.Take()};
    const std::string_view stream = input.Rest();
    const int startCount = StartCount(flags);
    const bool captureFails = (flags & 0x08) != 0;
    const std::chrono::milliseconds step(97 * (flags >> 4));
    const std::vector<std::string_view> chunks = Chunks(stream, sizes);

    // The gatherer alone, with a limit small enough to be crossed often.
    {
        LiveStreamFramer gatherer(smallLimit);
        std::vector<std::string> frames;
        for (const std::string_view chunk : chunks)
            for (std::string& frame : gatherer.Feed(chunk))
                frames.push_back(std::move(frame));
        const ExpectedCut expected = CutWholeStream(stream, smallLimit);
        Check(frames == expected.Frames, "chunks cut into the frames of the whole stream");
        Check(gatherer.PendingBytes() == expected.Pending, "the unfinished frame is kept");
        Check(gatherer.GarbageBytes() == expected.Garbage, "bytes before the first FEND dropped");
        Check(gatherer.DiscardedRuns() == expected.Discarded, "over-long runs discarded once");
    }

    // The live receiver, writing its capture files.
    const fs::path& scratch = Scratch().Path();
    Scratch().Empty();
    const fs::path captureFolder = captureFails ? scratch / "missing" / "folder" : scratch;

    TelemetryState& live = ProcessState(0);
    ResetState(live, startCount);
    QuietLiveSink sink;
    // 2021-01-07 23:59:58 UTC: a few steps cross into the next day and its capture file.
    auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1610063998000));
    LiveReceiver receiver(live, sink, captureFolder, [&now, step] {
        const auto reading = now;
        now += step;
        return reading;
    });
    for (const std::string_view chunk : chunks)
        receiver.HandleRead(chunk);

    const ExpectedCut expected = CutWholeStream(stream, LiveStreamFramer::DefaultMaxFrameBytes);
    int logged = 0;
    int known = 0;
    bool timestampCommand = false;
    for (const std::string& rawFrame : expected.Frames) {
        const std::size_t length = LiveFrameBytes(rawFrame).size();
        if (length <= LiveShortFrameLength)
            continue;
        ++logged;
        known += HasKnownLength(length) ? 1 : 0;
        timestampCommand = timestampCommand || rawFrame[1] == TimestampCommand;
    }
    const LiveStatistics& statistics = receiver.Statistics();
    Check(statistics.FramesLogged == logged, "every frame of ten bytes or more is logged once");
    Check(statistics.ShortFrames == static_cast<int>(expected.Frames.size()) - logged,
          "every shorter frame is ignored");
    Check(statistics.OverLongRuns == expected.Discarded, "over-long runs are counted");
    Check(receiver.PendingBytes() == expected.Pending, "the unfinished frame is kept");
    Check(statistics.DecodeFailures == 0, "no frame of a known length fails to decode");
    Check(statistics.FramesDecoded + statistics.StoreFullDrops == known,
          "every frame of a known length is decoded or dropped by its full store");
    Check(statistics.CaptureFailures == (captureFails ? logged : 0),
          "every logged frame is captured, or its failure counted");

    // A frame whose command byte is that of a timestamp record reads back as one; the capture
    // format cannot tell them apart, so such streams are left out of the round trip.
    if (captureFails || timestampCommand)
        return 0;
    TelemetryState& reimported = ProcessState(1);
    ResetState(reimported, startCount);
    ImportCaptures(scratch, reimported);
    for (const StoreKind kind : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra}) {
        Check(reimported.Count(kind) == live.Count(kind),
              "the capture re-imports to as many records");
        for (int n = startCount + 1; n <= live.Count(kind); ++n)
            Check(SameRecord(live.Store(kind).At(n), reimported.Store(kind).At(n), kind),
                  "the capture re-imports to the same records and receive times");
    }
    Check(reimported.DroppedFrames == live.DroppedFrames, "the same frames meet a full store");
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::LiveStreamOneInput)
