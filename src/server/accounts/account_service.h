#pragma once

#include "server/accounts/attempt_limiter.h"
#include "server/accounts/google_token_verifier.h"
#include "server/backend_settings.h"

#include "protocol/caller.h"
#include "protocol/stored_document.h"
#include "protocol/timestamp.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tarvio {

class DocumentEngine;
class MailOutbox;
class PasswordHasher;
class TokenSigner;

struct AccountInfo {
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
    Timestamp createdAt;
    QStringList providers; // "password", "google.com"
    QVariantMap customClaims;

    QVariantMap toMap() const;
    static AccountInfo fromMap(const QVariantMap &map);
};

// What a successful sign-in hands to the client.
struct AuthSession {
    QString idToken;
    QString refreshToken;
    Timestamp expiresAt;
    AccountInfo account;

    QVariantMap toMap() const;
    static AuthSession fromMap(const QVariantMap &map);
};

// Accounts of the sign-in service: e-mail and password (Argon2id hashes), Google credentials,
// ID tokens valid one hour, refresh tokens (ended by a password change, by revokeSessions and
// after refreshTokenLifetimeDays unused), password reset by a one-time link, and custom claims
// that only the server sets. E-mail addresses are compared in their NFKC case-folded form. Failures are BackendErrors whose reason starts with "auth/":
// "auth/invalid-email", "auth/user-not-found", "auth/too-many-requests",
// "auth/email-already-in-use", "auth/weak-password", "auth/invalid-refresh-token",
// "auth/invalid-id-token", "auth/invalid-reset-link", "auth/operation-not-allowed",
// "auth/invalid-credential" (also a sign-in with an unknown address or a wrong password, which
// answer alike), "auth/credential-already-in-use".
class AccountService {
public:
    static constexpr int kTokenLifetimeSeconds = 3600;
    static constexpr int kMaxFailedAttempts = 5;
    static constexpr int kLockoutSeconds = 300;

    AccountService(DocumentEngine &documents, const TokenSigner &signer, MailOutbox &mail,
                   const BackendSettings &settings);
    ~AccountService();

    // These two hash on the calling thread: for the server's own tools.
    AuthSession signUp(const QString &email, const QString &password, const QString &displayName);
    AuthSession signIn(const QString &email, const QString &password);
    // The same for clients: the hashing runs off the event loop, and a non-empty
    // `clientAddress` (the client's network address) has at most signInAttemptsPerAddress
    // attempts per window.
    QCoro::Task<AuthSession> signUpLater(QString email, QString password, QString displayName,
                                         QString clientAddress);
    QCoro::Task<AuthSession> signInLater(QString email, QString password, QString clientAddress);
    // A fresh ID token with the claims as they are now.
    AuthSession refresh(const QString &refreshToken);
    void revoke(const QString &refreshToken);
    // Ends every session of the account: none of its refresh tokens works any more. Returns
    // how many there were.
    int revokeSessions(const QString &uid);
    // Caller of a valid, unexpired ID token; an empty token is the anonymous caller.
    Caller verifyIdToken(const QString &idToken) const;

    void sendPasswordReset(const QString &email);
    // Sets a new password with the one-time code of a reset link; the code is then used up.
    void resetPassword(const QString &resetCode, const QString &newPassword);
    // The code inside a reset link, or an empty string.
    static QString resetCodeFromLink(const QString &link);

    AccountInfo updateProfile(const Caller &caller, const QVariantMap &changes);
    AuthSession signInWithGoogle(const QString &idToken, const QString &accessToken);
    AuthSession linkGoogle(const Caller &caller, const QString &idToken, const QString &accessToken);

    // Server only (functions and the admin tool).
    AccountInfo createAccount(const QString &email, const QString &password, const QString &displayName);
    // The same with the hashing off the event loop, for server functions.
    QCoro::Task<AccountInfo> createAccountLater(QString email, QString password, QString displayName);
    // Removes the account, its e-mail and Google claims and its sessions; an unknown uid is no
    // error, so that a removal interrupted halfway can be run again.
    void deleteAccount(const QString &uid);
    void setCustomClaims(const QString &uid, const QVariantMap &claims);
    std::optional<AccountInfo> findByEmail(const QString &email) const;
    std::optional<AccountInfo> findByUid(const QString &uid) const;
    void setPassword(const QString &uid, const QString &newPassword);

    const PasswordHasher &hasher() const { return *m_hasher; }
    // The form in which e-mail addresses are compared: trimmed, NFKC, case-folded.
    static QString emailKey(const QString &email);

private:
    struct Impl;
    // What a sign-in found before the password is checked.
    struct SignInAttempt {
        std::optional<StoredDocument> account;
        QString passwordHash;
    };
    SignInAttempt beginSignIn(const QString &email) const;
    AuthSession finishSignIn(const SignInAttempt &attempt, bool passwordMatches);
    AccountInfo storeNewAccount(const QString &email, const QString &displayName, const QString &passwordHash);
    std::optional<StoredDocument> emailClaim(const QString &email) const;
    void admitAttempt(const QString &clientAddress);
    AuthSession openSession(const AccountInfo &account);
    AuthSession issueToken(const AccountInfo &account) const;
    void recordFailedAttempt(const StoredDocument &account, Timestamp now);
    AccountInfo requireAccount(const QString &uid) const;
    GoogleIdentity verifyGoogle(const QString &idToken) const;
    void attachGoogle(const QString &uid, const GoogleIdentity &identity);

    DocumentEngine &m_documents;
    const TokenSigner &m_signer;
    MailOutbox &m_mail;
    BackendSettings m_settings;
    std::unique_ptr<PasswordHasher> m_hasher;
    AttemptLimiter m_attempts;
    // Tokens verified lately: a program sends the same ID token with every request until it
    // refreshes it, and each check is an HMAC and a JSON parse. Only valid tokens are kept, each
    // until it expires; the whole memory is dropped once it holds kVerifiedKept of them.
    struct VerifiedToken {
        Caller caller;
        qint64 expiresMicros = 0;
    };
    static constexpr qsizetype kVerifiedKept = 4096;
    mutable QHash<QString, VerifiedToken> m_verified;
};

} // namespace tarvio
