/*
 * Turns stored event documents into Event records, translates availability answers to and from
 * their stored names, and builds the query for the events that concern one user.
 * Event::fromDocument is strict about field types, and readableEvents wraps it so that one bad
 * document costs only itself. getEventsOfUserBetween runs eventsOfUserBetween on parts of the
 * group list, because a single query takes a limited number of groups.
 */
#include "domain/calendar/event.h"

#include "domain/calendar/logging.h"
#include "domain/company/collection_names.h"
#include "domain/company/query_parts.h"
#include "domain/company/record_fields.h"
#include "protocol/query_spec.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// A filter value has to be a QVariantList, so each text is wrapped on its own.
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
    using namespace record_fields;
    const QVariantMap &data = document.data();
    const QString path = document.path();
    Event event;
    // Times are lenient where the other fields are strict: a start of the wrong kind falls back to
    // now, and such an end stays empty.
    event.start = localTimeOf(data.value(u"start"_s)).value_or(QDateTime::currentDateTime());
    event.end = localTimeOf(data.value(u"end"_s));
    event.id = document.id();
    // The result is dropped on purpose, here and for `employeeIds` and `visibilityType`: the read
    // only checks the type, so a mistyped value rejects the event although the record does not
    // keep it.
    text(data, u"companyId"_s, path);
    event.title = text(data, u"title"_s, path);
    optionalTextList(data, u"employeeIds"_s, path);
    event.groupIds = optionalTextList(data, u"groupIds"_s, path);
    optionalText(data, u"visibilityType"_s, path);
    event.location = optionalText(data, u"location"_s, path);
    event.description = optionalText(data, u"description"_s, path);
    event.hasCarProvider = optionalFlag(data, u"hasCarProvider"_s, path).value_or(false);
    return event;
}

QStringList carProvidersOf(const DocumentSnapshot &document)
{
    return record_fields::textList(document.data(), u"carProviders"_s, document.path());
}

std::optional<QDateTime> localTimeOf(const QVariant &stored)
{
    // The kind is tested first because value<Timestamp>() on another type would yield a default
    // Timestamp that looks like a real time.
    if (valueKind(stored) != ValueKind::Timestamp)
        return std::nullopt;
    return stored.value<Timestamp>().toDateTime().toLocalTime();
}

QList<Event> readableEvents(const QList<DocumentSnapshot> &documents)
{
    QList<Event> events;
    events.reserve(documents.size());
    for (const DocumentSnapshot &document : documents) {
        try {
            events.append(Event::fromDocument(document));
        } catch (const FieldTypeError &error) {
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
    // The match is exact, so "Available" with a capital is no answer.
    const QString text = stored.toString();
    if (text == u"available")
        return AvailabilityStatus::Available;
    if (text == u"unavailable")
        return AvailabilityStatus::Unavailable;
    return std::nullopt;
}

// The names must stay those that availabilityStatusFromString accepts, or saved answers would read
// back as none.
QString availabilityStatusName(AvailabilityStatus status)
{
    return status == AvailabilityStatus::Available ? u"available"_s : u"unavailable"_s;
}

Query eventsOfUserBetween(Documents &documents, const QString &companyId, const QString &userId,
                          const QStringList &groupIds, Timestamp dayStart, Timestamp dayEnd)
{
    // One match among the three is enough, while company and start range below must hold as well.
    // A public event thus appears for a user in none of its groups, but not for another company.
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
    // Repeated groups would take up room in the parts and could cause extra queries without
    // finding more events.
    groupIds.removeDuplicates();
    // Public events and those naming the user come back in every part.
    // Built before the wait: GCC 12 mishandles temporaries inside a co_await expression.
    const std::function<Query(const QStringList &)> queryOf = [&documents, companyId, userId, dayStart,
                                                              dayEnd](const QStringList &part) {
        return eventsOfUserBetween(documents, companyId, userId, part, dayStart, dayEnd);
    };
    const QList<DocumentSnapshot> events = co_await getInParts(groupIds, queryOf);
    co_return QList<DocumentSnapshot>(events);
}

} // namespace tarvio
