#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

namespace tarvio {

class SqlStore;

// A thread with a database connection of its own, for work that must not hold up the event loop.
// A connection serves only the thread that opened it, so the store is opened, used and closed
// there.
class StoreThread {
public:
    using Opener = std::function<std::unique_ptr<SqlStore>()>;
    // Waits until the store is open; throws what `open` throws.
    StoreThread(const QString &name, const Opener &open);
    // Calls stop().
    ~StoreThread();
    StoreThread(const StoreThread &) = delete;
    StoreThread &operator=(const StoreThread &) = delete;

    // Runs `work` on the thread, after the work posted before it.
    void post(std::function<void()> work);
    bool isCurrent() const;
    // Only from the thread itself.
    SqlStore &store() { return *m_store; }
    // Waits for the work posted so far, then closes the store on its thread and ends the
    // thread. Nothing may be posted afterwards; a second call does nothing.
    void stop();

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<SqlStore> m_store;
    bool m_stopped = false;
};

} // namespace tarvio
