/*
 * Exercises the accounts client against a backend opened inside the test process: sign-in,
 * sign-out, restored sessions, claims, document access, profile changes and the password reset
 * mail. Each test starts from a fresh temporary folder and one account, which is made directly on
 * the embedded core and not through the client. Reopening the backend over the same folder and
 * session store imitates a restart. Client calls give awaitable results, which the tests resolve
 * with await, or with expectError where a failure is the right outcome.
 */
#include "backend/backend.h"
#include "backend/document_fixture.h"
#include "platform/session_store.h"
#include "server/accounts/account_service.h"
#include "server/accounts/mail_outbox.h"
#include "server/server_core.h"
#include "support/embedded_core.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;
using tarvio::test::await;
using tarvio::test::expectError;

class TestClientAccounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QTest runs this once, before the first init, so both limits are in the environment
        // before any backend opens.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        // Test mode points the QStandardPaths locations at test-only folders, away from the
        // developer's real files.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<SessionStore>(m_dir->path(), SessionStore::Keychain::Skip);
        // The fallback file lies outside the temporary folder, so a new folder does not clear it.
        // Without this, a session left by an aborted run could leak into the test.
        QFile::remove(m_store->fallbackFile());
        openBackend();
        // Made on the server side, so the client still starts with nobody signed in.
        embeddedCore(*m_backend)
            ->accounts()
            .createAccount(QStringLiteral("anna@example.it"), QStringLiteral("segreta1"), QStringLiteral("Anna"));
    }

    void cleanup()
    {
        // The backend goes first because it was given a raw pointer to the store.
        m_backend.reset();
        if (m_store)
            QFile::remove(m_store->fallbackFile());
        m_store.reset();
        m_dir.reset();
    }

    void stateStreamGivesCurrentStateThenChanges()
    {
        Accounts &accounts = m_backend->accounts();
        QList<std::optional<User>> states;
        QObject context;
        // The callback writes to states by reference. The context is declared after the list, so
        // it is destroyed before it.
        accounts.onAuthStateChanged(&context, [&](const std::optional<User> &user) { states << user; });
        // One report comes without any change having happened. It may arrive after the call
        // returns, so the macro keeps the event loop running until it does.
        QTRY_COMPARE(states.size(), 1);
        QVERIFY(!states.first().has_value());

        const User user = await(accounts.signInWithEmailAndPassword(QStringLiteral("anna@example.it"),
                                                                   QStringLiteral("segreta1")));
        QCOMPARE(user.displayName, QStringLiteral("Anna"));
        // The count goes 1, 2, 3 over the test, for nobody, Anna and nobody again.
        QTRY_COMPARE(states.size(), 2);
        QCOMPARE(states.last()->uid, user.uid);

        await(accounts.signOut());
        QTRY_COMPARE(states.size(), 3);
        QVERIFY(!states.last().has_value());
        QVERIFY(!accounts.currentUser().has_value());
    }

    void failedSignInKeepsNobodySignedIn()
    {
        Accounts &accounts = m_backend->accounts();
        expectError(accounts.signInWithEmailAndPassword(QStringLiteral("anna@example.it"), QStringLiteral("no")),
                    ErrorCode::Unauthenticated);
        QVERIFY(!accounts.currentUser().has_value());
        // The store may name no fallback file at all, hence the check for an empty path. Either
        // way, a refused sign-in must leave no session file.
        QVERIFY(m_store->fallbackFile().isEmpty() || !QFile::exists(m_store->fallbackFile()));
    }

    void sessionSurvivesARestart()
    {
        const User user = await(m_backend->accounts().signInWithEmailAndPassword(
            QStringLiteral("anna@example.it"), QStringLiteral("segreta1")));
        // Only the refresh token is kept, in the user's own folder, not in the shared data folder.
        QVERIFY(QFile::exists(m_store->fallbackFile()));
        QVERIFY(!m_store->fallbackFile().startsWith(m_dir->path()));
        // The mask keeps just the group and other read bits, so comparing with empty flags means
        // neither is set, whatever the owner's bits are.
        QCOMPARE(QFile::permissions(m_store->fallbackFile()) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        // The new backend shares only the folder and the store with the old one, so the user found
        // below comes from what was saved.
        openBackend();
        await(m_backend->accounts().restoreSession());
        QVERIFY(m_backend->accounts().currentUser().has_value());
        QCOMPARE(m_backend->accounts().currentUser()->uid, user.uid);

        // Second round: signing out must also clear the saved session, so after another reopen
        // restoreSession completes and finds nobody.
        await(m_backend->accounts().signOut());
        openBackend();
        await(m_backend->accounts().restoreSession());
        QVERIFY(!m_backend->accounts().currentUser().has_value());
    }

    void forcedRefreshBringsNewClaims()
    {
        Accounts &accounts = m_backend->accounts();
        const User user = await(accounts.signInWithEmailAndPassword(QStringLiteral("anna@example.it"),
                                                                   QStringLiteral("segreta1")));
        QVERIFY(await(accounts.idTokenResult()).claims.isEmpty());
        embeddedCore(*m_backend)
            ->accounts()
            .setCustomClaims(user.uid, {{QStringLiteral("role"), QStringLiteral("admin")}});
        // The role is already set on the server, yet a plain call still gives the result without
        // it. Passing true forces a refresh, and that result carries role = admin.
        QVERIFY(await(accounts.idTokenResult()).claims.isEmpty());
        QCOMPARE(await(accounts.idTokenResult(true)).claims.value(QStringLiteral("role")).toString(),
                 QStringLiteral("admin"));
    }

    void callsCarryTheSignedInIdentity()
    {
        Documents &db = m_backend->documents();
        // Anonymous callers read nothing.
        expectError(db.doc(QStringLiteral("users/someone")).get(), ErrorCode::PermissionDenied);

        const User user = await(m_backend->accounts().signInWithEmailAndPassword(
            QStringLiteral("anna@example.it"), QStringLiteral("segreta1")));
        QVariantMap profile{{QStringLiteral("name"), QStringLiteral("Anna")}};
        await(db.doc(u"users/" + user.uid).set(profile, SetOptions::merge()));
        QCOMPARE(await(db.doc(u"users/" + user.uid).get()).get(QStringLiteral("name")).toString(),
                 QStringLiteral("Anna"));
        // Signing in does not open other users' documents: the path refused before sign-in is
        // refused again.
        expectError(db.doc(QStringLiteral("users/someone")).get(), ErrorCode::PermissionDenied);
    }

    void listenersFollowSignOut()
    {
        const User user = await(m_backend->accounts().signInWithEmailAndPassword(
            QStringLiteral("anna@example.it"), QStringLiteral("segreta1")));
        Documents &db = m_backend->documents();
        QVariantMap profile{{QStringLiteral("name"), QStringLiteral("Anna")}};
        await(db.doc(u"users/" + user.uid).set(profile));

        int snapshots = 0;
        std::optional<ErrorCode> failure;
        QObject context;
        Subscription subscription = db.doc(u"users/" + user.uid)
                                        .listen(&context, [&](const DocumentSnapshot &) { ++snapshots; },
                                                [&](const BackendError &error) { failure = error.code(); });
        // Waiting for the first snapshot proves the listener was running, so the later failure
        // comes from the sign-out and not from a refusal at the start.
        QTRY_COMPARE(snapshots, 1);
        await(m_backend->accounts().signOut());
        // After sign-out nothing of the previous user stays readable through old listeners.
        QTRY_VERIFY(failure.has_value());
        QCOMPARE(*failure, ErrorCode::PermissionDenied);
    }

    void profileUpdatesReachTheCurrentUser()
    {
        Accounts &accounts = m_backend->accounts();
        await(accounts.signInWithEmailAndPassword(QStringLiteral("anna@example.it"), QStringLiteral("segreta1")));
        await(accounts.updateDisplayName(QStringLiteral("Anna Bianchi")));
        // The path holds encoded slashes (%2F). Comparing the exact string below shows they are
        // neither decoded nor encoded a second time.
        await(accounts.updatePhotoUrl(QStringLiteral("tarvio-file:/o/users%2Fx%2Fphoto.jpg?token=t")));
        // No new sign-in or restore happens in between, so the updates themselves must have
        // changed the current user.
        QCOMPARE(accounts.currentUser()->displayName, QStringLiteral("Anna Bianchi"));
        QCOMPARE(accounts.currentUser()->photoUrl, QStringLiteral("tarvio-file:/o/users%2Fx%2Fphoto.jpg?token=t"));
    }

    void passwordResetMessageIsWritten()
    {
        // Called with nobody signed in, as it must work for someone who has lost the password.
        await(m_backend->accounts().sendPasswordResetEmail(QStringLiteral("anna@example.it")));
        QDir outbox(embeddedCore(*m_backend)->mail().outboxDirectory());
        const QStringList messages = outbox.entryList({QStringLiteral("*.eml")}, QDir::Files);
        QCOMPARE(messages.size(), 1);
        QFile message(outbox.filePath(messages.first()));
        QVERIFY(message.open(QIODevice::ReadOnly));
        const QByteArray text = message.readAll();
        QVERIFY(text.contains("To: anna@example.it"));
        QVERIFY(text.contains("oobCode="));
        // The message holds the reset code, so its file follows the same rule as the session file:
        // no read access for group or others.
        QCOMPARE(QFile::permissions(message.fileName()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

private:
    void openBackend()
    {
        // The old backend must be gone before another opens on the same folder. With the
        // assignment alone, the new one would open while the old one was still alive.
        m_backend.reset();
        m_backend = Backend::openEmbedded(m_dir->path(), m_store.get());
    }

    // Members are destroyed in reverse order, so backend, store, then folder, as in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<Backend> m_backend;
};

QTEST_GUILESS_MAIN(TestClientAccounts)
#include "tst_client_accounts.moc"
