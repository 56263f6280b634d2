/*
 * Defines the fixed catalogue of the 75 telemetry channels and the lower-case names of the three
 * frame kinds. Each row's number equals its index, so ChannelTable[c] is channel c, and its store
 * agrees with StoreOfChannel and the FirstChannelOf/LastChannelOf ranges: rows 0-19 are Basic,
 * 20-66 Housekeeping and 67-74 Extra. Captions repeat across stores ("Battery Voltage" is both 0
 * and 20), so a channel is told apart by its number, not its caption.
 */
#include "telemetry/ChannelTable.h"

namespace varnok {

using enum StoreKind;

// Rows must stay in number order with no gaps, because the table is indexed by channel number
// rather than searched by its Number field. Aggregate initialisation of std::array fills any
// trailing rows that are left out with number 0, empty texts, the Basic store and no tab, so a
// dropped row would still compile. Channel 19 is the only row whose tab is None, so it has no grid
// row; every other row's tab matches its store.
const std::array<ChannelInfo, ChannelCount> ChannelTable = {{
    {0, "Battery Voltage", "V", Basic, ChannelTab::Basic},
    {1, "Battery Curr Out", "mA", Basic, ChannelTab::Basic},
    {2, "Battery Curr In", "mA", Basic, ChannelTab::Basic},
    {3, "A3200 Boot Count", "", Basic, ChannelTab::Basic},
    {4, "A3200 Reset Cause", "", Basic, ChannelTab::Basic},
    {5, "A3200 Boot Cause", "", Basic, ChannelTab::Basic},
    {6, "A3200 Uptime", "s", Basic, ChannelTab::Basic},
    {7, "AX100 Boot Count", "", Basic, ChannelTab::Basic},
    {8, "AX100 Boot Cause", "", Basic, ChannelTab::Basic},
    {9, "PWM Current", "mA", Basic, ChannelTab::Basic},
    {10, "Filesystem mounted", "", Basic, ChannelTab::Basic},
    {11, "Antennas deployed", "", Basic, ChannelTab::Basic},
    {12, "Deploy Attempts 1", "", Basic, ChannelTab::Basic},
    {13, "Deploy Attempts 2", "", Basic, ChannelTab::Basic},
    {14, "Deploy Attempts 3", "", Basic, ChannelTab::Basic},
    {15, "Deploy Attempts 4", "", Basic, ChannelTab::Basic},
    {16, "Gyro X", "deg/s", Basic, ChannelTab::Basic},
    {17, "Gyro Y", "deg/s", Basic, ChannelTab::Basic},
    {18, "Gyro Z", "deg/s", Basic, ChannelTab::Basic},
    {19, "OBC timestamp", "", Basic, ChannelTab::None},
    {20, "Battery Voltage", "V", Housekeeping, ChannelTab::HK},
    {21, "Battery Curr In", "mA", Housekeeping, ChannelTab::HK},
    {22, "Battery Curr Out", "mA", Housekeeping, ChannelTab::HK},
    {23, "Solar 1 Curr", "mA", Housekeeping, ChannelTab::HK},
    {24, "Solar 1 Voltage", "V", Housekeeping, ChannelTab::HK},
    {25, "Solar 2 Curr", "mA", Housekeeping, ChannelTab::HK},
    {26, "Solar 2 Voltage", "V", Housekeeping, ChannelTab::HK},
    {27, "Solar 3 Curr", "mA", Housekeeping, ChannelTab::HK},
    {28, "Solar 3 Voltage", "V", Housekeeping, ChannelTab::HK},
    {29, "Novatel Curr", "mA", Housekeeping, ChannelTab::HK},
    {30, "SDR Curr", "mA", Housekeeping, ChannelTab::HK},
    {31, "P31 Boot Count", "", Housekeeping, ChannelTab::HK},
    {32, "P31 Boot Cause", "", Housekeeping, ChannelTab::HK},
    {33, "A3200 Boot Count", "", Housekeeping, ChannelTab::HK},
    {34, "A3200 Boot Cause", "", Housekeeping, ChannelTab::HK},
    {35, "A3200 Reset Cause", "", Housekeeping, ChannelTab::HK},
    {36, "A3200 Uptime", "s", Housekeeping, ChannelTab::HK},
    {37, "MCU Temperature", "C", Housekeeping, ChannelTab::HK},
    {38, "GSSB1 Curr", "mA", Housekeeping, ChannelTab::HK},
    {39, "PWM Curr", "mA", Housekeeping, ChannelTab::HK},
    {40, "Panel Temp #1", "C", Housekeeping, ChannelTab::HK},
    {41, "Panel Temp #2", "C", Housekeeping, ChannelTab::HK},
    {42, "Panel Temp #3", "C", Housekeeping, ChannelTab::HK},
    {43, "Panel Temp #4", "C", Housekeeping, ChannelTab::HK},
    {44, "Panel Temp #5", "C", Housekeeping, ChannelTab::HK},
    {45, "Panel Temp #6", "C", Housekeeping, ChannelTab::HK},
    {46, "Panel Temp #7", "C", Housekeeping, ChannelTab::HK},
    {47, "Panel Temp #8", "C", Housekeeping, ChannelTab::HK},
    {48, "Panel Temp #9", "C", Housekeeping, ChannelTab::HK},
    {49, "P31 Temp #1", "C", Housekeeping, ChannelTab::HK},
    {50, "P31 Temp #2", "C", Housekeeping, ChannelTab::HK},
    {51, "P31 Temp #3", "C", Housekeeping, ChannelTab::HK},
    {52, "P31 Temp #4", "C", Housekeeping, ChannelTab::HK},
    {53, "P31 Temp #5", "C", Housekeeping, ChannelTab::HK},
    {54, "P31 Temp #6", "C", Housekeeping, ChannelTab::HK},
    {55, "Flash 0 free", "kB", Housekeeping, ChannelTab::HK},
    {56, "Flash 1 free", "kB", Housekeeping, ChannelTab::HK},
    {57, "Coll running", "", Housekeeping, ChannelTab::HK},
    {58, "Board Temp", "C", Housekeeping, ChannelTab::HK},
    {59, "PA Temp", "C", Housekeeping, ChannelTab::HK},
    {60, "Background RSSI", "dBm", Housekeeping, ChannelTab::HK},
    {61, "Total TX Count", "pkt", Housekeeping, ChannelTab::HK},
    {62, "Total RX Count", "pkt", Housekeeping, ChannelTab::HK},
    {63, "Total TX Bytes", "", Housekeeping, ChannelTab::HK},
    {64, "Total RX Bytes", "", Housekeeping, ChannelTab::HK},
    {65, "AX100 Boot Count", "", Housekeeping, ChannelTab::HK},
    {66, "AX100 Boot Cause", "", Housekeeping, ChannelTab::HK},
    {67, "Coll running", "", Extra, ChannelTab::Extra},
    {68, "Latitude", "", Extra, ChannelTab::Extra},
    {69, "Longitude", "", Extra, ChannelTab::Extra},
    {70, "Height", "m", Extra, ChannelTab::Extra},
    {71, "GPS Sec of Week", "s", Extra, ChannelTab::Extra},
    {72, "BC1 WD Count", "s", Extra, ChannelTab::Extra},
    {73, "Collect ID", "", Extra, ChannelTab::Extra},
    {74, "ADCS Mode", "", Extra, ChannelTab::Extra},
}};

// Maps a frame kind to its lower-case name; the names are string literals, so the returned view
// stays valid for the whole program.
std::string_view KindName(StoreKind kind) {
    switch (kind) {
    case Basic:
        return "basic";
    case Housekeeping:
        return "housekeeping";
    case Extra:
        return "extra";
    }
    // Reached only by a StoreKind value outside the three enumerators, such as one made by
    // static_cast from an int; it returns an empty name instead of running off the end of the
    // function.
    return "";
}

} // namespace varnok
