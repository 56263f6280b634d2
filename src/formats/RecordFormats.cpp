#include "formats/RecordFormats.h"

#include <algorithm>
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

// At most six characters for each byte, the two quotes, and room for the eight bytes that
// the writers copy from JsonLatin1Texts for each.
constexpr std::size_t JsonLatin1Bound(std::size_t bytes) {
    return 6 * bytes + 2 + 8;
}

// What each byte becomes inside a JSON string taken as Latin-1, in eight bytes, and its length.
struct JsonByteText {
    std::array<char, 8> Bytes{};
    std::size_t Length = 0;
};

constexpr std::array<JsonByteText, 256> JsonLatin1Texts = [] {
    constexpr char Hex[] = "0123456789abcdef";
    std::array<JsonByteText, 256> texts{};
    for (unsigned c = 0; c < 256; ++c) {
        JsonByteText& text = texts[c];
        const auto put = [&text](char byte) { text.Bytes[text.Length++] = byte; };
        if (c >= 0x80) {
            put(static_cast<char>(0xC0 | (c >> 6)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c == '"' || c == '\\') {
            put('\\');
            put(static_cast<char>(c));
        } else if (c == '\n' || c == '\r' || c == '\t') {
            put('\\');
            put(c == '\n' ? 'n' : (c == '\r' ? 'r' : 't'));
        } else if (c < 0x20) {
            for (const char byte : {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 0x0F]})
                put(byte);
        } else {
            put(static_cast<char>(c));
        }
    }
    return texts;
}();

// Tests on eight bytes at once, read as one word. Each gives a word that is not zero exactly
// when one of the bytes passes; which of its bits are set says no more than that.
constexpr std::uint64_t EachByte = 0x0101010101010101u;
constexpr std::uint64_t HighBits = 0x8080808080808080u;

// A byte below `limit` (at most 0x80).
constexpr std::uint64_t AnyByteBelow(std::uint64_t word, unsigned limit) {
    return (word - EachByte * limit) & ~word & HighBits;
}

// A byte equal to `byte`.
constexpr std::uint64_t AnyByteIs(std::uint64_t word, char byte) {
    return AnyByteBelow(word ^ (EachByte * static_cast<unsigned char>(byte)), 1);
}

// True when one of the eight bytes of `word` needs work: one below 0x20, a quote, a
// backslash, or one above 127.
bool AnyJsonNeedsWork(std::uint64_t word) {
    return ((word & HighBits) | AnyByteBelow(word, 0x20) | AnyByteIs(word, '"') |
            AnyByteIs(word, '\\')) != 0;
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
    // From there on each byte from the table: eight bytes copied, its length kept.
    for (const char c : bytes.substr(i)) {
        const JsonByteText& text = JsonLatin1Texts[static_cast<unsigned char>(c)];
        std::memcpy(p, text.Bytes.data(), text.Bytes.size());
        p += text.Length;
    }
    *p++ = '"';
    return p;
}

// "00" to "99": two digits are written at once.
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                              "34353637383940414243444546474849505152535455565758596061626364656667"
                              "6869707172737475767778798081828384858687888990919293949596979899";

// Two digits of `pair`, below 100.
char* PutPair(char* p, std::uint32_t pair) {
    std::memcpy(p, DigitPairs + 2 * pair, 2);
    return p + 2;
}

// One or two digits of `value`, below 100.
char* PutUpToTwo(char* p, std::uint32_t value) {
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    return PutPair(p, value);
}

// The digits of `value`, below 10^8, cut into pairs without counting them first.
char* PutSmallDigits(char* p, std::uint32_t value) {
    if (value < 100)
        return PutUpToTwo(p, value);
    if (value < 10000)
        return PutPair(PutUpToTwo(p, value / 100), value % 100);
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    p = high < 100 ? PutUpToTwo(p, high) : PutPair(PutUpToTwo(p, high / 100), high % 100);
    return PutPair(PutPair(p, low / 100), low % 100);
}

// Exactly eight digits of `value`, below 10^8, with its leading zeros.
char* PutEightDigits(char* p, std::uint32_t value) {
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    p = PutPair(PutPair(p, high / 100), high % 100);
    return PutPair(PutPair(p, low / 100), low % 100);
}

// The decimal digits of `value`: most channel values are below 10^8, and larger ones are cut
// into groups of eight digits.
char* PutDigits(char* p, std::uint64_t value) {
    constexpr std::uint64_t Group = 100000000;
    if (value < Group)
        return PutSmallDigits(p, static_cast<std::uint32_t>(value));
    if (value < Group * Group) {
        p = PutSmallDigits(p, static_cast<std::uint32_t>(value / Group));
        return PutEightDigits(p, static_cast<std::uint32_t>(value % Group));
    }
    p = PutSmallDigits(p, static_cast<std::uint32_t>(value / (Group * Group)));
    p = PutEightDigits(p, static_cast<std::uint32_t>(value / Group % Group));
    return PutEightDigits(p, static_cast<std::uint32_t>(value % Group));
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
// for the values that most channels hold. Zero is "0" or "-0". A whole number below 2^53 is
// written from its integer, unless the exponent form may be shorter ("1e+05" for 100000). A value
// below 10^12 that is the double nearest to k / 10^j for a whole k and j = 1, 2 or 3 (a whole
// number of thousandths, then) is written as that decimal: it is the only decimal of at most 15
// significant digits that reads back as the value (two such decimals lie further apart than the
// doubles between them), so it is the shortest one, and written plainly it is never longer than in
// exponent form.
char* PutShortestNumber(char* p, double value) {
    constexpr double Exact = 9007199254740992.0; // 2^53
    const double magnitude = std::fabs(value);
    // NaN and the infinities fail this test and are written at the end.
    if (magnitude < Exact) {
        // Below 2^53 the signed conversions serve, which are one instruction each way.
        const auto signedWhole = static_cast<std::int64_t>(magnitude);
        const auto whole = static_cast<std::uint64_t>(signedWhole);
        if (static_cast<double>(signedWhole) == magnitude) {
            if (std::signbit(value))
                *p++ = '-'; // -0 too
            // "d.ddde+XX" is shorter only where five zeros or more end the digits; those few
            // are left to std::to_chars, which chooses.
            if (whole < 100000 || whole % 100000 != 0)
                return PutDigits(p, whole);
            return std::to_chars(p, p + NumberBound, magnitude).ptr;
        }
        if (magnitude < 1e12) {
            // Thousandths cover tenths and hundredths too: their trailing zeros are dropped.
            const double thousandths = std::nearbyint(magnitude * 1000);
            if (thousandths / 1000 == magnitude) {
                const auto k = static_cast<std::uint64_t>(static_cast<std::int64_t>(thousandths));
                if (value < 0)
                    *p++ = '-';
                p = PutDigits(p, k / 1000);
                // Not a whole number: at least one of the three digits after the point is not
                // zero, and the zeros at the end are left out.
                const auto fraction = static_cast<std::uint32_t>(k % 1000);
                *p++ = '.';
                *p++ = static_cast<char>('0' + fraction / 100);
                if (fraction % 100 != 0) {
                    *p++ = static_cast<char>('0' + fraction / 10 % 10);
                    if (fraction % 10 != 0)
                        *p++ = static_cast<char>('0' + fraction % 10);
                }
                return p;
            }
        }
    } else if (std::isnan(value)) {
        return Put(p, "NaN");
    } else if (std::isinf(value)) {
        return Put(p, value > 0 ? "Infinity" : "-Infinity");
    }
    return std::to_chars(p, p + NumberBound, value).ptr;
}

// The key of a channel in the "channels" object with the comma before it, its quotes and
// colon, as ,"20": in eight bytes, and its length.
struct ChannelKeyText {
    std::array<char, 8> Bytes{};
    std::size_t Length = 0;
};

constexpr std::array<ChannelKeyText, ChannelCount> ChannelKeys = [] {
    std::array<ChannelKeyText, ChannelCount> keys{};
    for (int channel = 0; channel < ChannelCount; ++channel) {
        ChannelKeyText& key = keys[static_cast<std::size_t>(channel)];
        std::size_t n = 0;
        key.Bytes[n++] = ',';
        key.Bytes[n++] = '"';
        if (channel >= 10)
            key.Bytes[n++] = static_cast<char>('0' + channel / 10);
        key.Bytes[n++] = static_cast<char>('0' + channel % 10);
        key.Bytes[n++] = '"';
        key.Bytes[n++] = ':';
        key.Length = n;
    }
    return keys;
}();

// Writes all eight bytes, so there must be room for them, and moves on by the key's length.
char* PutChannelKey(char* p, int channel) {
    const ChannelKeyText& key = ChannelKeys[static_cast<std::size_t>(channel)];
    std::memcpy(p, key.Bytes.data(), key.Bytes.size());
    return p + key.Length;
}

// What each byte of a CSV cell taken as Latin-1 becomes: itself, a doubled quote, or two
// UTF-8 bytes; and whether it makes the cell quoted (a comma, a quote, a control character).
struct CsvByteText {
    std::array<char, 2> Bytes{};
    std::size_t Length = 0;
    bool Quotes = false;
};

constexpr std::array<CsvByteText, 256> CsvLatin1Texts = [] {
    std::array<CsvByteText, 256> texts{};
    for (unsigned c = 0; c < 256; ++c) {
        CsvByteText& text = texts[c];
        if (c >= 0x80) {
            text.Bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            text.Length = 2;
        } else if (c == '"') {
            text.Bytes = {'"', '"'};
            text.Length = 2;
        } else {
            text.Bytes = {static_cast<char>(c), 0};
            text.Length = 1;
        }
        text.Quotes = c == ',' || c == '"' || c < 0x20 || c == 0x7F;
    }
    return texts;
}();

// At most two characters for each byte (a doubled quote, two UTF-8 bytes), and two quotes.
constexpr std::size_t CsvCellBound(std::size_t bytes) {
    return 2 * bytes + 2;
}

// True when one of the eight bytes of `word` is no printable ASCII or is a comma or a quote.
bool AnyCsvNeedsWork(std::uint64_t word) {
    // 0x7F and above: adding one sets the high bit of 0x7F and keeps it for the others.
    const std::uint64_t from7F = ((word & ~HighBits) + EachByte) | word;
    return (AnyByteBelow(word, 0x20) | (from7F & HighBits) | AnyByteIs(word, ',') |
            AnyByteIs(word, '"')) != 0;
}

bool IsPlainCsvCell(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (AnyCsvNeedsWork(word))
            return false;
    }
    for (const char c : bytes.substr(i)) {
        const auto value = static_cast<unsigned char>(c);
        if (c == ',' || c == '"' || value < 0x20 || value >= 0x7F)
            return false;
    }
    return true;
}

char* PutCsvLatin1Cell(char* p, std::string_view bytes) {
    // Printable ASCII without comma and quote, as receive times are, stands as it is.
    const bool plain = IsPlainCsvCell(bytes);
    if (plain)
        return Put(p, bytes);
    // The text goes after a place for the opening quote, which is dropped when the cell turns
    // out to need no quotes.
    char* q = p + 1;
    bool quoted = false;
    for (const char c : bytes) {
        const CsvByteText& text = CsvLatin1Texts[static_cast<unsigned char>(c)];
        std::memcpy(q, text.Bytes.data(), text.Bytes.size());
        q += text.Length;
        quoted = quoted || text.Quotes;
    }
    if (quoted) {
        *p = '"';
        *q++ = '"';
        return q;
    }
    std::memmove(p, p + 1, static_cast<std::size_t>(q - p - 1));
    return q - 1;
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
            if (value >= 0x80) {
                *p++ = c; // part of a UTF-8 sequence, kept as it is
                continue;
            }
            const JsonByteText& escaped = JsonLatin1Texts[value];
            std::memcpy(p, escaped.Bytes.data(), escaped.Bytes.size());
            p += escaped.Length;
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
        p = Put(p, ",\"channels\":");
        const int first = FirstChannelOf(kind);
        const int last = LastChannelOf(kind);
        for (int channel = first; channel <= last; ++channel) {
            char* const key = p;
            p = PutChannelKey(p, channel);
            if (channel == first)
                *key = '{'; // the object opens where the other keys have their comma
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

void AppendCsvLatin1Cell(std::string& out, std::string_view bytes) {
    AppendWritten(out, CsvCellBound(bytes.size()),
                  [bytes](char* p) { return PutCsvLatin1Cell(p, bytes); });
}

void AppendCsvTextCell(std::string& out, std::string_view text) {
    const bool quoted = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == ',' || c == '"';
    });
    if (!quoted) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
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
        // The kind's channels are one run: empty cells before and after it.
        const int first = FirstChannelOf(kind);
        const int last = LastChannelOf(kind);
        std::memset(p, ',', static_cast<std::size_t>(first));
        p += first;
        for (int channel = first; channel <= last; ++channel) {
            *p++ = ',';
            p = PutShortestNumber(p, values.ChannelValues[static_cast<std::size_t>(channel)]);
        }
        std::memset(p, ',', static_cast<std::size_t>(ChannelCount - 1 - last));
        p += ChannelCount - 1 - last;
        return Put(p, "\r\n");
    });
}

} // namespace varnok
