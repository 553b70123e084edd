#include "server/account_service.h"
#include "server/mail_outbox.h"
#include "server/server_core.h"
#include "server/token_signer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;

namespace {
QString errorReason(const std::function<void()> &action)
{
    try {
        action();
    } catch (const BackendError &error) {
        return error.reason().isEmpty() ? errorCodeName(error.code()) : error.reason();
    }
    return QStringLiteral("no error");
}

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

class TestAccountService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Cheapest Argon2id cost: these tests check behaviour, not hashing strength.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_core = std::make_unique<ServerCore>(m_dir->path());
    }

    void cleanup()
    {
        m_core.reset();
        m_dir.reset();
    }

    void signUpThenSignIn()
    {
        AccountService &accounts = m_core->accounts();
        const AuthSession created = accounts.signUp(QStringLiteral("Anna.Rossi@Example.it"),
                                                    QStringLiteral("segreta1"), QStringLiteral("Anna Rossi"));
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
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << "mario@example.it" << "sbagliata" << "auth/wrong-password";
        QTest::newRow("unknown user") << "nessuno@example.it" << "segreta1" << "auth/user-not-found";
        QTest::newRow("invalid e-mail") << "mario.example.it" << "segreta1" << "auth/invalid-email";
        QTest::newRow("empty e-mail") << "" << "segreta1" << "auth/invalid-email";
        QTest::newRow("e-mail with spaces") << "ma rio@example.it" << "segreta1" << "auth/invalid-email";
    }

    void signInFailures()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        m_core->accounts().signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        QCOMPARE(errorReason([&] { m_core->accounts().signIn(email, password); }), reason);
    }

    void signUpFailures()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        QCOMPARE(errorReason([&] { accounts.signUp(QStringLiteral("MARIO@example.it"), QStringLiteral("altra123"), {}); }),
                 QStringLiteral("auth/email-already-in-use"));
        QCOMPARE(errorReason([&] { accounts.signUp(QStringLiteral("luca@example.it"), QStringLiteral("12345"), {}); }),
                 QStringLiteral("auth/weak-password"));
    }

    void repeatedFailuresLockTheAccount()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        for (int i = 0; i < AccountService::kMaxFailedAttempts; ++i)
            QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("no")); }),
                     QStringLiteral("auth/wrong-password"));
        // Locked: even the right password is refused for a while.
        QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("segreta1")); }),
                 QStringLiteral("auth/too-many-requests"));
    }

    void successResetsTheFailureCount()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("segreta1"), {});
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < AccountService::kMaxFailedAttempts - 1; ++i)
                errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("no")); });
            QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("segreta1")); }),
                     QStringLiteral("no error"));
        }
    }

    void tokensExpireAndAreTamperProof()
    {
        const TokenSigner signer(m_dir->path());
        const qint64 now = Timestamp::now().micros() / 1000000;
        const QString token = signer.sign({{QStringLiteral("uid"), QStringLiteral("u1")},
                                           {QStringLiteral("exp"), now + 3600}});
        QVERIFY(signer.verify(token, Timestamp::now()).has_value());
        QVERIFY(!signer.verify(token, Timestamp::fromMicros((now + 3601) * 1000000)).has_value());

        QString tampered = token;
        const qsizetype payloadStart = tampered.indexOf(u'.') + 1;
        tampered[payloadStart + 2] = tampered[payloadStart + 2] == u'A' ? u'B' : u'A';
        QVERIFY(!signer.verify(tampered, Timestamp::now()).has_value());
        QVERIFY(!signer.verify(QStringLiteral("a.b"), Timestamp::now()).has_value());
        QVERIFY(!signer.verify(QString(), Timestamp::now()).has_value());

        QCOMPARE(errorReason([&] { m_core->accounts().verifyIdToken(tampered); }), QStringLiteral("auth/invalid-id-token"));
    }

    // The service remembers tokens it verified; one it remembers still ends at its expiry.
    void aVerifiedTokenStillExpires()
    {
        const qint64 now = Timestamp::now().micros() / 1000000;
        const QString token = TokenSigner(m_dir->path()).sign({{QStringLiteral("uid"), QStringLiteral("u1")},
                                                               {QStringLiteral("exp"), now + 2}});
        AccountService &accounts = m_core->accounts();
        QCOMPARE(accounts.verifyIdToken(token).uid, QStringLiteral("u1"));
        QCOMPARE(accounts.verifyIdToken(token).uid, QStringLiteral("u1"));
        QTRY_COMPARE_WITH_TIMEOUT(errorReason([&] { accounts.verifyIdToken(token); }),
                                  QStringLiteral("auth/invalid-id-token"), 5000);
    }

    void signingKeyIsPrivateAndKept()
    {
        const QString keyFile = TokenSigner::keyFile(m_dir->path());
        QCOMPARE(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const qint64 now = Timestamp::now().micros() / 1000000;
        const QString token = TokenSigner(m_dir->path()).sign({{QStringLiteral("exp"), now + 60}});
        // A second start reads the same key, so tokens stay valid across restarts.
        QVERIFY(TokenSigner(m_dir->path()).verify(token, Timestamp::now()).has_value());
    }

    void refreshReadsClaimsAgain()
    {
        AccountService &accounts = m_core->accounts();
        const AuthSession session = accounts.signUp(QStringLiteral("capo@example.it"), QStringLiteral("segreta1"), {});
        QVERIFY(accounts.verifyIdToken(session.idToken).claims.isEmpty());
        accounts.setCustomClaims(session.account.uid, {{QStringLiteral("isSuperAdmin"), true}});
        // The old token keeps what it was issued with; a refreshed one carries the new claims.
        QVERIFY(accounts.verifyIdToken(session.idToken).claims.isEmpty());
        const AuthSession refreshed = accounts.refresh(session.refreshToken);
        QCOMPARE(accounts.verifyIdToken(refreshed.idToken).claims.value(QStringLiteral("isSuperAdmin")), QVariant(true));

        accounts.revoke(session.refreshToken);
        QCOMPARE(errorReason([&] { accounts.refresh(session.refreshToken); }), QStringLiteral("auth/invalid-refresh-token"));
    }

    void resetLinkWorksOnce()
    {
        AccountService &accounts = m_core->accounts();
        accounts.signUp(QStringLiteral("mario@example.it"), QStringLiteral("vecchia1"), {});
        accounts.sendPasswordReset(QStringLiteral("mario@example.it"));
        const QString link = latestResetLink(m_core->mail().outboxDirectory());
        QVERIFY2(!link.isEmpty(), "no reset message in the outbox");

        accounts.resetPassword(AccountService::resetCodeFromLink(link), QStringLiteral("nuova123"));
        QCOMPARE(errorReason([&] { accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("vecchia1")); }),
                 QStringLiteral("auth/wrong-password"));
        accounts.signIn(QStringLiteral("mario@example.it"), QStringLiteral("nuova123"));
        QCOMPARE(errorReason([&] { accounts.resetPassword(AccountService::resetCodeFromLink(link), QStringLiteral("terza123")); }),
                 QStringLiteral("auth/invalid-reset-link"));
        QCOMPARE(errorReason([&] { accounts.resetPassword(QStringLiteral("inventato"), QStringLiteral("terza123")); }),
                 QStringLiteral("auth/invalid-reset-link"));
    }

    void resetForUnknownAddressSendsNothing()
    {
        m_core->accounts().sendPasswordReset(QStringLiteral("nessuno@example.it"));
        QVERIFY(QDir(m_core->mail().outboxDirectory()).entryList({QStringLiteral("*.eml")}, QDir::Files).isEmpty());
    }

    void passwordsAreNeverStoredInClear()
    {
        const QString password = QStringLiteral("UnaPasswordRiconoscibile");
        m_core->accounts().signUp(QStringLiteral("mario@example.it"), password, {});
        m_core.reset();
        for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files)) {
            QFile file(QDir(m_dir->path()).filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(name));
        }
        m_core = std::make_unique<ServerCore>(m_dir->path());
    }

    void googleWithoutConfigurationIsRefusedClearly()
    {
        try {
            m_core->accounts().signInWithGoogle(QStringLiteral("x.y.z"), QStringLiteral("token"));
            QFAIL("Google sign-in was accepted without configuration");
        } catch (const BackendError &error) {
            QCOMPARE(error.reason(), QStringLiteral("auth/operation-not-allowed"));
            QVERIFY(error.message().contains(QStringLiteral("Google")));
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServerCore> m_core;
};

QTEST_GUILESS_MAIN(TestAccountService)
#include "tst_account_service.moc"
