/*
 * Decides who may see and give availability answers for an event. Both rules take the company from
 * the parent event document, not from the answer itself.
 */
#include "server/rules/collection_rules.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of events/{eventId}/availability/{uid}.

namespace {

// Segment 1 is the event's id in the path. A missing event yields an empty company, which
// belongsTo refuses.
QString eventCompany(const Request &request)
{
    const std::optional<QVariantMap> event = request.who.stored(u"events"_s, request.segment(1));
    return event ? textField(&*event, kCompanyId) : QString();
}

} // namespace

bool eventMember(const Request &request)
{
    return request.who.belongsTo(eventCompany(request));
}

bool ownAvailability(const Request &request)
{
    const QString company = eventCompany(request);
    // An answer may leave companyId out, but one that is present must match the event's.
    const auto namesOtherCompany = [&](const QVariantMap *data) {
        return data && data->contains(kCompanyId) && textField(data, kCompanyId) != company;
    };
    // The answer is one of the two the calendar reads.
    const QString status = textField(request.written, kStatus);
    const bool knownAnswer = status == u"available" || status == u"unavailable";
    return knownAnswer && request.id() == request.who.uid() && request.who.belongsTo(company)
        && !namesOtherCompany(request.stored) && !namesOtherCompany(request.written);
}

} // namespace tarvio::access
