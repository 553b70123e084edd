#include "domain/calendar/event.h"

#include "domain/calendar/calendar_fields.h"
#include "domain/calendar/logging.h"
#include "domain/company/collection_names.h"
#include "protocol/query_spec.h"
#include "protocol/value.h"

#include <QSet>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QVariantList variantList(const QStringList &texts)
{
    QVariantList values;
    for (const QString &text : texts)
        values << text;
    return values;
}

} // namespace

Event Event::fromDocument(const DocumentSnapshot &document)
{
    using namespace calendar_fields;
    const QString events = collections::kEvents;
    const auto field = [&document](const QString &name) { return document.get(name); };
    Event event;
    event.start = localTime(field(u"start"_s)).value_or(QDateTime::currentDateTime());
    event.end = localTime(field(u"end"_s));
    event.id = document.id();
    text(field(u"companyId"_s), events, u"companyId"_s);
    event.title = text(field(u"title"_s), events, u"title"_s);
    optionalTextList(field(u"employeeIds"_s), events, u"employeeIds"_s);
    event.groupIds = optionalTextList(field(u"groupIds"_s), events, u"groupIds"_s);
    optionalText(field(u"visibilityType"_s), events, u"visibilityType"_s);
    event.location = optionalText(field(u"location"_s), events, u"location"_s);
    event.description = optionalText(field(u"description"_s), events, u"description"_s);
    event.hasCarProvider = optionalBool(field(u"hasCarProvider"_s), events, u"hasCarProvider"_s).value_or(false);
    event.carProviders = optionalTextList(field(u"carProviders"_s), events, u"carProviders"_s).value_or(QStringList());
    return event;
}

QList<Event> readableEvents(const QList<DocumentSnapshot> &documents)
{
    QList<Event> events;
    events.reserve(documents.size());
    for (const DocumentSnapshot &document : documents) {
        try {
            events.append(Event::fromDocument(document));
        } catch (const EventFormatError &error) {
            qCDebug(lcCalendar).noquote() << u"Evento "_s + document.id() + u" illeggibile: "_s
                                                 + QString::fromStdString(error.what());
        }
    }
    return events;
}

std::optional<AvailabilityStatus> availabilityStatusFromString(const QVariant &stored)
{
    if (valueKind(stored) != ValueKind::String)
        return std::nullopt;
    const QString text = stored.toString();
    if (text == u"available")
        return AvailabilityStatus::Available;
    if (text == u"unavailable")
        return AvailabilityStatus::Unavailable;
    return std::nullopt;
}

QString availabilityStatusName(AvailabilityStatus status)
{
    return status == AvailabilityStatus::Available ? u"available"_s : u"unavailable"_s;
}

Query eventsOfUserBetween(Documents &documents, const QString &companyId, const QString &userId,
                          const QStringList &groupIds, Timestamp dayStart, Timestamp dayEnd)
{
    const Filter concernsUser = Filter::orOf(
        {Filter::field(u"employeeIds"_s, FilterOp::ArrayContains, userId),
         Filter::field(u"visibilityType"_s, FilterOp::Equal, u"public"_s),
         Filter::field(u"groupIds"_s, FilterOp::ArrayContainsAny, variantList(groupIds))});
    return documents.collection(collections::kEvents)
        .where(u"companyId"_s, FilterOp::Equal, companyId)
        .where(u"start"_s, FilterOp::GreaterOrEqual, QVariant::fromValue(dayStart))
        .where(u"start"_s, FilterOp::Less, QVariant::fromValue(dayEnd))
        .where(concernsUser);
}

QCoro::Task<QList<DocumentSnapshot>> getEventsOfUserBetween(Documents &documents, QString companyId,
                                                            QString userId, QStringList groupIds,
                                                            Timestamp dayStart, Timestamp dayEnd)
{
    groupIds.removeDuplicates();
    QList<DocumentSnapshot> events;
    QSet<QString> seen;
    for (qsizetype first = 0; first < groupIds.size(); first += kMaxDisjunctionValues) {
        const QStringList part = groupIds.mid(first, kMaxDisjunctionValues);
        const Query query = eventsOfUserBetween(documents, companyId, userId, part, dayStart, dayEnd);
        const QuerySnapshot found = co_await query.get();
        // Public events and those naming the user come back in every part.
        for (const DocumentSnapshot &event : found.docs()) {
            if (!seen.contains(event.id())) {
                seen.insert(event.id());
                events.append(event);
            }
        }
    }
    co_return events;
}

} // namespace tarvio
