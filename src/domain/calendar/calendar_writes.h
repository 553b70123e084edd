#pragma once

#include "domain/calendar/event.h"
#include "domain/calendar/meeting_organization.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// The fields the calendar writes and the map links it opens, built in one place.
namespace calendar_writes {

// Merged into `events/{eventId}/availability/{uid}`: the answer's name and the server time.
QVariantMap availabilityFields(AvailabilityStatus status);

// The position an address was found at; none when the lookup found nothing.
struct MeetingPosition {
    double latitude = 0;
    double longitude = 0;
};

// The meeting time of a quick meeting point: the event's start day at `time`, seconds zero.
QDateTime meetingTimeOf(const Event &event, const QTime &time);

// A new `meeting_organizations` document for the event, without departure. Without a position
// both coordinates are stored as null.
QVariantMap quickMeetingFields(const QString &companyId, const Event &event, const QString &address,
                               const QDateTime &meetingTime, const std::optional<MeetingPosition> &position);

// The web map search for `query`.
QUrl mapSearchUrl(const QString &query);
// The search by the meeting's coordinates; none unless it has both and neither is 0.
std::optional<QUrl> meetingCoordinatesUrl(const MeetingOrganization &meeting);

// "Evento" for an event without a title; the dialogs' title says "Evento senza titolo".
QString titleOrEvento(const Event &event);
QString titleOrUntitled(const Event &event);

} // namespace calendar_writes

} // namespace tarvio
