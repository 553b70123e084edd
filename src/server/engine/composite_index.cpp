#include "server/engine/composite_index.h"

#include "server/engine/document_mutation.h"
#include "server/engine/sql_store.h"

#include "protocol/index_key.h"
#include "protocol/value.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarvio {

QString CompositeIndex::name() const
{
    QStringList fields;
    for (const FieldPath &field : equalities)
        fields << field.canonical();
    fields << order.canonical();
    return fields.join(u',');
}

namespace {
// Asked for every index at every write: no copy of the path.
bool hasCollectionId(const QString &collectionPath, const QString &collectionId)
{
    return QStringView(collectionPath).sliced(collectionPath.lastIndexOf(u'/') + 1) == collectionId;
}
} // namespace

bool CompositeIndex::covers(const QString &collectionPath) const
{
    return hasCollectionId(collectionPath, collectionId);
}

std::optional<QByteArray>
CompositeIndex::prefixFor(const QList<std::pair<FieldPath, QVariant>> &values) const
{
    if (values.size() != equalities.size())
        return std::nullopt;
    return leadingPrefixFor(values);
}

std::optional<QByteArray>
CompositeIndex::leadingPrefixFor(const QList<std::pair<FieldPath, QVariant>> &values) const
{
    if (values.size() > equalities.size())
        return std::nullopt;
    QByteArray prefix;
    for (const FieldPath &field : equalities.first(values.size())) {
        const auto named = std::find_if(values.cbegin(), values.cend(),
                                        [&](const auto &value) { return value.first == field; });
        if (named == values.cend())
            return std::nullopt;
        prefix += indexKey(named->second);
    }
    return prefix;
}

// The order field first: the documents it is missing from (sessions not ended yet, for the
// indexes by end time) are told apart before any key is made.
std::optional<IndexEntry> CompositeIndex::entryFor(const QVariantMap &data) const
{
    const std::optional<QVariant> ordered = valueAt(data, order);
    if (!ordered && !servesEquality)
        return std::nullopt;
    QByteArray key;
    for (const FieldPath &field : equalities) {
        const std::optional<QVariant> value = valueAt(data, field);
        if (!value) {
            if (!servesEquality || key.isEmpty())
                return std::nullopt;
            return IndexEntry{name(), IndexEntry::Kind::Composite, key};
        }
        key += indexKey(*value);
    }
    if (ordered)
        key += indexKey(*ordered);
    return IndexEntry{name(), IndexEntry::Kind::Composite, key};
}

bool CompositeIndex::servesEqualityOn(const QString &collectionPath, const FieldPath &field) const
{
    return servesEquality && !equalities.isEmpty() && equalities.constFirst() == field
           && covers(collectionPath);
}

QList<CompositeIndex> declaredCompositeIndexes()
{
    return {
        // A person's sessions, latest first; also every session of a person (== and in), so
        // that a session write keeps no single-field row of the person.
        {u"workSessions"_s, {FieldPath::fromDotted(u"userId"_s)}, FieldPath::fromDotted(u"startTimestamp"_s),
         true},
        // A company's sessions, of one status, in a span of starts (the report, the sessions
        // page): a session write keeps no single-field row of its company or start.
        {u"workSessions"_s,
         {FieldPath::fromDotted(u"companyId"_s), FieldPath::fromDotted(u"status"_s)},
         FieldPath::fromDotted(u"startTimestamp"_s), true},
        // The newest completed sessions of a company, and of one person in it: the first screen
        // of the completed-sessions page, before its full list; also the studio's export of
        // the sessions that ended on a day.
        {u"workSessions"_s,
         {FieldPath::fromDotted(u"companyId"_s), FieldPath::fromDotted(u"status"_s)},
         FieldPath::fromDotted(u"endTimestampLocal"_s)},
        {u"workSessions"_s,
         {FieldPath::fromDotted(u"companyId"_s), FieldPath::fromDotted(u"status"_s),
          FieldPath::fromDotted(u"userId"_s)},
         FieldPath::fromDotted(u"endTimestampLocal"_s)},
    };
}

bool FieldIndexes::covers(const QString &collectionPath) const
{
    return hasCollectionId(collectionPath, collectionId);
}

bool FieldIndexes::indexes(const FieldPath &field) const
{
    return everyField || fields.contains(field);
}

QString FieldIndexes::signature() const
{
    if (everyField)
        return u"*"_s;
    QStringList names;
    for (const FieldPath &field : fields)
        names << field.canonical();
    names.sort();
    return names.join(u'\n');
}

namespace {
QList<FieldPath> fieldsNamed(std::initializer_list<const char16_t *> dotted)
{
    QList<FieldPath> fields;
    for (const char16_t *name : dotted)
        fields << FieldPath::fromDotted(QString::fromUtf16(name));
    return fields;
}
} // namespace

