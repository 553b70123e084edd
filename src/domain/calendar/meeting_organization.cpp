/*
 * Turns stored meeting documents into MeetingOrganization values. fromDocument converts a single
 * document and lets field errors out, while readableMeetings converts a list and leaves out the
 * documents that raise them.
 */
#include "domain/calendar/meeting_organization.h"

#include "domain/calendar/event.h"
#include "domain/calendar/logging.h"
#include "domain/company/record_fields.h"

namespace tarvio {

using namespace Qt::StringLiterals;

MeetingOrganization MeetingOrganization::fromDocument(const DocumentSnapshot &document)
{
    using namespace record_fields;
    const QVariantMap &data = document.data();
    const QString path = document.path();
    MeetingOrganization meeting;
    meeting.id = document.id();
    // The company id is not kept in the meeting, so this call matters only for an error it may
    // raise.
    text(data, u"companyId"_s, path);
    meeting.eventId = text(data, u"eventId"_s, path);
    meeting.eventName = text(data, u"eventName"_s, path);
    meeting.meetingPointAddress = text(data, u"meetingPointAddress"_s, path);
    meeting.meetingPointLat = optionalNumber(data, u"meetingPointLat"_s, path);
    meeting.meetingPointLng = optionalNumber(data, u"meetingPointLng"_s, path);
    // A position is both coordinates or none.
    if (!meeting.meetingPointLat || !meeting.meetingPointLng)
        meeting.meetingPointLat = meeting.meetingPointLng = std::nullopt;
    // A meeting without a usable time gets the current moment, so each new parse gives it a
    // different one; a missing departure stays empty.
    meeting.meetingTime = localTimeOf(data.value(u"meetingTime"_s)).value_or(QDateTime::currentDateTime());
    meeting.departureTime = localTimeOf(data.value(u"departureTime"_s));
    meeting.groupIds = textList(data, u"groupIds"_s, path);
    return meeting;
}

QList<MeetingOrganization> readableMeetings(const QList<DocumentSnapshot> &documents)
{
    QList<MeetingOrganization> meetings;
    meetings.reserve(documents.size());
    for (const DocumentSnapshot &document : documents) {
        // The try sits inside the loop so that one bad document costs only itself: three documents
        // with a bad second give two meetings, in order. Exceptions of other types still reach the
        // caller.
        try {
            meetings.append(MeetingOrganization::fromDocument(document));
        } catch (const FieldTypeError &error) {
            qCDebug(lcCalendar).noquote() << u"Errore parsing meeting "_s + document.id() + u": "_s
                                                 + QString::fromStdString(error.what());
        }
    }
    return meetings;
}

} // namespace tarvio
