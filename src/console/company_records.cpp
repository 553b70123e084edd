/*
 * Builds the starting documents of a company and its people: the company itself, its feature
 * flags, its three built-in roles and the user profiles. Nothing is stored here; the functions
 * return writes or maps, and the caller decides what is committed together. The text from
 * roleName() links the parts, since role ids are derived from it and roleFromName() reads it back.
 * Company and role documents get their times from the server at commit, a user document takes the
 * account's creation time.
 */
#include "console/company_records.h"

#include "protocol/field_value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

// Stored in new companies next to kTimezoneOffsetMinutes, so the two have to be changed together.
const QString CompanyRecords::kTimezoneId = u"Europe/Rome"_s;
const QString CompanyRecords::kCountryCode = u"+39"_s;

namespace {

// Fields a profile needs before the employee pages stop calling it incomplete.
const QStringList &requiredProfileFields()
{
    // Built once, on the first call, and shared afterwards. The order is also the order in which
    // missing fields are listed in the user document.
    static const QStringList fields{u"phone"_s, u"street"_s, u"streetNumber"_s, u"zipCode"_s,
                                    u"city"_s,  u"province"_s, u"birthDate"_s};
    return fields;
}

// Absent and blank fields both count as missing. A profile with just a phone and a city gives
// street, streetNumber, zipCode, province and birthDate.
QStringList missingProfileFields(const QVariantMap &profile)
{
    QStringList missing;
    for (const QString &field : requiredProfileFields()) {
        if (profile.value(field).toString().trimmed().isEmpty())
            missing.append(field);
    }
    return missing;
}

QVariantMap roleDocument(const QString &companyId, const QString &name, const QString &description,
                         QStringList permissions)
{
    // Sorts a copy, so the stored order does not depend on how permissionKeys() is arranged and
    // the caller's list stays as it was.
    permissions.sort();
    return {{u"companyId"_s, companyId},
            {u"name"_s, name},
            {u"description"_s, description},
            {u"permissions"_s, CompanyRecords::toList(permissions)},
            {u"createdAt"_s, FieldValue::serverTimestamp()},
            {u"updatedAt"_s, FieldValue::serverTimestamp()}};
}

} // namespace

// The names carry meaning for defaultPermissions(): a new key goes to administrators and managers
// unless it is excluded there, and to employees if it ends in ".view".
const QStringList &CompanyRecords::permissionKeys()
{
    static const QStringList keys{
        u"dashboard.view"_s,           u"employees.view"_s,
        u"employees.manage"_s,         u"employees.invite"_s,
        u"employees.filter"_s,         u"calendar.view"_s,
        u"calendar.manage"_s,          u"calendar.availability.view"_s,
        u"reports.view"_s,             u"settings.view"_s,
        u"settings.manage"_s,          u"company_details.view"_s,
        u"company_details.manage"_s,   u"groups_locations.view"_s,
        u"groups_locations.manage"_s,  u"meeting_organization.view"_s,
        u"meeting_organization.manage"_s, u"fuel.view"_s,
        u"fuel.manage"_s,
    };
    return keys;
}

QVariantMap CompanyRecords::defaultFeatureFlags()
{
    return {{u"rappresentanza"_s, false},   {u"employees"_s, true},
            {u"groupsLocations"_s, true},   {u"calendar"_s, true},
            {u"meetingOrganization"_s, true}, {u"weeklyReport"_s, true},
            {u"whatsappInvite"_s, true},    {u"mapSelection"_s, false},
            {u"carMeeting"_s, true},        {u"fuelManagement"_s, false},
            {u"assignedArea"_s, false},     {u"studioModule"_s, false},
            {u"studioLogs"_s, false},       {u"importContacts"_s, true},
            {u"appCustomization"_s, false}, {u"sampleProducts"_s, false}};
}

// These texts are stored in user documents and inside role ids, so changing one would cut the link
// to data already written.
QString CompanyRecords::roleName(BuiltInRole role)
{
    switch (role) {
    case BuiltInRole::Admin: return u"admin"_s;
    case BuiltInRole::Manager: return u"manager"_s;
    case BuiltInRole::Employee: return u"dipendente"_s;
    }
    // Reached just for a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new role lacks its name.
    return {};
}

// Ignores case and outer blanks, so " Admin " is found. Empty or unknown text gives no role, and
// it is up to the caller to choose a default.
std::optional<CompanyRecords::BuiltInRole> CompanyRecords::roleFromName(const QString &name)
{
    for (BuiltInRole role : {BuiltInRole::Admin, BuiltInRole::Manager, BuiltInRole::Employee}) {
        if (roleName(role) == name.trimmed().toLower())
            return role;
    }
    return std::nullopt;
}

// Company c1 and the manager role give c1_manager, which keeps the roles of different companies
// apart in the one collection.
QString CompanyRecords::defaultRoleId(const QString &companyId, BuiltInRole role)
{
    return companyId % u'_' % roleName(role);
}

