/*
 * Takes the profile form from the entered values to the save request, and reads the server's
 * reply. checkProfileForm() comes first: it returns the first refusal as text for the user, and it
 * also settles selectedGroupId in the values it is given. buildUpdateProfileRequest() then turns
 * those values and the photo addresses into the request map, with requestGroups() deciding the
 * group list. readProfileSaveResult() turns the reply into an outcome with a message. Nothing here
 * calls the backend; sending the request and uploading photos are left to the caller.
 */
#include "profile_save_request.h"

#include "protocol/profile_fields.h"
#include "domain/company/country_dial_codes.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

#include <QFileInfo>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

// Sent as the role of someone registering by invitation who has no stored role.
const QString kEmployeeRole = u"dipendente"_s;

// Blank input is sent as an explicit null, so an emptied field differs from a key that is left
// out.
QVariant textOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(trimmed);
}

// Falls back to the id, so a refusal can still point at a certificate that the catalogue does not
// list.
QString certificateName(const ProfileFormValues &values, const QString &id)
{
    for (const CompanyCertificate &entry : values.catalogue)
        if (entry.id == id)
            return entry.name;
    return id;
}

QString quoted(const QString &prefix, const QString &name)
{
    return prefix % u" \"" % name % u"\".";
}

// Accepts whole numbers above zero: " 5 " gives 5, while "", "0", "-1" and "2.5" give nothing. The
// check and the request both use it, so they agree on what is valid.
std::optional<int> validityYears(const QString &text)
{
    bool ok = false;
    const int years = text.trimmed().toInt(&ok);
    return ok && years > 0 ? std::optional(years) : std::nullopt;
}

// Stops at the first problem, going through the certificates in form order and asking for renewal
// date, issue date and validity in turn. An empty text means that all passed.
QString checkCertificates(const ProfileFormValues &values)
{
    for (const CertificateDetails &certificate : values.certificates) {
        const QString name = certificateName(values, certificate.id);
        if (!certificate.renewalDate)
            return quoted(u"Seleziona la data di rinnovo per l'attestato"_s, name);
        if (!certificate.issueDate)
            return quoted(u"Seleziona la data di conseguimento per l'attestato"_s, name);
        if (!validityYears(certificate.validityText))
            return quoted(u"Inserisci la validita in anni per l'attestato"_s, name);
    }
    return {};
}

// Compares trimmed ids and writes the trimmed choice back. With "g1" locked, a choice of " g1 "
// passes and is stored as "g1", while "g2" is refused with the name of g1, or its id when
// groupNames lacks it.
QString checkInviteGroup(ProfileFormValues &values)
{
    const std::optional<QString> locked = normalizeGroupId(values.lockedGroupId);
    const std::optional<QString> chosen = normalizeGroupId(values.selectedGroupId);
    // An invitation without a group (a personal link made with "Nessun gruppo") assigns none,
    // and a newcomer signed out could list none to choose from.
    if (!locked) {
        values.selectedGroupId = chosen;
        return {};
    }
    if (!chosen)
        return u"Seleziona il gruppo assegnato dall'invito."_s;
    if (locked && *chosen != *locked)
        return u"Seleziona il gruppo assegnato dall'invito: "_s % values.groupNames.value(*locked, *locked) % u'.';
    values.selectedGroupId = chosen;
    return {};
}

// Local midnight of the day, as the stored certificate dates read.
QString isoDate(const QDate &date)
{
    // startOfDay() gives the first valid moment of the day, which matters where a clock change
    // skips midnight. The text carries no zone: 2024-05-10 normally becomes
    // 2024-05-10T00:00:00.000.
    return date.startOfDay().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s);
}

} // namespace

// The result has no dot. "Photo.JPG" gives "jpg", "scan" with type image/png gives "png", and
// "jpg" is the last resort when the type is unknown too.
QString PickedImage::suffix() const
{
    const QString own = QFileInfo(fileName).suffix().toLower();
    if (!own.isEmpty())
        return own;
    const QString preferred = QMimeDatabase().mimeTypeForName(contentType).preferredSuffix();
    return preferred.isEmpty() ? u"jpg"_s : preferred;
}

// Blank and absent ids both become "no group". Ids go through here before they are compared, so
// stray spaces cannot make equal groups look different.
std::optional<QString> normalizeGroupId(const std::optional<QString> &groupId)
{
    if (!groupId || groupId->trimmed().isEmpty())
        return std::nullopt;
    return groupId->trimmed();
}

