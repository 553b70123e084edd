// Server functions that wait for something outside the server, in-process and through
// tarvio-server: the backend answers other requests meanwhile, failures keep their code, and a
// program that goes away before the answer leaves the server unharmed.
#include "support/await.h"
#include "support/embedded_core.h"
#include "support/remote_test_server.h"
#include "backend/accounts.h"
#include "backend/backend.h"
#include "backend/functions.h"
#include "backend/remote_connector.h"
#include "server/accounts/account_service.h"
#include "server/functions/function_registry.h"

#include <QTemporaryDir>
#include <QtTest>

#include <coroutine>
#include <vector>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Both fixtures create this one account directly in the server core, and every signed-in program
// of these tests uses it, so two programs differ in their connection and not in their user.
const QString kEmail = u"anna@alfa.example"_s;
const QString kPassword = u"password-sicura-1"_s;

// Holds running functions until the test lets them go on; they resume from the event loop.
class Gate {
public:
    // The awaiter borrows the gate through a plain pointer, so the gate has to outlive every
    // coroutine suspended on it. Once the gate is open, await_ready() answers true and the
    // coroutine runs on without suspending.
    class Awaiter {
    public:
        explicit Awaiter(Gate *gate) : m_gate(gate) {}
        bool await_ready() const noexcept { return m_gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { m_gate->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}

    private:
        Gate *m_gate;
    };

    Awaiter passage() { return Awaiter(this); }
    // Counts the runs suspended right now, which lets a test wait until a call has really reached
    // the gate before it checks what else is answered.
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }
    void open()
    {
        // The flag is set first and stays set: a run that arrives later, such as the second
        // waitForGate call of a test, passes straight through. Opening twice is harmless, because
        // the second time the list is empty.
        m_open = true;
        // The list is emptied before anything resumes, so no handle can be resumed twice. Each
        // resume is a zero timer, so open() returns before a waiting function continues, and the
        // caller must run the event loop to see it finish.
        for (const std::coroutine_handle<> handle : std::exchange(m_waiting, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// Resumes on the next turn of the event loop: the function really is suspended once.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The handle is copied into the timer's closure, because this awaiter is a temporary of
        // the suspended coroutine and is not needed for the resume.
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// Shared between a test and the functions it registers. A run raises started before the gate and
// finished after it, so the difference is the number of runs still held, and cleanup() waits for
// the two to be equal.
struct Runs {
    Gate gate;
    int started = 0;
    int finished = 0;
};

// The registered waitForGate keeps a reference to runs, so runs must live longer than the core
// that owns the registry.
void addFunctions(FunctionRegistry &functions, Runs &runs)
{
    // Context and data are taken by value because the coroutine frame then owns them across the
    // suspension; references could dangle by the time the gate opens. The capture is different: it
    // lives in the closure object, which must outlive each suspended run.
    const auto waitForGate = [&runs](FunctionContext context, QVariantMap data) -> QCoro::Task<QVariantMap> {
        ++runs.started;
        co_await runs.gate.passage();
        ++runs.finished;
        co_return QVariantMap{{u"uid"_s, context.caller.uid}, {u"echo"_s, data}};
    };
    functions.addAsync(u"waitForGate"_s, waitForGate);
    functions.addAsync(u"refuseLater"_s, [](FunctionContext, QVariantMap) -> QCoro::Task<QVariantMap> {
        co_await NextTurn();
        throw BackendError(ErrorCode::FailedPrecondition, u"Invito scaduto"_s, u"invite/expired"_s);
    });
    functions.addAsync(u"crashLater"_s, [](FunctionContext, QVariantMap) -> QCoro::Task<QVariantMap> {
        co_await NextTurn();
        // Not a BackendError, and with a text that must stay on the server: checkFailures()
        // expects the code Internal and a message without the word "secret".
        throw std::runtime_error("secret detail /var/lib/tarvio/x");
    });
    functions.addAsync(
        u"openToAll"_s,
        [](FunctionContext, QVariantMap) -> QCoro::Task<QVariantMap> {
            co_await NextTurn();
            co_return QVariantMap{{u"ok"_s, true}};
        },
        FunctionOptions{true});
    functions.add(u"ping"_s, [](const FunctionContext &, const QVariantMap &) {
        return QVariantMap{{u"pong"_s, true}};
    });
}

// Turns a task with a value into one without, the form handed to errorOf(). An exception of the
// inner task passes through the co_await unchanged.
QCoro::Task<void> dropResult(QCoro::Task<QVariantMap> task)
{
    co_await std::move(task);
}

// Waits for the task and gives nullopt when it succeeds. Any exception other than a BackendError
// becomes code Unknown, so a comparison with the expected code fails in the test instead of the
// exception escaping from it.
std::optional<BackendError> backendErrorOf(QCoro::Task<QVariantMap> task)
{
    const std::exception_ptr error = errorOf(dropResult(std::move(task)));
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError;
    } catch (...) {
    }
    return BackendError(ErrorCode::Unknown, u"not a BackendError"_s);
}

// One program on a tarvio-server.
struct RemoteProgram {
    // The connector is declared before the two members that hold its address, so it is built first
    // and destroyed last. Destroying the struct is how a test makes a program go away.
    explicit RemoteProgram(const QUrl &url) : connector(url) {}
    RemoteConnector connector;
    Accounts accounts{&connector};
    Functions functions{&connector};
};

} // namespace

class TestAsyncFunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void embeddedBackendAnswersOthersMeanwhile();
    void embeddedFailuresKeepTheirCode();
    void synchronousCallOfAnAsyncFunctionIsRefused();
    void serverAnswersOthersMeanwhile();
    void serverFailuresKeepTheirCode();
    void programLeavingDuringACallLeavesTheServerServing();

private:
    Backend &openEmbedded();
    RemoteTestServer &openServer();
    std::unique_ptr<RemoteProgram> signedInProgram();
    void checkFailures(Functions &functions);

    std::unique_ptr<Runs> m_runs;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<RemoteTestServer> m_server;
};

void TestAsyncFunctions::initTestCase()
{
    // The environment belongs to the whole process, so it is set once, before the first backend or
    // server of the run is created.
    qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
    qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
}

void TestAsyncFunctions::init()
{
    // Each test starts with a closed gate and both counters at zero, ready before openEmbedded()
    // or openServer() registers functions that refer to them.
    m_runs = std::make_unique<Runs>();
}

void TestAsyncFunctions::cleanup()
{
    // Functions still held are let go before their backend closes.
    m_runs->gate.open();
    // Resumed runs finish on later turns of the event loop, hence the retrying comparison.
    // Afterwards the order matters: backend and server go before the directory they may use, and
    // m_runs goes last because the registered functions refer to it.
    QTRY_COMPARE(m_runs->finished, m_runs->started);
    m_backend.reset();
    m_server.reset();
    m_dir.reset();
    m_runs.reset();
}

Backend &TestAsyncFunctions::openEmbedded()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_backend = Backend::openEmbedded(m_dir->path());
    // Functions and account are put straight into the core behind the backend, while the sign-in
    // goes through the client interface, as in a program. The returned reference is valid until
    // cleanup() resets m_backend.
    addFunctions(embeddedCore(*m_backend)->functions(), *m_runs);
    embeddedCore(*m_backend)->accounts().createAccount(kEmail, kPassword, {});
    await(m_backend->accounts().signInWithEmailAndPassword(kEmail, kPassword));
    return *m_backend;
}

