/*
 * Checks how named server functions are registered and called, and how their failures reach the
 * caller. Each test gets an embedded backend with four handlers on its core and one account. The
 * calls go through the client interface, so the caller's identity and the translation of errors
 * are tested along the whole path. Whether a handler accepts anonymous callers is settled when it
 * is registered.
 */
#include "backend/backend.h"
#include "backend/document_fixture.h"
#include "server/accounts/account_service.h"
#include "server/functions/function_registry.h"
#include "server/server_core.h"
#include "support/embedded_core.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;
using tarvio::test::await;
using tarvio::test::expectError;

class TestFunctionRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first init, so the limits are in the environment when the first backend
        // opens.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_backend = Backend::openEmbedded(m_dir->path());
        FunctionRegistry &functions = embeddedCore(*m_backend)->functions();
        // Returns the uid from the context beside the arguments as received, so a test can set one
        // against the other.
        functions.add(QStringLiteral("whoAmI"), [](const FunctionContext &context, const QVariantMap &data) {
            return QVariantMap{{QStringLiteral("uid"), context.caller.uid}, {QStringLiteral("echo"), data}};
        });
        // The true option lets callers who are not signed in reach this handler. The others are
        // added without options.
        functions.add(
            QStringLiteral("ping"),
            [](const FunctionContext &, const QVariantMap &) { return QVariantMap{{QStringLiteral("pong"), true}}; },
            FunctionOptions{true});
        functions.add(QStringLiteral("refuse"), [](const FunctionContext &, const QVariantMap &) -> QVariantMap {
            throw BackendError(ErrorCode::FailedPrecondition, QStringLiteral("Invito scaduto"));
        });
        // A plain standard exception, not a BackendError, with a text that must not reach the
        // client.
        functions.add(QStringLiteral("crash"), [](const FunctionContext &, const QVariantMap &) -> QVariantMap {
            throw std::runtime_error("secret detail /var/lib/x");
        });
        embeddedCore(*m_backend)
            ->accounts()
            .createAccount(QStringLiteral("anna@example.it"), QStringLiteral("segreta1"), {});
    }

    void cleanup()
    {
        // Close the backend before its folder is deleted.
        m_backend.reset();
        m_dir.reset();
    }

    void anonymousCallsOnlyWhereAllowed()
    {
        QCOMPARE(await(m_backend->functions().call(QStringLiteral("ping"))).value(QStringLiteral("pong")), QVariant(true));
        // The handler has no sign-in check of its own, so the refusal comes from the call path
        // around it.
        expectError(m_backend->functions().call(QStringLiteral("whoAmI")), ErrorCode::Unauthenticated);
    }

    void handlerSeesTheVerifiedCaller()
    {
        const User user = await(m_backend->accounts().signInWithEmailAndPassword(QStringLiteral("anna@example.it"),
                                                                                QStringLiteral("segreta1")));
        // Whatever the arguments claim, the handler is told who really called.
        QVariantMap data{{QStringLiteral("uid"), QStringLiteral("somebody-else")}};
        const QVariantMap result = await(m_backend->functions().call(QStringLiteral("whoAmI"), data));
        QCOMPARE(result.value(QStringLiteral("uid")).toString(), user.uid);
        QCOMPARE(result.value(QStringLiteral("echo")).toMap(), data);
    }

    void errorsKeepCodeAndMessage()
    {
        // Without a sign-in, the handlers added without options would be refused as
        // Unauthenticated before their own errors could show.
        await(m_backend->accounts().signInWithEmailAndPassword(QStringLiteral("anna@example.it"), QStringLiteral("segreta1")));
        // Three cases: a thrown BackendError keeps its code, a runtime_error becomes Internal, and
        // a name nobody registered gives NotFound.
        QVERIFY(expectError(m_backend->functions().call(QStringLiteral("refuse")), ErrorCode::FailedPrecondition));
        QVERIFY(expectError(m_backend->functions().call(QStringLiteral("crash")), ErrorCode::Internal));
        QVERIFY(expectError(m_backend->functions().call(QStringLiteral("missing")), ErrorCode::NotFound));
        // The checks above look at codes. To read the message, the exception itself is captured
        // here and rethrown.
        const std::exception_ptr error = tarvio::test::errorOf(dropResult(QStringLiteral("refuse")));
        try {
            std::rethrow_exception(error);
        } catch (const BackendError &backendError) {
            QCOMPARE(backendError.message(), QStringLiteral("Invito scaduto"));
        }
        const std::exception_ptr crash = tarvio::test::errorOf(dropResult(QStringLiteral("crash")));
        try {
            std::rethrow_exception(crash);
        } catch (const BackendError &backendError) {
            // The caller learns that the call failed, but not the handler's own text, which names
            // a path on the server.
            QVERIFY(!backendError.message().contains(QStringLiteral("secret")));
        }
    }

private:
    // Turns a call with a result into a task without one, for errorOf. An exception from the call
    // passes through co_await unchanged. The name is taken by value, so it lives in the coroutine
    // frame while the call is pending.
    QCoro::Task<void> dropResult(QString name) { co_await m_backend->functions().call(name); }

    // Declared before the backend, so it is destroyed after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Backend> m_backend;
};

QTEST_GUILESS_MAIN(TestFunctionRegistry)
#include "tst_function_registry.moc"
