#pragma once

#include "domain/people/profile_form_values.h"
#include "domain/people/profile_group_choices.h"

namespace tarvio {

// What the profile form opens with besides the employee: the invitation's prefills and the
// company's calling code.
struct ProfileFormPrefill {
    QString companyId;
    std::optional<QString> inviteToken;
    std::optional<QString> lockedGroupId;
    bool inviteMode = false;
    std::optional<QString> companyCountryCode;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> surname;
    std::optional<QString> phone;
    // In invite mode, what the invitation told of the company: the groups it assigns and the
    // certificate types, since a newcomer signed out reads neither.
    QList<GroupOption> inviteGroups;
    QList<CompanyCertificate> inviteCatalogue;
};

// The ticked certificate's details as the form shows them first: the stored dates (the issue
// date falling back to the renewal date; today when none is stored) and the stored
// validity, else the catalogue's, else one year, kept between 1 and 1000.
CertificateDetails startingCertificate(const QString &id, const std::optional<Employee> &employee,
                                       const QList<CompanyCertificate> &catalogue);

// The form's values when it opens, for an employee being edited or a newcomer.
ProfileFormValues startingProfileValues(const std::optional<Employee> &employee,
                                        const ProfileFormPrefill &prefill,
                                        const QList<CompanyCertificate> &catalogue);

} // namespace tarvio
