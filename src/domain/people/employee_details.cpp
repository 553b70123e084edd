#include "domain/people/employee_details.h"

#include "backend/documents.h"
#include "domain/company/collection_names.h"

#include <QStringList>

namespace tarvio {

using namespace Qt::StringLiterals;

std::optional<QDate> certificateExpiry(const std::optional<QDateTime> &renewal, const std::optional<int> &validityYears)
{
    if (!renewal || !validityYears || *validityYears < 1)
        return std::nullopt;
    const QDate day = renewal->date();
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
    if (employee.hasDriverLicense != true)
        return u"Non posseduta"_s;
    return employee.licenseType.value_or(u"Presente"_s);
}

RoleNames::RoleNames(Documents &documents, QObject *parent) : QObject(parent), m_documents(&documents) {}

std::optional<QString> RoleNames::name(const QString &roleId)
{
    const auto known = m_names.constFind(roleId);
    if (known != m_names.constEnd())
        return *known;
    m_names.insert(roleId, std::nullopt);
    read(roleId);
    return std::nullopt;
}

QCoro::Task<void> RoleNames::read(QString roleId)
{
    QPointer<RoleNames> self(this);
    QString name = roleId;
    try {
        if (m_documents) {
            const DocumentSnapshot role = co_await m_documents->doc(collections::kRoles % u'/' % roleId).get();
            const QVariant stored = role.get(u"name"_s);
            if (stored.typeId() == QMetaType::QString)
                name = stored.toString();
        }
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    m_names.insert(roleId, name);
    Q_EMIT resolved(roleId);
}

} // namespace tarvio
