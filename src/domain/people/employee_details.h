#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/employee.h"

#include <QDate>
#include <QString>

#include <optional>

namespace tarvio {

// The renewal's year plus the catalogue's validity, on the renewal's month and day; a day the
// target month lacks (29 February) rolls over into the next month. None without a renewal or
// with a validity below one year.
std::optional<QDate> certificateExpiry(const std::optional<QDateTime> &renewal, const std::optional<int> &validityYears);

// The lines of a certificate chip's tooltip: "Ultimo rinnovo: dd/MM/yyyy", "Scadenza: dd/MM/yyyy"
// or, for a certificate type without validity, "Scadenza: non prevista"; empty without lines.
QString certificateTooltip(const Employee &employee, const CompanyCertificate &certificate);

// The first character of name and of surname, upper-cased.
QString employeeInitials(const Employee &employee);
// The non-empty address parts joined by ", "; empty when there are none.
QString employeeAddressLine(const Employee &employee);
// The licence class, "Presente" without a class, "Non posseduta" without a licence.
QString drivingLicenceText(const Employee &employee);

} // namespace tarvio
