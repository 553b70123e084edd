/*
 * Takes the studio id out of the signed-in user's token claims. Absent claims, a missing studioId
 * and one that yields no text all give none, so callers handle a single case.
 */
#include "domain/studio/studio_claim.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"

namespace tarvio {

QCoro::Task<std::optional<QString>> signedInStudioId(Backend &backend)
{
    const AuthService auth(backend);
    const std::optional<QVariantMap> claims = co_await auth.customClaims();
    if (!claims || !claims->contains(QStringLiteral("studioId")))
        co_return std::nullopt;
    const QString studioId = claims->value(QStringLiteral("studioId")).toString();
    if (studioId.isEmpty())
        co_return std::nullopt;
    co_return studioId;
}

} // namespace tarvio
