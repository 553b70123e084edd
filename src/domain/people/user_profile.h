#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tarvio {

class DocumentSnapshot;

// How a page writes a person's name.
enum class UserNameStyle {
    AsStored, // "name surname" exactly as stored, a missing part as empty text
    Trimmed,  // the non-blank parts, trimmed, joined by one blank; empty when both are blank
};

// The few fields pages read of a `users` document without building the whole employee record.
struct UserProfile {
    static QString displayName(const QVariantMap &user, UserNameStyle style);
    // `groups`: the ids of the user's work groups; entries that are not text are skipped.
    static QStringList groupIdsOf(const DocumentSnapshot &profile);
};

} // namespace tarvio
