#include "domain/company/role.h"

#include "backend/documents.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void throwBadField(const DocumentSnapshot &snapshot, const QString &field,
                                const QString &expected)
{
    throw BackendError(ErrorCode::InvalidArgument, u"Il campo \""_s % field % u"\" del ruolo "_s
                                                       % snapshot.id() % u" non è "_s % expected);
}

// Null stands for a missing field.
void requireKind(const DocumentSnapshot &snapshot, const QString &field, ValueKind kind,
                 const QString &expected)
{
    const ValueKind actual = valueKind(snapshot.data().value(field));
    if (actual != ValueKind::Null && actual != kind)
        throwBadField(snapshot, field, expected);
}

std::optional<QString> optionalText(const DocumentSnapshot &snapshot, const QString &field)
{
    requireKind(snapshot, field, ValueKind::String, u"un testo"_s);
    const QVariant value = snapshot.data().value(field);
    return valueKind(value) == ValueKind::Null ? std::nullopt : std::optional(value.toString());
}

QStringList textList(const DocumentSnapshot &snapshot, const QString &field)
{
    const QString expected = u"un elenco di testi"_s;
    requireKind(snapshot, field, ValueKind::Array, expected);
    QStringList entries;
    for (const QVariant &entry : snapshot.data().value(field).toList()) {
        if (valueKind(entry) != ValueKind::String)
            throwBadField(snapshot, field, expected);
        entries.append(entry.toString());
    }
    return entries;
}

} // namespace

Role Role::fromSnapshot(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        throw BackendError(ErrorCode::InvalidArgument,
                           u"Il ruolo "_s % snapshot.id() % u" non esiste"_s);
    optionalText(snapshot, u"companyId"_s);
    requireKind(snapshot, u"createdAt"_s, ValueKind::Timestamp, u"una data"_s);
    requireKind(snapshot, u"updatedAt"_s, ValueKind::Timestamp, u"una data"_s);
    Role role;
    role.id = snapshot.id();
    role.name = optionalText(snapshot, u"name"_s).value_or(QString());
    role.description = optionalText(snapshot, u"description"_s);
    role.permissions = textList(snapshot, u"permissions"_s);
    return role;
}

} // namespace tarvio
