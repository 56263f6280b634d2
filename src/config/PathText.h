#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>

namespace varnok {

// A path byte for byte as the file system names it, from the text that Qt uses for it.
inline std::filesystem::path PathFromText(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The text that Qt uses for a path, for its file classes and for messages.
inline QString TextFromPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace varnok