// Marks all faulty fields at once, keyed by field name, whereas checkProfileForm() gives a single
// text and does not look at name, surname or email for being blank. The two complete each other.
QMap<QString, QString> profileFieldErrors(const ProfileFormValues &values)
{
    QMap<QString, QString> errors;
    if (values.name.trimmed().isEmpty())
        errors.insert(u"name"_s, u"Campo obbligatorio"_s);
    if (values.surname.trimmed().isEmpty())
        errors.insert(u"surname"_s, u"Campo obbligatorio"_s);
    if (values.email.trimmed().isEmpty())
        errors.insert(u"email"_s, u"Campo obbligatorio"_s);
    else if (!values.email.contains(u'@'))
        errors.insert(u"email"_s, u"Inserisci un indirizzo email valido"_s);
    if (values.hasDriverLicense && values.licenseType.value_or(QString()).isEmpty())
        errors.insert(u"licenseType"_s, u"Seleziona il tipo di patente"_s);
    return errors;
}

// An empty result lets the save go on. The phone is measured with its calling code in front, as
// that is the form in which buildUpdateProfileRequest() sends it. The values are not const because
// the group may be filled in or trimmed here, so the request must be built from the same object
// afterwards.
QString checkProfileForm(ProfileFormValues &values)
{
    // The bounds the server keeps, told before an account is made or a photo uploaded.
    const QString tooLong = profile_fields::firstTooLong({{u"name"_s, values.name},
                                                          {u"surname"_s, values.surname},
                                                          {u"email"_s, values.email},
                                                          {u"phone"_s, combinePhoneNumber(values.countryCode, values.phoneNumber)},
                                                          {u"street"_s, values.street},
                                                          {u"streetNumber"_s, values.streetNumber},
                                                          {u"zipCode"_s, values.zipCode},
                                                          {u"city"_s, values.city},
                                                          {u"province"_s, values.province},
                                                          {u"birthDate"_s, values.birthDate}});
    if (!tooLong.isEmpty())
        return tooLong;
    // Must come before checkInviteGroup(), which refuses an invitation that has a group but no
    // choice. A choice already made is left alone and checked there.
    if (values.inviteMode && !values.selectedGroupId)
        values.selectedGroupId = normalizeGroupId(values.lockedGroupId);
    if (values.needsAccount) {
        // Spaces around the password do not count: " abc12 " has five characters and is refused.
        const QString password = values.password.trimmed();
        if (password.size() < 6)
            return u"La password deve avere almeno 6 caratteri."_s;
        if (password != values.confirmPassword.trimmed())
            return u"Le password non coincidono."_s;
    }
    if (values.hasDriverLicense && values.licenseType.value_or(QString()).isEmpty())
        return u"Seleziona il tipo di patente posseduta."_s;
    if (values.inviteMode) {
        const QString refusal = checkInviteGroup(values);
        if (!refusal.isEmpty())
            return refusal;
    }
    return checkCertificates(values);
}

// The chosen group takes the place of the one the form showed, and the employee's other groups
// stay. With groups g1, g2, g3 and g1 shown, choosing g4 gives g4, g2, g3; choosing g2 gives g2,
// g3; choosing none gives g2, g3.
QStringList requestGroups(const ProfileFormValues &values)
{
    const std::optional<QString> chosen = normalizeGroupId(values.selectedGroupId);
    // A newcomer or an invitation has no other groups to preserve, so the choice is the whole
    // list.
    if (values.inviteMode || !values.employee)
        return chosen ? QStringList{*chosen} : QStringList();
    const std::optional<QString> shown = normalizeGroupId(values.shownGroupId);
    QStringList groups;
    for (const QString &group : values.employee->groups) {
        const QString id = group.trimmed();
        // An empty text marks the shown group as removed when nothing is chosen; the test below
        // then drops it, along with blank stored ids.
        const QString kept = shown && id == *shown ? chosen.value_or(QString()) : id;
        if (!kept.isEmpty() && !groups.contains(kept))
            groups << kept;
    }
    // Needed when the shown group was not among the employee's, for instance for an employee
    // without groups: the loop then had nothing to replace.
    if (chosen && !groups.contains(*chosen))
        groups << *chosen;
    return groups;
}

