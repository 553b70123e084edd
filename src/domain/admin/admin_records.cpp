/*
 * Turns stored group and location documents into plain structs and checks the text typed into
 * their forms. Reading forgives an absent value but not one of the wrong kind, which ends in an
 * exception naming the field and the document. The form checks never throw on a bad value; they
 * return the message.
 */
#include "domain/admin/admin_records.h"

#include "backend/documents.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void refuse(const DocumentSnapshot &snapshot, const QString &field)
{
    throw BackendError(ErrorCode::InvalidArgument,
                       u"Campo "_s % field % u" non valido nel documento "_s % snapshot.path());
}

QString textOf(const DocumentSnapshot &snapshot, const QString &field)
{
    const QVariant value = snapshot.get(field);
    switch (valueKind(value)) {
    case ValueKind::Null:
        return {};
    case ValueKind::String:
        return value.toString();
    default:
        refuse(snapshot, field);
    }
}

std::optional<double> coordinateOf(const DocumentSnapshot &snapshot, const QString &field)
{
    const QVariant value = snapshot.get(field);
    switch (valueKind(value)) {
    case ValueKind::Null:
        return std::nullopt;
    case ValueKind::Integer:
    case ValueKind::Double:
        return value.toDouble();
    default:
        refuse(snapshot, field);
    }
}

std::optional<QString> requireText(const QString &value, const QString &message)
{
    // Trimming serves the test only; the caller's value keeps its blanks.
    return value.trimmed().isEmpty() ? std::optional(message) : std::nullopt;
}

} // namespace

Group Group::fromSnapshot(const DocumentSnapshot &snapshot)
{
    // The result is dropped on purpose: the call is there to refuse a `companyId` that is not
    // text.
    textOf(snapshot, u"companyId"_s);
    return Group{snapshot.id(), textOf(snapshot, u"name"_s)};
}

Location Location::fromSnapshot(const DocumentSnapshot &snapshot)
{
    textOf(snapshot, u"companyId"_s);
    // Braces evaluate from left to right, so with several bad fields the first in this order is
    // reported.
    return Location{snapshot.id(), textOf(snapshot, u"name"_s), textOf(snapshot, u"address"_s),
                    coordinateOf(snapshot, u"lat"_s), coordinateOf(snapshot, u"lng"_s)};
}

std::optional<QString> validateGroupName(const QString &value)
{
    return requireText(value, u"Inserisci il nome del gruppo"_s);
}

std::optional<QString> validateLocationName(const QString &value)
{
    return requireText(value, u"Inserisci il nome del luogo"_s);
}

std::optional<QString> validateLocationAddress(const QString &value)
{
    return requireText(value, u"Inserisci l'indirizzo"_s);
}

} // namespace tarvio
