#pragma once

#include "telemetry/TelemetryState.h"

#include <string>
#include <string_view>

namespace varnok {

// The batch decoder's output formats and the small writers behind them. Every writer appends
// to `out`, so that a caller can gather many records and write them in one go.

// The shortest decimal text that reads back as the same 64-bit double ("8.22", "1e+21");
// "NaN", "Infinity" and "-Infinity" for the non-finite values.
void AppendShortestNumber(std::string& out, double value);

// A JSON string literal in which each byte b stands for the code point b (Latin-1), with
// quotes, backslashes and control characters escaped: a zero byte becomes \u0000.
void AppendJsonLatin1String(std::string& out, std::string_view bytes);

// A JSON string literal of `text` taken as UTF-8 when it is valid UTF-8, else as Latin-1.
void AppendJsonTextString(std::string& out, std::string_view text);

// One JSON object and a line end for a decoded frame: file, kind, record, rx_time, the texts
// of its kind (obc_time; config_path and custom_message) and its channels.
void AppendJsonRecord(std::string& out, std::string_view file, StoreKind kind, int record,
                      const TelemetryRecord& values);

// The JSON string literal of a file name, made once for all the records of a file.
std::string JsonFileText(std::string_view file);

// The same record with the file's JSON string literal made beforehand by JsonFileText.
void AppendJsonRecordOfFile(std::string& out, std::string_view fileText, StoreKind kind, int record,
                            const TelemetryRecord& values);

// The CSV column name of channel `channel`: number, caption and unit, as "0 Battery Voltage [V]".
std::string CsvChannelColumn(int channel);

// The CSV header row: kind, record, rx_time, obc_time, config_path, custom_message and one
// column per channel 0 to 74, ended by CR LF as every row is. The first line of every CSV
// file that this program writes.
const std::string& CsvHeaderRow();

// One CSV cell of `bytes` taken as Latin-1, quoted when it holds a comma, a quote, or a
// control character.
void AppendCsvLatin1Cell(std::string& out, std::string_view bytes);
// One CSV cell of UTF-8 `text`, quoted by the same rule: when it holds a comma, a quote, or a
// control character (quotes inside doubled).
void AppendCsvTextCell(std::string& out, std::string_view text);

// One CSV row for a decoded frame; channels that its kind does not carry stay empty.
void AppendCsvRecord(std::string& out, StoreKind kind, int record, const TelemetryRecord& values);

} // namespace varnok
