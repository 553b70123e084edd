#pragma once

#include "domain/places/work_area_street_service.h"
#include "platform/map_coordinate.h"
#include "protocol/field_path.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace tarvio {

// The collection of the areas assigned to employees.
inline const QString kAssignedAreasCollection = QStringLiteral("assignedAreas");

// The door-to-door statuses a house number can have; one without an entry counts as "assente".
const QStringList &houseStatuses();
QString defaultHouseStatus();

// House number to status, for one street.
using HouseStatuses = QMap<QString, QString>;

// One employee the area can be assigned to: the users document id and the label shown and stored.
struct EmployeeOption {
    QString employeeId;
    QString employeeName;
    friend bool operator==(const EmployeeOption &, const EmployeeOption &) = default;
};

// Name and surname (trimmed, the non-empty ones joined), else the e-mail, else the document id.
EmployeeOption employeeOptionOf(const QString &documentId, const QVariantMap &data);
// By label in plain character-code order: capitals before small letters, no locale rules.
void sortByLabel(QList<EmployeeOption> &options);

// Streets whose names repeat get " (2)", " (3)", ... from the second one on, so that each street
// is one key of the statuses map and two streets of one name never share their statuses.
QList<StreetResult> withDistinctNames(QList<StreetResult> streets);

// Who assigns: none when nobody is signed in (or, for the e-mail, the account has none).
struct AssignmentAuthor {
    std::optional<QString> uid;
    std::optional<QString> email;
};

// The fields of a new assignedAreas document; `createdAt` is the server's time of the write.
QVariantMap assignmentFields(const QString &companyId, const EmployeeOption &employee,
                             const QList<StreetResult> &streets, const QList<MapCoordinate> &polygon,
                             const AssignmentAuthor &author);

// One street of an area as the employee's page shows it. `name` is also its key in the
// area's statuses.
struct StreetRecord {
    QString name;
    QStringList civics;
    friend bool operator==(const StreetRecord &, const StreetRecord &) = default;
};

// The streets of an area document: its street details when it has any (an empty name reads
// "Via"), otherwise the names of its street list without house numbers; repeated names made
// distinct as withDistinctNames() does.
QList<StreetRecord> streetRecordsFromData(const QVariantMap &data);

// The house numbers the status sheet offers: the street's own, or "1" to "100" without any.
QStringList offeredHouseNumbers(const StreetRecord &street);

// The update that replaces one street's statuses and leaves the other streets' alone: the field
// path has two segments, so a name with dots, slashes or brackets stays one key.
QList<std::pair<FieldPath, QVariant>> streetStatusUpdate(const QString &street, const HouseStatuses &statuses);

// An assignedAreas document as the employee's page reads it.
struct AssignedArea {
    QString id;
    QString city;                         // trimmed
    std::optional<QDateTime> createdAt;   // local time
    qsizetype streetCount = 0;            // entries of `streets`
    QList<StreetRecord> streets;
    QList<MapCoordinate> polygon;
    QHash<QString, HouseStatuses> statuses;

    static AssignedArea fromData(const QString &id, const QVariantMap &data);

    // "city - dd/MM/yyyy - Vie: n", leaving out what is missing.
    QString rowTitle() const;
    // "Vie incluse (n) - city (dd/MM/yyyy)".
    QString streetsHeading() const;
    HouseStatuses statusesOf(const QString &street) const { return statuses.value(street); }
    // "Civici: ..." or "Civici: n/d", then " | Stato: " and the street's distinct statuses.
    QString subtitleOf(const StreetRecord &street) const;
};

// Areas stored with a createdAt more than 365 days before `now` are due for deletion.
constexpr qint64 kAreaRetentionSeconds = 365LL * 24 * 60 * 60;
bool isExpiredArea(const QVariantMap &data, const QDateTime &now);

} // namespace tarvio
