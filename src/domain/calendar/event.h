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

// The users who bring a car to the event (`carProviders`), which only the punch clock's car check
// asks; the calendar's record does not read them, so a mistyped list never hides an event there.
// Throws FieldTypeError when the field is not a list of texts.
QStringList carProvidersOf(const DocumentSnapshot &document);

// The instant of a stored timestamp in local time; a value of any other kind is none. The calendar
// reads its times so: a time written in another way counts as missing rather than unreadable.
std::optional<QDateTime> localTimeOf(const QVariant &stored);

// The events of `documents` that read, in their order. One that does not is left out with a
// debug line, so that a badly written event never hides the others of a day or a month.
QList<Event> readableEvents(const QList<DocumentSnapshot> &documents);

// A user's answer whether they come to an event, stored by name in
// `events/{eventId}/availability/{uid}`.
enum class AvailabilityStatus { Available, Unavailable };

// "available" or "unavailable"; anything else (none included) is no answer.
std::optional<AvailabilityStatus> availabilityStatusFromString(const QVariant &stored);
QString availabilityStatusName(AvailabilityStatus status);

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

Q_DECLARE_METATYPE(tarvio::Event)
