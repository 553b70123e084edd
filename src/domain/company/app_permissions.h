#pragma once

#include <QString>
#include <QStringList>

namespace tarvio {

// The permission keys a role or a user may hold, and their Italian names.
namespace AppPermissions {

// The nineteen keys, in the order they are presented.
const QStringList &allKeys();
// The Italian name of a key; any other text is returned as it is.
QString getPermissionDisplayName(const QString &key);

} // namespace AppPermissions

} // namespace tarvio
