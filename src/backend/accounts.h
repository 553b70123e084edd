#pragma once

#include "connector.h"
#include "protocol/timestamp.h"

#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <functional>
#include <optional>

namespace tarvio {

class SessionPersistence;

struct User {
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
    Timestamp createdAt;
    QStringList providerIds;
};

struct IdTokenResult {
    QString token;
    QVariantMap claims;
    Timestamp expirationTime;
};

// The sign-in state of this program: who is signed in, their ID token (renewed before it
// expires) and the account operations. The session survives restarts through a
// SessionPersistence, which keeps only the refresh token.
class Accounts : public QObject {
    Q_OBJECT
public:
    explicit Accounts(Connector *connector, SessionPersistence *persistence = nullptr,
                      QObject *parent = nullptr);
    ~Accounts() override;

    // Looks for a kept session and signs it in again; until it has answered, isRestoring(). When
    // the server cannot be reached, it tries again once the connection is back.
    QCoro::Task<void> restoreSession();
    bool isRestoring() const { return m_restoring; }

    const std::optional<User> &currentUser() const { return m_user; }
    // Calls `onChange` with the current state once restoring is over (from the event loop),
    // then after every sign-in and sign-out, until `context` is destroyed.
    QMetaObject::Connection onAuthStateChanged(QObject *context,
                                               std::function<void(const std::optional<User> &)> onChange);

    // When the session is kept for the next start: at once, or only once keepSession() is
    // called (after a check that the program makes right after signing in).
    enum class Keeping { AtSignIn, WhenConfirmed };
    QCoro::Task<User> signInWithEmailAndPassword(QString email, QString password,
                                                 Keeping keeping = Keeping::AtSignIn);
    // Keeps the current session for the next start.
    QCoro::Task<void> keepSession();
    QCoro::Task<User> createUserWithEmailAndPassword(QString email, QString password,
                                                     QString displayName = {});
    QCoro::Task<void> sendPasswordResetEmail(QString email);
    QCoro::Task<void> signOut();
    QCoro::Task<IdTokenResult> idTokenResult(bool forceRefresh = false);
    QCoro::Task<void> updateDisplayName(QString displayName);
    QCoro::Task<void> updatePhotoUrl(QString photoUrl);
    QCoro::Task<User> signInWithGoogleCredential(QString idToken, QString accessToken);
    QCoro::Task<User> linkWithGoogleCredential(QString idToken, QString accessToken);

Q_SIGNALS:
    void authStateChanged();
    void idTokenChanged();

private:
    QCoro::Task<User> startSession(QString operation, QVariantMap arguments,
                                   Keeping keeping = Keeping::AtSignIn);
    void adoptSession(const QVariantMap &session);
    void clearSession();
    QCoro::Task<QString> validIdToken();
    QCoro::Task<void> updateProfile(QVariantMap changes);

    QPointer<Connector> m_connector;
    SessionPersistence *m_persistence;
    std::optional<User> m_user;
    QString m_idToken;
    QString m_refreshToken;
    Timestamp m_expiresAt;
    QVariantMap m_claims;
    bool m_restoring = false;
    bool m_restoreWhenReachable = false;
};

} // namespace tarvio
