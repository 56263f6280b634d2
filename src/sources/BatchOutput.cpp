#include "BatchOutput.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace varnok {

namespace {

// The writers below put their text at `p`, in a buffer with room for it, and return its end.
// A record is written into one buffer and appended to the output in one go.

char* Put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A code point below 0x800 (a Latin-1 byte, here) in UTF-8: one or two bytes.
char* PutUtf8CodePoint(char* p, unsigned codePoint) {
    if (codePoint < 0x80) {
        *p++ = static_cast<char>(codePoint);
    } else {
        *p++ = static_cast<char>(0xC0 | (codePoint >> 6));
        *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return p;
}

// A byte of a JSON string that cannot stand as it is: control characters, the quote and the
// backslash (escaped), and bytes above 127, which become two UTF-8 bytes.
bool JsonNeedsWork(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

// The escape of a character below 0x80 that JsonNeedsWork names: up to six characters.
char* PutJsonEscape(char* p, unsigned char c) {
    static constexpr char Hex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        return Put(p, "\\\"");
    case '\\':
        return Put(p, "\\\\");
    case '\n':
        return Put(p, "\\n");
    case '\r':
        return Put(p, "\\r");
    case '\t':
        return Put(p, "\\t");
    default:
        p = Put(p, "\\u00");
        *p++ = Hex[c >> 4];
        *p++ = Hex[c & 0x0F];
        return p;
    }
}

// At most six characters for each byte, and the two quotes.
constexpr std::size_t JsonLatin1Bound(std::size_t bytes) {
    return 6 * bytes + 2;
}

// True when one of the eight bytes of `word` needs work: one below 0x20, a quote, a
// backslash, or one above 127.
bool AnyJsonNeedsWork(std::uint64_t word) {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Highs = 0x8080808080808080u;
    const auto zeroIn = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
    const std::uint64_t below20 = (word - Ones * 0x20) & ~word & Highs;
    return ((word & Highs) | below20 | zeroIn(word ^ (Ones * '"')) |
            zeroIn(word ^ (Ones * '\\'))) != 0;
}

char* PutJsonLatin1(char* p, std::string_view bytes) {
    *p++ = '"';
    // Eight bytes at a time while none of them needs work, as in most texts.
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (AnyJsonNeedsWork(word))
            break;
        std::memcpy(p, &word, 8);
        p += 8;
    }
    for (const char c : bytes.substr(i)) {
        const auto value = static_cast<unsigned char>(c);
        if (!JsonNeedsWork(value))
            *p++ = c;
        else if (value >= 0x80)
            p = PutUtf8CodePoint(p, value);
        else
            p = PutJsonEscape(p, value);
    }
    *p++ = '"';
    return p;
}

// The decimal digits of `value`.
char* PutDigits(char* p, std::uint64_t value) {
    return std::to_chars(p, p + 24, value).ptr;
}

char* PutWholeNumber(char* p, long long number) {
    if (number < 0) {
        *p++ = '-';
        return PutDigits(p, 0 - static_cast<std::uint64_t>(number));
    }
    return PutDigits(p, static_cast<std::uint64_t>(number));
}

// The longest shortest form of a double, "-2.2250738585072014e-308", and a little more.
constexpr std::size_t NumberBound = 32;

// The shortest text that reads back as `value`, as std::to_chars gives it, with quicker ways
// for the values that most channels hold. A whole number below 2^53 is written from its
// integer, unless the exponent form is shorter ("1e+05" for 100000). A value below 10^12 that
// is the double nearest to k / 10^j for a whole k and j = 1, 2 or 3 (a whole number of
// thousandths, then) is written as that decimal:
// it is the only decimal of at most 15 significant digits that reads back as the value (two
// such decimals lie further apart than the doubles between them), so it is the shortest one,
// and written plainly it is never longer than in exponent form.
char* PutShortestNumber(char* p, double value) {
    if (std::isnan(value))
        return Put(p, "NaN");
    if (std::isinf(value))
        return Put(p, value > 0 ? "Infinity" : "-Infinity");
    constexpr double Exact = 9007199254740992.0; // 2^53
    if (value > -Exact && value < Exact && value != 0) {
        const double magnitude = std::fabs(value);
        const auto whole = static_cast<long long>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            char* const first = value < 0 ? p + 1 : p;
            *p = '-';
            char* const end = PutDigits(first, static_cast<std::uint64_t>(whole));
            const char* last = end;
            while (last > first + 1 && last[-1] == '0')
                --last;
            const auto length = end - first;
            const auto significant = last - first;
            // "d.ddde+XX": the digits, a point when there is more than one, and four more.
            if (significant + (significant > 1 ? 1 : 0) + 4 >= length)
                return end;
        } else if (magnitude < 1e12) {
            // Thousandths cover tenths and hundredths too: their trailing zeros are dropped.
            const double thousandths = std::nearbyint(magnitude * 1000);
            if (thousandths / 1000 == magnitude) {
                auto k = static_cast<long long>(thousandths);
                int j = 3;
                while (k % 10 == 0) {
                    k /= 10;
                    --j;
                }
                char* const first = value < 0 ? p + 1 : p;
                *p = '-';
                char* const end = PutDigits(first, static_cast<std::uint64_t>(k));
                const auto length = static_cast<int>(end - first);
                if (length > j) {
                    // The point goes before the last j digits.
                    for (int i = 0; i < j; ++i)
                        end[-i] = end[-i - 1];
                    end[-j] = '.';
                    return end + 1;
                }
                // "0." and zeros before the digits.
                const int shift = 2 + j - length;
                std::memmove(first + shift, first, static_cast<std::size_t>(length));
                first[0] = '0';
                first[1] = '.';
                for (int i = 2; i < shift; ++i)
                    first[i] = '0';
                return first + shift + length;
            }
        }
    }
    return std::to_chars(p, p + NumberBound, value).ptr;
}

