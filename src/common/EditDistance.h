#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace varnok {

// How many edits (insert, delete or replace a character, or swap two neighbours) turn `a`
// into `b`, each part of the text edited once at most: the measure of the "did you mean" hints
// for misspelt keys. For any character type, so that each caller compares its own text.
template <typename Char>
std::size_t EditDistance(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    // Three rows of the table: two back, one back, and the one being filled.
    std::vector<std::size_t> twoBack(b.size() + 1), oneBack(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        oneBack[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = oneBack[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({oneBack[j] + 1, row[j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], twoBack[j - 2] + 1);
        }
        std::swap(twoBack, oneBack);
        std::swap(oneBack, row);
    }
    return oneBack[b.size()];
}

inline std::size_t EditDistance(std::string_view a, std::string_view b) {
    return EditDistance<char>(a, b);
}

inline std::size_t EditDistance(std::u16string_view a, std::u16string_view b) {
    return EditDistance<char16_t>(a, b);
}

} // namespace varnok
