#include "domain/calendar/meeting_organization.h"

#include "domain/calendar/calendar_fields.h"
#include "domain/calendar/event.h"
#include "domain/calendar/logging.h"

namespace tarvio {

using namespace Qt::StringLiterals;

MeetingOrganization MeetingOrganization::fromDocument(const DocumentSnapshot &document)
{
    using namespace calendar_fields;
    const QString meetings = u"meeting_organizations"_s;
    const auto field = [&document](const QString &name) { return document.get(name); };
    MeetingOrganization meeting;
    meeting.id = document.id();
    text(field(u"companyId"_s), meetings, u"companyId"_s);
    meeting.eventId = text(field(u"eventId"_s), meetings, u"eventId"_s);
    meeting.eventName = text(field(u"eventName"_s), meetings, u"eventName"_s);
    meeting.meetingPointAddress = text(field(u"meetingPointAddress"_s), meetings, u"meetingPointAddress"_s);
    meeting.meetingPointLat = optionalNumber(field(u"meetingPointLat"_s), meetings, u"meetingPointLat"_s);
    meeting.meetingPointLng = optionalNumber(field(u"meetingPointLng"_s), meetings, u"meetingPointLng"_s);
    // A position is both coordinates or none.
    if (!meeting.meetingPointLat || !meeting.meetingPointLng)
        meeting.meetingPointLat = meeting.meetingPointLng = std::nullopt;
    meeting.meetingTime = localTime(field(u"meetingTime"_s)).value_or(QDateTime::currentDateTime());
    meeting.departureTime = localTime(field(u"departureTime"_s));
    optionalTextList(field(u"groupIds"_s), meetings, u"groupIds"_s);
    return meeting;
}

QList<MeetingOrganization> readableMeetings(const QList<DocumentSnapshot> &documents)
{
    QList<MeetingOrganization> meetings;
    meetings.reserve(documents.size());
    for (const DocumentSnapshot &document : documents) {
        try {
            meetings.append(MeetingOrganization::fromDocument(document));
        } catch (const EventFormatError &error) {
            qCDebug(lcCalendar).noquote() << u"Errore parsing meeting "_s + document.id() + u": "_s
                                                 + QString::fromStdString(error.what());
        }
    }
    return meetings;
}

} // namespace tarvio
