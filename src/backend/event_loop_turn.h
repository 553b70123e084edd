#pragma once

#include <QTimer>
#include <coroutine>

namespace tarvio {

// Awaiting this resumes the coroutine from the event loop, so that a call answered at once
// still completes asynchronously, exactly like one answered over the network. When `context`
// (the connector) is gone by then, the coroutine is not resumed: its backend was closed under it.
struct EventLoopTurn {
    QObject *context;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, context, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace tarvio
