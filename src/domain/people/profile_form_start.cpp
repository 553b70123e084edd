/*
 * Works out what the profile form shows when it opens. startingProfileValues() takes an employee's
 * own data where there is one and the invitation's prefill otherwise, then calls
 * startingCertificate() for each ticked certificate. These are plain functions without shared
 * state, and they read no backend: employee, prefill and catalogue must be fetched beforehand.
 */
#include "profile_form_start.h"

#include "domain/company/country_dial_codes.h"
#include "domain/people/profile_save_request.h"

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

constexpr int kMaxValidityYears = 1000;

// Keeps the calendar day and drops the time; an id without an entry gives nothing, which lets the
// caller apply its fallbacks.
std::optional<QDate> storedDate(const QMap<QString, QDateTime> &dates, const QString &id)
{
    const auto it = dates.constFind(id);
    return it == dates.cend() ? std::nullopt : std::optional(it->date());
}

} // namespace

// With only a renewal of 2024-05-10 stored, both dates open as that day. With only an issue date
// stored, it is kept and the renewal becomes today. With neither, both are today.
CertificateDetails startingCertificate(const QString &id, const std::optional<Employee> &employee,
                                       const QList<CompanyCertificate> &catalogue)
{
    CertificateDetails details{id, std::nullopt, std::nullopt, {}};
    std::optional<int> years;
    if (employee) {
        details.renewalDate = storedDate(employee->certificateRenewals, id);
        details.issueDate = storedDate(employee->certificateIssueDates, id);
        if (!details.issueDate)
            details.issueDate = details.renewalDate;
        // contains() separates a stored number from the default that value() gives for a missing
        // id; without it the catalogue would never be asked.
        if (employee->certificateValidityYears.contains(id))
            years = employee->certificateValidityYears.value(id);
    }
    if (!years) {
        for (const CompanyCertificate &entry : catalogue) {
            if (entry.id == id) {
                years = entry.validityYears;
                break;
            }
        }
    }
    // A stored 0 opens as "1" and 5000 as "1000".
    details.validityText = QString::number(std::clamp(years.value_or(1), 1, kMaxValidityYears));
    // Without stored dates the form starts at today, as its pickers do, so that a save of
    // certificates the user cannot see (an empty catalogue hides their dates) still goes through.
    if (!details.renewalDate)
        details.renewalDate = QDate::currentDate();
    if (!details.issueDate)
        details.issueDate = details.renewalDate;
    return details;
}

ProfileFormValues startingProfileValues(const std::optional<Employee> &employee,
                                        const ProfileFormPrefill &prefill,
                                        const QList<CompanyCertificate> &catalogue)
{
    ProfileFormValues values;
    values.employee = employee;
    values.companyId = prefill.companyId;
    values.inviteToken = prefill.inviteToken;
    values.lockedGroupId = prefill.lockedGroupId;
    values.inviteMode = prefill.inviteMode;
    values.catalogue = catalogue;
    // The calling code is settled in steps, the later one winning: the default of the struct, the
    // company's code here, then the code found in the phone number below. The order must stay, or
    // the company's code would replace the one in the number.
    if (prefill.companyCountryCode && !prefill.companyCountryCode->isEmpty())
        values.countryCode = *prefill.companyCountryCode;

    // For an employee these three come from the record even when empty. The phone differs: an
    // employee without one still takes the prefilled number.
    values.name = employee ? employee->name : prefill.name.value_or(QString());
    values.surname = employee ? employee->surname : prefill.surname.value_or(QString());
    values.email = employee ? employee->email : prefill.email.value_or(QString());
    const PhoneParts phone = splitPhoneNumber(employee && employee->phone ? *employee->phone
                                                                          : prefill.phone.value_or(QString()));
    if (phone.code)
        values.countryCode = *phone.code;
    values.phoneNumber = phone.number;
    if (employee) {
        values.street = employee->street.value_or(QString());
        values.streetNumber = employee->streetNumber.value_or(QString());
        values.zipCode = employee->zipCode.value_or(QString());
        values.city = employee->city.value_or(QString());
        values.province = employee->province.value_or(QString());
        values.birthDate = employee->birthDate.value_or(QString());
        values.hasCar = employee->hasCar.value_or(false);
        values.photoUrl = employee->photoUrl;
        // Records without the flag count as licensed when they have a licence class.
        values.hasDriverLicense = employee->hasDriverLicense.value_or(employee->licenseType.has_value());
        values.licenseType = employee->licenseType;
        for (auto it = employee->certificatePhotos.cbegin(); it != employee->certificatePhotos.cend(); ++it)
            values.certificatePhotoUrls.insert(it.key(), it.value());
        // Repeated ids are dropped so that each certificate gets one entry in the form.
        QStringList ticked;
        for (const QString &id : employee->certificates)
            if (!ticked.contains(id))
                ticked << id;
        for (const QString &id : std::as_const(ticked))
            values.certificates << startingCertificate(id, employee, catalogue);
    }
    // Only an absent class becomes "B"; a stored empty one stays and has to be chosen by the user.
    if (!values.licenseType && values.hasDriverLicense)
        values.licenseType = u"B"_s;

    // The invitation's group comes before the employee's first one, and a blank id counts as none.
    values.selectedGroupId = normalizeGroupId(prefill.lockedGroupId);
    if (!values.selectedGroupId && employee && !employee->groups.isEmpty())
        values.selectedGroupId = normalizeGroupId(employee->groups.first());
    // Remembered apart from the selection, so that requestGroups() can later tell which group the
    // user replaced.
    values.shownGroupId = values.selectedGroupId;
    return values;
}

} // namespace tarvio
