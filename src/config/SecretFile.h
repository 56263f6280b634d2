#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnok {

// Reads a password or token from `path`: the file's first line, without its line end. The file
// must be a regular file of at most 4 KiB that neither its group nor others can read or write;
// otherwise, or when it cannot be read, `error` gets a message naming the file and nothing is
// returned.
std::optional<QByteArray> ReadOwnerOnlySecret(const QString& path, QString& error);

// Reads the secret that a *_FILE setting names: a path (with a "/"), read as by
// ReadOwnerOnlySecret, or the name of a systemd credential (LoadCredential=NAME:...), read from
// $CREDENTIALS_DIRECTORY/NAME. `error` says which when neither can be read.
std::optional<QByteArray> ReadSecretSetting(const QString& value, QString& error);

} // namespace varnok
