#pragma once

#include <optional>
#include <string_view>

namespace varnok {

// A command-line argument as "--name=value" reads it: the name, and the value when the
// argument carries one.
template <typename Char> struct LongOption {
    std::basic_string_view<Char> Name;
    std::optional<std::basic_string_view<Char>> Value;
};

// Splits an argument that starts with "--" at its first "=" into name and value ("--out=a=b":
// "--out" and "a=b"; "--out=": an empty value). Any other argument is all name, without a
// value. For any character type, so that each program splits its own text unconverted.
template <typename Char> LongOption<Char> SplitLongOption(std::basic_string_view<Char> argument) {
    const bool isLong =
        argument.size() >= 2 && argument[0] == Char('-') && argument[1] == Char('-');
    const auto equals = argument.find(Char('='));
    if (!isLong || equals == std::basic_string_view<Char>::npos)
        return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

} // namespace varnok