// The key of a channel in the "channels" object, with its quotes and colon: "20":
char* PutChannelKey(char* p, int channel) {
    *p++ = '"';
    if (channel >= 10)
        *p++ = static_cast<char>('0' + channel / 10);
    *p++ = static_cast<char>('0' + channel % 10);
    *p++ = '"';
    *p++ = ':';
    return p;
}

bool CsvNeedsQuotes(std::string_view bytes) {
    for (const char c : bytes) {
        const auto value = static_cast<unsigned char>(c);
        if (c == ',' || c == '"' || value < 0x20 || value == 0x7F)
            return true;
    }
    return false;
}

// At most two characters for each byte (a doubled quote, two UTF-8 bytes), and two quotes.
constexpr std::size_t CsvCellBound(std::size_t bytes) {
    return 2 * bytes + 2;
}

char* PutCsvLatin1Cell(char* p, std::string_view bytes) {
    // Printable ASCII without comma and quote, as receive times are, stands as it is.
    bool plain = true;
    for (const char c : bytes) {
        const auto value = static_cast<unsigned char>(c);
        if (c == ',' || c == '"' || value < 0x20 || value >= 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain)
        return Put(p, bytes);
    const bool quoted = CsvNeedsQuotes(bytes);
    if (quoted)
        *p++ = '"';
    for (const char c : bytes) {
        if (c == '"')
            *p++ = '"';
        p = PutUtf8CodePoint(p, static_cast<unsigned char>(c));
    }
    if (quoted)
        *p++ = '"';
    return p;
}

// Appends what `write` puts into a buffer of `bound` bytes: one on the stack for a record of
// the usual size, else one on the heap.
template <typename Write> void AppendWritten(std::string& out, std::size_t bound, Write write) {
    constexpr std::size_t StackBytes = 4096;
    if (bound <= StackBytes) {
        std::array<char, StackBytes> buffer; // written before it is read
        const char* const end = write(buffer.data());
        out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
        return;
    }
    const auto buffer = std::make_unique<char[]>(bound);
    const char* const end = write(buffer.get());
    out.append(buffer.get(), static_cast<std::size_t>(end - buffer.get()));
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

} // namespace

void AppendShortestNumber(std::string& out, double value) {
    AppendWritten(out, NumberBound, [value](char* p) { return PutShortestNumber(p, value); });
}

void AppendJsonLatin1String(std::string& out, std::string_view bytes) {
    AppendWritten(out, JsonLatin1Bound(bytes.size()),
                  [bytes](char* p) { return PutJsonLatin1(p, bytes); });
}

void AppendJsonTextString(std::string& out, std::string_view text) {
    if (!IsValidUtf8(text)) {
        AppendJsonLatin1String(out, text);
        return;
    }
    AppendWritten(out, JsonLatin1Bound(text.size()), [text](char* p) {
        *p++ = '"';
        for (const char c : text) {
            const auto value = static_cast<unsigned char>(c);
            if (value < 0x80 && JsonNeedsWork(value))
                p = PutJsonEscape(p, value);
            else
                *p++ = c;
        }
        *p++ = '"';
        return p;
    });
}

std::string JsonFileText(std::string_view file) {
    std::string text;
    AppendJsonTextString(text, file);
    return text;
}

void AppendJsonRecord(std::string& out, std::string_view file, StoreKind kind, int record,
                      const TelemetryRecord& values) {
    AppendJsonRecordOfFile(out, JsonFileText(file), kind, record, values);
}

void AppendJsonRecordOfFile(std::string& out, std::string_view fileText, StoreKind kind, int record,
                            const TelemetryRecord& values) {
    // A key, a comma and quotes for each channel beside its number, and the fixed texts.
    constexpr std::size_t ChannelBound = 8 + NumberBound;
    const std::size_t bound =
        160 + fileText.size() +
        JsonLatin1Bound(values.RxTimestamp.size() + values.ObcTimestamp.size() +
                        values.ConfigPathText.size() + values.CustomMessageText.size()) +
        ChannelCount * ChannelBound;
    AppendWritten(out, bound, [&](char* p) {
        p = Put(p, "{\"file\":");
        p = Put(p, fileText);
        p = Put(p, ",\"kind\":\"");
        p = Put(p, KindName(kind));
        p = Put(p, "\",\"record\":");
        p = PutWholeNumber(p, record);
        p = Put(p, ",\"rx_time\":");
        p = PutJsonLatin1(p, values.RxTimestamp);
        if (kind == StoreKind::Basic) {
            p = Put(p, ",\"obc_time\":");
            p = PutJsonLatin1(p, values.ObcTimestamp);
        } else if (kind == StoreKind::Extra) {
            p = Put(p, ",\"config_path\":");
            p = PutJsonLatin1(p, values.ConfigPathText);
            p = Put(p, ",\"custom_message\":");
            p = PutJsonLatin1(p, values.CustomMessageText);
        }
        p = Put(p, ",\"channels\":{");
        for (int channel = FirstChannelOf(kind); channel <= LastChannelOf(kind); ++channel) {
            if (channel != FirstChannelOf(kind))
                *p++ = ',';
            p = PutChannelKey(p, channel);
            const double value = values.ChannelValues[static_cast<std::size_t>(channel)];
            if (std::isfinite(value)) {
                p = PutShortestNumber(p, value);
            } else {
                *p++ = '"';
                p = PutShortestNumber(p, value);
                *p++ = '"';
            }
        }
        return Put(p, "}}\n");
    });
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

const std::string& CsvHeaderRow() {
    static const std::string row = [] {
        std::string text = "kind,record,rx_time,obc_time,config_path,custom_message";
        for (int channel = 0; channel < ChannelCount; ++channel) {
            text.push_back(',');
            AppendCsvLatin1Cell(text, CsvChannelColumn(channel));
        }
        return text + "\r\n";
    }();
    return row;
}

void AppendCsvHeader(std::string& out) {
    out += CsvHeaderRow();
}

void AppendCsvLatin1Cell(std::string& out, std::string_view bytes) {
    AppendWritten(out, CsvCellBound(bytes.size()),
                  [bytes](char* p) { return PutCsvLatin1Cell(p, bytes); });
}

void AppendCsvRecord(std::string& out, StoreKind kind, int record, const TelemetryRecord& values) {
    const std::size_t bound =
        64 +
        CsvCellBound(values.RxTimestamp.size() + values.ObcTimestamp.size() +
                     values.ConfigPathText.size() + values.CustomMessageText.size()) +
        ChannelCount * (1 + NumberBound);
    AppendWritten(out, bound, [&](char* p) {
        p = Put(p, KindName(kind));
        *p++ = ',';
        p = PutWholeNumber(p, record);
        *p++ = ',';
        p = PutCsvLatin1Cell(p, values.RxTimestamp);
        *p++ = ',';
        if (kind == StoreKind::Basic)
            p = PutCsvLatin1Cell(p, values.ObcTimestamp);
        *p++ = ',';
        if (kind == StoreKind::Extra)
            p = PutCsvLatin1Cell(p, values.ConfigPathText);
        *p++ = ',';
        if (kind == StoreKind::Extra)
            p = PutCsvLatin1Cell(p, values.CustomMessageText);
        for (int channel = 0; channel < ChannelCount; ++channel) {
            *p++ = ',';
            if (StoreOfChannel(channel) == kind)
                p = PutShortestNumber(p, values.ChannelValues[static_cast<std::size_t>(channel)]);
        }
        return Put(p, "\r\n");
    });
}

} // namespace varnok
