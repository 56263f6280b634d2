#pragma once

#include "common/FileChunkReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace varnok {

// How the lines of a SatNOGS export end: with CR LF; with LF alone in a file that holds no
// CR LF at all, which counts as CR LF (the export is normalised in memory); or not at all.
enum class ExportLineEnd { CrLf, Lf, None };

// Reads the whole file in chunks of `chunkSize` bytes to tell how its lines end; stops at the
// first CR LF.
ExportLineEnd DetectExportLineEnd(FileChunkReader& reader, std::size_t chunkSize);

// Hands the lines of an export to onLine(std::string_view text, bool isLong) from the last to
// the first, reading the file backwards in chunks of `chunkSize` bytes, so that memory stays
// bounded whatever the file's size. The first line handed over is the text after the last
// line end (the whole file when it has none). A line longer than LongExportLineLimit is
// handed over with isLong set and only its first characters (at least 32) as its text. False
// when the file could not be read to the end.
inline constexpr std::size_t LongExportLineLimit = 4096;
template <typename OnLine>
bool ForEachExportLineBackward(FileChunkReader& reader, ExportLineEnd lineEnd,
                               std::size_t chunkSize, OnLine&& onLine);

namespace detail {

// The last line end in `text` before `end`: its position, or npos. With CR LF line ends, an LF
// at position 0 is undecided while `more` earlier bytes are to come, and is not taken.
inline std::size_t LastExportLineEnd(std::string_view text, std::size_t end, ExportLineEnd lineEnd,
                                     bool more) {
    while (end > 0) {
        const std::size_t at = text.rfind('\n', end - 1);
        if (at == std::string_view::npos)
            return at;
        if (lineEnd == ExportLineEnd::Lf)
            return at;
        if (at > 0 && text[at - 1] == '\r')
            return at - 1;
        if (at == 0 && more)
            return std::string_view::npos;
        end = at; // an LF alone is part of its line
    }
    return std::string_view::npos;
}

} // namespace detail

template <typename OnLine>
bool ForEachExportLineBackward(FileChunkReader& reader, ExportLineEnd lineEnd,
                               std::size_t chunkSize, OnLine&& onLine) {
    constexpr std::size_t KeptOfLongLine = 64;
    const std::size_t separatorLength = lineEnd == ExportLineEnd::CrLf ? 2 : 1;
    std::uint64_t end = reader.Size();
    std::string buffer;
    std::string carry; // the end of a line that began before the bytes read so far
    bool carryLong = false;
    while (true) {
        const auto blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end));
        const std::uint64_t start = end - blockSize;
        buffer.resize(blockSize + carry.size());
        if (!reader.ReadAt(start, buffer.data(), blockSize))
            return false;
        std::memcpy(buffer.data() + blockSize, carry.data(), carry.size());
        end = start;
        const bool more = start > 0;

        const std::string_view text = buffer;
        std::size_t lineStop = text.size();
        bool lineLong = carryLong;
        if (lineEnd != ExportLineEnd::None) {
            std::size_t at;
            while ((at = detail::LastExportLineEnd(text, lineStop, lineEnd, more)) !=
                   std::string_view::npos) {
                const std::size_t begin = at + separatorLength;
                const std::string_view line = text.substr(begin, lineStop - begin);
                onLine(lineLong ? line.substr(0, KeptOfLongLine) : line,
                       lineLong || line.size() > LongExportLineLimit);
                lineLong = false;
                lineStop = at;
            }
        }
        const std::string_view rest = text.substr(0, lineStop);
        if (!more) {
            onLine(lineLong ? rest.substr(0, KeptOfLongLine) : rest,
                   lineLong || rest.size() > LongExportLineLimit);
            return true;
        }
        if (rest.size() > LongExportLineLimit) {
            carry.assign(rest.substr(0, KeptOfLongLine));
            carryLong = true;
        } else {
            carry.assign(rest);
            carryLong = lineLong;
        }
    }
}

} // namespace varnok
