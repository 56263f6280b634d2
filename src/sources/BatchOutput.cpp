#include "BatchOutput.h"

#include <array>
#include <charconv>
#include <cmath>

namespace varnok {

namespace {

void AppendUtf8CodePoint(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Escapes one ASCII character for a JSON string; false when it needs no escape.
bool AppendJsonEscape(std::string& out, unsigned char c) {
    static constexpr char Hex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out += "\\\"";
        return true;
    case '\\':
        out += "\\\\";
        return true;
    case '\n':
        out += "\\n";
        return true;
    case '\r':
        out += "\\r";
        return true;
    case '\t':
        out += "\\t";
        return true;
    default:
        if (c >= 0x20)
            return false;
        out += "\\u00";
        out.push_back(Hex[c >> 4]);
        out.push_back(Hex[c & 0x0F]);
        return true;
    }
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static constexpr std::array<unsigned, 5> Smallest{0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < Smallest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void AppendKindAndRecord(std::string& out, StoreKind kind, int record) {
    out += KindName(kind);
    out.push_back(',');
    out += std::to_string(record);
}

bool CsvNeedsQuotes(std::string_view bytes) {
    for (const char c : bytes) {
        const auto value = static_cast<unsigned char>(c);
        if (c == ',' || c == '"' || value < 0x20 || value == 0x7F)
            return true;
    }
    return false;
}

} // namespace

void AppendShortestNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void AppendJsonLatin1String(std::string& out, std::string_view bytes) {
    out.push_back('"');
    for (const char c : bytes) {
        const auto value = static_cast<unsigned char>(c);
        if (!AppendJsonEscape(out, value))
            AppendUtf8CodePoint(out, value);
    }
    out.push_back('"');
}

void AppendJsonTextString(std::string& out, std::string_view text) {
    if (!IsValidUtf8(text)) {
        AppendJsonLatin1String(out, text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (!AppendJsonEscape(out, static_cast<unsigned char>(c)))
            out.push_back(c);
    }
    out.push_back('"');
}

void AppendJsonRecord(std::string& out, std::string_view file, StoreKind kind, int record,
                      const TelemetryRecord& values) {
    out += "{\"file\":";
    AppendJsonTextString(out, file);
    out += ",\"kind\":\"";
    out += KindName(kind);
    out += "\",\"record\":";
    out += std::to_string(record);
    out += ",\"rx_time\":";
    AppendJsonLatin1String(out, values.RxTimestamp);
    if (kind == StoreKind::Basic) {
        out += ",\"obc_time\":";
        AppendJsonLatin1String(out, values.ObcTimestamp);
    } else if (kind == StoreKind::Extra) {
        out += ",\"config_path\":";
        AppendJsonLatin1String(out, values.ConfigPathText);
        out += ",\"custom_message\":";
        AppendJsonLatin1String(out, values.CustomMessageText);
    }
    out += ",\"channels\":{";
    for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
        if (channel != FirstChannelOf(kind))
            out.push_back(',');
        out.push_back('"');
        out += std::to_string(channel);
        out += "\":";
        const double value = values.ChannelValues[static_cast<std::size_t>(channel)];
        if (std::isfinite(value)) {
            AppendShortestNumber(out, value);
        } else {
            out.push_back('"');
            AppendShortestNumber(out, value);
            out.push_back('"');
        }
    }
    out += "}}\n";
}

std::string CsvChannelColumn(int channel) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    std::string column = std::to_string(channel);
    column.push_back(' ');
    column += info.Caption;
    if (!info.Unit.empty()) {
        column += " [";
        column += info.Unit;
        column.push_back(']');
    }
    return column;
}

void AppendCsvHeader(std::string& out) {
    out += "kind,record,rx_time,obc_time,config_path,custom_message";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        out.push_back(',');
        AppendCsvLatin1Cell(out, CsvChannelColumn(channel));
    }
    out += "\r\n";
}

void AppendCsvLatin1Cell(std::string& out, std::string_view bytes) {
    const bool quoted = CsvNeedsQuotes(bytes);
    if (quoted)
        out.push_back('"');
    for (const char c : bytes) {
        if (c == '"')
            out.push_back('"');
        AppendUtf8CodePoint(out, static_cast<unsigned char>(c));
    }
    if (quoted)
        out.push_back('"');
}

void AppendCsvRecord(std::string& out, StoreKind kind, int record, const TelemetryRecord& values) {
    AppendKindAndRecord(out, kind, record);
    out.push_back(',');
    AppendCsvLatin1Cell(out, values.RxTimestamp);
    out.push_back(',');
    if (kind == StoreKind::Basic)
        AppendCsvLatin1Cell(out, values.ObcTimestamp);
    out.push_back(',');
    if (kind == StoreKind::Extra)
        AppendCsvLatin1Cell(out, values.ConfigPathText);
    out.push_back(',');
    if (kind == StoreKind::Extra)
        AppendCsvLatin1Cell(out, values.CustomMessageText);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        out.push_back(',');
        if (StoreOfChannel(channel) == kind)
            AppendShortestNumber(out, values.ChannelValues[static_cast<std::size_t>(channel)]);
    }
    out += "\r\n";
}

} // namespace varnok
