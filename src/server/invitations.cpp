/*
 * Makes the parts an invitation is built from and checks the requests for one. A new token goes
 * into a link that carries it beside the company, phone numbers are checked for form only, and the
 * hourly bound is judged from stored invites. Nothing here stores an invitation, so the bound
 * counts only those already written.
 */
#include "invitations.h"

#include "document_engine.h"
#include "function_arguments.h"
#include "function_registry.h"
#include "server_core.h"

#include "protocol/timestamp.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace tarvio::invitations {

namespace {

// Must stay a multiple of 4, because the generator fills whole 32-bit words: 32 bytes are 8 words,
// giving 43 characters without padding.
constexpr int kTokenBytes = 32;
constexpr qint64 kHourMicros = 3600LL * 1000 * 1000;

} // namespace

QString newToken()
{
    QByteArray bytes(kTokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), kTokenBytes / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString link(const QString &base, const QString &token, const QString &company)
{
    // Encoded here rather than by QUrlQuery, which leaves "%" and "+" of a company name alone.
    return base % u"?token="_s % QString::fromLatin1(QUrl::toPercentEncoding(token)) % u"&company="_s
        % QString::fromLatin1(QUrl::toPercentEncoding(company));
}

QString requirePhoneNumber(const QVariantMap &data, const QString &key)
{
    // After the optional "+", 6 to 20 characters starting with a digit.
    static const QRegularExpression phone(u"^\\+?[0-9][0-9 ]{5,19}$"_s);
    const QString number = arguments::requiredArgument(data, key, u"Inserisci il numero di telefono."_s, 40);
    if (!phone.match(number).hasMatch())
        arguments::refuse(ErrorCode::InvalidArgument, u"Numero di telefono non valido."_s);
    return number;
}

void requireMakingAllowed(const FunctionContext &context, const QString &companyId)
{
    const int perHour = context.core.settings().invitesPerCompanyPerHour;
    QuerySpec recent;
    recent.collectionPath = u"invites"_s;
    recent.filter = Filter::andOf(
        {Filter::field(u"companyId"_s, FilterOp::Equal, companyId),
         Filter::field(u"createdAt"_s, FilterOp::GreaterOrEqual,
                       QVariant::fromValue(Timestamp::fromMicros(Timestamp::now().micros() - kHourMicros)))});
    // Reading stops at the bound: with 20, the twentieth recent invite already refuses the next.
    recent.limit = perHour;
    if (context.core.documents().queryUnchecked(recent).size() >= perHour)
        arguments::refuse(ErrorCode::ResourceExhausted, u"Troppi inviti nell'ultima ora: riprova piu' tardi."_s);
}

} // namespace tarvio::invitations
