/*
 * Handles account creation, password and Google sign-in, sessions, password resets and profile
 * changes on top of DocumentEngine. An account lives under its uid, while separate lookup
 * documents lead to it from an e-mail address, a Google subject, a refresh token or a reset code;
 * writes that must agree go into one commit. Sign-in paths end in openSession, which stores a
 * refresh token and has issueToken sign a short-lived ID token. Later calls renew that pair
 * through refresh or turn the ID token into a Caller through verifyIdToken. A password change or
 * an account deletion finishes by revoking the stored refresh tokens of that uid.
 */
#include "server/accounts/account_service.h"

#include "server/accounts/google_token_verifier.h"
#include "server/accounts/mail_outbox.h"
#include "server/accounts/password_hasher.h"
#include "server/accounts/token_signer.h"
#include "server/engine/document_engine.h"

#include "protocol/backend_error.h"
#include "protocol/field_value.h"
#include "protocol/resource_path.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <sodium.h>

namespace tarvio {

namespace {
// Documents here are keyed by uid. The four collections below are keyed by digestId of an address
// key, refresh token, reset code or Google subject, and their documents carry a uid field pointing
// back here.
const QString kAccounts = QStringLiteral("__accounts__");
const QString kEmails = QStringLiteral("__account_emails__");
const QString kRefreshTokens = QStringLiteral("__refresh_tokens__");
const QString kResets = QStringLiteral("__password_resets__");
const QString kGoogleSubjects = QStringLiteral("__google_subjects__");
constexpr qint64 kResetLifetimeSeconds = 3600;
// Timestamps count in microseconds while lifetimes are given in seconds or days, so durations are
// multiplied by this before being added to a Timestamp.
constexpr qint64 kMicros = 1000000;
// The message in requireStrongPassword spells out this number, so the two have to change together.
constexpr int kMinPasswordLength = 6;

// The reason is a machine-readable "auth/..." code that travels beside the Italian message, so
// callers can tell apart failures sharing one ErrorCode. It is read as Latin-1, which suits the
// plain ASCII literals passed in.
BackendError authError(ErrorCode code, const QString &message, const char *reason)
{
    return BackendError(code, message, QString::fromLatin1(reason));
}

// Turns a secret or an address key into a document id. SHA-256 gives 32 bytes, which become 43
// characters of unpadded base64url; that alphabet has no slash, so the result stays a single path
// segment. Lookups recompute it from what the client presents, so the stored id does not reveal
// the secret itself. Changing the hash or the encoding would orphan the documents already stored.
QString digestId(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomSecret()
{
    // The buffer starts uninitialized because randombytes_buf overwrites all 32 bytes on the next
    // line. The result is 43 base64url characters, which can go into a link without escaping.
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Claims made before addresses were compared in their folded form are keyed by this spelling.
QString legacyEmailKey(const QString &email)
{
    // Must keep producing the old spelling exactly, since existing claim ids were digested from
    // it. A full-width "Ａ" becomes "ａ" here, whereas emailKey reduces it to a plain "a", so the
    // two keys can differ.
    return email.trimmed().toLower();
}

QString emailClaimPath(const QString &key)
{
    return kEmails + u'/' + digestId(key);
}

// Widens to 64 bits before multiplying, so a large day count does not overflow int. 30 days give
// 2,592,000 seconds, or 2,592,000,000,000 microseconds.
qint64 daysInMicros(int days)
{
    return qint64(days) * 24 * 3600 * kMicros;
}

void requireValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"));
    if (email.size() > 320 || !pattern.match(email.trimmed()).hasMatch())
        throw authError(ErrorCode::InvalidArgument, QStringLiteral("Indirizzo email non valido"),
                        "auth/invalid-email");
}

// The stored form leaves out uid, because the document id carries it, and the password hash, which
// storeNewAccount adds separately. Accounts created through Google therefore start without a
// passwordHash field. Field names must match those read back in accountFrom.
QVariantMap accountDocument(const AccountInfo &info)
{
    return {{QStringLiteral("email"), info.email},
            {QStringLiteral("emailLower"), AccountService::emailKey(info.email)},
            {QStringLiteral("displayName"), info.displayName},
            {QStringLiteral("photoUrl"), info.photoUrl},
            {QStringLiteral("createdAt"), QVariant::fromValue(info.createdAt)},
            {QStringLiteral("providers"), QVariant(info.providers)},
            {QStringLiteral("customClaims"), info.customClaims}};
}

// Copies the public fields and leaves passwordHash, failedAttempts and lockedUntil behind, so they
// cannot reach a client through AccountInfo::toMap. A missing field reads as an empty or default
// value, not as an error.
AccountInfo accountFrom(const StoredDocument &document)
{
    AccountInfo info;
    info.uid = document.id();
    info.email = document.data.value(QStringLiteral("email")).toString();
    info.displayName = document.data.value(QStringLiteral("displayName")).toString();
    info.photoUrl = document.data.value(QStringLiteral("photoUrl")).toString();
    info.createdAt = document.data.value(QStringLiteral("createdAt")).value<Timestamp>();
    info.providers = document.data.value(QStringLiteral("providers")).toStringList();
    info.customClaims = document.data.value(QStringLiteral("customClaims")).toMap();
    return info;
}
} // namespace

// ---- AccountInfo / AuthSession wire form

QVariantMap AccountInfo::toMap() const
{
    // Unlike the stored document, the wire form has to carry uid, since no document id travels
    // with it.
    return {{QStringLiteral("uid"), uid},
            {QStringLiteral("email"), email},
            {QStringLiteral("displayName"), displayName},
            {QStringLiteral("photoUrl"), photoUrl},
            {QStringLiteral("createdAt"), QVariant::fromValue(createdAt)},
            {QStringLiteral("providers"), QVariant(providers)},
            {QStringLiteral("customClaims"), customClaims}};
}

// Must use the same keys as toMap. Absent or unconvertible entries become default values without
// an error, so a caller that needs a uid has to check for an empty one.
AccountInfo AccountInfo::fromMap(const QVariantMap &map)
{
    AccountInfo info;
    info.uid = map.value(QStringLiteral("uid")).toString();
    info.email = map.value(QStringLiteral("email")).toString();
    info.displayName = map.value(QStringLiteral("displayName")).toString();
    info.photoUrl = map.value(QStringLiteral("photoUrl")).toString();
    info.createdAt = map.value(QStringLiteral("createdAt")).value<Timestamp>();
    info.providers = map.value(QStringLiteral("providers")).toStringList();
    info.customClaims = map.value(QStringLiteral("customClaims")).toMap();
    return info;
}

QVariantMap AuthSession::toMap() const
{
    return {{QStringLiteral("idToken"), idToken},
            {QStringLiteral("refreshToken"), refreshToken},
            {QStringLiteral("expiresAt"), QVariant::fromValue(expiresAt)},
            {QStringLiteral("account"), account.toMap()}};
}

AuthSession AuthSession::fromMap(const QVariantMap &map)
{
    AuthSession session;
    session.idToken = map.value(QStringLiteral("idToken")).toString();
    session.refreshToken = map.value(QStringLiteral("refreshToken")).toString();
    session.expiresAt = map.value(QStringLiteral("expiresAt")).value<Timestamp>();
    // The account is nested as its own map; without one, this yields an AccountInfo with empty
    // fields.
    session.account = AccountInfo::fromMap(map.value(QStringLiteral("account")).toMap());
    return session;
}

// ---- AccountService

struct AccountService::Impl {
    // An empty string is how a failed hash shows up here. Throwing at this point keeps an empty
    // passwordHash from being stored. Passing the value through lets callers wrap the hashing call
    // inside the write they are building.
    static QString requireHash(const QString &hash)
    {
        if (hash.isEmpty())
            throw BackendError(ErrorCode::ResourceExhausted, QStringLiteral("Memoria insufficiente"));
        return hash;
    }

