/*
 * Makes coroutines wait so that requests to a geodata service start at least one interval apart. A
 * caller on an idle line goes at once; later ones suspend as Sleepers in the line's FairQueue, and
 * one timer per line releases them singly. Timers and waiting coroutines share the State, which
 * therefore outlives the spacing object. Nothing is locked, so all of it has to run on one thread.
 */
#include "server/functions/geodata_request_spacing.h"

#include "server/engine/document_engine.h"
#include "server/engine/fair_queue.h"
#include "server/functions/function_registry.h"
#include "server/rules/access_rules.h"

#include "protocol/backend_error.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <utility>

namespace tarvio {

namespace {

// Resumed once: when its turn comes, or earlier when the spacing closes.
struct Sleeper {
    std::coroutine_handle<> handle;

    // The handle is emptied before resuming, so a turn and a closing that both wake the same
    // sleeper resume it once.
    void wake()
    {
        if (const std::coroutine_handle<> waiting = std::exchange(handle, {}))
            waiting.resume();
    }
};

class SleepAwaiter {
public:
    explicit SleepAwaiter(std::shared_ptr<Sleeper> sleeper) : m_sleeper(std::move(sleeper)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { m_sleeper->handle = handle; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Sleeper> m_sleeper;
};

} // namespace

// One line of turns, one interval apart: the server's for a shared service, a requester's own
// otherwise. Its waiting requests take their turns round the requesters.
struct GeodataRequestSpacing::Pace {
    // On the State's clock, the earliest time of the next turn; 0 lets the first request through.
    qint64 nextTurnMs = 0;
    bool timerSet = false;
    FairQueue<std::shared_ptr<Sleeper>> waiting{kMaxWaitingPerRequester, kMaxWaiting};
};

struct GeodataRequestSpacing::State {
    qint64 intervalMs = 0;
    Scope scope = Scope::Shared;
    bool closed = false;
    QElapsedTimer clock;
    QHash<QString, std::shared_ptr<Pace>> paces;
    // The waiting requests of all paces together, for the count and for waking them on close.
    QList<std::shared_ptr<Sleeper>> sleepers;
};

GeodataRequestSpacing::GeodataRequestSpacing(int intervalMs, Scope scope) : m_state(std::make_shared<State>())
{
    // A negative interval becomes 0, which switches the spacing off in waitTurn.
    m_state->intervalMs = std::max(0, intervalMs);
    m_state->scope = scope;
    m_state->clock.start();
}

// Waiters wake from the event loop, never inside the destructor of whoever owns the spacing.
GeodataRequestSpacing::~GeodataRequestSpacing()
{
    // Set before the wake-ups are scheduled: a woken request reads it and throws Cancelled instead
    // of going on.
    m_state->closed = true;
    for (const std::shared_ptr<Sleeper> &sleeper : std::as_const(m_state->sleepers))
        QTimer::singleShot(0, [sleeper] { sleeper->wake(); });
}

QCoro::Task<void> GeodataRequestSpacing::turn(QString requester)
{
    return waitTurn(m_state, std::move(requester));
}

int GeodataRequestSpacing::waiting() const
{
    return int(m_state->sleepers.size());
}

// The next waiting request goes once its pace's interval has passed; the timer is set again
// while requests wait.
void GeodataRequestSpacing::setTimer(const std::shared_ptr<State> &state, const std::shared_ptr<Pace> &pace)
{
    if (pace->timerSet || pace->waiting.empty())
        return;
    pace->timerSet = true;
    const qint64 delayMs = std::max<qint64>(0, pace->nextTurnMs - state->clock.elapsed());
    QTimer::singleShot(std::chrono::milliseconds(delayMs), [state, pace] {
        pace->timerSet = false;
        if (state->closed || pace->waiting.empty())
            return;
        const qint64 now = state->clock.elapsed();
        // A timer may fire slightly early; the remainder is then waited out.
        if (now < pace->nextTurnMs) {
            setTimer(state, pace);
            return;
        }
        const std::shared_ptr<Sleeper> next = pace->waiting.pop();
        // The next turn is booked and its timer set before wake(), which runs the coroutine right
        // here and may lead to another request for a turn. With an interval of 1000, a turn at
        // 5000 books 6000.
        pace->nextTurnMs = now + state->intervalMs;
        setTimer(state, pace);
        next->wake();
    });
}

QCoro::Task<void> GeodataRequestSpacing::waitTurn(std::shared_ptr<State> state, QString requester)
{
    if (state->intervalMs == 0)
        co_return;
    std::shared_ptr<Pace> &slot = state->paces[state->scope == Scope::Shared ? QString() : requester];
    if (!slot)
        slot = std::make_shared<Pace>();
    // A copy, because slot refers into the hash and may dangle once other requesters add paces
    // during the wait.
    const std::shared_ptr<Pace> pace = slot;
    const qint64 now = state->clock.elapsed();
    // A newcomer never overtakes those waiting. With an interval of 1000, a first request at 0
    // goes at once and one at 300 waits about 700 ms.
    if (pace->waiting.empty() && now >= pace->nextTurnMs) {
        pace->nextTurnMs = now + state->intervalMs;
        co_return;
    }
    auto sleeper = std::make_shared<Sleeper>();
    if (!pace->waiting.push(requester, sleeper))
        throw BackendError(ErrorCode::Unavailable,
                           QStringLiteral("Servizio geodati non raggiungibile: troppe richieste in attesa."));
    state->sleepers.append(sleeper);
    // The timer fires from the event loop at the earliest, so even with no delay the sleeper has
    // its handle before it is woken.
    setTimer(state, pace);
    co_await SleepAwaiter(sleeper);
    state->sleepers.removeOne(sleeper);
    if (state->closed)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Il backend è stato chiuso"));
}
// Names the line and queue share a call belongs to: the server itself, the caller's company or,
// for a super admin without one, the user. Other callers are refused.
QString geodataRequester(const FunctionContext &context)
{
    const Caller &caller = context.caller;
    if (caller.isServer())
        return QStringLiteral("server");
    if (!caller.isSignedIn())
        throw BackendError(ErrorCode::Unauthenticated, QStringLiteral("Accesso richiesto."));
    const QString company = callerCompanyId(caller, context.documents);
    if (!company.isEmpty())
        return company;
    if (callerIsSuperAdmin(caller, context.documents))
        return QStringLiteral("user:") + caller.uid;
    throw BackendError(ErrorCode::PermissionDenied,
                       QStringLiteral("Le ricerche di indirizzi e luoghi sono riservate ai membri di un'azienda."));
}

// The request is created only after the turn has come; a refused or cancelled turn throws first
// and nothing is sent. The shared pointer keeps the client alive until the answer is in.
QCoro::Task<QByteArray> getInTurn(QCoro::Task<void> turn, std::shared_ptr<GeodataHttpClient> http, QUrl base,
                                  QString path, GeodataHttpClient::Parameters query,
                                  GeodataHttpClient::Limits limits)
{
    co_await std::move(turn);
    QCoro::Task<QByteArray> request = http->get(std::move(base), std::move(path), std::move(query), std::move(limits));
    co_return co_await std::move(request);
}

// Same order as getInTurn, for a form POST.
QCoro::Task<QByteArray> postFormInTurn(QCoro::Task<void> turn, std::shared_ptr<GeodataHttpClient> http, QUrl base,
                                       QString path, GeodataHttpClient::Parameters form,
                                       GeodataHttpClient::Limits limits)
{
    co_await std::move(turn);
    QCoro::Task<QByteArray> request =
        http->postForm(std::move(base), std::move(path), std::move(form), std::move(limits));
    co_return co_await std::move(request);
}

} // namespace tarvio
