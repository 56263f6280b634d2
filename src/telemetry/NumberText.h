#pragma once

#include <string>

namespace varnok {

// The general number text: at most 15 significant digits, rounded, no trailing zeros, no
// digit grouping, exponent form ("1.5E-06", "1E+15") only below 1E-5 or from 1E15 on.
// Non-finite values give "NaN", "Infinity" and "-Infinity".
std::string GeneralNumberText(double value, char decimalSeparator = '.');

// The pattern "0.00": exactly two decimals, rounded, at least one digit before the separator,
// and a minus sign before every negative value, also one that rounds to zero ("-0.00").
std::string TwoDecimalsText(double value, char decimalSeparator = '.');

} // namespace varnok
