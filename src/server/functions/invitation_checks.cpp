/*
 * Guards for requests that make invitations, each ending the request with an error when it fails:
 * one checks the form of a phone number, the other counts the company's stored invites of the last
 * hour.
 */
#include "server/functions/invitation_checks.h"

#include "server/backend_settings.h"
#include "server/engine/document_engine.h"
#include "server/functions/function_arguments.h"
#include "server/functions/function_registry.h"

#include "protocol/timestamp.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tarvio::invitations {

namespace {

constexpr qint64 kHourMicros = 3600LL * 1000 * 1000;

} // namespace

QString requirePhoneNumber(const QVariantMap &data, const QString &key)
{
    // After the optional plus come 6 to 20 characters, the first a digit, and blanks count towards
    // the length: "+39 333 1234567" has 14 of them and passes.
    static const QRegularExpression phone(u"^\\+?[0-9][0-9 ]{5,19}$"_s);
    const QString number = arguments::requiredArgument(data, key, u"Inserisci il numero di telefono."_s, 40);
    if (!phone.match(number).hasMatch())
        arguments::refuse(ErrorCode::InvalidArgument, u"Numero di telefono non valido."_s);
    return number;
}

void requireMakingAllowed(const FunctionContext &context, const QString &companyId)
{
    const int perHour = context.settings.invitesPerCompanyPerHour;
    QuerySpec recent;
    recent.collectionPath = u"invites"_s;
    recent.filter = Filter::andOf(
        {Filter::field(u"companyId"_s, FilterOp::Equal, companyId),
         Filter::field(u"createdAt"_s, FilterOp::GreaterOrEqual,
                       QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - kHourMicros)))});
    // The query can stop at the bound, since finding that many already decides the answer. With 0
    // configured the comparison below holds for any result, so every request is refused.
    recent.limit = perHour;
    if (context.documents.queryUnchecked(recent).size() >= perHour)
        arguments::refuse(ErrorCode::ResourceExhausted, u"Troppi inviti nell'ultima ora: riprova piu' tardi."_s);
}

} // namespace tarvio::invitations
