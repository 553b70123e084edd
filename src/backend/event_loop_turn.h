#pragma once

#include <QTimer>
#include <coroutine>

namespace tarvio {

// Awaiting this resumes the coroutine from the event loop, so that a call answered at once
// still completes asynchronously, exactly like one answered over the network.
struct EventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace tarvio