// Filters the full list and keeps its order. Of the 19 keys an administrator gets all, a manager
// 16 (without settings.view, settings.manage and company_details.manage) and an employee the 10
// that end in ".view".
QStringList CompanyRecords::defaultPermissions(BuiltInRole role)
{
    const QStringList &all = permissionKeys();
    QStringList granted;
    for (const QString &key : all) {
        const bool makesAdmin = key == u"settings.manage" || key == u"company_details.manage";
        const bool keep = role == BuiltInRole::Admin
                       || (role == BuiltInRole::Manager && !makesAdmin && key != u"settings.view")
                       || (role == BuiltInRole::Employee && key.endsWith(u".view"));
        if (keep)
            granted.append(key);
    }
    return granted;
}

Write CompanyRecords::company(const QString &companyId, const QString &name, const QVariantMap &details)
{
    // The details go in first, so the fixed fields set below win over entries of the same name.
    QVariantMap data = details;
    data.insert(u"name"_s, name);
    data.insert(u"countryCode"_s, kCountryCode);
    data.insert(u"timezoneId"_s, kTimezoneId);
    data.insert(u"timezoneOffsetMinutes"_s, qint64(kTimezoneOffsetMinutes));
    data.insert(u"createdAt"_s, FieldValue::serverTimestamp());
    data.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
    Write write = Write::set(u"companies/"_s + companyId, data);
    // Makes the commit fail when the id is already taken, instead of replacing a company.
    write.precondition = Precondition::missing();
    return write;
}

// Has no precondition of its own, so it replaces flags already stored. Committed together with
// company(), it is covered by that write's precondition.
Write CompanyRecords::featureFlags(const QString &companyId)
{
    return Write::set(u"feature_flags/"_s + companyId,
                      {{u"flags"_s, defaultFeatureFlags()},
                       {u"notifyUsers"_s, false},
                       {u"updatedAt"_s, FieldValue::serverTimestamp()}});
}

// The names written here are for display; ids use the text from roleName(), so Amministratore is
// stored under an id ending in _admin. Like the flags, these writes carry no precondition.
QList<Write> CompanyRecords::defaultRoles(const QString &companyId)
{
    const auto roleWrite = [&](BuiltInRole role, const QString &name, const QString &description) {
        return Write::set(u"roles/"_s + defaultRoleId(companyId, role),
                          roleDocument(companyId, name, description, defaultPermissions(role)));
    };
    return {roleWrite(BuiltInRole::Admin, u"Amministratore"_s,
                      u"Gestisce l'azienda, le impostazioni e tutto il personale"_s),
            roleWrite(BuiltInRole::Manager, u"Manager"_s,
                      u"Coordina dipendenti, calendario, gruppi e luoghi di lavoro"_s),
            roleWrite(BuiltInRole::Employee, u"Dipendente"_s,
                      u"Timbra le sessioni di lavoro e consulta calendario e report"_s)};
}

QVariantMap CompanyRecords::userDocument(const Person &person, const Membership &membership,
                                         const QVariantMap &profile)
{
    // The profile is the base and the fields set below overwrite it, so it cannot change the
    // company, role or permissions.
    QVariantMap data = profile;
    const QStringList missing = missingProfileFields(profile);
    data.insert(u"companyId"_s, membership.companyId);
    data.insert(u"companyName"_s, membership.companyName);
    data.insert(u"role"_s, membership.role);
    data.insert(u"roleId"_s, membership.roleId);
    data.insert(u"permissions"_s, toList(membership.permissions));
    data.insert(u"groups"_s, toList(membership.groups));
    data.insert(u"name"_s, person.name);
    data.insert(u"surname"_s, person.surname);
    data.insert(u"email"_s, person.email);
    data.insert(u"createdAt"_s, QVariant::fromValue(person.createdAt));
    // Both fields come from the same list, so the flag is true exactly when the list is empty.
    data.insert(u"profileCompleted"_s, missing.isEmpty());
    data.insert(u"missingProfileFields"_s, toList(missing));
    // Keeps a count that the profile brought along and starts at 0 otherwise.
    if (!data.contains(u"servicesCompleted"_s))
        data.insert(u"servicesCompleted"_s, qint64(0));
    return data;
}

// Splits at the first blank after tidying the spaces: "  Anna  De Luca " gives Anna and De Luca. A
// single word leaves the surname empty, and empty text gives two empty strings.
std::pair<QString, QString> CompanyRecords::splitFullName(const QString &fullName)
{
    const QString simplified = fullName.simplified();
    const qsizetype blank = simplified.indexOf(u' ');
    if (blank < 0)
        return {simplified, QString()};
    return {simplified.left(blank), simplified.mid(blank + 1)};
}

// Wraps each text in a variant, so documents hold a general list of values and not a QStringList.
// No texts give an empty list, not a null value.
QVariantList CompanyRecords::toList(const QStringList &texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(text);
    return list;
}

} // namespace tarvio
