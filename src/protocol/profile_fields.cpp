/*
 * Holds the table of user document fields and the length checks that read it. A caller looks a
 * field up by name, and the text check goes through the same lookup, then words its Italian
 * message from the row's label and bound. The table is constant, so there is no state to set up
 * first.
 */
#include "protocol/profile_fields.h"

using namespace Qt::StringLiterals;

namespace tarvio::profile_fields {

namespace {

constexpr qsizetype kMaxText = 500;
constexpr qsizetype kMaxEntries = 200;

// The third column depends on the kind: characters for a text or an address, entries for a list,
// and 0 where no length applies.
const Field kFields[] = {
    // the profile
    {"name"_L1, Kind::Text, kMaxText, u"Nome"},
    {"surname"_L1, Kind::Text, kMaxText, u"Cognome"},
    {"email"_L1, Kind::Text, 320, u"Email"},
    {"phone"_L1, Kind::Text, 50, u"Telefono"},
    {"street"_L1, Kind::Text, kMaxText, u"Via"},
    {"streetNumber"_L1, Kind::Text, 50, u"Numero civico"},
    {"zipCode"_L1, Kind::Text, 50, u"CAP"},
    {"city"_L1, Kind::Text, kMaxText, u"Città"},
    {"province"_L1, Kind::Text, kMaxText, u"Provincia"},
    {"birthDate"_L1, Kind::Text, 50, u"Data di nascita"},
    {"hasDriverLicense"_L1, Kind::Flag, 0, u"Patente"},
    {"licenseType"_L1, Kind::Text, 10, u"Tipo di patente"},
    {"hasCar"_L1, Kind::Flag, 0, u"Auto"},
    {"certificates"_L1, Kind::TextList, kMaxEntries, u"Attestati"},
    {"photoUrl"_L1, Kind::FileUrl, kMaxUrlLength, u"Foto"},
    {"updatedAt"_L1, Kind::Timestamp, 0, u"Ultima modifica"},
    // the groups, which only those who manage them change
    {"groups"_L1, Kind::TextList, kMaxEntries, u"Gruppi"},
    // the device binding
    {"approvedDeviceId"_L1, Kind::Text, kMaxEntryLength, u"Dispositivo approvato"},
    {"approvedDeviceInfo"_L1, Kind::Text, kMaxText, u"Descrizione del dispositivo"},
    {"deviceApprovedAt"_L1, Kind::Timestamp, 0, u"Data di approvazione"},
    {"pendingDeviceId"_L1, Kind::Text, kMaxEntryLength, u"Dispositivo in attesa"},
    {"pendingDeviceInfo"_L1, Kind::Text, kMaxText, u"Descrizione del dispositivo in attesa"},
    // the guided tours
    {"onboardingFlags"_L1, Kind::TextList, kMaxEntries, u"Guide viste"},
    {"onboarding"_L1, Kind::Removed, 0, u"Guide viste"},
};

} // namespace

// Exact, case-sensitive match; the pointer leads into the constant table, so it stays valid and is
// not the caller's to free.
const Field *find(const QString &name)
{
    for (const Field &field : kFields)
        if (field.name == name)
            return &field;
    return nullptr;
}

QString tooLongMessage(const Field &field)
{
    return u"Il campo "_s + field.label.toString() + u" è troppo lungo (al massimo "_s + QString::number(field.bound)
        + u" caratteri)."_s;
}

QString firstTooLong(const QList<std::pair<QString, QString>> &values)
{
    for (const auto &[key, text] : values) {
        const Field *field = find(key);
        // Outer spaces do not count: a 50-character phone with a trailing space passes, 51
        // characters inside fail. Length is in UTF-16 units, so an emoji outside the basic plane
        // counts as two.
        if (field && field->kind == Kind::Text && text.trimmed().size() > field->bound)
            return tooLongMessage(*field);
    }
    return {};
}

} // namespace tarvio::profile_fields
