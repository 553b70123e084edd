#pragma once

#include "protocol/timestamp.h"

#include <QString>
#include <memory>

namespace tarvio {

// What a verified Google ID token says about its holder.
struct GoogleIdentity {
    QString subject; // "sub": Google's stable account id
    QString email;
    bool emailVerified = false;
    QString name;
    QString picture;
};

// Verifies Google ID tokens (RS256 JWTs) offline against the issuer's public keys, kept in a
// JWKS file named by the backend's settings.
class GoogleTokenVerifier {
public:
    // Throws BackendError(FailedPrecondition, ..., "auth/operation-not-allowed") when the
    // keys file cannot be read or holds no usable RSA key.
    GoogleTokenVerifier(QString issuer, QString audience, const QString &keysFile);
    ~GoogleTokenVerifier();

    // Throws BackendError(Unauthenticated, ..., "auth/invalid-credential") unless the token is
    // well formed, signed by one of the keys (matched by "kid"), issued by the issuer ("iss",
    // also accepted without "https://"), meant for the audience ("aud"), and not expired
    // ("exp" after `now`, "iat" not more than 5 minutes ahead of it).
    GoogleIdentity verify(const QString &idToken, Timestamp now) const;

private:
    struct Keys;
    QString m_issuer;
    QString m_audience;
    std::unique_ptr<Keys> m_keys;
};

} // namespace tarvio
