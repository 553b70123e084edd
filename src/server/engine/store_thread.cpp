/*
 * Runs queued work in order on one thread that owns a store. Calls are aimed at m_context, an
 * object moved to that thread, so its event loop executes them there. The constructor and stop()
 * block until their own call has run.
 */
#include "server/engine/store_thread.h"

#include "server/engine/sql_store.h"

#include <QThread>
#include <exception>
#include <utility>

namespace tarvio {

StoreThread::StoreThread(const QString &name, const Opener &open)
    : m_thread(std::make_unique<QThread>()), m_context(std::make_unique<QObject>())
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread.get());
    m_thread->start();
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        m_context.get(),
        [&] {
            try {
                m_store = open();
            } catch (...) {
                // An exception must not escape into the thread's event loop, so it is carried back
                // and rethrown by the constructor.
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        stop();
        std::rethrow_exception(failure);
    }
}

StoreThread::~StoreThread()
{
    stop();
}

void StoreThread::stop()
{
    if (std::exchange(m_stopped, true))
        return;
    // Blocking from the store's own thread would deadlock.
    QMetaObject::invokeMethod(m_context.get(), [this] { m_store.reset(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void StoreThread::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

bool StoreThread::isCurrent() const
{
    return QThread::currentThread() == m_thread.get();
}

} // namespace tarvio
