/*
 * Reads a person's name and group ids straight from stored user data, coping with missing or oddly
 * typed fields instead of failing.
 */
#include "domain/people/user_profile.h"

#include "backend/documents.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// A missing or null part of the name counts as empty text.
QString namePart(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

QString UserProfile::displayName(const QVariantMap &user, UserNameStyle style)
{
    const QString name = namePart(user.value(u"name"_s));
    const QString surname = namePart(user.value(u"surname"_s));
    // Keeps stored blanks and the joining one: "Anna" without a surname gives "Anna " with a blank
    // at the end, where the trimmed style gives "Anna".
    if (style == UserNameStyle::AsStored)
        return name + u' ' + surname;
    QStringList parts;
    for (const QString &part : {name.trimmed(), surname.trimmed()}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(u' ');
}

QStringList UserProfile::groupIdsOf(const DocumentSnapshot &profile)
{
    QStringList ids;
    const QVariant groups = profile.get(u"groups"_s);
    // A missing field or one of another type counts as no groups. Order and duplicates of the
    // stored list are kept.
    if (groups.typeId() != QMetaType::QVariantList)
        return ids;
    for (const QVariant &entry : groups.toList()) {
        if (entry.typeId() == QMetaType::QString)
            ids << entry.toString();
    }
    return ids;
}

} // namespace tarvio
