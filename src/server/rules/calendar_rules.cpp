#include "server/rules/collection_rules.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of events/{eventId}/availability/{uid}.

namespace {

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
    const auto namesOtherCompany = [&](const QVariantMap *data) {
        return data && data->contains(kCompanyId) && textField(data, kCompanyId) != company;
    };
    // The answer is one of the two the calendar reads, written with the server's time and
    // nothing else beside it.
    const QString status = textField(request.written, kStatus);
    const bool knownAnswer = status == u"available" || status == u"unavailable";
    const QSet<QString> changed = changedFields(request.stored, request.written);
    const bool onlyAnswer = std::all_of(changed.cbegin(), changed.cend(), [](const QString &field) {
        return field == kStatus || field == u"updatedAt";
    });
    const bool serverTime = !changed.contains(u"updatedAt"_s) || setsServerTime(request, u"updatedAt"_s);
    return knownAnswer && onlyAnswer && serverTime && request.id() == request.who.uid()
        && request.who.belongsTo(company) && !namesOtherCompany(request.stored);
}

} // namespace tarvio::access