// One row per collection: the fields its queries name in a condition, read from the queries of
// the program, of the server functions and of the access rules. A collection of a subsystem
// that has no row yet indexes every field until it declares its own (see docs/architecture.md).
// Fields a query only orders by need no row: a limited ordered query is served by a composite
// index, any other sorts the documents its conditions found.
QList<FieldIndexes> declaredFieldIndexes()
{
    return {
        // The status alone: the punch clock's and the rules' active session of a person. The
        // person, the company (with the status, and the report's start range) and the export's
        // end range are served by the composite indexes.
        {u"workSessions"_s, fieldsNamed({u"status"})},
        // Employee lists, counts per company, members of a group (array-contains), the
        // administrators kept by the people functions (role and roleId in).
        {u"users"_s, fieldsNamed({u"companyId", u"groups", u"role", u"roleId"})},
        // Also the companies/{id}/groups subcollection, which is read whole.
        {u"groups"_s, fieldsNamed({u"companyId"})},
        {u"locations"_s, fieldsNamed({u"companyId"})},
        // A company's roles, and one of them by name.
        {u"roles"_s, fieldsNamed({u"companyId", u"name"})},
        // The hourly bound of invitations of a company.
        {u"invites"_s, fieldsNamed({u"companyId", u"createdAt"})},
        // The company list is read whole; the console finds the demo company by name.
        {u"companies"_s, fieldsNamed({u"name"})},
        // Read by id only.
        {u"feature_flags"_s, {}},
        {u"deviceRequests"_s, {}},
        // Sales holders: a company's documents.
        {u"clients"_s, fieldsNamed({u"companyId"})},
        {u"appointments"_s, fieldsNamed({u"companyId"})},
        {u"sample_products"_s, fieldsNamed({u"companyId"})},
        {u"warehouse_entries"_s, fieldsNamed({u"companyId"})},
        // Fuel: a company's entries and cards, each subcollection read whole (ordered only).
        {u"fuel_entries"_s, {}},
        {u"fuel_cards"_s, {}},
        // Listed by administrators, whom the rules hold to one company.
        {u"geofenceAlerts"_s, fieldsNamed({u"companyId"})},
        // An employee's assigned areas (ordered by the page itself, so that undated ones show).
        {u"assignedAreas"_s, fieldsNamed({u"employeeId", u"companyId"})},
        // The calendar's month and the punch clock's day (a range on the start, and whom the
        // event is for); the meeting points of a month; who answered "available".
        {u"events"_s, fieldsNamed({u"companyId", u"start", u"employeeIds", u"visibilityType", u"groupIds"})},
        {u"availability"_s, fieldsNamed({u"status"})},
        {u"meeting_organizations"_s, fieldsNamed({u"companyId", u"meetingTime"})},
        // The studio module: the templates a studio sees (studioId in [null, own]) and the one
        // an export uses (studioId and software); a studio's newest exports; the rest is read
        // by id or whole.
        {u"exportTemplates"_s, fieldsNamed({u"studioId", u"software"})},
        {u"exportLogs"_s, fieldsNamed({u"createdAt"})},
        {u"studios"_s, {}},
        {u"members"_s, {}},
        {u"mappings"_s, {}},
        {u"companyLinks"_s, {}},
        {u"studioLinks"_s, {}},
        // The server's own collections: tokens and Google subjects of an account.
        {u"__refresh_tokens__"_s, fieldsNamed({u"uid"})},
        {u"__google_subjects__"_s, fieldsNamed({u"uid"})},
        {u"__accounts__"_s, {}},
        {u"__account_emails__"_s, {}},
        {u"__password_resets__"_s, {}},
        // The files of a folder.
        {u"__files__"_s, fieldsNamed({u"folder"})},
    };
}

IndexedFields::IndexedFields(QList<FieldIndexes> declared) : m_declared(std::move(declared)) {}

const FieldIndexes *IndexedFields::declarationFor(const QString &collectionPath) const
{
    for (const FieldIndexes &declaration : m_declared) {
        if (declaration.covers(collectionPath))
            return declaration.everyField ? nullptr : &declaration;
    }
    return nullptr;
}

bool IndexedFields::has(const QString &collectionPath, const FieldPath &field) const
{
    const FieldIndexes *declaration = declarationFor(collectionPath);
    return !declaration || declaration->indexes(field);
}

QList<IndexEntry> IndexedFields::entriesFor(const QString &collectionPath, const QVariantMap &data) const
{
    const FieldIndexes *declaration = declarationFor(collectionPath);
    return declaration ? indexEntriesOf(data, declaration->fields) : indexEntriesFor(data);
}

// The same rows indexEntriesFor() gives these fields, without walking the rest of the document.
QList<IndexEntry> indexEntriesOf(const QVariantMap &data, const QList<FieldPath> &fields)
{
    QList<IndexEntry> entries;
    for (const FieldPath &field : fields) {
        const std::optional<QVariant> value = valueAt(data, field);
        if (!value)
            continue;
        const QString name = field.canonical();
        entries << IndexEntry{name, IndexEntry::Kind::Value, indexKey(*value)};
        if (valueKind(*value) != ValueKind::Array)
            continue;
        QSet<QByteArray> seen;
        for (const QVariant &element : value->toList()) {
            QByteArray key = indexKey(element);
            if (!seen.contains(key)) {
                seen.insert(key);
                entries << IndexEntry{name, IndexEntry::Kind::ArrayElement, std::move(key)};
            }
        }
    }
    return entries;
}

} // namespace tarvio
