/*
 * Builds the demo's territory documents from a fixed table, one write to "assignedAreas" for each
 * area, and stores nothing itself: the caller has to commit the returned list. The table holds
 * what differs between areas, while the company, the people and the reference time come in as
 * arguments. On the way the streets are sorted and their number ranges spelled out. Statuses are
 * keyed by street name, so a name must be spelled alike in both places of the table.
 */
#include "console/demo_territory.h"

#include "protocol/resource_path.h"
#include "protocol/timestamp.h"

#include <QVariantMap>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

struct DemoStreet {
    QString name;
    int firstNumber;
    int lastNumber;
};

// The age is counted back from the caller's `now`. Polygon points are latitude first, then
// longitude, and the first point is not repeated at the end.
struct DemoArea {
    int daysAgo;
    QList<std::pair<double, double>> polygon;
    QList<DemoStreet> streets;
    // Street, then house number and status.
    QList<std::pair<QString, QList<std::pair<QString, QString>>>> statuses;
};

// Around the Duomo, and east of the Lambro towards San Biagio.
const QList<DemoArea> &areas()
{
    static const QList<DemoArea> all{
        {3,
         {{45.58660, 9.27020}, {45.58700, 9.27620}, {45.58420, 9.27890}, {45.58120, 9.27610},
          {45.58160, 9.27050}},
         {{u"Piazza Roma"_s, 1, 8},
          {u"Via Carlo Alberto"_s, 1, 42},
          {u"Via Italia"_s, 1, 60},
          {u"Via Vittorio Emanuele II"_s, 1, 38},
          {u"Via Lambro"_s, 1, 16}},
         {{u"Via Italia"_s, {{u"2"_s, u"presente"_s}, {u"4"_s, u"interessato"_s}, {u"6"_s, u"venduto"_s}}},
          {u"Via Carlo Alberto"_s, {{u"1"_s, u"presente"_s}, {u"3"_s, u"presente"_s}}}}},
        {40,
         {{45.58950, 9.27850}, {45.58980, 9.28500}, {45.58520, 9.28620}, {45.58450, 9.27980}},
         {{u"Via Bergamo"_s, 1, 30},
          {u"Via Lecco"_s, 1, 24},
          {u"Via Andrea Appiani"_s, 1, 20},
          {u"Via Solferino"_s, 1, 18}},
         {{u"Via Bergamo"_s, {{u"5"_s, u"venduto"_s}}}}},
    };
    return all;
}

QVariantList houseNumbers(const DemoStreet &street)
{
    // Both ends count, so 1 to 8 gives "1" up to "8". The numbers are text, like the keys of the
    // statuses.
    QVariantList numbers;
    for (int number = street.firstNumber; number <= street.lastNumber; ++number)
        numbers.append(QString::number(number));
    return numbers;
}

QVariantMap areaDocument(const QString &companyId, const DemoTerritory::People &people, const DemoArea &area,
                         const QDateTime &now)
{
    // Sorted by name, as an assignment stores them.
    QList<DemoStreet> streets = area.streets;
    // The table is shared and const, so a copy is sorted. The first area comes out as Piazza Roma,
    // Via Carlo Alberto, Via Italia, Via Lambro, Via Vittorio Emanuele II.
    std::sort(streets.begin(), streets.end(), [](const DemoStreet &left, const DemoStreet &right) {
        return QString::compare(left.name, right.name, Qt::CaseSensitive) < 0;
    });
    QVariantList names;
    QVariantList details;
    // One pass fills both lists, so the same index means the same street in "streets" and
    // "streetDetails".
    for (const DemoStreet &street : streets) {
        names.append(street.name);
        details.append(QVariantMap{{u"name"_s, street.name}, {u"civics"_s, houseNumbers(street)}});
    }
    QVariantList polygon;
    for (const auto &[latitude, longitude] : area.polygon)
        polygon.append(QVariantMap{{u"latitude"_s, latitude}, {u"longitude"_s, longitude}});
    // Street name, then house number, then status: "Via Italia" holds "2" with "presente". A
    // street without statuses gets no entry.
    QVariantMap statuses;
    for (const auto &[street, byNumber] : area.statuses) {
        QVariantMap entry;
        for (const auto &[number, status] : byNumber)
            entry.insert(number, status);
        statuses.insert(street, entry);
    }
    // `first()` needs a street to be there, so an area in the table must have at least one.
    return {{u"companyId"_s, companyId},
            {u"employeeId"_s, people.employeeUid},
            {u"employeeName"_s, people.employeeName},
            {u"streets"_s, names},
            {u"streetDetails"_s, details},
            {u"polygon"_s, polygon},
            {u"city"_s, streets.first().name},
            {u"createdAt"_s, QVariant::fromValue(Timestamp::fromDateTime(now.addDays(-area.daysAgo)))},
            {u"createdBy"_s, people.managerUid},
            {u"createdByEmail"_s, people.managerEmail},
            {u"streetStatuses"_s, statuses}};
}

} // namespace

QList<Write> DemoTerritory::writes(const QString &companyId, const People &people, const QDateTime &now)
{
    QList<Write> writes;
    for (const DemoArea &area : areas())
        writes.append(Write::set(u"assignedAreas/"_s + generateDocumentId(),
                                 areaDocument(companyId, people, area, now)));
    return writes;
}

} // namespace tarvio
