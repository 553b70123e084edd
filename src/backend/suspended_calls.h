#pragma once

#include "protocol/backend_error.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace tarvio {

// The coroutines of one connector that wait for a later turn of the event loop. Each resumes
// from the event loop while the connector lives. Those still waiting when it goes resume
// anyway, from the event loop, with a "cancelled" failure: a call the connector dropped
// silently would leave its caller, and every coroutine awaiting that caller, suspended for ever.
class SuspendedCalls {
public:
    struct Call {
        std::coroutine_handle<> handle;
        bool cancelled = false;
    };

    explicit SuspendedCalls(QObject *owner) : m_owner(owner) {}
    SuspendedCalls(const SuspendedCalls &) = delete;
    SuspendedCalls &operator=(const SuspendedCalls &) = delete;
    ~SuspendedCalls() { cancelAll(); }

    std::shared_ptr<Call> suspend(std::coroutine_handle<> handle)
    {
        auto call = std::make_shared<Call>(Call{handle});
        m_calls.insert(call.get(), call);
        return call;
    }

    // Resumes `call` at the next turn of the event loop, unless cancelAll() came first.
    void resumeLater(const std::shared_ptr<Call> &call)
    {
        QTimer::singleShot(0, m_owner, [this, call] {
            if (m_calls.remove(call.get()))
                call->handle.resume();
        });
    }

    // The owner's own timers die with it. A deferred delete resumes these instead: the event
    // loop runs it at its next turn, and QtTest also at the end of every test function, when a
    // test's backend is typically closed with nothing left to turn the loop.
    void cancelAll()
    {
        const QHash<Call *, std::shared_ptr<Call>> calls = std::exchange(m_calls, {});
        for (const std::shared_ptr<Call> &call : calls) {
            call->cancelled = true;
            (new CancelledResumption(call->handle))->deleteLater();
        }
    }

    static BackendError closed()
    {
        return BackendError(ErrorCode::Cancelled, QStringLiteral("Il backend è stato chiuso"));
    }

private:
    class CancelledResumption : public QObject {
    public:
        explicit CancelledResumption(std::coroutine_handle<> handle) : m_handle(handle) {}
        ~CancelledResumption() override { m_handle.resume(); }

    private:
        std::coroutine_handle<> m_handle;
    };

    QObject *m_owner;
    QHash<Call *, std::shared_ptr<Call>> m_calls;
};

// Awaiting this resumes the coroutine from the event loop, so that a call answered at once still
// completes asynchronously, exactly like one answered over the network. It throws
// SuspendedCalls::closed() when the connector went away meanwhile.
class ConnectorTurn {
public:
    explicit ConnectorTurn(SuspendedCalls &calls) : m_calls(calls) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_call = m_calls.suspend(handle);
        m_calls.resumeLater(m_call);
    }
    void await_resume() const
    {
        if (m_call->cancelled)
            throw SuspendedCalls::closed();
    }

private:
    SuspendedCalls &m_calls;
    std::shared_ptr<SuspendedCalls::Call> m_call;
};

} // namespace tarvio
