#pragma once

#include <QString>

#include <string_view>

namespace varnok {

// The decimal separator of the user's locale, and the character handed to the number texts.
struct DecimalSeparator {
    QString Text;
    char Byte = '.';
    bool NeedsReplacing = false; // the locale's separator is not one ASCII character
};

DecimalSeparator LocaleDecimalSeparator();

// Bytes of the decoder's texts (Latin-1) as a QString.
QString FromLatin1(std::string_view text);

// The caption and the unit of channel `channel` (0 to 74) from the channel catalogue.
QString ChannelCaption(int channel);
QString ChannelUnit(int channel);


} // namespace varnok
