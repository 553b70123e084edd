#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/employee.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvio {

// The orders the employee list offers, in the order of its drop-down.
enum class EmployeeSort {
    Alphabetical,
    Role,
    HireDate,
    ServicesCount,
};

QList<EmployeeSort> employeeSorts();
// "A-Z", "Ruolo", "Data assunzione", "Servizi svolti".
QString employeeSortLabel(EmployeeSort sort);

// One document of the company's users query: the employee, or why its document could not be
// read, so that one broken document never hides the others.
struct EmployeeRow {
    QString userId;
    std::optional<Employee> employee;
    QString error;
};

// The trimmed, lower-cased query is contained in the name, the surname or the e-mail (each on its
// own, never the full name); an empty query keeps everybody.
bool employeeMatches(const Employee &employee, const QString &search);

// Stable: employees equal under `sort` keep their order. Role sorts by the role ids, not by the
// names shown; HireDate puts the newest first and those without a date last.
void sortEmployees(QList<Employee> &employees, EmployeeSort sort);

// What the list shows: the rows whose employee matches `search`, sorted only when the user may
// sort (otherwise in the query's order). Unreadable documents show only while nothing is
// searched, after the readable ones.
QList<EmployeeRow> visibleEmployeeRows(const QList<EmployeeRow> &rows, const QString &search,
                                       bool sorted, EmployeeSort sort);

enum class EmployeeTileKind {
    Narrow,
    Wide,
};

// Below 600 pixels the narrow tile; a width the layout leaves unbounded counts as wide.
EmployeeTileKind employeeTileKind(int availableWidth);

// "Mancano: " and the first three missing fields joined by ", ", with "." only when more were
// missing; none when nothing is missing.
std::optional<QString> missingFieldsNote(const QStringList &missingFields);

// The employee's certificates found in the catalogue, in the employee's order; a later catalogue
// entry replaces an earlier one with the same id.
QList<CompanyCertificate> catalogueCertificatesOf(const Employee &employee,
                                                  const QList<CompanyCertificate> &catalogue);

} // namespace tarvio
