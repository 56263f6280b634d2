/*
 * Gives the locale's decimal separator in a form the number texts can use, and turns the decoder's
 * Latin-1 bytes and channel catalogue entries into QStrings.
 */
#include "ui/chart/LocaleTexts.h"

#include "telemetry/ChannelTable.h"

#include <QFile>
#include <QLocale>

namespace varnok {

DecimalSeparator LocaleDecimalSeparator() {
    DecimalSeparator separator;
    separator.Text = QLocale().decimalPoint();
    // Only a single ASCII character fits Byte; any other separator keeps '.' and sets
    // NeedsReplacing.
    if (separator.Text.size() == 1 && separator.Text.at(0).unicode() < 128)
        separator.Byte = separator.Text.at(0).toLatin1();
    else
        separator.NeedsReplacing = true;
    return separator;
}

QString FromLatin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString ChannelCaption(int channel) {
    // channel indexes the catalogue directly, so it must lie within the table.
    return FromLatin1(ChannelTable[static_cast<std::size_t>(channel)].Caption);
}

QString ChannelUnit(int channel) {
    return FromLatin1(ChannelTable[static_cast<std::size_t>(channel)].Unit);
}


} // namespace varnok
