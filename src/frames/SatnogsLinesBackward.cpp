/*
 * Reads the export forward in chunks and returns CrLf at the first LF preceded by CR; otherwise Lf
 * if any LF was seen, else None.
 */
#include "frames/SatnogsLinesBackward.h"

namespace varnok {

ExportLineEnd DetectExportLineEnd(FileChunkReader& reader, std::size_t chunkSize) {
    std::string buffer(chunkSize, '\0');
    bool anyLf = false;
    char previous = '\0';
    std::size_t count;
    while ((count = reader.Read(buffer.data(), buffer.size())) > 0) {
        const std::string_view chunk(buffer.data(), count);
        for (std::size_t at = chunk.find('\n'); at != std::string_view::npos;
             at = chunk.find('\n', at + 1)) {
            anyLf = true;
            // previous holds the prior chunk's last byte, so a CR LF split between two reads still
            // counts.
            if ((at > 0 ? chunk[at - 1] : previous) == '\r')
                return ExportLineEnd::CrLf;
        }
        previous = chunk.back();
    }
    return anyLf ? ExportLineEnd::Lf : ExportLineEnd::None;
}

} // namespace varnok
