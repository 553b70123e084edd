/*
 * Tests account handling end to end against a real ServerCore on a temporary folder: sign-up,
 * sign-in, tokens, password resets, hashing and attempt limits. Each test function or data row
 * gets a fresh core and folder, so accounts and failure counts do not carry over. Most checks call
 * the account service directly and compare the reason of the thrown BackendError; those about
 * queueing and limits per address go through the core's asynchronous entry instead. Where time
 * matters, the tests pass in a clock value or edit stored records rather than wait. Settings come
 * from environment variables and must be in place before a core is built.
 */
#include "server/accounts/account_service.h"
#include "server/accounts/attempt_limiter.h"
#include "server/engine/document_engine.h"
#include "server/accounts/mail_outbox.h"
#include "server/accounts/password_hasher.h"
#include "server/server_core.h"
#include "server/accounts/token_signer.h"
#include "support/await.h"
#include "protocol/field_value.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;

namespace {
// Runs `action` and turns its outcome into one string, so that success and failure can both be
// compared with QCOMPARE. A BackendError without a reason falls back to the name of its code;
// other exception types are not caught here and leave the function.
QString errorReason(const std::function<void()> &action)
{
    try {
        action();
    } catch (const BackendError &error) {
        return error.reason().isEmpty() ? errorCodeName(error.code()) : error.reason();
    }
    return QStringLiteral("no error");
}

// Where the service keeps the document of a secret (a refresh token, an e-mail claim).
QString secretPath(const QString &collection, const QString &secret)
{
    // The SHA-256 digest has 32 bytes and gives 43 characters without padding. The URL alphabet
    // has no slash, so the digest stays a single segment of the path. The same secret always gives
    // the same path, which lets a test find the record from the secret alone.
    return collection + u'/'
         + QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString refreshTokenPath(const QString &refreshToken)
{
    // The collection name has to match the one the service writes to; otherwise
    // unusedRefreshTokensExpire() finds no record to edit.
    return secretPath(QStringLiteral("__refresh_tokens__"), refreshToken);
}

Timestamp daysAgo(int days)
{
    // One day is 86,400,000,000 microseconds, more than a 32-bit int holds, so `days` is widened
    // before the multiplication. A negative count gives a moment in the future: daysAgo(-1) is
    // this time tomorrow.
    return Timestamp::fromMicros(Timestamp::now().micros() - qint64(days) * 24 * 3600 * 1000000);
}

// A sign-in as clients make it, through the core's asynchronous entry.
QCoro::Task<QVariantMap> signInFrom(ServerCore &core, const QString &address, const QString &email,
                                    const QString &password)
{
    QVariantMap arguments{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    return core.handleAsync(Caller::anonymous(), QStringLiteral("accounts"), QStringLiteral("signIn"),
                            arguments, address);
}

// The asynchronous counterpart of errorReason(): it blocks until the task has ended, running the
// event loop meanwhile, and names the outcome in the same way. Exceptions other than BackendError
// become a string of their own, so they show up as a failed comparison.
QString reasonOf(QCoro::Task<QVariantMap> task)
{
    std::optional<QVariantMap> ignored;
    // The exception is taken out as a pointer and rethrown below, because its type can only be
    // told apart in a catch clause.
    const std::exception_ptr error = QCoro::waitFor(test::detail::capture(std::move(task), ignored)).error;
    if (!error)
        return QStringLiteral("no error");
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.reason().isEmpty() ? errorCodeName(backendError.code()) : backendError.reason();
    } catch (...) {
    }
    return QStringLiteral("unexpected exception");
}

// Takes the message whose file name sorts last and returns the reset link in it, up to the next
// white space. An empty outbox, or a message without a link, gives an empty string, which callers
// can check.
QString latestResetLink(const QString &outbox)
{
    const QStringList files = QDir(outbox).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    QFile file(QDir(outbox).filePath(files.last()));
    file.open(QIODevice::ReadOnly);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"((tarvio-reset:\S+))")).match(QString::fromUtf8(file.readAll()));
    return match.captured(1);
}
} // namespace

