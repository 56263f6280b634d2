/*
 * Reads, parses and rewrites the limits file. ParseLimitsText splits text into lines. For each
 * line, ChannelsOfLimitsKey gives the channels of the key and ParseValues turns the value part
 * into a ChannelLimits; each bad line becomes one problem. LoadLimitsFile reads a file and hands
 * its text to ParseLimitsText. NearestLimitsKey suggests a key for an unknown one out of
 * KnownKeys. LimitsValueText builds the value part of a line, and WithLimitsLine puts such a line
 * into existing text, keeping every other line as it was.
 */
#include "limits/LimitsFile.h"

#include "common/EditDistance.h"
#include "common/OutputFile.h"
#include "formats/LineProtocol.h"
#include "formats/RecordFormats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace varnok {

namespace {

// 1 << 20 bytes is 1 MiB. It is passed to the reader and checked again on the text it returns.
constexpr std::size_t MaxLimitsFileBytes = 1 << 20;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Each char is cast to unsigned char before tolower, because passing tolower a negative char value
// is undefined.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Any run of whitespace separates words, and leading or trailing spaces yield no empty words: "
// 6.8   7 " gives "6.8" and "7".
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The whole word must be a number. from_chars stops at the first character it cannot use, so
// "6.8v" leaves ptr short of end and is rejected, and a leading "+" is not accepted. "inf" and
// "nan" parse but fail isfinite.
std::optional<double> ParseNumber(std::string_view word) {
    double value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Every key a line may start with: each field name, and each with its kind's prefix.
const std::vector<std::string>& KnownKeys() {
    // Built once, on first use. An unprefixed field name is added only the first time it is seen.
    // Every channel also adds its kind-prefixed form.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const std::string field(InfluxFieldName(channel));
            if (std::find(all.begin(), all.end(), field) == all.end())
                all.push_back(field);
            all.push_back(std::string(KindName(StoreOfChannel(channel))) + "." + field);
        }
        return all;
    }();
    return keys;
}

// Parses the value part of a line; an error message when it is bad.
std::optional<ChannelLimits> ParseValues(std::string_view valueText, std::string& error) {
    std::vector<std::string_view> words = Words(valueText);
    ChannelLimits limits;
    // "persistence N" at the end.
    if (words.size() >= 2 && Lower(words[words.size() - 2]) == "persistence") {
        const auto count = ParseNumber(words.back());
        if (!count || *count < 1 || *count > 1000000 || *count != std::floor(*count)) {
            error = "persistence \"" + std::string(words.back()) +
                    "\" is not a whole number from 1 to 1000000";
            return std::nullopt;
        }
        limits.Persistence = static_cast<int>(*count);
        words.resize(words.size() - 2);
    }
    // "true" and "false" are matched in any case and become 1 and 0. This branch returns before
    // the four-number check, so an allowed channel has no numeric limits.
    if (!words.empty() && Lower(words.front()) == "allowed") {
        if (words.size() < 2) {
            error = "\"allowed\" needs at least one value";
            return std::nullopt;
        }
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string word = Lower(words[i]);
            std::optional<double> value = word == "true"    ? std::optional<double>(1)
                                          : word == "false" ? std::optional<double>(0)
                                                            : ParseNumber(words[i]);
            if (!value) {
                error = "\"" + std::string(words[i]) + "\" is not a number, true or false";
                return std::nullopt;
            }
            limits.Allowed.push_back(*value);
        }
        return limits;
    }
    if (words.size() != 4) {
        error = "expected four limits (red low, yellow low, yellow high, red high; \"-\" for "
                "none) or \"allowed\" and values, found " +
                std::to_string(words.size()) + " words";
        return std::nullopt;
    }
    // The slots point into limits, so each parsed word is written straight into its field, in file
    // order.
    std::array<std::optional<double>*, 4> slots = {&limits.RedLow, &limits.YellowLow,
                                                   &limits.YellowHigh, &limits.RedHigh};
    for (std::size_t i = 0; i < 4; ++i) {
        if (words[i] == "-")
            continue;
        *slots[i] = ParseNumber(words[i]);
        if (!*slots[i]) {
            error = "\"" + std::string(words[i]) + "\" is not a number";
            return std::nullopt;
        }
    }
    // Missing sides are skipped, and each present limit must be strictly above the previous
    // present one. "6.8 - 8.3 8.45" checks 6.8 < 8.3 < 8.45; "7 7 - -" fails because the two
    // values are equal.
    std::optional<double> previous;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!*slots[i])
            continue;
        if (previous && !(*previous < **slots[i])) {
            error = "limits out of order: red low < yellow low < yellow high < red high";
            return std::nullopt;
        }
        previous = *slots[i];
    }
    // previous is still empty only when all four words were "-".
    if (!previous) {
        error = "no limit given (all four are \"-\")";
        return std::nullopt;
    }
    return limits;
}