RemoteTestServer &TestAsyncFunctions::openServer()
{
    m_server = std::make_unique<RemoteTestServer>(/*openAccess*/ true);
    addFunctions(m_server->core().functions(), *m_runs);
    m_server->core().accounts().createAccount(kEmail, kPassword, {});
    return *m_server;
}

std::unique_ptr<RemoteProgram> TestAsyncFunctions::signedInProgram()
{
    // Every call makes a separate connector and so a separate connection, although the account is
    // the same. The caller owns the program and ends its connection by destroying it.
    auto program = std::make_unique<RemoteProgram>(m_server->url());
    await(program->accounts.signInWithEmailAndPassword(kEmail, kPassword));
    return program;
}

// Shared by the embedded and the remote test, so both ways of calling must give the same codes. A
// failed check returns from this helper alone, so a caller with further steps has to ask
// QTest::currentTestFailed() itself.
void TestAsyncFunctions::checkFailures(Functions &functions)
{
    const std::optional<BackendError> refused = backendErrorOf(functions.call(u"refuseLater"_s));
    QVERIFY(refused);
    QCOMPARE(refused->code(), ErrorCode::FailedPrecondition);
    QCOMPARE(refused->message(), u"Invito scaduto"_s);
    QCOMPARE(refused->reason(), u"invite/expired"_s);

    const std::optional<BackendError> crashed = backendErrorOf(functions.call(u"crashLater"_s));
    QVERIFY(crashed);
    QCOMPARE(crashed->code(), ErrorCode::Internal);
    QVERIFY2(!crashed->message().contains(u"secret"_s), qPrintable(crashed->message()));

    QCOMPARE(backendErrorOf(functions.call(u"missing"_s))->code(), ErrorCode::NotFound);
}