// The fixture: init() and cleanup() surround each test function and each row of its data, while
// initTestCase() runs once before them. Functions ending in `_data` supply the rows for the test
// of the same name.
class TestAccountService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Cheapest Argon2id cost: these tests check behaviour, not hashing strength.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        // Both variables must be set before init() builds the first core. restartWith() calls this
        // function again to put them back after a test has replaced them.
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
    }

    void init()
    {
        // The folder has to exist first, since the core keeps its data in it.
        m_dir = std::make_unique<QTemporaryDir>();
        m_core = std::make_unique<ServerCore>(m_dir->path());
    }

    void cleanup()
    {
        // The core goes before the folder, so that its files are not removed while it still uses
        // them.
        m_core.reset();
        m_dir.reset();
    }

    void signUpThenSignIn()
    {
        AccountService &accounts = m_core->accounts();
        const AuthSession created = accounts.signUp(QStringLiteral("Anna.Rossi@Example.it"),
                                                    QStringLiteral("segreta1"), QStringLiteral("Anna Rossi"));
        // The address is kept as it was typed, capitals included; only the lookup ignores case.
        // The ID token further down carries this original spelling too.
        QCOMPARE(created.account.email, QStringLiteral("Anna.Rossi@Example.it"));
        QCOMPARE(created.account.displayName, QStringLiteral("Anna Rossi"));
        QCOMPARE(created.account.providers, QStringList{QStringLiteral("password")});

        // E-mail addresses compare without regard to case.
        const AuthSession session = accounts.signIn(QStringLiteral("anna.rossi@example.it"), QStringLiteral("segreta1"));
        QCOMPARE(session.account.uid, created.account.uid);
        const Caller caller = accounts.verifyIdToken(session.idToken);
        QVERIFY(caller.isSignedIn());
        QCOMPARE(caller.uid, created.account.uid);
        QCOMPARE(caller.email, QStringLiteral("Anna.Rossi@Example.it"));
        QVERIFY(!session.refreshToken.isEmpty());
    }

    void signInFailures_data()
    {
        // The reason column tells two stages apart: an address that is malformed is named as such,
        // while a well-formed one that does not lead to a sign-in gets the same general answer
        // whatever the cause.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        // Whether the address has an account is not told: both answer alike.
        QTest::newRow("wrong password") << "mario@example.it" << "sbagliata" << "auth/invalid-credential";
        QTest::newRow("unknown user") << "nessuno@example.it" << "segreta1" << "auth/invalid-credential";
        QTest::newRow("invalid e-mail") << "mario.example.it" << "segreta1" << "auth/invalid-email";
        QTest::newRow("empty e-mail") << "" << "segreta1" << "auth/invalid-email";
        QTest::newRow("e-mail with spaces") << "ma rio@example.it" << "segreta1" << "auth/invalid-email";
    }

    void signInFailures()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        // The account is created again for each row, because every row starts with an empty
        // folder. Without it, the wrong-password row would merely repeat the unknown-user row.
        m_core->accounts().signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        QCOMPARE(errorReason([&] { m_core->accounts().signIn(email, password); }), reason);
    }

    void signUpFailures()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        // The capitals make this a different string but the same address, so uniqueness is tested
        // on the lookup key and not on the spelling.
        QCOMPARE(errorReason([&] { accounts.signUp(QStringLiteral("MARIO@example.it"), QStringLiteral("altra123"), {}); }),
                 QStringLiteral("auth/email-already-in-use"));
        // Five characters are too few. The address is new, so the password is the only thing that
        // can be refused here.
        QCOMPARE(errorReason([&] { accounts.signUp(QStringLiteral("luca@example.it"), QStringLiteral("12345"), {}); }),
                 QStringLiteral("auth/weak-password"));
    }

    void repeatedFailuresLockTheAccount()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        // The attempt that reaches the limit is still answered as a wrong password; the lock shows
        // only from the following attempt on.
        for (int i = 0; i < AccountService::kMaxFailedAttempts; ++i)
            QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("no")); }),
                     QStringLiteral("auth/invalid-credential"));
        // Locked: even the right password is refused for a while.
        QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("segreta1")); }),
                 QStringLiteral("auth/too-many-requests"));
    }

    void successResetsTheFailureCount()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        // With a limit of n, each round makes n - 1 failures and then succeeds. If a success left
        // the count standing, the first failure of the second round would be the n-th, and the
        // right password at the end of that round would be refused.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < AccountService::kMaxFailedAttempts - 1; ++i)
                errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("no")); });
            QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("segreta1")); }),
                     QStringLiteral("no error"));
        }
    }

    void tokensExpireAndAreTamperProof()
    {
        // A signer on the core's own folder uses the same key as the account service, so tokens
        // signed here can also be presented to the service.
        const TokenSigner signer(m_dir->path());
        // Expiry is counted in whole seconds, while Timestamp counts microseconds; hence the
        // division here and the multiplication below.
        const qint64 now = Timestamp::now().micros() / 1000000;
        const QString token = signer.sign({{QStringLiteral("uid"), QStringLiteral("u1")},
                                           {QStringLiteral("exp"), now + 3600}});
        QVERIFY(signer.verify(token, Timestamp::now()).has_value());
        // The caller supplies the current time, so one second past the expiry is tested without
        // waiting: the token ends at now + 3600 and is checked at now + 3601.
        QVERIFY(!signer.verify(token, Timestamp::fromMicros((now + 3601) * 1000000)).has_value());

        QString tampered = token;
        // The payload follows the first dot. Its third character becomes A, or B if it was A
        // already, so the token is sure to differ while its length and its dots stay the same.
        const qsizetype payloadStart = tampered.indexOf(u'.') + 1;
        tampered[payloadStart + 2] = tampered[payloadStart + 2] == u'A' ? u'B' : u'A';
        QVERIFY(!signer.verify(tampered, Timestamp::now()).has_value());
        // Malformed input must yield an empty result rather than an exception, since these calls
        // are not wrapped in errorReason().
        QVERIFY(!signer.verify(QStringLiteral("a.b"), Timestamp::now()).has_value());
        QVERIFY(!signer.verify(QString(), Timestamp::now()).has_value());

        // The signer reports a bad token by an empty optional; the service turns that into a
        // BackendError with this reason.
        QCOMPARE(errorReason([&] { m_core->accounts().verifyIdToken(tampered); }), QStringLiteral("auth/invalid-id-token"));
    }

    // The service remembers tokens it verified; one it remembers still ends at its expiry.
    void aVerifiedTokenStillExpires()
    {
        // `now` is rounded down, so an expiry of now + 2 leaves between one and two seconds of
        // life. With now + 1 the token could run out before the first check below.
        const qint64 now = Timestamp::now().micros() / 1000000;
        const QString token = TokenSigner(m_dir->path()).sign({{QStringLiteral("uid"), QStringLiteral("u1")},
                                                               {QStringLiteral("exp"), now + 2}});
        AccountService &accounts = m_core->accounts();
        QCOMPARE(accounts.verifyIdToken(token).uid, QStringLiteral("u1"));
        // The second call asks for a token the service has already verified, which is the case
        // this test is about.
        QCOMPARE(accounts.verifyIdToken(token).uid, QStringLiteral("u1"));
        // Repeats the check until the token is refused, for five seconds at most; the expiry comes
        // well within that time.
        QTRY_COMPARE_WITH_TIMEOUT(errorReason([&] { accounts.verifyIdToken(token); }),
                                  QStringLiteral("auth/invalid-id-token"), 5000);
    }

    void signingKeyIsPrivateAndKept()
    {
        const QString keyFile = TokenSigner::keyFile(m_dir->path());
        // Only the read and write bits of group and others are masked out and must be clear; what
        // the owner may do is not compared.
        QCOMPARE(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const qint64 now = Timestamp::now().micros() / 1000000;
        // This signer is a temporary that is gone after the statement, so the check below has to
        // rely on the key in the folder and not on one held in memory.
        const QString token = TokenSigner(m_dir->path()).sign({{QStringLiteral("exp"), now + 60}});
        // A second start reads the same key, so tokens stay valid across restarts.
        QVERIFY(TokenSigner(m_dir->path()).verify(token, Timestamp::now()).has_value());
    }

    void refreshReadsClaimsAgain()
    {
        AccountService &accounts = m_core->accounts();
        const AuthSession session = accounts.signUp(QStringLiteral("capo@example.it"), QStringLiteral("segreta1"), {});
        // A new account starts without custom claims, which makes the change below visible.
        QVERIFY(accounts.verifyIdToken(session.idToken).claims.isEmpty());
        accounts.setCustomClaims(session.account.uid, {{QStringLiteral("isSuperAdmin"), true}});
        // The old token keeps what it was issued with; a refreshed one carries the new claims.
        QVERIFY(accounts.verifyIdToken(session.idToken).claims.isEmpty());
        // The claims are read from the account at the moment a token is issued. A change of rights
        // therefore reaches a client at its next refresh, not at once.
        const AuthSession refreshed = accounts.refresh(session.refreshToken);
        QCOMPARE(accounts.verifyIdToken(refreshed.idToken).claims.value(QStringLiteral("isSuperAdmin")), QVariant(true));

        accounts.revoke(session.refreshToken);
        // The same refresh token worked a few lines above, so its refusal is due to the
        // revocation.
        QCOMPARE(errorReason([&] { accounts.refresh(session.refreshToken); }), QStringLiteral("auth/invalid-refresh-token"));
    }

    void resetLinkWorksOnce()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("vecchia1"), {});
        accounts.sendPasswordReset(QStringLiteral("mario@example.it"));
        // The message must be in the outbox folder by the time sendPasswordReset() returns, as it
        // is read straight away.
        const QString link = latestResetLink(m_core->mail().outboxDirectory());
        QVERIFY2(!link.isEmpty(), "no reset message in the outbox");

        accounts.resetPassword(AccountService::resetCodeFromLink(link), QStringLiteral("nuova123"));
        // Both halves are needed: the old password has to stop working and the new one has to
        // work.
        QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("vecchia1")); }),
                 QStringLiteral("auth/invalid-credential"));
        accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("nuova123"));
        // The code was used up by the first reset. A repeated code and an invented one get the
        // same reason, so the answer does not tell whether a code ever existed.
        QCOMPARE(errorReason([&] { accounts.resetPassword(AccountService::resetCodeFromLink(link), QStringLiteral("terza123")); }),
                 QStringLiteral("auth/invalid-reset-link"));
        QCOMPARE(errorReason([&] { accounts.resetPassword(QStringLiteral("inventato"), QStringLiteral("terza123")); }),
                 QStringLiteral("auth/invalid-reset-link"));
    }

    void resetForUnknownAddressSendsNothing()
    {
        // The call must return normally for an unknown address too, because an exception would
        // fail the test. Only the empty outbox shows that there was no account.
        m_core->accounts().sendPasswordReset(QStringLiteral("nessuno@example.it"));
        QVERIFY(QDir(m_core->mail().outboxDirectory()).entryList({QStringLiteral("*.eml")}, QDir::Files).isEmpty());
    }

    void passwordsAreNeverStoredInClear()
    {
        // A long, distinctive password, so that finding it in a file cannot be a coincidence.
        const QString password = QStringLiteral("UnaPasswordRiconoscibile");
        m_core->accounts().signUp(QStringLiteral("mario@example.it"), password, {});
        // The core is closed before its files are read, so the search sees what it left on disk.
        // Only files directly in the folder are searched, not those in subfolders.
        m_core.reset();
        for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files)) {
            QFile file(QDir(m_dir->path()).filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(name));
        }
        // Brings the fixture back to the state init() leaves it in.
        m_core = std::make_unique<ServerCore>(m_dir->path());
    }

    void googleWithoutConfigurationIsRefusedClearly()
    {
        // Written out instead of using errorReason(), because the message is checked as well: it
        // has to name the provider that is not set up.
        try {
            m_core->accounts().signInWithGoogle(QStringLiteral("x.y.z"), QStringLiteral("token"));
            QFAIL("Google sign-in was accepted without configuration");
        } catch (const BackendError &error) {
            QCOMPARE(error.reason(), QStringLiteral("auth/operation-not-allowed"));
            QVERIFY(error.message().contains(QStringLiteral("Google")));
        }
    }

    // Junk around a signature, or another spelling of the same bytes, makes another token.
    void onlyTheExactSpellingOfATokenIsAccepted_data()
    {
        // The column is a small instruction: `append:` or `header:` followed by the characters to
        // add, or any other text for the change to the last character. Both prefixes are seven
        // characters long, which is why the test cuts with mid(7).
        QTest::addColumn<QString>("change");
        QTest::newRow("letter appended") << "append:A";
        QTest::newRow("padding appended") << "append:=";
        QTest::newRow("invalid character appended") << "append:!";
        QTest::newRow("space appended") << "append: ";
        QTest::newRow("letters appended") << "append:AAAA";
        QTest::newRow("unused bits of the last character set") << "last bits";
        QTest::newRow("invalid character inside the header") << "header:!";
    }

    void onlyTheExactSpellingOfATokenIsAccepted()
    {
        QFETCH(QString, change);
        AccountService &accounts = m_core->accounts();
        const AuthSession session = accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        const TokenSigner signer(m_dir->path());
        // Confirms that the unaltered token is accepted, so that a refusal further down can only
        // come from the change.
        QVERIFY(signer.verify(session.idToken, Timestamp::now()));

        QString altered = session.idToken;
        if (change.startsWith(u"append:")) {
            altered += change.mid(7);
        } else if (change.startsWith(u"header:")) {
            // Position 2 lies before the first dot and therefore in the header. A decoder that
            // skips invalid characters would read the same bytes as before.
            altered.insert(2, change.mid(7));
        } else {
            // 32 bytes take 43 characters, the last of which carries two bits that mean nothing.
            static const QString alphabet =
                QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
            // 43 characters hold 258 bits and the signature needs 256, so the last character of a
            // regular spelling has an index divisible by four. Flipping the lowest bit turns A (0)
            // into B (1), or 8 (60) into 9 (61): another text for the same 32 bytes.
            const qsizetype last = alphabet.indexOf(altered.back());
            altered.back() = alphabet.at(last ^ 1);
        }
        // Guards against a change that changes nothing, which would make the checks below
        // meaningless.
        QVERIFY(altered != session.idToken);
        QVERIFY(!signer.verify(altered, Timestamp::now()));
        QCOMPARE(errorReason([&] { accounts.verifyIdToken(altered); }), QStringLiteral("auth/invalid-id-token"));
        // The refusals must not affect the proper token, even though the service remembers what it
        // has verified.
        QCOMPARE(accounts.verifyIdToken(session.idToken).uid, session.account.uid);
    }

    // Whoever knew the old password may hold a session; a new password ends it.
    void passwordChangeEndsTheSessions_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("reset link") << "reset";
        QTest::newRow("new password set by the server") << "set";
        QTest::newRow("sessions revoked") << "revoke";
    }

    void passwordChangeEndsTheSessions()
    {
        QFETCH(QString, change);
        AccountService &accounts = m_core->accounts();
        // Signing up opens a session just as signing in does, so this account has two. The third
        // session belongs to somebody else and must outlive the change.
        const AuthSession first = accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("vecchia1"), {});
        const AuthSession second = accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("vecchia1"));
        const AuthSession other = accounts.signUp(QStringLiteral("luca@example.it"), QStringLiteral("segreta1"), {});

        if (change == u"reset") {
            accounts.sendPasswordReset(QStringLiteral("mario@example.it"));
            const QString link = latestResetLink(m_core->mail().outboxDirectory());
            accounts.resetPassword(AccountService::resetCodeFromLink(link), QStringLiteral("nuova123"));
        } else if (change == u"set") {
            accounts.setPassword(first.account.uid, QStringLiteral("nuova123"));
        } else {
            // The return value counts the sessions that were ended: the one from the sign-up and
            // the one from the sign-in. This row leaves the password as it was, which is why the
            // old one is used again below.
            QCOMPARE(accounts.revokeSessions(first.account.uid), 2);
        }

        for (const AuthSession &ended : {first, second})
            QCOMPARE(errorReason([&] { accounts.refresh(ended.refreshToken); }),
                     QStringLiteral("auth/invalid-refresh-token"));
        // Sessions end per account: a refresh for the other user still works and still leads to
        // that user.
        QCOMPARE(accounts.refresh(other.refreshToken).account.uid, other.account.uid);
        // A session opened afterwards works.
        const QString password = change == u"revoke" ? QStringLiteral("vecchia1") : QStringLiteral("nuova123");
        const AuthSession fresh = accounts.signIn(QStringLiteral("mario@example.it"), password);
        QCOMPARE(accounts.refresh(fresh.refreshToken).account.uid, first.account.uid);
    }

    void unusedRefreshTokensExpire_data()
    {
        QTest::addColumn<QByteArray>("lifetimeDays");
        QTest::addColumn<int>("unusedDays");
        QTest::addColumn<bool>("withLastUse");
        QTest::addColumn<bool>("works");
        // An empty lifetime leaves the default in force, and the rows at 29 and 31 days enclose
        // it. The last two rows show that the setting works both ways, keeping a token of 31 days
        // and ending one of 3 days.
        QTest::newRow("used yesterday") << QByteArray() << 1 << true << true;
        QTest::newRow("unused for 29 days") << QByteArray() << 29 << true << true;
        QTest::newRow("unused for 31 days") << QByteArray() << 31 << true << false;
        QTest::newRow("older token, created 31 days ago") << QByteArray() << 31 << false << false;
        QTest::newRow("unused for 31 days, lifetime 60") << QByteArray("60") << 31 << true << true;
        QTest::newRow("unused for 3 days, lifetime 2") << QByteArray("2") << 3 << true << false;
    }

    void unusedRefreshTokensExpire()
    {
        QFETCH(QByteArray, lifetimeDays);
        QFETCH(int, unusedDays);
        QFETCH(bool, withLastUse);
        QFETCH(bool, works);
        if (!lifetimeDays.isEmpty())
            restartWith({{"TARVIO_ACCOUNTS_REFRESHTOKENLIFETIMEDAYS", lifetimeDays}});
        // Fetched only after a possible restart, because restartWith() destroys the core that an
        // earlier reference would point into.
        AccountService &accounts = m_core->accounts();
        const AuthSession session = accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        const QString path = refreshTokenPath(session.refreshToken);
        // The record is aged by hand instead of waiting for days to pass. The check that follows
        // makes sure that the service itself writes the field the test is about to change.
        QVariantMap record = m_core->documents().getUnchecked(path).value().data;
        QVERIFY(record.contains(QStringLiteral("lastUsedAt")));
        // The creation time is aged in each row. Where the last use is missing, it is the creation
        // time that decides, as for the row created 31 days ago.
        record.insert(QStringLiteral("createdAt"), QVariant::fromValue(daysAgo(unusedDays)));
        if (withLastUse)
            record.insert(QStringLiteral("lastUsedAt"), QVariant::fromValue(daysAgo(unusedDays)));
        else
            record.remove(QStringLiteral("lastUsedAt"));
        m_core->documents().commit(Caller::server(), {Write::set(path, record)});

        if (!works) {
            QCOMPARE(errorReason([&] { accounts.refresh(session.refreshToken); }),
                     QStringLiteral("auth/invalid-refresh-token"));
            // An expired token is not just refused: the attempt also removes its record.
            QVERIFY(!m_core->documents().getUnchecked(path));
            return;
        }
        QCOMPARE(accounts.refresh(session.refreshToken).account.uid, session.account.uid);
        // A use counts from now on.
        const Timestamp lastUse = m_core->documents().getUnchecked(path)->data.value(QStringLiteral("lastUsedAt")).value<Timestamp>();
        // A value left unchanged would fail even in the row used yesterday: it was computed
        // earlier in this test, so it lies before the daysAgo(1) computed now.
        QVERIFY(lastUse > daysAgo(1));
    }

    // Addresses that read the same are one address: NFKC and case folding, not just lower case.
    void lookAlikeSpellingsAreOneAddress_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("typed");
        // U+212A looks like K but is a character of its own; it has to end up as the plain small
        // k.
        QTest::newRow("Kelvin sign") << QStringLiteral("\u212Aarl@example.it") << QStringLiteral("karl@example.it");
        // U+FF21 is a wide form of A. Lower case alone would give a wide a, so the compatibility
        // step of NFKC is needed to reach the plain letter.
        QTest::newRow("full-width letters") << QStringLiteral("\uFF21nna@example.it") << QStringLiteral("anna@example.it");
        // U+FB01 is one character that has to become the two letters f and i, so the two spellings
        // even differ in length.
        QTest::newRow("ligature") << QStringLiteral("\uFB01lippo@example.it") << QStringLiteral("filippo@example.it");
        // Greek has two small forms of sigma and one capital. Folding maps the form used at the
        // end of a word to the ordinary one, so both spellings meet.
        QTest::newRow("final sigma") << QStringLiteral("\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3@example.gr")
                                     << QStringLiteral("\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2@example.gr");
        // The same accented letter as one character and as an e followed by a combining accent;
        // normalization composes the second into the first.
        QTest::newRow("composed and decomposed accent")
            << QStringLiteral("jos\u00E9@example.es") << QStringLiteral("jose\u0301@example.es");
        QTest::newRow("plain capitals") << QStringLiteral("MARIO@Example.it") << QStringLiteral("mario@example.it");
    }

    void lookAlikeSpellingsAreOneAddress()
    {
        QFETCH(QString, created);
        QFETCH(QString, typed);
        AccountService &accounts = m_core->accounts();
        const AuthSession session = accounts.signUp(created, QStringLiteral("segreta1"), {});
        // Sign-in, lookup and sign-up each have to use the same key. If only one of them differed,
        // a user could be locked out, or a second account could be opened for the same address.
        QCOMPARE(accounts.signIn(typed, QStringLiteral("segreta1")).account.uid, session.account.uid);
        QCOMPARE(accounts.findByEmail(typed)->uid, session.account.uid);
        QCOMPARE(errorReason([&] { accounts.signUp(typed, QStringLiteral("altra123"), {}); }),
                 QStringLiteral("auth/email-already-in-use"));
    }

    // Data folders of earlier versions keyed e-mail claims by the lower-case spelling.
    void accountsClaimedUnderTheOlderKeyStayReachable()
    {
        AccountService &accounts = m_core->accounts();
        // Chosen because the two keys differ: emailKey() gives a plain a at the front, toLower() a
        // wide one. An ordinary address would give the same key twice and show nothing.
        const QString created = QStringLiteral("\uFF21NNA@example.it");
        const QString uid = accounts.createAccount(created, QStringLiteral("segreta1"), {}).uid;
        DocumentEngine &documents = m_core->documents();
        const QString newClaim = secretPath(QStringLiteral("__account_emails__"), AccountService::emailKey(created));
        const QString oldClaim = secretPath(QStringLiteral("__account_emails__"), created.toLower());
        QVERIFY(newClaim != oldClaim);
        QVERIFY(documents.getUnchecked(newClaim));
        // Moves the claim in a single commit, so that the account is known only under the older
        // key from here on.
        documents.commit(Caller::server(), {Write::remove(newClaim), Write::set(oldClaim, {{QStringLiteral("uid"), uid}})});

        QCOMPARE(accounts.signIn(created, QStringLiteral("segreta1")).account.uid, uid);
        QCOMPARE(accounts.signIn(created.toLower(), QStringLiteral("segreta1")).account.uid, uid);
        // Sign-up has to look at the older key as well, or the address could be claimed a second
        // time under the newer one.
        QCOMPARE(errorReason([&] { accounts.signUp(created.toLower(), QStringLiteral("altra123"), {}); }),
                 QStringLiteral("auth/email-already-in-use"));
    }

    // Every refusal checks one password, so its timing does not tell which addresses exist.
    void everySignInChecksOnePassword_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        // The rows cover the ways a sign-in can end, the locked account included, which is refused
        // although its password is right.
        QTest::newRow("unknown address") << "unknown" << "auth/invalid-credential";
        QTest::newRow("wrong password") << "wrong" << "auth/invalid-credential";
        QTest::newRow("account without a password") << "no password" << "auth/invalid-credential";
        QTest::newRow("locked account") << "locked" << "auth/too-many-requests";
        QTest::newRow("right password") << "right" << "no error";
    }

    void everySignInChecksOnePassword()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        AccountService &accounts = m_core->accounts();
        const QString uid = accounts.createAccount(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {}).uid;
        const QString accountPath = QStringLiteral("__accounts__/") + uid;
        // Edits the stored account directly, since the service is not asked to remove a password
        // or to set a lock by itself here.
        const auto change = [&](const QString &field, const QVariant &value) {
            const QList<std::pair<FieldPath, QVariant>> fields{{FieldPath({field}), value}};
            m_core->documents().commit(Caller::server(), {Write::update(accountPath, fields)});
        };
        if (situation == u"no password")
            change(QStringLiteral("passwordHash"), FieldValue::deleteField());
        // Tomorrow, so the lock is in force for the whole test without any failed attempts that
        // would disturb the count of checks.
        if (situation == u"locked")
            change(QStringLiteral("lockedUntil"), QVariant::fromValue(daysAgo(-1)));
        const QString email = situation == u"unknown" ? QStringLiteral("nessuno@example.it") : QStringLiteral("mario@example.it");
        const QString password = situation == u"wrong" ? QStringLiteral("sbagliata") : QStringLiteral("segreta1");

        // The counter may already have moved while the account was created, so only differences
        // from here on are compared.
        const qint64 before = accounts.hasher().checksRun();
        QCOMPARE(errorReason([&] { accounts.signIn(email, password); }), reason);
        QCOMPARE(accounts.hasher().checksRun() - before, 1);
        // The same sign-in over the asynchronous path, which adds one more check: one after the
        // direct call, two after this one.
        QCOMPARE(reasonOf(signInFrom(*m_core, {}, email, password)), reason);
        QCOMPARE(accounts.hasher().checksRun() - before, 2);
    }

    // A client's sign-in is answered later: the event loop is not held while the hash runs.
    void clientSignInsHashOffTheEventLoop()
    {
        AccountService &accounts = m_core->accounts();
        accounts.createAccount(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        // A QCoro task starts running when it is created and continues to its first suspension, so
        // both requests are under way before either is awaited.
        QCoro::Task<QVariantMap> right = signInFrom(*m_core, QStringLiteral("10.0.0.1"),
                                                    QStringLiteral("mario@example.it"), QStringLiteral("segreta1"));
        QVariantMap signUpArguments{{QStringLiteral("email"), QStringLiteral("luca@example.it")},
                                    {QStringLiteral("password"), QStringLiteral("segreta1")}};
        QCoro::Task<QVariantMap> signUp = m_core->handleAsync(Caller::anonymous(), QStringLiteral("accounts"),
                                                              QStringLiteral("signUp"), signUpArguments,
                                                              QStringLiteral("10.0.0.1"));
        // The event loop has not run since the calls. A task that was ready by now would mean that
        // the hash had been computed inside the call itself.
        QVERIFY(!right.isReady());
        QVERIFY(!signUp.isReady());
        // Waiting lets the event loop run, and with it the rest of both requests.
        const QVariantMap session = test::await(std::move(right));
        QVERIFY(!session.value(QStringLiteral("idToken")).toString().isEmpty());
        QVERIFY(!test::await(std::move(signUp)).value(QStringLiteral("refreshToken")).toString().isEmpty());
        QVERIFY(accounts.findByEmail(QStringLiteral("luca@example.it")));
    }

    void hashingQueueIsBounded()
    {
        // Hashes costly enough that none is done while the four attempts are made.
        restartWith({{"TARVIO_ACCOUNTS_PASSWORDHASHINGTHREADS", "1"},
                     {"TARVIO_ACCOUNTS_PASSWORDHASHINGQUEUE", "2"},
                     {"TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "4"},
                     {"TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "33554432"}});
        m_core->accounts().createAccount(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        // All four attempts are started before the first is awaited. Awaiting them one by one
        // would empty the queue in between, and none would be refused. Each comes from a different
        // address, so the limit per address plays no part.
        std::vector<QCoro::Task<QVariantMap>> attempts;
        for (int i = 0; i < 4; ++i)
            attempts.push_back(signInFrom(*m_core, QStringLiteral("10.0.0.%1").arg(i),
                                          QStringLiteral("mario@example.it"), QStringLiteral("segreta1")));
        QStringList reasons;
        for (QCoro::Task<QVariantMap> &attempt : attempts)
            reasons << reasonOf(std::move(attempt));
        // One thread and a queue of two admit two attempts, not three, so the hash being computed
        // counts towards the bound. The refusals hit the latest arrivals.
        QCOMPARE(reasons, (QStringList{QStringLiteral("no error"), QStringLiteral("no error"),
                                       QStringLiteral("auth/too-many-requests"), QStringLiteral("auth/too-many-requests")}));
        // Once the queue has drained, sign-ins go through again.
        QCOMPARE(reasonOf(signInFrom(*m_core, QStringLiteral("10.0.0.9"), QStringLiteral("mario@example.it"),
                                     QStringLiteral("segreta1"))),
                 QStringLiteral("no error"));
    }

    void signInsAreLimitedPerAddress()
    {
        restartWith({{"TARVIO_ACCOUNTS_SIGNINATTEMPTSPERADDRESS", "3"}});
        m_core->accounts().createAccount(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        const QString email = QStringLiteral("mario@example.it");
        const QString flooder = QStringLiteral("203.0.113.7");
        // Each attempt names a different unknown account, so no account collects failures; what
        // adds up to three is the address they come from.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(reasonOf(signInFrom(*m_core, flooder, QStringLiteral("nessuno%1@example.it").arg(i),
                                         QStringLiteral("segreta1"))),
                     QStringLiteral("auth/invalid-credential"));
        const qint64 checks = m_core->accounts().hasher().checksRun();
        // The fourth attempt from this address is refused although its password is right. The
        // sign-up that follows shows that both kinds of request draw on the same allowance.
        QCOMPARE(reasonOf(signInFrom(*m_core, flooder, email, QStringLiteral("segreta1"))),
                 QStringLiteral("auth/too-many-requests"));
        QVariantMap signUp{{QStringLiteral("email"), QStringLiteral("nuovo@example.it")},
                           {QStringLiteral("password"), QStringLiteral("segreta1")}};
        QCOMPARE(reasonOf(m_core->handleAsync(Caller::anonymous(), QStringLiteral("accounts"), QStringLiteral("signUp"),
                                              signUp, flooder)),
                 QStringLiteral("auth/too-many-requests"));
        // Refused before any hashing.
        QCOMPARE(m_core->accounts().hasher().checksRun(), checks);
        // The refused sign-up must not leave an account behind.
        QVERIFY(!m_core->accounts().findByEmail(QStringLiteral("nuovo@example.it")));
        // Other addresses, and the program's own embedded backend, are not held back.
        QCOMPARE(reasonOf(signInFrom(*m_core, QStringLiteral("198.51.100.2"), email, QStringLiteral("segreta1"))),
                 QStringLiteral("no error"));
        // Four attempts, one more than the limit of three, and without an address none of them is
        // counted.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(reasonOf(signInFrom(*m_core, {}, email, QStringLiteral("segreta1"))), QStringLiteral("no error"));
    }

    void attemptLimiterRefillsOverItsWindow()
    {
        // Sixty seconds in microseconds. With a limit of three, one attempt comes back every 20
        // seconds. The time is an argument of admit(), so the test needs no waiting.
        constexpr qint64 window = 60 * 1000000LL;
        AttemptLimiter limiter(3, window);
        for (int i = 0; i < 3; ++i)
            QVERIFY(limiter.admit(QStringLiteral("a"), 0));
        QVERIFY(!limiter.admit(QStringLiteral("a"), 0));
        // Each key has an allowance of its own: `a` is used up, `b` is still untouched.
        QVERIFY(limiter.admit(QStringLiteral("b"), 0));
        // A third of the window gives back one attempt, and refusals do not use any up.
        QVERIFY(!limiter.admit(QStringLiteral("a"), window / 3 - 1000));
        // At 19.999 s the attempt is refused, at 20.001 s it is admitted, and at 20.002 s that
        // single attempt is spent again. The margin of a millisecond keeps rounding at the exact
        // boundary out of the result.
        QVERIFY(limiter.admit(QStringLiteral("a"), window / 3 + 1000));
        QVERIFY(!limiter.admit(QStringLiteral("a"), window / 3 + 2000));
        // Never more than the limit at once, however long an address stayed away.
        for (int i = 0; i < 3; ++i)
            QVERIFY(limiter.admit(QStringLiteral("a"), 100 * window));
        // A hundred windows would give back 300 attempts if they piled up; the fourth at the same
        // moment is refused, so the stock stops at three.
        QVERIFY(!limiter.admit(QStringLiteral("a"), 100 * window));
    }

private:
    // A new core on the same folder that reads `settings`; the other tests' settings are put
    // back afterwards.
    void restartWith(const QList<std::pair<QByteArray, QByteArray>> &settings)
    {
        // The old core has to let go of the folder before a new one opens it. References taken
        // from the old core are invalid from here on.
        m_core.reset();
        for (const auto &[name, value] : settings)
            qputenv(name.constData(), value);
        // The settings are read while the core is built, so the variables can be removed right
        // afterwards without affecting it.
        m_core = std::make_unique<ServerCore>(m_dir->path());
        for (const auto &[name, value] : settings)
            qunsetenv(name.constData());
        // `settings` may have replaced the cheap hashing costs, and the loop above has then
        // removed them altogether. Setting them again keeps the remaining tests fast.
        initTestCase();
    }

    // Declared before the core, so that even without cleanup() the core would be destroyed first
    // and the folder after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServerCore> m_core;
};

// Runs the tests under a QCoreApplication: the asynchronous ones need an event loop, but nothing
// here needs a screen. The moc output is included below because the class with Q_OBJECT is defined
// in a source file.
QTEST_GUILESS_MAIN(TestAccountService)
#include "tst_account_service.moc"
