/*
 * Decides which employees a list shows, in which order, and with which notes and certificates.
 * visibleEmployeeRows() is the main path: it sets unreadable rows aside, filters the others with
 * employeeMatches(), sorts them on request and puts the list together again. Everything works on
 * values passed in, and only sortEmployees() changes its argument.
 */
#include "domain/people/employee_list.h"

#include <QHash>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

QList<EmployeeSort> employeeSorts()
{
    return {EmployeeSort::Alphabetical, EmployeeSort::Role, EmployeeSort::HireDate, EmployeeSort::ServicesCount};
}

QString employeeSortLabel(EmployeeSort sort)
{
    switch (sort) {
    case EmployeeSort::Alphabetical: return u"A-Z"_s;
    case EmployeeSort::Role: return u"Ruolo"_s;
    case EmployeeSort::HireDate: return u"Data assunzione"_s;
    case EmployeeSort::ServicesCount: return u"Servizi svolti"_s;
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new one is not handled.
    return {};
}

bool employeeMatches(const Employee &employee, const QString &search)
{
    // The query has to lie within a single field: "ross" finds the surname "Rossi", but a name and
    // surname typed together are not matched across the two fields.
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return true;
    return employee.name.toLower().contains(query) || employee.surname.toLower().contains(query)
        || employee.email.toLower().contains(query);
}

namespace {

bool hiredLater(const Employee &left, const Employee &right)
{
    // Dated employees come before undated ones. Two undated ones compare as equal, which the sort
    // requires: answering true in both directions would break its ordering rule.
    if (!left.createdAt || !right.createdAt)
        return left.createdAt.has_value() && !right.createdAt.has_value();
    return *left.createdAt > *right.createdAt;
}

} // namespace

void sortEmployees(QList<Employee> &employees, EmployeeSort sort)
{
    // Stable, so employees with equal keys, such as the same role, keep the order they came in.
    const auto by = [&employees](auto less) { std::stable_sort(employees.begin(), employees.end(), less); };
    switch (sort) {
    case EmployeeSort::Alphabetical:
        by([](const Employee &a, const Employee &b) { return a.fullName().toLower() < b.fullName().toLower(); });
        break;
    case EmployeeSort::Role:
        by([](const Employee &a, const Employee &b) {
            // Employees without a role compare as empty text and so come before those with one.
            return a.roleId.value_or(QString()).toLower() < b.roleId.value_or(QString()).toLower();
        });
        break;
    case EmployeeSort::HireDate:
        by(hiredLater);
        break;
    case EmployeeSort::ServicesCount:
        by([](const Employee &a, const Employee &b) { return a.servicesCompleted > b.servicesCompleted; });
        break;
    }
}

QList<EmployeeRow> visibleEmployeeRows(const QList<EmployeeRow> &rows, const QString &search, bool sorted,
                                       EmployeeSort sort)
{
    QList<Employee> employees;
    QList<EmployeeRow> broken;
    for (const EmployeeRow &row : rows) {
        // Without an employee there is nothing to search or sort by, so the row waits until the
        // end.
        if (!row.employee)
            broken.append(row);
        else if (employeeMatches(*row.employee, search))
            employees.append(*row.employee);
    }
    if (sorted)
        sortEmployees(employees, sort);
    QList<EmployeeRow> visible;
    for (const Employee &employee : std::as_const(employees))
        visible.append({employee.userId, employee, {}});
    // Unreadable rows go last, and only while no search is active, since they cannot match one.
    if (search.trimmed().isEmpty())
        visible.append(broken);
    return visible;
}

EmployeeTileKind employeeTileKind(int availableWidth)
{
    // 599 is still narrow, 600 already wide.
    return availableWidth < 600 ? EmployeeTileKind::Narrow : EmployeeTileKind::Wide;
}

std::optional<QString> missingFieldsNote(const QStringList &missingFields)
{
    if (missingFields.isEmpty())
        return std::nullopt;
    // Names at most three fields; the closing dot appears only when there are more. Fields a, b, c
    // and d give "Mancano: a, b, c.", while a and b give "Mancano: a, b".
    QString note = u"Mancano: "_s + missingFields.mid(0, 3).join(u", "_s);
    if (missingFields.size() > 3)
        note += u'.';
    return note;
}

QList<CompanyCertificate> catalogueCertificatesOf(const Employee &employee,
                                                  const QList<CompanyCertificate> &catalogue)
{
    // Indexed once so that each lookup does not scan the catalogue; if an id occurs twice there,
    // the later certificate wins.
    QHash<QString, CompanyCertificate> byId;
    for (const CompanyCertificate &certificate : catalogue)
        byId.insert(certificate.id, certificate);
    QList<CompanyCertificate> found;
    // The result follows the employee's order, not the catalogue's. Ids the catalogue does not
    // have are skipped.
    for (const QString &id : employee.certificates) {
        const auto it = byId.constFind(id);
        if (it != byId.constEnd())
            found.append(*it);
    }
    return found;
}

} // namespace tarvio
