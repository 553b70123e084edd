/*
 * Builds the field maps that the calendar stores for answers and quick meeting points, along with
 * map search links and fallback titles. The functions keep no state and write nothing themselves;
 * CalendarState passes the maps to the backend. Both kinds of link go through searchUrl.
 */
#include "domain/calendar/calendar_writes.h"

#include "protocol/field_value.h"
#include "protocol/timestamp.h"

#include <QLocale>

namespace tarvio::calendar_writes {

using namespace Qt::StringLiterals;

QVariantMap availabilityFields(AvailabilityStatus status)
{
    return {{u"status"_s, availabilityStatusName(status)}, {u"updatedAt"_s, FieldValue::serverTimestamp()}};
}

QDateTime meetingTimeOf(const Event &event, const QTime &time)
{
    // The day is the event's local start day. An event starting 10 May at 18:30 with a time of
    // 17:15:42 gives 10 May, 17:15:00.
    return QDateTime(event.start.toLocalTime().date(), QTime(time.hour(), time.minute()));
}

QVariantMap quickMeetingFields(const QString &companyId, const Event &event, const QString &address,
                               const QDateTime &meetingTime, const std::optional<MeetingPosition> &position)
{
    // An event without groups is stored with an empty list rather than null.
    QVariantList groups;
    for (const QString &group : event.groupIds.value_or(QStringList()))
        groups << group;
    return {{u"companyId"_s, companyId},
            {u"eventId"_s, event.id},
            {u"eventName"_s, event.title},
            {u"meetingPointAddress"_s, address.trimmed()},
            {u"meetingPointLat"_s, position ? QVariant(position->latitude) : QVariant()},
            {u"meetingPointLng"_s, position ? QVariant(position->longitude) : QVariant()},
            {u"meetingTime"_s, QVariant::fromValue(Timestamp::fromDateTime(meetingTime))},
            {u"departureTime"_s, QVariant()},
            {u"groupIds"_s, groups},
            {u"createdAt"_s, FieldValue::serverTimestamp()},
            {u"updatedAt"_s, FieldValue::serverTimestamp()}};
}

namespace {

// Expects bytes that are already percent-encoded: an "&" in an address must arrive as %26, or it
// would start a new parameter.
QUrl searchUrl(const QByteArray &encodedQuery)
{
    QUrl url(u"https://www.google.com/maps/search/"_s);
    const QByteArray query = QByteArray("api=1&query=") + encodedQuery;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

} // namespace

QUrl mapSearchUrl(const QString &query)
{
    return searchUrl(QUrl::toPercentEncoding(query));
}

std::optional<QUrl> meetingCoordinatesUrl(const MeetingOrganization &meeting)
{
    if (!meeting.meetingPointLat || !meeting.meetingPointLng || *meeting.meetingPointLat == 0
        || *meeting.meetingPointLng == 0)
        return std::nullopt;
    // Uses the fewest digits that still read back as the same double, so 45.5 and 9.25 become
    // "45.5,9.25".
    const auto shortest = [](double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); };
    return searchUrl((shortest(*meeting.meetingPointLat) + u',' + shortest(*meeting.meetingPointLng)).toLatin1());
}

QString titleOrEvento(const Event &event)
{
    return event.title.isEmpty() ? u"Evento"_s : event.title;
}

QString titleOrUntitled(const Event &event)
{
    return event.title.isEmpty() ? u"Evento senza titolo"_s : event.title;
}

} // namespace tarvio::calendar_writes
