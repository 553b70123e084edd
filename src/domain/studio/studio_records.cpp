/*
 * Turns the documents of the studio pages into plain records, and the records into the Italian
 * text the pages show. The fromSnapshot functions read mostly through the small helpers at the
 * top, so a missing or wrongly typed field becomes an empty string, a dash or no value and the
 * record is still built. Titles and subtitles work from the record alone, without going back to
 * the document. The mapping reader is stricter and throws on a value it cannot take as text.
 */
#include "domain/studio/studio_records.h"

#include "backend/documents.h"
#include "domain/company/record_fields.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Text fields as the studio pages show them: trimmed, anything but text reads as none.
std::optional<QString> storedText(const QVariantMap &data, const QString &field)
{
    const std::optional<QString> text = record_fields::looseText(data.value(field));
    return text ? std::optional(text->trimmed()) : std::nullopt;
}

// Makes a missing field and a blank one look alike; where the difference matters, as for a
// template's studio, storedText is called directly.
QString textOrEmpty(const QVariantMap &data, const QString &field)
{
    return storedText(data, field).value_or(QString());
}

QString textOrDash(const QString &text)
{
    return text.isEmpty() ? u"-"_s : text;
}

bool isTrue(const QVariantMap &map, const QString &key)
{
    // The kind is checked before toBool because QVariant converts: a stored number 1 or the text
    // "yes" would otherwise count as a given permission.
    const QVariant value = map.value(key);
    return valueKind(value) == ValueKind::Boolean && value.toBool();
}

QString yesNo(bool value)
{
    return value ? u"sì"_s : u"no"_s;
}

} // namespace

StudioPermissions StudioPermissions::fromValue(const QVariant &stored)
{
    // A missing or malformed value becomes an empty map, so all three permissions read false. The
    // struct's own defaults, where viewing and exporting are true, do not apply here: a link
    // without stored permissions shows "view=no, export=no, template=no".
    const QVariantMap map = valueKind(stored) == ValueKind::Map ? stored.toMap() : QVariantMap();
    // The values are matched by position, so their order has to follow the declaration order of
    // the fields.
    return {isTrue(map, u"viewTimesheets"_s), isTrue(map, u"exportData"_s), isTrue(map, u"manageTemplates"_s)};
}

QVariantMap StudioPermissions::toMap() const
{
    return {{u"viewTimesheets"_s, viewTimesheets}, {u"exportData"_s, exportData}, {u"manageTemplates"_s, manageTemplates}};
}

QString StudioPermissions::summary() const
{
    return u"view="_s % yesNo(viewTimesheets) % u", export="_s % yesNo(exportData) % u", template="_s
         % yesNo(manageTemplates);
}

StudioLink StudioLink::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    const std::optional<QString> studioId = storedText(data, u"studioId"_s);
    std::optional<QString> name = storedText(data, u"studioName"_s);
    // A name of spaces only is trimmed to "" and dropped here, so that title() falls back to the
    // dash instead of showing an empty line.
    if (name && name->isEmpty())
        name.reset();
    return {studioId && !studioId->isEmpty() ? *studioId : snapshot.id(), name,
            StudioPermissions::fromValue(data.value(u"permissions"_s))};
}

QString StudioLink::title() const
{
    return studioName.value_or(u"-"_s);
}

QString StudioLink::subtitle() const
{
    return u"Studio ID: "_s % studioId % u"\nPermessi: "_s % permissions.summary();
}

StudioMember StudioMember::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    // All four fields are strings filled by position; swapping two of them would still compile.
    return {snapshot.id(), textOrEmpty(data, u"uid"_s), textOrEmpty(data, u"email"_s), textOrEmpty(data, u"role"_s)};
}

QString studioRoleLabel(const QString &role)
{
    // The comparison is exact, so "Owner" with a capital letter is returned unchanged.
    if (role == u"owner")
        return u"Owner / Admin"_s;
    if (role == u"collaborator")
        return u"Collaboratore"_s;
    return role;
}

QString StudioMember::title() const
{
    return email.isEmpty() ? uid : email;
}

QString StudioMember::subtitle() const
{
    // An empty role passes through studioRoleLabel as "" and only then becomes the dash.
    return u"Ruolo: "_s % textOrDash(studioRoleLabel(role));
}

QString StudioMember::dialogMemberId() const
{
    return uid.isEmpty() ? documentId : uid;
}

