#include "domain/calendar/meeting_organization.h"

#include "domain/calendar/event.h"
#include "domain/calendar/logging.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

bool isAbsent(const QVariant &value)
{
    return valueKind(value) == ValueKind::Null;
}

[[noreturn]] void wrongType(const QString &field, const char *expected)
{
    throw EventFormatError(
        QStringLiteral("meeting_organizations: \"%1\" must be %2").arg(field, QLatin1String(expected)).toStdString());
}

QString text(const QVariant &value, const QString &field)
{
    if (isAbsent(value))
        return QString();
    if (valueKind(value) != ValueKind::String)
        wrongType(field, "text");
    return value.toString();
}

std::optional<double> coordinate(const QVariant &value, const QString &field)
{
    if (isAbsent(value))
        return std::nullopt;
    const ValueKind kind = valueKind(value);
    if (kind != ValueKind::Integer && kind != ValueKind::Double)
        wrongType(field, "a number or null");
    return value.toDouble();
}

void checkTexts(const QVariant &value, const QString &field)
{
    if (isAbsent(value))
        return;
    if (valueKind(value) != ValueKind::Array)
        wrongType(field, "a list of text");
    for (const QVariant &entry : value.toList()) {
        if (valueKind(entry) != ValueKind::String)
            wrongType(field, "a list of text");
    }
}

std::optional<QDateTime> localTime(const QVariant &value)
{
    if (valueKind(value) != ValueKind::Timestamp)
        return std::nullopt;
    return value.value<Timestamp>().toDateTime().toLocalTime();
}

} // namespace

MeetingOrganization MeetingOrganization::fromDocument(const DocumentSnapshot &document)
{
    const auto field = [&document](const QString &name) { return document.get(name); };
    MeetingOrganization meeting;
    meeting.id = document.id();
    text(field(u"companyId"_s), u"companyId"_s);
    meeting.eventId = text(field(u"eventId"_s), u"eventId"_s);
    meeting.eventName = text(field(u"eventName"_s), u"eventName"_s);
    meeting.meetingPointAddress = text(field(u"meetingPointAddress"_s), u"meetingPointAddress"_s);
    meeting.meetingPointLat = coordinate(field(u"meetingPointLat"_s), u"meetingPointLat"_s);
    meeting.meetingPointLng = coordinate(field(u"meetingPointLng"_s), u"meetingPointLng"_s);
    // A position is both coordinates or none.
    if (!meeting.meetingPointLat || !meeting.meetingPointLng)
        meeting.meetingPointLat = meeting.meetingPointLng = std::nullopt;
    meeting.meetingTime = localTime(field(u"meetingTime"_s)).value_or(QDateTime::currentDateTime());
    meeting.departureTime = localTime(field(u"departureTime"_s));
    checkTexts(field(u"groupIds"_s), u"groupIds"_s);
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
