#pragma once

#include <QString>

#include <filesystem>

namespace varnok {

// The decimal separator of the user's locale, and the character handed to the number texts.
struct DecimalSeparator {
    QString Text;
    char Byte = '.';
    bool NeedsReplacing = false; // the locale's separator is not one ASCII character
};

DecimalSeparator LocaleDecimalSeparator();

// A file path of the window as a path of the standard library, in the file system's encoding.
std::filesystem::path ToPath(const QString& path);

} // namespace varnok
