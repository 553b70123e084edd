#pragma once

#include "protocol/timestamp.h"

#include <QByteArray>
#include <QVariantMap>
#include <optional>

namespace tarvio {

// Signs and verifies ID tokens (header.payload.signature, base64url, HMAC-SHA256) with a key
// made at the first start and kept in the data folder, readable only by its owner.
class TokenSigner {
public:
    // Throws BackendError(Unavailable) when the key can be neither read nor created.
    explicit TokenSigner(const QString &dataDirectory);

    QString sign(const QVariantMap &payload) const;
    // The payload when the signature is ours and "exp" (seconds since the epoch) lies after
    // `now`; nullopt otherwise.
    std::optional<QVariantMap> verify(const QString &token, Timestamp now) const;

    static QString keyFile(const QString &dataDirectory);

private:
    QByteArray m_key;
};

} // namespace tarvio
