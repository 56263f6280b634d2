#pragma once
// Standard strings as Qt text, for comparisons that show both sides readably.

#include <QString>

#include <string_view>

namespace varnok::testing {

// The UTF-8 text `text` as a QString.
inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace varnok::testing