// Photo addresses come from the arguments and not from the values, so the caller has to pass the
// ones to keep together with the new ones; an absent photoUrl is sent as null.
QVariantMap buildUpdateProfileRequest(const ProfileFormValues &values,
                                      const std::optional<QString> &photoUrl,
                                      const QMap<QString, QString> &certificatePhotos)
{
    QVariantList certificates;
    QVariantMap renewals;
    QVariantMap issueDates;
    QVariantMap validity;
    for (const CertificateDetails &certificate : values.certificates) {
        certificates << certificate.id;
        // A certificate stays in the list even when a detail is absent or unreadable; just its
        // entry in that map is left out. After checkProfileForm() has passed, all three are
        // present.
        if (certificate.renewalDate)
            renewals.insert(certificate.id, isoDate(*certificate.renewalDate));
        if (certificate.issueDate)
            issueDates.insert(certificate.id, isoDate(*certificate.issueDate));
        if (const std::optional<int> years = validityYears(certificate.validityText))
            validity.insert(certificate.id, *years);
    }
    QVariantMap photos;
    for (auto it = certificatePhotos.cbegin(); it != certificatePhotos.cend(); ++it)
        photos.insert(it.key(), it.value());
    const QString phone = combinePhoneNumber(values.countryCode, values.phoneNumber);
    const QStringList groups = requestGroups(values);

    // Name, surname and email are sent as text even when empty, while the optional texts become
    // null when blank. The licence class is sent only with the licence, so a class left over in
    // the form is not stored.
    QVariantMap request{
        {u"companyId"_s, values.companyId},
        {u"name"_s, values.name.trimmed()},
        {u"surname"_s, values.surname.trimmed()},
        {u"email"_s, values.email.trimmed()},
        {u"phone"_s, textOrNull(phone)},
        {u"street"_s, textOrNull(values.street)},
        {u"streetNumber"_s, textOrNull(values.streetNumber)},
        {u"zipCode"_s, textOrNull(values.zipCode)},
        {u"city"_s, textOrNull(values.city)},
        {u"province"_s, textOrNull(values.province)},
        {u"birthDate"_s, textOrNull(values.birthDate)},
        {u"hasDriverLicense"_s, values.hasDriverLicense},
        {u"licenseType"_s, values.hasDriverLicense ? textOrNull(values.licenseType.value_or(QString()))
                                                   : QVariant::fromValue(nullptr)},
        {u"hasCar"_s, values.hasCar},
        {u"certificates"_s, certificates},
        {u"groups"_s, QVariant(QVariantList(groups.cbegin(), groups.cend()))},
        {u"certificateRenewals"_s, renewals},
        {u"certificateIssueDates"_s, issueDates},
        {u"certificateValidityYears"_s, validity},
        {u"certificatePhotos"_s, photos},
        {u"photoUrl"_s, photoUrl ? QVariant(*photoUrl) : QVariant::fromValue(nullptr)},
    };
    // A stored role wins, so editing someone does not change their role, even when an invitation
    // token is present. When neither a stored role nor an invitation gives one, both role keys are
    // left out instead of being sent empty.
    const QString storedRole = values.employee ? values.employee->roleId.value_or(QString()).trimmed() : QString();
    const QString role = !storedRole.isEmpty() ? storedRole
                         : values.isInviteRegistration() ? kEmployeeRole
                                                         : QString();
    if (!role.isEmpty()) {
        request.insert(u"roleId"_s, role);
        request.insert(u"role"_s, role);
    }
    // Present only when an existing employee is edited; a newcomer's request carries no userId.
    if (values.employee)
        request.insert(u"userId"_s, values.employee->userId);
    if (values.inviteToken)
        request.insert(u"inviteToken"_s, *values.inviteToken);
    return request;
}

// A reply that is not a map is read as an empty one, which counts as complete with nothing
// missing.
ProfileSaveOutcome readProfileSaveResult(const QVariant &result)
{
    const QVariantMap map = valueKind(result) == ValueKind::Map ? result.toMap() : QVariantMap();
    QStringList missing;
    const QVariant listed = map.value(u"missingFields"_s);
    if (valueKind(listed) == ValueKind::Array) {
        for (const QVariant &entry : listed.toList()) {
            // An entry of another type rejects the whole reply, since skipping it could hide a
            // missing field.
            if (valueKind(entry) != ValueKind::String)
                throw BackendError(ErrorCode::InvalidArgument,
                                   u"Risposta non valida: missingFields contiene un valore che non e' un testo."_s);
            missing << entry.toString();
        }
    }
    const QVariant completed = map.value(u"profileCompleted"_s);
    // Only a real boolean is believed; otherwise an empty list decides. With "phone" listed and no
    // flag, the profile is incomplete and the message ends in "phone". With the flag true, the
    // list is ignored and missingFields stays empty.
    const bool known = valueKind(completed) == ValueKind::Boolean;
    ProfileSaveOutcome outcome;
    outcome.complete = known ? completed.toBool() : missing.isEmpty();
    if (!outcome.complete && !missing.isEmpty()) {
        outcome.missingFields = missing;
        outcome.message = u"Profilo salvato. Mancano ancora: "_s % missing.join(u", "_s);
    } else {
        outcome.complete = true;
        outcome.message = u"Profilo salvato con successo!"_s;
    }
    return outcome;
}

} // namespace tarvio