    // Runs before hashing, so a rejected password costs no hashing work. The size counts UTF-16
    // units, not visible characters: three emoji outside the basic plane already count as 6.
    static void requireStrongPassword(const QString &password)
    {
        if (password.size() < kMinPasswordLength)
            throw authError(ErrorCode::InvalidArgument,
                            QStringLiteral("La password deve avere almeno 6 caratteri"),
                            "auth/weak-password");
    }
};

// The sign-in window is converted from seconds to microseconds because admitAttempt passes the
// current time in microseconds; a 60-second window becomes 60,000,000.
AccountService::AccountService(DocumentEngine &documents, const TokenSigner &signer, MailOutbox &mail,
                               const BackendSettings &settings)
    : m_documents(documents), m_signer(signer), m_mail(mail), m_settings(settings),
      m_hasher(std::make_unique<PasswordHasher>(settings)),
      m_attempts(settings.signInAttemptsPerAddress, qint64(settings.signInWindowSeconds) * kMicros)
{
}

// Defined here, where password_hasher.h is included, because destroying the unique_ptr needs the
// complete PasswordHasher type.
AccountService::~AccountService() = default;

QString AccountService::emailKey(const QString &email)
{
    // Folding can leave a string that is not in NFKC again (rarely), hence the second pass.
    return email.trimmed()
        .normalized(QString::NormalizationForm_KC)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_KC);
}

// Finds the claim document for an address, trying the current key first and the older spelling
// second. Code that asks whether an address is taken should come through here, since looking up
// the current key alone would miss older claims.
std::optional<StoredDocument> AccountService::emailClaim(const QString &email) const
{
    const QString key = emailKey(email);
    if (auto claim = m_documents.getUnchecked(emailClaimPath(key)))
        return claim;
    // For plain ASCII addresses both keys are equal, and a second read would repeat the one that
    // has just found nothing.
    const QString legacy = legacyEmailKey(email);
    if (legacy == key)
        return std::nullopt;
    return m_documents.getUnchecked(emailClaimPath(legacy));
}

std::optional<AccountInfo> AccountService::findByUid(const QString &uid) const
{
    // A slash would make the path address something other than a document directly under the
    // accounts collection, so such a uid is treated as unknown.
    if (uid.isEmpty() || uid.contains(u'/'))
        return std::nullopt;
    const auto document = m_documents.getUnchecked(kAccounts + u'/' + uid);
    if (!document)
        return std::nullopt;
    return accountFrom(*document);
}

std::optional<AccountInfo> AccountService::findByEmail(const QString &email) const
{
    const auto link = emailClaim(email);
    if (!link)
        return std::nullopt;
    // A claim without a uid, or one whose account is gone, ends as nullopt through the checks in
    // findByUid.
    return findByUid(link->data.value(QStringLiteral("uid")).toString());
}

// Validates first, then hashes, then stores. Hashing blocks the caller here; createAccountLater
// does the same work without blocking during the hash.
AccountInfo AccountService::createAccount(const QString &email, const QString &password,
                                          const QString &displayName)
{
    requireValidEmail(email);
    Impl::requireStrongPassword(password);
    return storeNewAccount(email, displayName, Impl::requireHash(m_hasher->hash(password)));
}

// Parameters are taken by value because the coroutine suspends while hashing, and references to
// the caller's strings could dangle by the time it resumes. The service itself must also outlive
// the wait, since storing happens afterwards. Whether the address is free is checked after the
// wait, so a sign-up finishing in the meantime is noticed.
QCoro::Task<AccountInfo> AccountService::createAccountLater(QString email, QString password, QString displayName)
{
    requireValidEmail(email);
    Impl::requireStrongPassword(password);
    const QString hash = co_await m_hasher->hashLater(password);
    co_return storeNewAccount(email, displayName, Impl::requireHash(hash));
}

// Gathers the account, its e-mail claims and its Google links into one commit, so they disappear
// together. Links and sessions are still looked for when the account document is already gone,
// which lets a repeated call finish the clean-up.
void AccountService::deleteAccount(const QString &uid)
{
    constexpr qint64 kClaimsAtMost = 50;
    QList<Write> removals;
    if (const std::optional<StoredDocument> account = m_documents.getUnchecked(kAccounts + u'/' + uid)) {
        const QString email = account->data.value(QStringLiteral("email")).toString();
        QStringList keys{emailKey(email), legacyEmailKey(email)};
        // When both spellings agree, the same claim would otherwise be removed twice in one
        // commit.
        keys.removeDuplicates();
        for (const QString &key : std::as_const(keys)) {
            const std::optional<StoredDocument> claim = m_documents.getUnchecked(emailClaimPath(key));
            // The claim is removed only if it points to this uid; one held by another account has
            // to stay, or that account could no longer be found by its address.
            if (claim && claim->data.value(QStringLiteral("uid")).toString() == uid)
                removals.append(Write::remove(claim->path));
        }
        removals.append(Write::remove(account->path));
    }
    QuerySpec subjects;
    subjects.collectionPath = kGoogleSubjects;
    subjects.filter = Filter::field(QStringLiteral("uid"), FilterOp::Equal, uid);
    subjects.limit = kClaimsAtMost;
    for (const StoredDocument &subject : m_documents.queryUnchecked(subjects))
        removals.append(Write::remove(subject.path));
    if (!removals.isEmpty())
        m_documents.commit(Caller::server(), removals);
    // Comes after the removal: a refresh arriving in between finds no account for its uid and is
    // refused.
    revokeSessions(uid);
}

// Stores an account whose address and password have already been validated and hashed by the
// caller. It reports a taken address with the same error from two places: the early lookup and the
// commit.
AccountInfo AccountService::storeNewAccount(const QString &email, const QString &displayName,
                                            const QString &passwordHash)
{
    const auto alreadyInUse = [] {
        return authError(ErrorCode::AlreadyExists, QStringLiteral("Esiste già un account con questo indirizzo email"),
                         "auth/email-already-in-use");
    };
    // An account claimed under the older spelling of the key is the same address.
    if (emailClaim(email))
        throw alreadyInUse();
    AccountInfo info;
    info.uid = generateDocumentId();
    // Keeps the address as typed apart from outer spaces, for display and mailing; the folded form
    // serves lookups.
    info.email = email.trimmed();
    info.displayName = displayName;
    info.createdAt = Timestamp::now();
    info.providers = {QStringLiteral("password")};
    QVariantMap data = accountDocument(info);
    data.insert(QStringLiteral("passwordHash"), passwordHash);
    // The e-mail claim document makes two sign-ups with one address clash inside the commit.
    Write claim = Write::set(emailClaimPath(emailKey(email)), {{QStringLiteral("uid"), info.uid}});
    // The lookup above can pass for two sign-ups at once. This precondition lets the first commit
    // win, and the other fails with AlreadyExists. Account and claim share the commit, so the
    // loser leaves no account behind.
    claim.precondition = Precondition::missing();
    try {
        m_documents.commit(Caller::server(), {claim, Write::set(kAccounts + u'/' + info.uid, data)});
    } catch (const BackendError &error) {
        if (error.code() == ErrorCode::AlreadyExists)
            throw alreadyInUse();
        // Other engine errors are passed on unchanged, so they are not mistaken for a taken
        // address.
        throw;
    }
    return info;
}

AuthSession AccountService::signUp(const QString &email, const QString &password,
                                   const QString &displayName)
{
    return openSession(createAccount(email, password, displayName));
}

QCoro::Task<AuthSession> AccountService::signUpLater(QString email, QString password, QString displayName,
                                                     QString clientAddress)
{
    // Counted before validation, so malformed requests also use up the address's allowance.
    // Sign-ups and sign-ins draw on the same m_attempts budget.
    admitAttempt(clientAddress);
    requireValidEmail(email);
    Impl::requireStrongPassword(password);
    const QString hash = co_await m_hasher->hashLater(password);
    co_return openSession(storeNewAccount(email, displayName, Impl::requireHash(hash)));
}

AuthSession AccountService::signIn(const QString &email, const QString &password)
{
    // Sign-in has two halves around the password check: beginSignIn loads the account and hash,
    // finishSignIn decides the outcome. This blocking form and signInLater differ in how the check
    // runs between them, and in that this one does not count attempts per client address.
    const SignInAttempt attempt = beginSignIn(email);
    return finishSignIn(attempt, m_hasher->matches(attempt.passwordHash, password));
}

QCoro::Task<AuthSession> AccountService::signInLater(QString email, QString password, QString clientAddress)
{
    admitAttempt(clientAddress);
    // The attempt is held in the coroutine frame, so it stays valid across the wait. finishSignIn
    // then judges the account as it was read here, before the hash was checked.
    const SignInAttempt attempt = beginSignIn(email);
    const bool matches = co_await m_hasher->matchesLater(attempt.passwordHash, password);
    co_return finishSignIn(attempt, matches);
}

// Throws once the limiter refuses the client address. An empty address means there is nothing to
// count against, and the call passes.
void AccountService::admitAttempt(const QString &clientAddress)
{
    if (!clientAddress.isEmpty() && !m_attempts.admit(clientAddress, Timestamp::now().micros()))
        throw authError(ErrorCode::ResourceExhausted,
                        QStringLiteral("Troppi tentativi di accesso da questo indirizzo: riprova tra qualche minuto"),
                        "auth/too-many-requests");
}

// Every sign-in checks a password, against a stand-in hash when there is no account or no
// password: how long the answer takes tells nothing about which addresses have accounts.
AccountService::SignInAttempt AccountService::beginSignIn(const QString &email) const
{
    requireValidEmail(email);
    SignInAttempt attempt;
    if (const auto link = emailClaim(email))
        attempt.account = m_documents.getUnchecked(kAccounts + u'/' + link->data.value(QStringLiteral("uid")).toString());
    // Without an account, or for one that has no password yet such as a Google sign-up,
    // passwordHash stays empty and still goes through the password check.
    if (attempt.account)
        attempt.passwordHash = attempt.account->data.value(QStringLiteral("passwordHash")).toString();
    return attempt;
}

AuthSession AccountService::finishSignIn(const SignInAttempt &attempt, bool passwordMatches)
{
    // Whether an address has an account is nobody's business: both failures answer alike.
    const auto refused = [] {
        return authError(ErrorCode::Unauthenticated, QStringLiteral("Email o password non corretti"),
                         "auth/invalid-credential");
    };
    const std::optional<StoredDocument> &stored = attempt.account;
    // Checked after the password comparison has run, to keep the timing alike. With no account
    // there is no document on which to count the failure.
    if (!stored)
        throw refused();
    const Timestamp now = Timestamp::now();
    const Timestamp lockedUntil = stored->data.value(QStringLiteral("lockedUntil")).value<Timestamp>();
    // The lock is tested before the password result, so even the right password is refused while
    // it lasts, and wrong ones in that period are not counted. An expired lockedUntil needs no
    // clearing, since it no longer lies after now.
    if (lockedUntil > now)
        throw authError(ErrorCode::ResourceExhausted,
                        QStringLiteral("Troppi tentativi non riusciti: riprova tra qualche minuto"),
                        "auth/too-many-requests");
    if (!passwordMatches) {
        recordFailedAttempt(*stored, now);
        throw refused();
    }
    // Writes only when there is something to clear, so an ordinary sign-in does not touch the
    // account document.
    if (stored->data.value(QStringLiteral("failedAttempts")).toLongLong() > 0) {
        QList<std::pair<FieldPath, QVariant>> reset{{FieldPath({QStringLiteral("failedAttempts")}), qint64(0)}};
        m_documents.commit(Caller::server(), {Write::update(stored->path, reset)});
    }
    return openSession(accountFrom(*stored));
}

// Adds one to the count held in the document that was read. On reaching kMaxFailedAttempts it sets
// lockedUntil to kLockoutSeconds from now and puts the count back to 0, so a fresh series of
// attempts begins when the lock ends. Starting from kMaxFailedAttempts - 1, one more failure locks
// the account.
void AccountService::recordFailedAttempt(const StoredDocument &account, Timestamp now)
{
    const qint64 failures = account.data.value(QStringLiteral("failedAttempts")).toLongLong() + 1;
    QList<std::pair<FieldPath, QVariant>> fields;
    if (failures >= kMaxFailedAttempts) {
        fields.append({FieldPath({QStringLiteral("failedAttempts")}), qint64(0)});
        fields.append({FieldPath({QStringLiteral("lockedUntil")}),
                       QVariant::fromValue(Timestamp::fromMicros(now.micros() + kLockoutSeconds * kMicros))});
    } else {
        fields.append({FieldPath({QStringLiteral("failedAttempts")}), failures});
    }
    m_documents.commit(Caller::server(), {Write::update(account.path, fields)});
}

// Creates a new refresh token for the account, so several sessions can exist side by side. The
// commit comes before signing: if storing fails, no session is returned.
AuthSession AccountService::openSession(const AccountInfo &account)
{
    const QString refreshToken = randomSecret();
    const QVariant now = QVariant::fromValue(Timestamp::now());
    // The document id is the digest of the token; the token itself goes back to the client and is
    // not written. The uid field is what revokeSessions searches by.
    m_documents.commit(Caller::server(),
                       {Write::set(kRefreshTokens + u'/' + digestId(refreshToken),
                                   {{QStringLiteral("uid"), account.uid},
                                    {QStringLiteral("createdAt"), now},
                                    {QStringLiteral("lastUsedAt"), now}})});
    // issueToken leaves refreshToken empty, so it has to be filled in here.
    AuthSession session = issueToken(account);
    session.refreshToken = refreshToken;
    return session;
}

AuthSession AccountService::issueToken(const AccountInfo &account) const
{
    // Token times are whole seconds. At 1,700,000,000,900,000 microseconds, iat becomes
    // 1,700,000,000, and both exp and expiresAt are built from that rounded value, so client and
    // server agree on the end.
    const qint64 issuedAt = Timestamp::now().micros() / kMicros;
    const qint64 expires = issuedAt + kTokenLifetimeSeconds;
    AuthSession session;
    session.account = account;
    session.expiresAt = Timestamp::fromMicros(expires * kMicros);
    session.idToken = m_signer.sign({{QStringLiteral("uid"), account.uid},
                                     {QStringLiteral("email"), account.email},
                                     {QStringLiteral("claims"), account.customClaims},
                                     {QStringLiteral("iat"), issuedAt},
                                     {QStringLiteral("exp"), expires}});
    return session;
}

// Exchanges a stored refresh token for a new ID token and hands the same refresh token back.
// Expiry slides: it runs from the last recorded use, so a session in regular use stays open.
// Unknown, expired and orphaned tokens give the same error.
AuthSession AccountService::refresh(const QString &refreshToken)
{
    const auto expired = [] {
        return authError(ErrorCode::Unauthenticated, QStringLiteral("Sessione scaduta: accedi di nuovo"),
                         "auth/invalid-refresh-token");
    };
    const QString path = kRefreshTokens + u'/' + digestId(refreshToken);
    const auto record = refreshToken.isEmpty() ? std::nullopt : m_documents.getUnchecked(path);
    if (!record)
        throw expired();
    const qint64 now = Timestamp::now().micros();
    const qint64 lifetime = daysInMicros(m_settings.refreshTokenLifetimeDays);
    Timestamp lastUsed = record->data.value(QStringLiteral("lastUsedAt")).value<Timestamp>();
    // A record whose lastUsedAt reads as zero is aged from its creation, otherwise it would look
    // unused since the epoch and expire at once.
    if (lastUsed.micros() == 0)
        lastUsed = record->data.value(QStringLiteral("createdAt")).value<Timestamp>();
    if (lastUsed.micros() + lifetime <= now) {
        // The expired record is removed here, when somebody presents it; refusing it does not
        // depend on a separate clean-up.
        m_documents.commit(Caller::server(), {Write::remove(path)});
        throw expired();
    }
    // The account is read afresh, so the new ID token carries the current e-mail and custom
    // claims.
    const auto account = findByUid(record->data.value(QStringLiteral("uid")).toString());
    if (!account)
        throw expired();
    // Noting each use would write at every refresh; a thirtieth of the lifetime is close enough.
    if (now - lastUsed.micros() >= lifetime / 30) {
        QList<std::pair<FieldPath, QVariant>> used{
            {FieldPath({QStringLiteral("lastUsedAt")}), QVariant::fromValue(Timestamp::fromMicros(now))}};
        try {
            // An update rather than a set, so a token revoked since it was read is not brought
            // back.
            m_documents.commit(Caller::server(), {Write::update(path, used)});
        } catch (const BackendError &error) {
            // Revoked meanwhile.
            if (error.code() == ErrorCode::NotFound)
                throw expired();
            throw;
        }
    }
    AuthSession session = issueToken(*account);
    session.refreshToken = refreshToken;
    return session;
}

void AccountService::revoke(const QString &refreshToken)
{
    // An empty token is skipped, since its digest would still be a valid document id.
    if (!refreshToken.isEmpty())
        m_documents.commit(Caller::server(), {Write::remove(kRefreshTokens + u'/' + digestId(refreshToken))});
}

// Deletes the refresh tokens of one uid in batches and returns how many were removed. ID tokens
// already issued carry their own expiry and are not touched here.
int AccountService::revokeSessions(const QString &uid)
{
    constexpr qint64 kPerCommit = 500;
    QuerySpec query;
    query.collectionPath = kRefreshTokens;
    query.filter = Filter::field(QStringLiteral("uid"), FilterOp::Equal, uid);
    query.limit = kPerCommit;
    int revoked = 0;
    // No cursor is needed, because deleted documents no longer match the query. 1,200 tokens go as
    // 500, 500 and 200; a fourth, empty query ends the loop and 1,200 is returned.
    for (;;) {
        const QList<StoredDocument> tokens = m_documents.queryUnchecked(query);
        if (tokens.isEmpty())
            return revoked;
        QList<Write> removals;
        for (const StoredDocument &token : tokens)
            removals.append(Write::remove(token.path));
        m_documents.commit(Caller::server(), removals);
        revoked += int(tokens.size());
    }
}

// Turns the ID token of a request into a Caller. No token means an anonymous caller, while a token
// that fails verification is an error, so a stale session does not silently lose its identity.
// Verified tokens are remembered in m_verified, which lets repeated requests skip the signature
// check.
Caller AccountService::verifyIdToken(const QString &idToken) const
{
    if (idToken.isEmpty())
        return Caller::anonymous();
    const Timestamp now = Timestamp::now();
    const auto known = m_verified.constFind(idToken);
    // An entry past its expiry is not used; the token goes to the signer again, which is given the
    // same current time.
    if (known != m_verified.cend() && now.micros() < known->expiresMicros)
        return known->caller;
    const auto payload = m_signer.verify(idToken, now);
    if (!payload)
        throw authError(ErrorCode::Unauthenticated, QStringLiteral("Sessione non valida o scaduta"),
                        "auth/invalid-id-token");
    const Caller caller = Caller::user(payload->value(QStringLiteral("uid")).toString(),
                                       payload->value(QStringLiteral("email")).toString(),
                                       payload->value(QStringLiteral("claims")).toMap());
    // When the cache is full it is emptied whole instead of tracking which entries are old. The
    // cost is one new verification per token still in use.
    if (m_verified.size() >= kVerifiedKept)
        m_verified.clear();
    // The same limit as TokenSigner::verify: valid while now is before "exp".
    m_verified.insert(idToken, {caller, payload->value(QStringLiteral("exp")).toLongLong() * 1000000});
    return caller;
}

// Stores a one-hour reset record and mails its code. For an unknown address it returns without an
// error, so the caller sees the same outcome as for a known one.
void AccountService::sendPasswordReset(const QString &email)
{
    requireValidEmail(email);
    const auto account = findByEmail(email);
    // Whether an address has an account is not told to whoever asks.
    if (!account)
        return;
    const QString code = randomSecret();
    const Timestamp expires = Timestamp::fromMicros(Timestamp::now().micros() + kResetLifetimeSeconds * kMicros);
    // Stored under the digest before the mail goes out, so the link already works when it arrives.
    // If the commit fails, no mail is sent.
    m_documents.commit(Caller::server(), {Write::set(kResets + u'/' + digestId(code),
                                                     {{QStringLiteral("uid"), account->uid},
                                                      {QStringLiteral("expiresAt"), QVariant::fromValue(expires)}})});
    const QString link = m_settings.resetLinkBase + QStringLiteral("?mode=resetPassword&oobCode=") + code;
    // Sent to the address stored on the account, not the one typed: two spellings can fold to the
    // same key and still be different mailboxes.
    m_mail.send({account->email, QStringLiteral("Reimposta la password di Tarvio"),
                 u"Ciao,\n\nabbiamo ricevuto una richiesta di reimpostare la password dell'account "
                     % account->email % u".\nPer scegliere una nuova password apri questo link entro un'ora:\n\n"
                     % link % u"\n\nSe non hai chiesto tu il reset, ignora questo messaggio.\n"});
}

// Accepts a whole reset link or just the code. "...?mode=resetPassword&oobCode=abc" and " abc "
// both give "abc"; a link without oobCode gives an empty string, which resetPassword rejects.
QString AccountService::resetCodeFromLink(const QString &link)
{
    const qsizetype query = link.indexOf(u'?');
    if (query < 0)
        return link.trimmed();
    return QUrlQuery(link.mid(query + 1)).queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
}

// Sets a new password for whoever holds a valid reset code, and lifts a lockout caused by earlier
// failures. The password is checked before the code is looked up, so a weak choice does not use up
// the link.
void AccountService::resetPassword(const QString &resetCode, const QString &newPassword)
{
    Impl::requireStrongPassword(newPassword);
    const QString path = kResets + u'/' + digestId(resetCode);
    const auto record = resetCode.isEmpty() ? std::nullopt : m_documents.getUnchecked(path);
    // The expiry instant itself already counts as expired.
    if (!record || record->data.value(QStringLiteral("expiresAt")).value<Timestamp>() <= Timestamp::now())
        throw authError(ErrorCode::InvalidArgument, QStringLiteral("Il link di reset non è valido o è scaduto"),
                        "auth/invalid-reset-link");
    const QString uid = record->data.value(QStringLiteral("uid")).toString();
    // Using the code and setting the password commit together, so a code works once.
    Write useCode = Write::remove(path);
    // If another request has used the record since it was read, its update time no longer matches
    // and the commit fails as a whole, leaving the password alone. The Aborted code is then
    // reported as a link already used.
    useCode.precondition = Precondition::updatedAt(record->updateTime);
    QList<std::pair<FieldPath, QVariant>> fields{
        {FieldPath({QStringLiteral("passwordHash")}), Impl::requireHash(m_hasher->hash(newPassword))},
        {FieldPath({QStringLiteral("failedAttempts")}), qint64(0)},
        {FieldPath({QStringLiteral("lockedUntil")}), FieldValue::deleteField()}};
    try {
        m_documents.commit(Caller::server(), {useCode, Write::update(kAccounts + u'/' + uid, fields)});
    } catch (const BackendError &error) {
        if (error.code() == ErrorCode::Aborted)
            throw authError(ErrorCode::InvalidArgument, QStringLiteral("Il link di reset è già stato usato"),
                            "auth/invalid-reset-link");
        throw;
    }
    // Whoever knew the old password may hold a session: it ends with the password.
    revokeSessions(uid);
}

// Replaces the password by uid, without a reset code; checking who may do so is left to the
// caller. Unlike resetPassword it leaves failedAttempts and lockedUntil as they are.
void AccountService::setPassword(const QString &uid, const QString &newPassword)
{
    Impl::requireStrongPassword(newPassword);
    // Gives an unknown uid the auth/user-not-found error before time is spent on hashing.
    requireAccount(uid);
    QList<std::pair<FieldPath, QVariant>> fields{
        {FieldPath({QStringLiteral("passwordHash")}), Impl::requireHash(m_hasher->hash(newPassword))}};
    m_documents.commit(Caller::server(), {Write::update(kAccounts + u'/' + uid, fields)});
    revokeSessions(uid);
}

// The throwing form of findByUid, for callers that cannot go on without an account.
AccountInfo AccountService::requireAccount(const QString &uid) const
{
    const auto account = findByUid(uid);
    if (!account)
        throw authError(ErrorCode::NotFound, QStringLiteral("Account inesistente"), "auth/user-not-found");
    return *account;
}

// Changes the caller's own profile, taking the uid from the Caller and not from the request.
AccountInfo AccountService::updateProfile(const Caller &caller, const QVariantMap &changes)
{
    if (!caller.isSignedIn())
        throw authError(ErrorCode::Unauthenticated, QStringLiteral("Accesso richiesto"), "auth/invalid-id-token");
    requireAccount(caller.uid);
    QList<std::pair<FieldPath, QVariant>> fields;
    // This list is what limits a user to these two fields; other keys in changes, such as
    // customClaims, are ignored. A key that is present with a null value becomes an empty string
    // and so clears the field, while an absent key leaves it alone.
    for (const QString &key : {QStringLiteral("displayName"), QStringLiteral("photoUrl")}) {
        if (changes.contains(key))
            fields.append({FieldPath({key}), changes.value(key).toString()});
    }
    if (!fields.isEmpty())
        m_documents.commit(Caller::server(), {Write::update(kAccounts + u'/' + caller.uid, fields)});
    // Read again after the commit, so the returned account shows the stored values.
    return requireAccount(caller.uid);
}

// Replaces the whole claims map instead of merging, so claims to be kept must be passed again. ID
// tokens signed earlier keep their old claims until they expire; the next refresh or sign-in picks
// up the new ones.
void AccountService::setCustomClaims(const QString &uid, const QVariantMap &claims)
{
    requireAccount(uid);
    QList<std::pair<FieldPath, QVariant>> fields{{FieldPath({QStringLiteral("customClaims")}), claims}};
    m_documents.commit(Caller::server(), {Write::update(kAccounts + u'/' + uid, fields)});
}

// Checks a Google ID token against the configured issuer, audience and keys. It also insists on a
// verified address, because signInWithGoogle matches existing accounts by that address.
GoogleIdentity AccountService::verifyGoogle(const QString &idToken) const
{
    if (m_settings.googleIssuer.isEmpty() || m_settings.googleKeysFile.isEmpty())
        throw authError(ErrorCode::FailedPrecondition,
                        QStringLiteral("L'accesso con Google non è configurato su questo server"),
                        "auth/operation-not-allowed");
    const GoogleTokenVerifier verifier(m_settings.googleIssuer, m_settings.googleAudience,
                                       m_settings.googleKeysFile);
    GoogleIdentity identity = verifier.verify(idToken, Timestamp::now());
    if (identity.email.isEmpty() || !identity.emailVerified)
        throw authError(ErrorCode::Unauthenticated, QStringLiteral("L'account Google non ha un indirizzo email verificato"),
                        "auth/invalid-credential");
    return identity;
}

// Looks for the account by Google subject first and by e-mail second, and creates one if neither
// is found. Going by subject first keeps a user on the same account after their Google address
// changes.
AuthSession AccountService::signInWithGoogle(const QString &idToken, const QString &)
{
    const GoogleIdentity identity = verifyGoogle(idToken);
    const auto subject = m_documents.getUnchecked(kGoogleSubjects + u'/' + digestId(identity.subject));
    if (subject)
        return openSession(requireAccount(subject->data.value(QStringLiteral("uid")).toString()));
    // Google has verified the address, so an account with it is the same person's.
    std::optional<AccountInfo> account = findByEmail(identity.email);
    if (!account) {
        AccountInfo info;
        info.uid = generateDocumentId();
        info.email = identity.email;
        info.displayName = identity.name;
        info.photoUrl = identity.picture;
        info.createdAt = Timestamp::now();
        Write claim = Write::set(emailClaimPath(emailKey(identity.email)), {{QStringLiteral("uid"), info.uid}});
        // As in storeNewAccount, the claim must not exist yet, so a simultaneous sign-up with this
        // address makes the commit fail instead of creating a second account.
        claim.precondition = Precondition::missing();
        m_documents.commit(Caller::server(), {claim, Write::set(kAccounts + u'/' + info.uid, accountDocument(info))});
        account = info;
    }
    // Has to follow the commit above, since it updates the account document. It also supplies the
    // "google.com" provider, which a newly created account does not have yet.
    attachGoogle(account->uid, identity);
    // Reads the account again because the local copy lacks the provider just added.
    return openSession(requireAccount(account->uid));
}

// Ties a Google identity to the account already signed in. The Google address need not match the
// account's own, as the link goes by subject.
AuthSession AccountService::linkGoogle(const Caller &caller, const QString &idToken, const QString &)
{
    if (!caller.isSignedIn())
        throw authError(ErrorCode::Unauthenticated, QStringLiteral("Accesso richiesto"), "auth/invalid-id-token");
    const GoogleIdentity identity = verifyGoogle(idToken);
    const auto subject = m_documents.getUnchecked(kGoogleSubjects + u'/' + digestId(identity.subject));
    // A subject already linked to this same caller passes: linking again writes the same uid and
    // leaves the provider list without a duplicate.
    if (subject && subject->data.value(QStringLiteral("uid")).toString() != caller.uid)
        throw authError(ErrorCode::AlreadyExists,
                        QStringLiteral("Questo account Google è già collegato a un altro utente"),
                        "auth/credential-already-in-use");
    attachGoogle(caller.uid, identity);
    return openSession(requireAccount(caller.uid));
}

// Writes the subject link and the provider entry in one commit, so neither exists without the
// other. The link is set without a precondition and replaces an earlier one, so callers must first
// check whose subject it is. arrayUnion adds "google.com" only if it is missing and keeps other
// providers such as "password".
void AccountService::attachGoogle(const QString &uid, const GoogleIdentity &identity)
{
    QList<std::pair<FieldPath, QVariant>> fields{
        {FieldPath({QStringLiteral("providers")}), FieldValue::arrayUnion({QStringLiteral("google.com")})}};
    m_documents.commit(Caller::server(),
                       {Write::set(kGoogleSubjects + u'/' + digestId(identity.subject), {{QStringLiteral("uid"), uid}}),
                        Write::update(kAccounts + u'/' + uid, fields)});
}

} // namespace tarvio