void AppendNumberOrDash(std::string& out, const std::optional<double>& value) {
    if (value)
        AppendShortestNumber(out, *value);
    else
        out += '-';
}

} // namespace

// The key is lowercased before any comparison. When it has a dot, the text before the dot must be
// a kind name, or the result is empty. Without a prefix, every channel whose field name matches is
// returned, whatever its kind.
std::vector<int> ChannelsOfLimitsKey(std::string_view anyCaseKey) {
    std::vector<int> channels;
    const std::string lowerKey = Lower(anyCaseKey);
    const std::string_view key = lowerKey;
    std::string_view field = key;
    std::optional<StoreKind> kind;
    const std::size_t dot = key.find('.');
    if (dot != std::string_view::npos) {
        const std::string_view prefix = key.substr(0, dot);
        for (StoreKind k : {StoreKind::Basic, StoreKind::Housekeeping, StoreKind::Extra})
            if (prefix == KindName(k))
                kind = k;
        if (!kind)
            return channels;
        field = key.substr(dot + 1);
    }
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (InfluxFieldName(channel) == field && (!kind || StoreOfChannel(channel) == *kind))
            channels.push_back(channel);
    }
    return channels;
}

std::string NearestLimitsKey(std::string_view key) {
    const std::string lower = Lower(key);
    std::string best;
    std::size_t bestDistance = static_cast<std::size_t>(-1);
    // Only a strictly smaller distance replaces the best key, so on a tie the first key in
    // KnownKeys order wins.
    for (const std::string& known : KnownKeys()) {
        const std::size_t distance = EditDistance(lower, known);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = known;
        }
    }
    return best;
}

std::string LimitsKeyOfChannel(int channel) {
    const std::string field(InfluxFieldName(channel));
    // The prefix is added only when the bare field name names more than one channel, so the key
    // always picks out this channel alone.
    if (ChannelsOfLimitsKey(field).size() > 1)
        return std::string(KindName(StoreOfChannel(channel))) + "." + field;
    return field;
}

