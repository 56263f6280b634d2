// Fuzz target: the content of a conf.ini through the settings reader.
//
// Input: the file's content, as it stands.

#include "FuzzSupport.h"

#include "config/StartupConfig.h"

#include <QByteArray>
#include <QString>

namespace varnok::fuzz {

int ConfigOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ConfigResult result = ParseConfig(QStringLiteral("conf.ini"), content);

    if (const auto* error = std::get_if<ConfigError>(&result)) {
        Check(error->File == QStringLiteral("conf.ini"), "an error names the file");
        Check(!error->Problem.isEmpty(), "an error says what is wrong");
        // A line number counts the lines of the file, or is 0 for the file as a whole.
        Check(error->Line >= 0 && error->Line <= content.count('\n') + 1,
              "an error's line lies in the file");
        Check(!error->Message().isEmpty(), "an error has a message");
        return 0;
    }
    const auto& settings = std::get<StartupSettings>(result);
    Check(!content.isEmpty(), "an empty file is an error");
    Check(settings.RemotePort >= 0 && settings.RemotePort <= 65535, "a port fits 16 bits");
    Check(settings.ServerCaption.has_value() ||
              (settings.RemotePort == 0 && settings.RemoteHost.isEmpty()),
          "a configured server has its caption");
    return 0;
}

} // namespace varnok::fuzz

VARNOK_FUZZ_ENTRY(varnok::fuzz::ConfigOneInput)
