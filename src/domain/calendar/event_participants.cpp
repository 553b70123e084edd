/*
 * Finds who answered "available" to an event and turns those users into summaries with a name and
 * a car flag. availableParticipants collects the ids from the answers, userSummaries reads the
 * users in chunks through userReads, and summaryOf shapes each one. The result is sorted by
 * display name, and a failed read gives an empty list instead of an error.
 */
#include "domain/calendar/event_participants.h"

#include "domain/calendar/logging.h"
#include "domain/company/collection_names.h"
#include "domain/company/query_parts.h"
#include "domain/company/user_message.h"
#include "domain/people/own_profile.h"
#include "protocol/value.h"

#include <QSet>

#include <algorithm>

namespace tarvio::event_participants {

using namespace Qt::StringLiterals;

namespace {

// Null, lists and maps count as empty text, so a mistyped name falls through to the next choice in
// summaryOf instead of failing.
QString trimmedText(const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    if (kind == ValueKind::Null || kind == ValueKind::Array || kind == ValueKind::Map)
        return QString();
    return value.toString().trimmed();
}

QVariantList variantList(const QStringList &texts)
{
    QVariantList values;
    values.reserve(texts.size());
    for (const QString &text : texts)
        values << text;
    return values;
}

} // namespace

ParticipantSummary summaryOf(const DocumentSnapshot &user)
{
    QStringList parts;
    // Blank parts are left out before joining: a name " Anna " with an empty surname gives "Anna",
    // without a trailing space.
    for (const QString &field : {u"name"_s, u"surname"_s}) {
        if (const QString part = trimmedText(user.get(field)); !part.isEmpty())
            parts << part;
    }
    QString name = parts.join(u' ');
    // The email stands in when both name parts are empty, and a generic word when that is empty
    // too, so displayName is not blank.
    if (name.isEmpty())
        name = trimmedText(user.get(u"email"_s));
    if (name.isEmpty())
        name = u"Dipendente"_s;
    const QVariant car = user.get(u"hasCar"_s);
    // Only a real boolean counts. The text "true" would pass toBool() alone, but is read here as
    // no car.
    return {user.id(), name, valueKind(car) == ValueKind::Boolean && car.toBool()};
}

QList<Query> userReads(Documents &documents, const QString &companyId, const QStringList &ids)
{
    QList<Query> reads;
    // Each chunk holds at most kUsersPerRead ids and becomes one query, so a long list of ids
    // gives several reads.
    for (const QStringList &chunk : disjunctionParts(ids, kUsersPerRead)) {
        // Names are read only within the company, as the backend allows.
        reads.append(documents.collection(collections::kUsers)
                         .where(u"companyId"_s, FilterOp::Equal, companyId)
                         .whereDocumentId(FilterOp::In, variantList(chunk)));
    }
    return reads;
}

QCoro::Task<QList<ParticipantSummary>> userSummaries(Documents &documents, QString companyId, QStringList ids)
{
    QList<ParticipantSummary> summaries;
    QSet<QString> seen;
    const QList<Query> reads = userReads(documents, companyId, ids);
    // The chunks are read one after another, and an exception from one of them discards the
    // summaries gathered so far.
    for (const Query &read : reads) {
        const QuerySnapshot users = co_await read.get();
        for (const DocumentSnapshot &user : users.docs()) {
            // A user delivered by more than one read is listed once.
            if (seen.contains(user.id()))
                continue;
            seen.insert(user.id());
            summaries.append(summaryOf(user));
        }
    }
    // Equal names keep the order in which they were read. The comparison goes by character code,
    // so "Zoe" comes before "anna".
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const ParticipantSummary &a, const ParticipantSummary &b) { return a.displayName < b.displayName; });
    co_return summaries;
}

QCoro::Task<QList<ParticipantSummary>> availableParticipants(Documents &documents, QString companyId,
                                                             QString eventId)
{
    try {
        const QuerySnapshot answers = co_await documents.collection(collections::kEvents + u'/' + eventId
                                                                    + u"/availability"_s)
                                          .where(u"status"_s, FilterOp::Equal, u"available"_s)
                                          .get();
        QStringList ids;
        // Answers are stored under the user's id, so the document id is all that is needed from
        // them.
        for (const DocumentSnapshot &answer : answers.docs())
            ids << answer.id();
        // Without any answer the user queries are skipped.
        if (ids.isEmpty())
            co_return QList<ParticipantSummary>();
        co_return co_await userSummaries(documents, companyId, ids);
    } catch (const std::exception &error) {
        qCDebug(lcCalendar).noquote() << u"Errore recupero disponibilità evento "_s + eventId + u": "_s
                                             + userMessage(error);
    }
    co_return QList<ParticipantSummary>();
}

} // namespace tarvio::event_participants