LimitsParseResult ParseLimitsText(std::string_view text) {
    LimitsParseResult result;
    // How specific the line that set each channel was: 0 none, 1 a shared name, 2 prefixed.
    std::array<int, ChannelCount> setBy{};
    std::array<int, ChannelCount> setOnLine{};
    int lineNumber = 0;
    std::size_t position = 0;
    // Using <= lets the last piece of text be read even when it has no newline. Each path ends the
    // loop with an explicit break once end reaches the text's size.
    while (position <= text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        // A CR before the newline is dropped, so files with CRLF line ends parse the same as files
        // with LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A line is a comment only when "#" is its very first character. An indented "#" line is
        // parsed like any other line.
        if (line.empty() || line.front() == '#' || Trim(line).empty()) {
            if (end == text.size())
                break;
            continue;
        }
        const auto problem = [&](std::string message) {
            result.Problems.push_back({lineNumber, std::move(message)});
        };
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem("expected \"name = limits\"");
        } else {
            const std::string_view key = Trim(line.substr(0, equals));
            const std::vector<int> channels = ChannelsOfLimitsKey(key);
            std::string error;
            if (channels.empty()) {
                problem("unknown channel \"" + std::string(key) + "\"; did you mean \"" +
                        NearestLimitsKey(key) + "\"?");
            } else if (auto limits = ParseValues(line.substr(equals + 1), error)) {
                // A key with a dot is prefixed and scores 2; a bare shared name scores 1.
                const int specificity = key.find('.') == std::string_view::npos ? 1 : 2;
                for (int channel : channels) {
                    const auto index = static_cast<std::size_t>(channel);
                    // A second line of the same specificity for a channel is reported once, and
                    // the break leaves the key's remaining channels untouched. A prefixed line
                    // overrides an earlier bare one. A bare line after a prefixed one is skipped
                    // silently, so "basic.x" keeps its own limits while the other kinds take x's.
                    if (setBy[index] == specificity) {
                        problem("\"" + std::string(key) + "\" already set on line " +
                                std::to_string(setOnLine[index]));
                        break;
                    }
                    if (setBy[index] > specificity)
                        continue;
                    setBy[index] = specificity;
                    setOnLine[index] = lineNumber;
                    result.Limits[index] = *limits;
                }
            } else {
                problem(error);
            }
        }
        if (end == text.size())
            break;
    }
    return result;
}

LimitsFileResult LoadLimitsFile(const std::filesystem::path& path) {
    LimitsFileResult result;
    const auto text = ReadSmallFile(path, MaxLimitsFileBytes, result.Reason);
    if (!text)
        return result;
    // Read stays false and Reason explains why whenever no text came back or the text is over the
    // limit.
    if (text->size() > MaxLimitsFileBytes) {
        result.Reason = "larger than 1 MiB";
        return result;
    }
    result.Read = true;
    result.Parsed = ParseLimitsText(*text);
    return result;
}

std::string LimitsProblemText(std::string_view file, const LimitsProblem& problem) {
    return std::string(file) + ":" + std::to_string(problem.Line) + ": " + problem.Message;
}

// Writes the form ParseValues reads. true and false come back as 1 and 0, and persistence is
// written only when it is not the default of 1.
std::string LimitsValueText(const ChannelLimits& limits) {
    std::string out;
    if (!limits.Allowed.empty()) {
        out += "allowed";
        for (double value : limits.Allowed) {
            out += ' ';
            AppendShortestNumber(out, value);
        }
    } else {
        AppendNumberOrDash(out, limits.RedLow);
        out += ' ';
        AppendNumberOrDash(out, limits.YellowLow);
        out += ' ';
        AppendNumberOrDash(out, limits.YellowHigh);
        out += ' ';
        AppendNumberOrDash(out, limits.RedHigh);
    }
    if (limits.Persistence != 1)
        out += " persistence " + std::to_string(limits.Persistence);
    return out;
}

std::string WithLimitsLine(std::string_view text, std::string_view key,
                           std::string_view valueText) {
    const std::string newLine = std::string(key) + " = " + std::string(valueText);
    std::string out;
    bool replaced = false;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        const bool crlf = !line.empty() && line.back() == '\r';
        const std::size_t equals = line.find('=');
        // Keys are compared trimmed and in any case, and comment lines are never replaced. Only
        // the first match is rewritten; later duplicates are kept as they were.
        if (!replaced && !line.empty() && line.front() != '#' && equals != std::string_view::npos &&
            Lower(Trim(line.substr(0, equals))) == Lower(key)) {
            out += newLine;
            // A CRLF line keeps its CR, so the file's line ends stay as they were.
            if (crlf)
                out += '\r';
            replaced = true;
        } else {
            out += line;
        }
        // A newline is added back only where the input had one, so text without a final newline
        // stays that way unless a line is appended.
        if (!lastLine)
            out += '\n';
        position = end + 1;
    }
    if (!replaced) {
        // A newline is added before the appended line when the last line lacks one, so the new
        // line never joins the old last line.
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += newLine + "\n";
    }
    return out;
}

} // namespace varnok
