/*
 * Derives the texts an employee's details show from the record and the company's certificate
 * types. certificateTooltip() looks up the renewal by certificate id and leaves the date
 * arithmetic to certificateExpiry(); the other functions each format fields of the record.
 */
#include "domain/people/employee_details.h"


#include <QStringList>

namespace tarvio {

using namespace Qt::StringLiterals;

std::optional<QDate> certificateExpiry(const std::optional<QDateTime> &renewal, const std::optional<int> &validityYears)
{
    if (!renewal || !validityYears || *validityYears < 1)
        return std::nullopt;
    const QDate day = renewal->date();
    // Counts days from the first of the target month, because a QDate built directly from a
    // missing day would be invalid. 29 February 2024 plus one year is 1 February 2025 plus 28
    // days, so 1 March 2025.
    return QDate(day.year() + *validityYears, day.month(), 1).addDays(day.day() - 1);
}

QString certificateTooltip(const Employee &employee, const CompanyCertificate &certificate)
{
    QStringList lines;
    const auto renewal = employee.certificateRenewals.constFind(certificate.id);
    std::optional<QDateTime> renewed;
    if (renewal != employee.certificateRenewals.constEnd()) {
        renewed = *renewal;
        lines << u"Ultimo rinnovo: "_s + renewal->date().toString(u"dd/MM/yyyy"_s);
    }
    // A type with a validity but no recorded renewal gets no expiry line at all.
    if (const std::optional<QDate> expiry = certificateExpiry(renewed, certificate.validityYears))
        lines << u"Scadenza: "_s + expiry->toString(u"dd/MM/yyyy"_s);
    else if (!certificate.validityYears)
        lines << u"Scadenza: non prevista"_s;
    return lines.join(u'\n');
}

QString employeeInitials(const Employee &employee)
{
    return (employee.name.left(1) + employee.surname.left(1)).toUpper();
}

QString employeeAddressLine(const Employee &employee)
{
    QStringList parts;
    for (const std::optional<QString> &part :
         {employee.street, employee.streetNumber, employee.zipCode, employee.city, employee.province}) {
        if (part && !part->isEmpty())
            parts << *part;
    }
    return parts.join(u", "_s);
}

QString drivingLicenceText(const Employee &employee)
{
    // An unset flag counts as no licence, just like false.
    if (employee.hasDriverLicense != true)
        return u"Non posseduta"_s;
    return employee.licenseType.value_or(u"Presente"_s);
}

} // namespace tarvio
