/*
 * Makes an invitation's random token, puts it into a link and turns it into the id of the stored
 * document. A token that comes back is hashed the same way to find that document, whose fields
 * inviteState then judges. Nothing here touches the store: callers pass the document's data in.
 */
#include "server/rules/invitations.h"

#include "protocol/timestamp.h"
#include "protocol/value.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace tarvio::invitations {

namespace {

constexpr int kTokenBytes = 32;

} // namespace

QString newToken()
{
    // The length must stay a multiple of four: the buffer starts uninitialized and is filled as 32
    // / 4 = 8 whole quint32 values.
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

QString inviteDocumentId(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

InviteState inviteState(const QVariantMap &invite)
{
    const bool isGroup = invite.value(u"kind"_s).toString() == u"group";
    const QVariant usedBy = invite.value(u"usedBy"_s);
    if (isGroup) {
        // A zero or missing limit leaves the uses uncounted; with maxUses 5, a useCount of 5 is
        // used up.
        const qint64 maxUses = invite.value(u"maxUses"_s).toLongLong();
        if (maxUses > 0 && invite.value(u"useCount"_s).toLongLong() >= maxUses)
            return InviteState::UsedUp;
    } else if (invite.value(u"used"_s).toBool() || (usedBy.isValid() && valueKind(usedBy) != ValueKind::Null)) {
        return InviteState::UsedUp;
    }
    // Use is judged first, so a spent invitation past its date is UsedUp. One without a timestamp
    // counts as Expired.
    const QVariant expires = invite.value(u"expiresAt"_s);
    if (valueKind(expires) != ValueKind::Timestamp || expires.value<Timestamp>().micros() <= Timestamp::now().micros())
        return InviteState::Expired;
    return InviteState::Open;
}

} // namespace tarvio::invitations
