#include "telemetry/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace varnok {

namespace {

constexpr int SignificantDigits = 15;

// A finite, non-zero magnitude rounded to 15 significant digits: the digits d1 d2 ... without
// trailing zeros (at least one), d1 being the digit of 10^exponent.
struct DecimalDigits {
    char Digits[SignificantDigits];
    int Count = 0;
    int Exponent = 0;
};

DecimalDigits RoundedDigits(double magnitude) {
    // "d.dddddddddddddde+XX", correctly rounded (ties to even) as C's printf rounds; no locale.
    char buffer[40];
    const char* const end = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                          std::chars_format::scientific, SignificantDigits - 1)
                                .ptr;
    DecimalDigits result;
    const char* p = buffer;
    result.Digits[result.Count++] = *p++;
    if (*p == '.')
        for (++p; *p != 'e'; ++p)
            result.Digits[result.Count++] = *p;
    ++p; // the 'e'
    const bool negative = *p++ == '-';
    int exponent = 0;
    for (; p < end; ++p)
        exponent = exponent * 10 + (*p - '0');
    result.Exponent = negative ? -exponent : exponent;
    while (result.Count > 1 && result.Digits[result.Count - 1] == '0')
        --result.Count;
    return result;
}

std::string NonFiniteText(double value) {
    if (std::isnan(value))
        return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

char* Copy(char* out, const char* from, int count) {
    std::memcpy(out, from, static_cast<std::size_t>(count));
    return out + count;
}

char* Zeros(char* out, int count) {
    std::memset(out, '0', static_cast<std::size_t>(count));
    return out + count;
}

} // namespace

std::string GeneralNumberText(double value, char decimalSeparator) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    if (value == 0)
        return "0"; // minus zero too
    const DecimalDigits rounded = RoundedDigits(std::fabs(value));
    const char* const digits = rounded.Digits;
    const int count = rounded.Count;
    const int exponent = rounded.Exponent;

    // At most a sign, 15 digits, 14 zeros or "0." and 5 zeros, a separator and "E+308".
    char text[48];
    char* p = text;
    if (value < 0)
        *p++ = '-';
    if (exponent < -5 || exponent >= 15) {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = decimalSeparator;
            p = Copy(p, digits + 1, count - 1);
        }
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude >= 100)
            *p++ = static_cast<char>('0' + magnitude / 100);
        *p++ = static_cast<char>('0' + magnitude / 10 % 10);
        *p++ = static_cast<char>('0' + magnitude % 10);
    } else if (exponent < 0) {
        *p++ = '0';
        *p++ = decimalSeparator;
        p = Zeros(p, -exponent - 1);
        p = Copy(p, digits, count);
    } else {
        const int integerDigits = exponent + 1;
        if (count <= integerDigits) {
            p = Copy(p, digits, count);
            p = Zeros(p, integerDigits - count);
        } else {
            p = Copy(p, digits, integerDigits);
            *p++ = decimalSeparator;
            p = Copy(p, digits + integerDigits, count - integerDigits);
        }
    }
    return std::string(text, p);
}

std::string TwoDecimalsText(double value, char decimalSeparator) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // Hundredths as a decimal digit string, rounded half away from zero from the 15-digit
    // decimal form, so that 2.675 shows as 2.68 just as it reads.
    std::string hundredths = "0";
    if (value != 0) {
        const DecimalDigits rounded = RoundedDigits(std::fabs(value));
        const std::string digits(rounded.Digits, static_cast<std::size_t>(rounded.Count));
        const int kept = rounded.Exponent + 3; // digits down to the hundredths
        if (kept >= 0) {
            std::string whole = digits.substr(
                0, static_cast<std::size_t>(std::min<int>(kept, static_cast<int>(digits.size()))));
            if (static_cast<int>(whole.size()) < kept)
                whole.append(static_cast<std::size_t>(kept) - whole.size(), '0');
            const bool roundUp =
                static_cast<std::size_t>(kept) < digits.size() && digits[kept] >= '5';
            if (roundUp) {
                int i = static_cast<int>(whole.size()) - 1;
                while (i >= 0 && whole[static_cast<std::size_t>(i)] == '9')
                    whole[static_cast<std::size_t>(i--)] = '0';
                if (i >= 0)
                    ++whole[static_cast<std::size_t>(i)];
                else
                    whole.insert(whole.begin(), '1');
            }
            if (!whole.empty())
                hundredths = whole;
        }
    }
    if (hundredths.size() < 3)
        hundredths.insert(0, 3 - hundredths.size(), '0');
    // A negative value keeps its sign when it rounds to zero ("-0.00"); minus zero is no
    // negative value.
    std::string text = value < 0 ? "-" : "";
    text.append(hundredths, 0, hundredths.size() - 2);
    text += decimalSeparator;
    text.append(hundredths, hundredths.size() - 2);
    return text;
}

} // namespace varnok
