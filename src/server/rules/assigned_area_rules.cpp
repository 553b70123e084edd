#include "server/rules/collection_rules.h"

#include "protocol/area_assignment.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of assignedAreas/{id}.

namespace {

const QString kEmployeeId = u"employeeId"_s;
const QString kCreatedAt = u"createdAt"_s;

// The employee's page removes an area a year after its assignment, judged by this clock.
constexpr qint64 kAreaRetentionMicros = 365LL * 24 * 60 * 60 * 1000 * 1000;

// Work areas are drawn and assigned by the company's administrators and by those who manage
// its employees: the rule the map page offers the assignment by.
bool managesEmployees(const Request &request, const QString &company)
{
    return request.who.isAdminOf(company)
        || request.who.holdsPermission(company, QString(area_assignment::kPermission));
}

bool assignedToCaller(const Request &request, const QVariantMap *area)
{
    return request.who.isSignedIn() && textField(area, kEmployeeId) == request.who.uid()
        && request.who.belongsTo(textField(area, kCompanyId));
}

// The house numbers an area offers for one of its streets: its civics, or 1 to 100 without any.
bool offersHouseNumber(const QVariantMap &area, const QString &street, const QString &number)
{
    constexpr int kDefaultHouseNumbers = 100;
    const QVariantList details = area.value(u"streetDetails"_s).toList();
    for (const QVariant &detail : details) {
        const QVariantMap fields = detail.toMap();
        if (textOf(fields.value(u"name"_s)) != street)
            continue;
        const QVariant civics = fields.value(u"civics"_s);
        if (!civics.toList().isEmpty())
            return listsText(civics, number);
        break;
    }
    bool isNumber = false;
    const int value = number.toInt(&isNumber);
    return isNumber && value >= 1 && value <= kDefaultHouseNumbers && QString::number(value) == number;
}

// Each street entry the write changes names one of the area's streets and maps its house
// numbers to the four statuses.
bool knownStreetStatuses(const QVariantMap &area, const QVariantMap &before, const QVariantMap &after)
{
    static const QSet<QString> statuses{u"presente"_s, u"assente"_s, u"interessato"_s, u"venduto"_s};
    const QVariant streets = area.value(u"streets"_s);
    for (auto street = after.cbegin(); street != after.cend(); ++street) {
        if (before.contains(street.key()) && valuesEqual(before.value(street.key()), street.value()))
            continue;
        if (!listsText(streets, street.key()) || valueKind(street.value()) != ValueKind::Map)
            return false;
        const QVariantMap numbers = street.value().toMap();
        for (auto number = numbers.cbegin(); number != numbers.cend(); ++number) {
            if (!statuses.contains(textOf(number.value())) || !offersHouseNumber(area, street.key(), number.key()))
                return false;
        }
    }
    return true;
}

} // namespace

bool readArea(const Request &request)
{
    return assignedToCaller(request, request.stored)
        || managesEmployees(request, textField(request.stored, kCompanyId));
}

// The employee's own areas, or a company's for those who assign them.
bool listAreas(const Request &request)
{
    const bool ownOnly = request.who.isSignedIn()
                      && queryLimits(request, FieldPath({kEmployeeId}),
                                     [&](const QString &employee) { return employee == request.who.uid(); });
    return ownOnly || queryLimits(request, FieldPath({kCompanyId}), [&](const QString &company) {
               return managesEmployees(request, company);
           });
}

// The caller's own company, name and e-mail, an employee of that company, and the server's time.
bool createArea(const Request &request)
{
    const QVariantMap *area = request.written;
    const QString company = textField(area, kCompanyId);
    if (!request.who.isSignedIn() || !request.who.isMemberOf(company) || !managesEmployees(request, company))
        return false;
    if (textField(area, u"createdBy"_s) != request.who.uid())
        return false;
    const QVariant email = area->value(u"createdByEmail"_s);
    const bool ownEmail = request.who.email().isEmpty() ? valueKind(email) == ValueKind::Null
                                                        : textOf(email) == request.who.email();
    if (!ownEmail || !setsServerTime(request, kCreatedAt) || area->contains(u"streetStatuses"_s))
        return false;
    const std::optional<QVariantMap> employee = request.who.stored(u"users"_s, textField(area, kEmployeeId));
    return employee && textField(&*employee, kCompanyId) == company;
}

// The assigned employee records statuses; nothing else of an area ever changes.
bool recordsStreetStatuses(const Request &request)
{
    if (!assignedToCaller(request, request.stored))
        return false;
    const QSet<QString> changed = changedFields(request.stored, request.written);
    const QVariant statuses = request.written->value(u"streetStatuses"_s);
    return changed == QSet<QString>{u"streetStatuses"_s} && valueKind(statuses) == ValueKind::Map
        && knownStreetStatuses(*request.stored, request.stored->value(u"streetStatuses"_s).toMap(), statuses.toMap());
}

// Only a year after the assignment by the server's clock, so a device whose clock runs ahead
// removes nothing early; an area without its time stays.
bool removeExpiredArea(const Request &request)
{
    const QVariant created = request.stored ? request.stored->value(kCreatedAt) : QVariant();
    if (!assignedToCaller(request, request.stored) || valueKind(created) != ValueKind::Timestamp)
        return false;
    return created.value<Timestamp>().micros() < Timestamp::now().micros() - kAreaRetentionMicros;
}

} // namespace tarvio::access