void TestAsyncFunctions::embeddedBackendAnswersOthersMeanwhile()
{
    Backend &backend = openEmbedded();
    // The argument claims another uid on purpose: the result's uid must be the signed-in caller's,
    // while this value comes back only inside echo.
    const QVariantMap data{{u"uid"_s, u"somebody-else"_s}};

    QCoro::Task<QVariantMap> waiting = backend.functions().call(u"waitForGate"_s, data);
    // Without this wait the following answers could arrive before the function is suspended and
    // would prove nothing.
    QTRY_COMPARE(m_runs->gate.waiting(), 1);
    QCOMPARE(await(backend.functions().call(u"ping"_s)).value(u"pong"_s), QVariant(true));
    const QString ownProfile = u"users/"_s + backend.accounts().currentUser()->uid;
    // Creating an account stores no users document, so the read is answered with "does not exist".
    // What counts is that a document read, and not just another function, is answered while the
    // gate is closed.
    QCOMPARE(await(backend.documents().doc(ownProfile).get()).exists(), false);
    QCOMPARE(m_runs->finished, 0);

    m_runs->gate.open();
    const QVariantMap result = await(std::move(waiting));
    QCOMPARE(result.value(u"uid"_s).toString(), backend.accounts().currentUser()->uid);
    QCOMPARE(result.value(u"echo"_s).toMap(), data);
}

void TestAsyncFunctions::embeddedFailuresKeepTheirCode()
{
    Backend &backend = openEmbedded();
    checkFailures(backend.functions());
    if (QTest::currentTestFailed())
        return;
    await(backend.accounts().signOut());
    // The gate is still closed, so if the function had been started the call would hang instead of
    // answering with a code.
    QCOMPARE(backendErrorOf(backend.functions().call(u"waitForGate"_s))->code(), ErrorCode::Unauthenticated);
    QCOMPARE(await(backend.functions().call(u"openToAll"_s)).value(u"ok"_s), QVariant(true));
}

void TestAsyncFunctions::synchronousCallOfAnAsyncFunctionIsRefused()
{
    Backend &backend = openEmbedded();
    ServerCore &core = *embeddedCore(backend);
    const FunctionContext context = core.functionContext(Caller::user(u"u1"_s));
    try {
        // The registry's synchronous call() has no way to wait for a suspended function, so it
        // must throw. Reaching the next line means that it returned, which fails the test.
        core.functions().call(context, u"waitForGate"_s, {});
        QFAIL("an asynchronous function ran synchronously");
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::Internal);
    }
    QVERIFY(core.functions().isAsync(u"waitForGate"_s));
    QVERIFY(!core.functions().isAsync(u"ping"_s));
}

void TestAsyncFunctions::serverAnswersOthersMeanwhile()
{
    openServer();
    const std::unique_ptr<RemoteProgram> program = signedInProgram();
    const std::unique_ptr<RemoteProgram> other = signedInProgram();

    QCoro::Task<QVariantMap> waiting = program->functions.call(u"waitForGate"_s, {{u"n"_s, qint64(1)}});
    // The request travels over a connection first, so the function reaches the gate only after
    // some turns of the event loop.
    QTRY_COMPARE(m_runs->gate.waiting(), 1);
    // The same connection and another one are both answered while the function waits.
    QCOMPARE(await(program->functions.call(u"ping"_s)).value(u"pong"_s), QVariant(true));
    QCOMPARE(await(other->functions.call(u"ping"_s)).value(u"pong"_s), QVariant(true));

    m_runs->gate.open();
    const QVariantMap result = await(std::move(waiting));
    QCOMPARE(result.value(u"echo"_s).toMap().value(u"n"_s).toLongLong(), 1);
    QCOMPARE(result.value(u"uid"_s).toString(), program->accounts.currentUser()->uid);
}

void TestAsyncFunctions::serverFailuresKeepTheirCode()
{
    openServer();
    const std::unique_ptr<RemoteProgram> program = signedInProgram();
    checkFailures(program->functions);
}

void TestAsyncFunctions::programLeavingDuringACallLeavesTheServerServing()
{
    RemoteTestServer &server = openServer();
    std::unique_ptr<RemoteProgram> leaving = signedInProgram();
    QCoro::Task<QVariantMap> abandoned = leaving->functions.call(u"waitForGate"_s);
    QTRY_COMPARE(m_runs->gate.waiting(), 1);
    QCOMPARE(server.server()->sessionCount(), 1);

    leaving.reset();
    // The pending call must end with an error once its connector is gone, instead of waiting for
    // an answer that cannot arrive.
    QVERIFY(backendErrorOf(std::move(abandoned)));
    QTRY_COMPARE(server.server()->sessionCount(), 0);
    m_runs->gate.open();
    // The run goes on to its end although nobody is left to receive its result; the session count
    // was already back at zero before the gate opened.
    QTRY_COMPARE(m_runs->finished, 1);

    const std::unique_ptr<RemoteProgram> next = signedInProgram();
    // The gate has stayed open, so this call does not suspend there. It shows that a new program
    // is still signed in and served after the abandoned call has finished.
    QCOMPARE(await(next->functions.call(u"waitForGate"_s)).value(u"uid"_s).toString(),
             next->accounts.currentUser()->uid);
}

QTEST_GUILESS_MAIN(TestAsyncFunctions)
#include "tst_async_functions.moc"
