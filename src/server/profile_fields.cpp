/*
 * Judges single profile values against one table that gives each known field its kind, bound and
 * label. A caller looks the field up with find, which gives null for an unknown name, and passes
 * the row to violation, which picks the check by kind. The answer is an Italian message naming the
 * field's label, or an empty string when the value is acceptable. Nothing is changed or stored on
 * the way.
 */
#include "profile_fields.h"

#include "file_store.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

#include <iterator>

namespace tarvio::profile_fields {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMaxText = 500;
constexpr qsizetype kMaxEntries = 200;

// The bound counts characters for Text and FileUrl but entries for TextList; the other kinds
// ignore it and carry 0.
const Field kFields[] = {
    // the profile
    {"name"_L1, Kind::Text, kMaxText, "Nome"_L1},
    {"surname"_L1, Kind::Text, kMaxText, "Cognome"_L1},
    {"email"_L1, Kind::Text, 320, "Email"_L1},
    {"phone"_L1, Kind::Text, 50, "Telefono"_L1},
    {"street"_L1, Kind::Text, kMaxText, "Via"_L1},
    {"streetNumber"_L1, Kind::Text, 50, "Numero civico"_L1},
    {"zipCode"_L1, Kind::Text, 50, "CAP"_L1},
    {"city"_L1, Kind::Text, kMaxText, "Città"_L1},
    {"province"_L1, Kind::Text, kMaxText, "Provincia"_L1},
    {"birthDate"_L1, Kind::Text, 50, "Data di nascita"_L1},
    {"hasDriverLicense"_L1, Kind::Flag, 0, "Patente"_L1},
    {"licenseType"_L1, Kind::Text, 10, "Tipo di patente"_L1},
    {"hasCar"_L1, Kind::Flag, 0, "Auto"_L1},
    {"certificates"_L1, Kind::TextList, kMaxEntries, "Attestati"_L1},
    {"photoUrl"_L1, Kind::FileUrl, kMaxUrlLength, "Foto"_L1},
    {"updatedAt"_L1, Kind::Timestamp, 0, "Ultima modifica"_L1},
    // the groups, which only those who manage them change
    {"groups"_L1, Kind::TextList, kMaxEntries, "Gruppi"_L1},
    // the device binding
    {"approvedDeviceId"_L1, Kind::Text, kMaxEntryLength, "Dispositivo approvato"_L1},
    {"approvedDeviceInfo"_L1, Kind::Text, kMaxText, "Descrizione del dispositivo"_L1},
    {"deviceApprovedAt"_L1, Kind::Timestamp, 0, "Data di approvazione"_L1},
    {"pendingDeviceId"_L1, Kind::Text, kMaxEntryLength, "Dispositivo in attesa"_L1},
    {"pendingDeviceInfo"_L1, Kind::Text, kMaxText, "Descrizione del dispositivo in attesa"_L1},
    // the guided tours
    {"onboardingFlags"_L1, Kind::TextList, kMaxEntries, "Guide viste"_L1},
    {"onboarding"_L1, Kind::Removed, 0, "Guide viste"_L1},
};

// The bound is passed apart from the field because a list's own bound counts its entries, not the
// characters of one.
QString tooLong(const Field &field, qsizetype bound)
{
    return u"Il campo «%1» supera %2 caratteri."_s.arg(field.label).arg(bound);
}

// Null passes, so a text can be emptied that way. The length is in UTF-16 units: with a bound of
// 500, 500 pass and 501 are refused.
QString textViolation(const Field &field, const QVariant &value)
{
    if (valueKind(value) == ValueKind::Null)
        return {};
    if (valueKind(value) != ValueKind::String)
        return u"Il campo «%1» deve essere un testo."_s.arg(field.label);
    return value.toString().size() > field.bound ? tooLong(field, field.bound) : QString();
}

// Unlike a text, a list may not be null, though it may be empty. Duplicate entries are not looked
// for, and the first bad entry decides the message.
QString listViolation(const Field &field, const QVariant &value)
{
    if (valueKind(value) != ValueKind::Array)
        return u"Il campo «%1» deve essere una lista."_s.arg(field.label);
    const QVariantList entries = value.toList();
    if (entries.size() > field.bound)
        return u"Il campo «%1» ha più di %2 elementi."_s.arg(field.label).arg(field.bound);
    for (const QVariant &entry : entries) {
        if (valueKind(entry) != ValueKind::String)
            return u"Il campo «%1» deve contenere solo testi."_s.arg(field.label);
        if (entry.toString().size() > kMaxEntryLength)
            return tooLong(field, kMaxEntryLength);
    }
    return {};
}

// The length is measured before trimming, so surrounding blanks count towards it. A blank address
// passes like null, and without a file store nothing else does.
QString urlViolation(const Field &field, const QVariant &value, const FileStore *files)
{
    if (valueKind(value) == ValueKind::Null)
        return {};
    const QString text = textViolation(field, value);
    if (!text.isEmpty())
        return text;
    const QString url = value.toString().trimmed();
    if (url.isEmpty() || isOwnFileUrl(files, url))
        return {};
    return u"Il campo «%1» accetta solo indirizzi di file di questo server."_s.arg(field.label);
}

} // namespace

bool isOwnFileUrl(const FileStore *files, const QString &url)
{
    if (!files || !files->isOwnUrl(url))
        return false;
    // An address can pass isOwnUrl and still name no valid path; pathFromUrl then throws, which
    // here only means "no".
    try {
        files->pathFromUrl(url);
        return true;
    } catch (const BackendError &) {
        return false;
    }
}

// Names are compared exactly, case included. The pointer leads into the static table, so it stays
// valid and is never freed.
const Field *find(const QString &name)
{
    for (const Field &field : kFields)
        if (field.name == name)
            return &field;
    return nullptr;
}

QString violation(const Field &field, const QVariant &value, const FileStore *files)
{
    switch (field.kind) {
    case Kind::Text:
        return textViolation(field, value);
    case Kind::Flag:
        return valueKind(value) == ValueKind::Boolean ? QString()
                                                       : u"Il campo «%1» deve essere vero o falso."_s.arg(field.label);
    case Kind::TextList:
        return listViolation(field, value);
    case Kind::FileUrl:
        return urlViolation(field, value, files);
    case Kind::Timestamp:
        return valueKind(value) == ValueKind::Timestamp ? QString()
                                                         : u"Il campo «%1» deve essere una data."_s.arg(field.label);
    // Refuses whatever value comes, null included.
    case Kind::Removed:
        return u"Il campo «%1» si può solo eliminare."_s.arg(field.label);
    }
    // A kind without a case above would end here and be accepted, so a new Kind needs its own
    // case.
    return {};
}

} // namespace tarvio::profile_fields
