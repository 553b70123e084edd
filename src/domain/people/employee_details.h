#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/employee.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace tarvio {

class Documents;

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

// The names of role documents, read once per role id and kept as long as this object lives. A
// role that cannot be read, or whose name is no text, is named by its id.
class RoleNames : public QObject {
    Q_OBJECT
public:
    explicit RoleNames(Documents &documents, QObject *parent = nullptr);

    // None while the name is being read; the first call for an id starts the read.
    std::optional<QString> name(const QString &roleId);

Q_SIGNALS:
    void resolved(const QString &roleId);

private:
    QCoro::Task<void> read(QString roleId);

    QPointer<Documents> m_documents;
    QHash<QString, std::optional<QString>> m_names;
};

} // namespace tarvio
