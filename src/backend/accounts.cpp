/*
 * Keeps the signed-in user with their tokens and claims, and runs the account operations through
 * the connector. Signing in, signing up and linking share startSession, while restoring and
 * renewing call the server's refresh operation; each hands the answer to adoptSession, which
 * replaces the state held in memory. The connector asks back here for the ID token and is told
 * when the identity changes. These operations are coroutines, so this object may be destroyed
 * while one waits; they check a QPointer to it before they go on using its members.
 */
#include "accounts.h"
#include "backend/logging.h"

#include "session_persistence.h"
#include "server/accounts/account_service.h"

#include <QDebug>
#include <QTimer>

namespace tarvio {

namespace {
// Tokens are renewed this long before they expire, so no call goes out with a stale one.
constexpr qint64 kRenewBeforeMicros = 5LL * 60 * 1000000;

User userFrom(const AccountInfo &account)
{
    return User{account.uid, account.email, account.displayName, account.photoUrl,
                account.createdAt, account.providers};
}

// Takes the pointer by value so that the coroutine holds its own copy while it waits. An error
// from the renewal passes on to the caller.
QCoro::Task<QString> idTokenFor(QPointer<Accounts> accounts)
{
    if (!accounts)
        co_return QString();
    const IdTokenResult result = co_await accounts->idTokenResult();
    co_return result.token;
}
} // namespace

Accounts::Accounts(Connector *connector, SessionPersistence *persistence, QObject *parent)
    : QObject(parent), m_connector(connector), m_persistence(persistence)
{
    QPointer<Accounts> self(this);
    // The lambda only hands over to a coroutine that has its own copy of the pointer. Were it a
    // coroutine itself, it would read its captures from the lambda object, which may be gone when
    // it resumes. Signed out, the token is empty.
    connector->setIdTokenSource([self]() -> QCoro::Task<QString> {
        if (!self || !self->m_user)
            return []() -> QCoro::Task<QString> { co_return QString(); }();
        return idTokenFor(self);
    });
    // A kept session that met an unreachable server at the start is signed in once it answers.
    connect(connector, &Connector::reconnected, this, [this] {
        // Skips the retry if someone has signed in by hand meanwhile or a restore is already
        // running.
        if (m_restoreWhenReachable && !m_user && !m_restoring)
            restoreSession();
    });
}

// The connector may outlive this object, so the token source is taken back from it.
Accounts::~Accounts()
{
    if (m_connector)
        m_connector->setIdTokenSource({});
}

// Loads the kept refresh token and exchanges it for a new session. With nothing kept, or after a
// BackendError, it still ends by reporting the state, so listeners waiting for the outcome learn
// that nobody is signed in.
QCoro::Task<void> Accounts::restoreSession()
{
    QPointer<Accounts> self(this);
    m_restoring = true;
    m_restoreWhenReachable = false;
    QString refreshToken;
    bool forgetKept = false;
    try {
        if (m_persistence)
            refreshToken = co_await m_persistence->load();
        if (self && !refreshToken.isEmpty() && m_connector) {
            QVariantMap arguments;
            arguments.insert(QStringLiteral("refreshToken"), refreshToken);
            const QVariantMap session = co_await m_connector->callService(
                QStringLiteral("accounts"), QStringLiteral("refresh"), arguments);
            if (self)
                adoptSession(session);
        }
    } catch (const BackendError &error) {
        qCDebug(lcBackend) << "kept session not restored:" << error.toString();
        // Only a refused token is forgotten; after other errors it stays for a later attempt. The
        // flag is needed because co_await is not allowed inside a catch block, so the clearing
        // happens below.
        forgetKept = error.code() == ErrorCode::Unauthenticated;
        if (self)
            m_restoreWhenReachable = error.code() == ErrorCode::Unavailable;
    }
    if (self && forgetKept && m_persistence)
        co_await m_persistence->clear();
    if (!self)
        co_return;
    // Cleared before the signal, so that a listener asking isRestoring() gets the final answer.
    m_restoring = false;
    if (m_user && m_connector)
        m_connector->identityChanged();
    Q_EMIT authStateChanged();
}

// Outside a restore the first call is queued, so it never runs inside this function; during one,
// the signal at its end serves as the first call. The user is read when the callback runs, not
// when it is registered. The returned connection covers the signal, not the queued first call.
QMetaObject::Connection Accounts::onAuthStateChanged(QObject *context,
                                                     std::function<void(const std::optional<User> &)> onChange)
{
    if (!m_restoring) {
        QTimer::singleShot(0, context, [this, onChange] { onChange(m_user); });
    }
    return connect(this, &Accounts::authStateChanged, context, [this, onChange] { onChange(m_user); });
}

QCoro::Task<User> Accounts::signInWithEmailAndPassword(QString email, QString password, Keeping keeping)
{
    return startSession(QStringLiteral("signIn"),
                        {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}, keeping);
}

// Does nothing when nobody is signed in. It completes a sign-in made with Keeping::WhenConfirmed,
// which left the store empty.
QCoro::Task<void> Accounts::keepSession()
{
    if (m_persistence && m_user && !m_refreshToken.isEmpty())
        co_await m_persistence->store(m_refreshToken);
}

QCoro::Task<User> Accounts::createUserWithEmailAndPassword(QString email, QString password,
                                                           QString displayName)
{
    return startSession(QStringLiteral("signUp"), {{QStringLiteral("email"), email},
                                                   {QStringLiteral("password"), password},
                                                   {QStringLiteral("displayName"), displayName}});
}

QCoro::Task<User> Accounts::signInWithGoogleCredential(QString idToken, QString accessToken)
{
    return startSession(QStringLiteral("signInWithGoogle"),
                        {{QStringLiteral("idToken"), idToken}, {QStringLiteral("accessToken"), accessToken}});
}

QCoro::Task<User> Accounts::linkWithGoogleCredential(QString idToken, QString accessToken)
{
    // This function is not a coroutine, so the error leaves the call itself, before there is a
    // task to await. Errors from startSession arrive through the task.
    if (!m_user)
        throw BackendError(ErrorCode::Unauthenticated, QStringLiteral("Nessun utente connesso"),
                           QStringLiteral("auth/no-current-user"));
    return startSession(QStringLiteral("linkGoogle"),
                        {{QStringLiteral("idToken"), idToken}, {QStringLiteral("accessToken"), accessToken}});
}

// Calls the server, adopts the session, updates the store and only then tells others. If the
// server refuses, the exception leaves the previous session and the store as they were.
QCoro::Task<User> Accounts::startSession(QString operation, QVariantMap arguments, Keeping keeping)
{
    QPointer<Accounts> self(this);
    if (!m_connector)
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Backend non disponibile"));
    const QVariantMap session =
        co_await m_connector->callService(QStringLiteral("accounts"), operation, arguments);
    if (!self)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Operazione annullata"));
    // Must be worked out before adoptSession replaces m_user. Linking an account keeps the uid, so
    // listeners then hear only of a new token, not of a new sign-in.
    const bool sameUser = m_user && m_user->uid == session.value(QStringLiteral("account")).toMap().value(QStringLiteral("uid"));
    adoptSession(session);
    // A session still to be confirmed leaves nothing for the next start (not even the one
    // before it), so that a program stopped before the confirmation starts signed out.
    if (m_persistence && keeping == Keeping::AtSignIn)
        co_await m_persistence->store(m_refreshToken);
    else if (m_persistence)
        co_await m_persistence->clear();
    // Checked again because storing or clearing is a second wait in which this object may have
    // been destroyed.
    if (!self)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Operazione annullata"));
    // The connector learns of the new identity before the listeners, which may start calls as soon
    // as they are told.
    if (m_connector)
        m_connector->identityChanged();
    if (!sameUser)
        Q_EMIT authStateChanged();
    Q_EMIT idTokenChanged();
    // A copy: QCoro moves from whatever lvalue is co_returned.
    co_return User(*m_user);
}

// Replaces the state without any signal; telling the connector and the listeners is left to the
// caller.
void Accounts::adoptSession(const QVariantMap &map)
{
    const AuthSession session = AuthSession::fromMap(map);
    m_user = userFrom(session.account);
    m_idToken = session.idToken;
    // An answer without a refresh token keeps the one already held, since renewing depends on it.
    if (!session.refreshToken.isEmpty())
        m_refreshToken = session.refreshToken;
    m_expiresAt = session.expiresAt;
    m_claims = session.account.customClaims;
}

void Accounts::clearSession()
{
    m_user.reset();
    m_idToken.clear();
    m_refreshToken.clear();
    m_claims.clear();
    m_expiresAt = {};
}

// Signs out locally first, so the user is out at once even if the server cannot be reached.
QCoro::Task<void> Accounts::signOut()
{
    QPointer<Accounts> self(this);
    // Copied because clearSession empties the member, and the server call below still needs it.
    const QString refreshToken = m_refreshToken;
    const bool wasSignedIn = m_user.has_value();
    clearSession();
    if (m_connector)
        m_connector->identityChanged();
    if (wasSignedIn)
        Q_EMIT authStateChanged();
    if (m_persistence)
        co_await m_persistence->clear();
    if (!self || !m_connector || refreshToken.isEmpty())
        co_return;
    try {
        QVariantMap arguments;
        arguments.insert(QStringLiteral("refreshToken"), refreshToken);
        co_await m_connector->callService(QStringLiteral("accounts"), QStringLiteral("signOut"), arguments);
    } catch (const BackendError &error) {
        // The local session is gone either way; a refresh token left on the server expires unused.
        qCDebug(lcBackend) << "sign-out not confirmed by the server:" << error.toString();
    }
}

QCoro::Task<void> Accounts::sendPasswordResetEmail(QString email)
{
    if (!m_connector)
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Backend non disponibile"));
    QVariantMap arguments;
    arguments.insert(QStringLiteral("email"), email);
    co_await m_connector->callService(QStringLiteral("accounts"), QStringLiteral("sendPasswordReset"), arguments);
}

// Returns the held token while it has more than five minutes left, otherwise renews it first;
// forceRefresh renews it in any case.
QCoro::Task<IdTokenResult> Accounts::idTokenResult(bool forceRefresh)
{
    QPointer<Accounts> self(this);
    if (!m_user)
        throw BackendError(ErrorCode::Unauthenticated, QStringLiteral("Nessun utente connesso"),
                           QStringLiteral("auth/no-current-user"));
    // Both sides are in microseconds. The margin is 5 * 60 * 1000000 = 300000000, so a token that
    // expires at 12:00 is renewed from 11:55 on.
    const bool expiring = m_expiresAt.micros() - kRenewBeforeMicros <= Timestamp::now().micros();
    if ((forceRefresh || expiring) && m_connector) {
        const QString uid = m_user->uid;
        QVariantMap arguments;
        arguments.insert(QStringLiteral("refreshToken"), m_refreshToken);
        const QVariantMap session = co_await m_connector->callService(
            QStringLiteral("accounts"), QStringLiteral("refresh"), arguments);
        // Someone may have signed out or in as another user during the wait; adopting this answer
        // would then bring back the earlier user.
        if (!self || !m_user || m_user->uid != uid)
            throw BackendError(ErrorCode::Cancelled, QStringLiteral("La sessione è cambiata"));
        const QVariantMap previousClaims = m_claims;
        adoptSession(session);
        // A new token for the same user changes the identity only if its claims differ, for
        // example after a forced refresh that picks up new rights.
        if (previousClaims != m_claims && m_connector)
            m_connector->identityChanged();
        Q_EMIT idTokenChanged();
    }
    co_return IdTokenResult{m_idToken, m_claims, m_expiresAt};
}

// Takes the user from the server's answer, not from the changes sent. No signal follows, so code
// that shows the user has to read currentUser() again. After a sign-out during the call the answer
// is dropped.
QCoro::Task<void> Accounts::updateProfile(QVariantMap changes)
{
    QPointer<Accounts> self(this);
    if (!m_user || !m_connector)
        throw BackendError(ErrorCode::Unauthenticated, QStringLiteral("Nessun utente connesso"),
                           QStringLiteral("auth/no-current-user"));
    const QVariantMap result =
        co_await m_connector->callService(QStringLiteral("accounts"), QStringLiteral("updateProfile"), changes);
    if (self && m_user)
        m_user = userFrom(AccountInfo::fromMap(result.value(QStringLiteral("account")).toMap()));
}

QCoro::Task<void> Accounts::updateDisplayName(QString displayName)
{
    return updateProfile({{QStringLiteral("displayName"), displayName}});
}

QCoro::Task<void> Accounts::updatePhotoUrl(QString photoUrl)
{
    return updateProfile({{QStringLiteral("photoUrl"), photoUrl}});
}

} // namespace tarvio
