#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varnok {

namespace {

constexpr int SignificantDigits = 15;

// A finite, non-zero magnitude rounded to 15 significant digits: value = 0.d1d2d3... x 10^(exponent
// + 1), that is d1 is the digit of 10^exponent. Trailing zeros are removed from `digits`.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

DecimalDigits RoundedDigits(double magnitude) {
    char buffer[40];
    // Only the digits and the exponent of this text are taken, so the decimal point of the C
    // locale (which a Qt program sets from the environment) does not matter.
    std::snprintf(buffer, sizeof buffer, "%.*e", SignificantDigits - 1, magnitude);
    DecimalDigits result;
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            result.digits += *p;
    result.exponent = std::atoi(p + 1);
    while (result.digits.size() > 1 && result.digits.back() == '0')
        result.digits.pop_back();
    return result;
}

std::string NonFiniteText(double value) {
    if (std::isnan(value))
        return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

} // namespace

std::string GeneralNumberText(double value, char decimalSeparator) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    if (value == 0)
        return "0"; // minus zero too
    const auto [digits, exponent] = RoundedDigits(std::fabs(value));
    std::string text = value < 0 ? "-" : "";

    if (exponent < -5 || exponent >= 15) {
        text += digits[0];
        if (digits.size() > 1) {
            text += decimalSeparator;
            text.append(digits, 1);
        }
        char exponentText[16];
        std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        return text + exponentText;
    }
    if (exponent < 0) {
        text += '0';
        text += decimalSeparator;
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        return text + digits;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
        text += digits;
        text.append(integerDigits - digits.size(), '0');
        return text;
    }
    text.append(digits, 0, integerDigits);
    text += decimalSeparator;
    text.append(digits, integerDigits);
    return text;
}

std::string TwoDecimalsText(double value, char decimalSeparator) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // Hundredths as a decimal digit string, rounded half away from zero from the 15-digit
    // decimal form, so that 2.675 shows as 2.68 just as it reads.
    std::string hundredths = "0";
    if (value != 0) {
        const auto [digits, exponent] = RoundedDigits(std::fabs(value));
        const int kept = exponent + 3; // digits down to the hundredths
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
    const bool isZero = hundredths.find_first_not_of('0') == std::string::npos;
    std::string text = (value < 0 && !isZero) ? "-" : "";
    text.append(hundredths, 0, hundredths.size() - 2);
    text += decimalSeparator;
    text.append(hundredths, hundredths.size() - 2);
    return text;
}

} // namespace varnok
