#include "server/functions/geodata_request_spacing.h"

#include "server/engine/document_engine.h"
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

// Resumed once: by its timer, or earlier when the spacing closes.
struct Sleeper {
    std::coroutine_handle<> handle;

    void wake()
    {
        if (const std::coroutine_handle<> waiting = std::exchange(handle, {}))
            waiting.resume();
    }
};

} // namespace

struct GeodataRequestSpacing::State {
    qint64 intervalMs = 0;
    qint64 nextTurnMs = 0;
    bool closed = false;
    QElapsedTimer clock;
    QList<std::shared_ptr<Sleeper>> sleepers;
    QHash<QString, int> waitingBy;
};

namespace {

class SleepAwaiter {
public:
    SleepAwaiter(QList<std::shared_ptr<Sleeper>> &sleepers, std::shared_ptr<Sleeper> sleeper, qint64 delayMs)
        : m_sleepers(sleepers), m_sleeper(std::move(sleeper)), m_delayMs(delayMs)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_sleeper->handle = handle;
        m_sleepers.append(m_sleeper);
        QTimer::singleShot(std::chrono::milliseconds(m_delayMs), [sleeper = m_sleeper] { sleeper->wake(); });
    }
    void await_resume() const noexcept {}

private:
    QList<std::shared_ptr<Sleeper>> &m_sleepers;
    std::shared_ptr<Sleeper> m_sleeper;
    qint64 m_delayMs;
};

} // namespace

GeodataRequestSpacing::GeodataRequestSpacing(int intervalMs) : m_state(std::make_shared<State>())
{
    m_state->intervalMs = std::max(0, intervalMs);
    m_state->clock.start();
}

// Waiters wake from the event loop, never inside the destructor of whoever owns the spacing.
GeodataRequestSpacing::~GeodataRequestSpacing()
{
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

QCoro::Task<void> GeodataRequestSpacing::waitTurn(std::shared_ptr<State> state, QString requester)
{
    if (state->intervalMs == 0)
        co_return;
    const qint64 now = state->clock.elapsed();
    const qint64 turnAt = std::max(now, state->nextTurnMs);
    const bool full = state->sleepers.size() >= kMaxWaiting
                   || state->waitingBy.value(requester) >= kMaxWaitingPerRequester;
    if (turnAt > now && full)
        throw BackendError(ErrorCode::Unavailable,
                           QStringLiteral("Servizio geodati non raggiungibile: troppe richieste in attesa."));
    state->nextTurnMs = turnAt + state->intervalMs;
    if (turnAt == now)
        co_return;
    auto sleeper = std::make_shared<Sleeper>();
    ++state->waitingBy[requester];
    co_await SleepAwaiter(state->sleepers, sleeper, turnAt - now);
    state->sleepers.removeOne(sleeper);
    if (--state->waitingBy[requester] <= 0)
        state->waitingBy.remove(requester);
    if (state->closed)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Il backend è stato chiuso"));
}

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

QCoro::Task<QByteArray> getInTurn(QCoro::Task<void> turn, std::shared_ptr<GeodataHttpClient> http, QUrl base,
                                  QString path, GeodataHttpClient::Parameters query,
                                  GeodataHttpClient::Limits limits)
{
    co_await std::move(turn);
    QCoro::Task<QByteArray> request = http->get(std::move(base), std::move(path), std::move(query), std::move(limits));
    co_return co_await std::move(request);
}

} // namespace tarvio
