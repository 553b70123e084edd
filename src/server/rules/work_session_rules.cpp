#include "server/rules/collection_rules.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of workSessions; geofenceAlerts.

namespace {

bool ownCreate(const Request &request)
{
    return memberWrites(request) && writtenByCaller(request);
}

bool storedByCaller(const Request &request)
{
    return !request.who.uid().isEmpty() && textField(request.stored, kUserId) == request.who.uid();
}

// Read inside the commit's transaction, so a start racing another start of the same user sees it
// once that one is written.
bool hasActiveSession(const Subject &who)
{
    QuerySpec query;
    query.collectionPath = u"workSessions"_s;
    query.filter = Filter::andOf({Filter::field(FieldPath({kUserId}), FilterOp::Equal, who.uid()),
                                  Filter::field(FieldPath({kStatus}), FilterOp::Equal, kActive)});
    query.limit = 1;
    return !who.matching(query).isEmpty();
}

bool mayStillAddReceipts(const QVariantMap &session)
{
    const std::optional<Timestamp> deadline = receiptDeadline(session);
    return deadline && Timestamp::now() < *deadline;
}

// A completed session keeps its times, positions and people: later come only the addresses looked
// up for its places and, until the deadline, the car-use receipts.
bool patchesCompletedSession(const Request &request)
{
    static const QSet<QString> patchFields{
        u"startLocation"_s, u"startAddress"_s, u"endLocation"_s, u"endAddress"_s,
        u"eventLocationWarning"_s, u"hasCarProvider"_s, u"updatedAt"_s,
    };
    static const QSet<QString> receiptFields{u"carUsed"_s, u"carUsedAt"_s, u"carReceiptUrls"_s};
    const QSet<QString> changed = changedFields(request.stored, request.written);
    const bool onlyAllowed = std::all_of(changed.begin(), changed.end(), [](const QString &field) {
        return patchFields.contains(field) || receiptFields.contains(field);
    });
    if (!onlyAllowed || !changed.intersects(receiptFields))
        return onlyAllowed;
    const bool keepsCarUsedAt = valueKind(request.stored->value(u"carUsedAt"_s)) == ValueKind::Null
                             || !changed.contains(u"carUsedAt"_s);
    return keepsCarUsedAt && mayStillAddReceipts(*request.stored);
}

} // namespace

bool readSession(const Request &request)
{
    return storedByCaller(request) || adminReads(request);
}

// Everyone lists their own sessions, administrators their company's.
bool listSessions(const Request &request)
{
    const bool ownOnly = queryLimits(request, FieldPath({kUserId}),
                                     [&](const QString &user) { return user == request.who.uid(); });
    return ownOnly || adminLists(request);
}

bool startSession(const Request &request)
{
    if (!ownCreate(request))
        return false;
    if (textField(request.written, kStatus) == kActive && hasActiveSession(request.who))
        throw BackendError(ErrorCode::FailedPrecondition, u"Hai già una sessione di lavoro attiva."_s);
    return true;
}

// When the car-use receipts of a session may no longer be added, by the server's clock.
std::optional<Timestamp> receiptDeadline(const QVariantMap &session)
{
    for (const QString &field : {u"carUsedAt"_s, u"startTimestampUtc"_s, u"startTimestamp"_s}) {
        const QVariant value = session.value(field);
        if (valueKind(value) == ValueKind::Timestamp)
            return Timestamp::fromMicros(value.value<Timestamp>().micros() + kReceiptWindowMicros);
    }
    return std::nullopt;
}

bool updateSession(const Request &request)
{
    if (adminWrites(request))
        return true;
    const bool ownBeforeAndAfter = storedByCaller(request) && writtenByCaller(request);
    if (!ownBeforeAndAfter || !memberWrites(request))
        return false;
    return textField(request.stored, kStatus) != u"completed" || patchesCompletedSession(request);
}

// Raised by the user concerned, for their company or for none when they have none.
bool raiseAlert(const Request &request)
{
    const QVariant company = request.written->value(kCompanyId);
    const bool noCompany = valueKind(company) == ValueKind::Null;
    return writtenByCaller(request) && (noCompany || request.who.belongsTo(textOf(company)));
}

} // namespace tarvio::access