ExportTemplate ExportTemplate::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    // The studio id keeps "missing" apart from "blank". A missing one makes the template global; a
    // blank one is neither global nor equal to any studio's id, because isEditableFor turns down
    // an empty user id.
    return {snapshot.id(),
            textOrEmpty(data, u"name"_s),
            textOrEmpty(data, u"software"_s),
            textOrEmpty(data, u"format"_s),
            textOrEmpty(data, u"delimiter"_s),
            storedText(data, u"studioId"_s)};
}

bool ExportTemplate::isEditableFor(const QString &userStudioId) const
{
    return studioId && !userStudioId.isEmpty() && *studioId == userStudioId;
}

bool ExportTemplate::isVisibleTo(const QString &userStudioId) const
{
    // For a template that has a studio, being visible and being editable are the same test; only
    // global templates are visible without being editable.
    return !studioId || isEditableFor(userStudioId);
}

QString ExportTemplate::title() const
{
    return name.isEmpty() ? u"Template"_s : name;
}

QString ExportTemplate::subtitle() const
{
    QString text = u"Software: "_s % software % u" • Formato: "_s % format;
    if (!delimiter.isEmpty())
        text += u" • Delimiter: "_s % delimiter;
    return text;
}

const QList<StudioChoice> &softwareChoices()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QList<StudioChoice> choices{{u"CSV"_s, u"csv"_s},
                                             {u"Zucchetti"_s, u"zucchetti"_s},
                                             {u"TeamSystem"_s, u"teamsystem"_s},
                                             {u"INAZ"_s, u"inaz"_s}};
    return choices;
}

const QList<StudioChoice> &templateFormatChoices()
{
    static const QList<StudioChoice> choices{{u"CSV"_s, u"csv"_s}, {u"Fixed"_s, u"fixed"_s}, {u"JSON"_s, u"json"_s}};
    return choices;
}

ExportLog ExportLog::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    const QVariant period = data.value(u"period"_s);
    const QVariant created = data.value(u"createdAt"_s);
    // The period is tested by hand because it may be stored as something other than text: a number
    // 202503 is shown as "202503", while a missing or null value gives the dash.
    const bool hasPeriod = period.isValid() && valueKind(period) != ValueKind::Null;
    // The studio is taken from the second part of the path: studios/S1/exportLogs/L1 gives S1. A
    // createdAt that is not a timestamp is dropped, and createdText then shows the dash.
    return {snapshot.id(),
            hasPeriod ? textOrDash(period.toString()) : u"-"_s,
            textOrDash(textOrEmpty(data, u"companyId"_s)),
            textOrDash(textOrEmpty(data, u"format"_s)),
            textOrEmpty(data, u"filePath"_s),
            valueKind(created) == ValueKind::Timestamp ? std::optional(created.value<Timestamp>()) : std::nullopt,
            snapshot.path().section(u'/', 1, 1)};
}

QString ExportLog::title() const
{
    return u"Azienda: "_s % companyId % u" • Periodo: "_s % period;
}

QString ExportLog::subtitle() const
{
    return u"Formato: "_s % format % u"\nPercorso: "_s % filePath % u"\nCreato: "_s % createdText(createdAt);
}

QString ExportLog::createdText(const std::optional<Timestamp> &createdAt)
{
    if (!createdAt)
        return u"-"_s;
    // The conversion to local time happens only here, for display; the record keeps the stored
    // timestamp.
    return createdAt->toDateTime().toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QList<MappingEntry> readMapping(const DocumentSnapshot &snapshot)
{
    const QVariant stored = snapshot.data().value(u"mapping"_s);
    if (!snapshot.exists() || valueKind(stored) != ValueKind::Map)
        return {};
    QList<MappingEntry> entries;
    const QVariantMap mapping = stored.toMap();
    // QVariantMap iterates in key order, compared as text, so the code "10" comes before "9".
    for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
        const ValueKind kind = valueKind(it.value());
        // One value of another type, such as the number 12, fails the whole read, so a caller
        // never receives a list with that entry silently left out. Null and invalid values are let
        // through.
        if (kind != ValueKind::String && kind != ValueKind::Null && it.value().isValid())
            throw BackendError(ErrorCode::InvalidArgument,
                               u"Il codice software della causale "_s % it.key() % u" non è un testo."_s);
        // Only the software code is trimmed; the internal code is the map key exactly as stored.
        entries.append({it.key(), kind == ValueKind::String ? it.value().toString().trimmed() : QString()});
    }
    return entries;
}

} // namespace tarvio
