#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tarvio {

class Backend;

// The studio of the signed-in user: the "studioId" claim of a freshly refreshed ID token, so
// that a member just added sees the studio at once. None when signed out, without the claim,
// or when the token cannot be read.
QCoro::Task<std::optional<QString>> signedInStudioId(Backend &backend);

} // namespace tarvio
