#pragma once

#include "backend/documents.h"
#include "protocol/timestamp.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvio {

class Documents;

// One calendar event of the company, read from an `events` document.
struct Event {
    QString id;
    QString title;
    QDateTime start;
    std::optional<QDateTime> end;
    std::optional<QStringList> groupIds;
    std::optional<QString> location;
    std::optional<QString> description;
    bool hasCarProvider = false;

    // Throws FieldTypeError when a field has a type no writer gives it; no partial record is
    // made. A missing start reads as the moment of reading, so the event still has a day.
    static Event fromDocument(const DocumentSnapshot &document);

    bool operator==(const Event &other) const = default;
};

// What the punch clock needs of an event. It reads loosely: a field of another type counts as
// missing, so one badly written event does not hide the others of the day.
struct EventPlace {
    QString title;
    QString location;
    QStringList carProviders;

    static EventPlace fromDocument(const DocumentSnapshot &document);
};

// The events of one company starting in [dayStart, dayEnd) that concern the user: named in
// `employeeIds`, public, or shared with one of `groupIds` (which must not be empty).
Query eventsOfUserBetween(Documents &documents, const QString &companyId, const QString &userId,
                          const QStringList &groupIds, Timestamp dayStart, Timestamp dayEnd);

// The same events for a user in any number of groups. One query takes at most
// kMaxDisjunctionValues groups, so a longer list is asked in parts of that size and the results
// are merged: each event once, in the order the parts deliver them. `groupIds` must not be empty.
QCoro::Task<QList<DocumentSnapshot>> getEventsOfUserBetween(Documents &documents, QString companyId,
                                                            QString userId, QStringList groupIds,
                                                            Timestamp dayStart, Timestamp dayEnd);

} // namespace tarvio
