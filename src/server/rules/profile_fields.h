#pragma once

#include "protocol/profile_fields.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace tarvio {

class FileStore;

// What the server checks beyond the shared table of the fields people write
// (protocol/profile_fields.h): the value's kind and this server's download addresses.
namespace profile_fields {

// Why `value` cannot be stored in `field` (an Italian sentence), or empty when it can. `files`
// tells this server's download addresses; without it no address is accepted.
QString violation(const Field &field, const QVariant &value, const FileStore *files);

// Whether `url` is a well-formed download address of `files`: what the program shows as a photo
// and fetches, so no other address is stored.
bool isOwnFileUrl(const FileStore *files, const QString &url);

// The texts a complete profile holds: those the form requires.
const QStringList &requiredTexts();

// The names of the fields a complete profile holds and `profile` lacks.
QStringList missing(const QVariantMap &profile);

} // namespace profile_fields
} // namespace tarvio
