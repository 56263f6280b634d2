#pragma once

#include "common/LongOption.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

namespace varnok {

// A program's command-line argument split as "--name=value" (SplitLongOption), as Qt text.
struct CommandLineOption {
    QString Name;
    std::optional<QString> Value; // only when the argument carries "=value"
};

inline CommandLineOption SplitCommandLineOption(const QString& argument) {
    const auto split = SplitLongOption(std::u16string_view(
        QStringView(argument).utf16(), static_cast<std::size_t>(argument.size())));
    CommandLineOption option{QStringView(split.Name.data(), qsizetype(split.Name.size())).toString(),
                             std::nullopt};
    if (split.Value)
        option.Value =
            QStringView(split.Value->data(), qsizetype(split.Value->size())).toString();
    return option;
}

} // namespace varnok
