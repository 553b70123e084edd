#include "domain/calendar/event.h"

#include "domain/calendar/logging.h"
#include "domain/company/collection_names.h"
#include "protocol/query_spec.h"
#include "protocol/value.h"

#include <QSet>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

bool isAbsent(const QVariant &value)
{
    return valueKind(value) == ValueKind::Null;
}

[[noreturn]] void wrongType(const QString &field, const char *expected)
{
    throw EventFormatError(QStringLiteral("events: \"%1\" must be %2").arg(field, QLatin1String(expected)).toStdString());
}

QString requiredText(const QVariant &value, const QString &field)
{
    if (isAbsent(value))
        return QString();
    if (valueKind(value) != ValueKind::String)
        wrongType(field, "text");
    return value.toString();
}

std::optional<QString> optionalText(const QVariant &value, const QString &field)
{
    if (isAbsent(value))
        return std::nullopt;
    if (valueKind(value) != ValueKind::String)
        wrongType(field, "text or null");
    return value.toString();
}

QStringList textList(const QVariant &value, const QString &field)
{
    if (valueKind(value) != ValueKind::Array)
        wrongType(field, "a list of text");
    QStringList texts;
    for (const QVariant &entry : value.toList()) {
        if (valueKind(entry) != ValueKind::String)
            wrongType(field, "a list of text");
        texts << entry.toString();
    }
    return texts;
}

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
    const auto field = [&document](const QString &name) { return document.get(name); };
    Event event;
    event.start = localTime(field(u"start"_s)).value_or(QDateTime::currentDateTime());
    event.end = localTime(field(u"end"_s));
    event.id = document.id();
    requiredText(field(u"companyId"_s), u"companyId"_s);
    event.title = requiredText(field(u"title"_s), u"title"_s);
    if (const QVariant employees = field(u"employeeIds"_s); !isAbsent(employees))
        textList(employees, u"employeeIds"_s);
    if (const QVariant groups = field(u"groupIds"_s); !isAbsent(groups))
        event.groupIds = textList(groups, u"groupIds"_s);
    optionalText(field(u"visibilityType"_s), u"visibilityType"_s);
    event.location = optionalText(field(u"location"_s), u"location"_s);
    event.description = optionalText(field(u"description"_s), u"description"_s);
    if (const QVariant car = field(u"hasCarProvider"_s); !isAbsent(car)) {
        if (valueKind(car) != ValueKind::Boolean)
            wrongType(u"hasCarProvider"_s, "a bool");
        event.hasCarProvider = car.toBool();
    }
    if (const QVariant providers = field(u"carProviders"_s); !isAbsent(providers))
        event.carProviders = textList(providers, u"carProviders"_s);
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
