#include "domain/calendar/event.h"

#include "domain/company/collection_names.h"
#include "domain/company/query_parts.h"
#include "domain/company/record_fields.h"
#include "protocol/query_spec.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

std::optional<QDateTime> localTime(const QVariant &value)
{
    if (valueKind(value) != ValueKind::Timestamp)
        return std::nullopt;
    return value.value<Timestamp>().toDateTime().toLocalTime();
}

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
    const QVariantMap &data = document.data();
    const QString &path = document.path();
    Event event;
    event.start = localTime(data.value(u"start"_s)).value_or(QDateTime::currentDateTime());
    event.end = localTime(data.value(u"end"_s));
    event.id = document.id();
    record_fields::text(data, u"companyId"_s, path);
    event.title = record_fields::text(data, u"title"_s, path);
    record_fields::optionalTextList(data, u"employeeIds"_s, path);
    event.groupIds = record_fields::optionalTextList(data, u"groupIds"_s, path);
    record_fields::optionalText(data, u"visibilityType"_s, path);
    event.location = record_fields::optionalText(data, u"location"_s, path);
    event.description = record_fields::optionalText(data, u"description"_s, path);
    event.hasCarProvider = record_fields::optionalFlag(data, u"hasCarProvider"_s, path).value_or(false);
    return event;
}

EventPlace EventPlace::fromDocument(const DocumentSnapshot &document)
{
    return EventPlace{record_fields::looseText(document.get(u"title"_s)).value_or(QString()),
                      record_fields::looseText(document.get(u"location"_s)).value_or(QString()),
                      record_fields::looseTextList(document.get(u"carProviders"_s))};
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
