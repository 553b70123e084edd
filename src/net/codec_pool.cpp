/*
 * Runs work on a pool thread and posts its result back to the owner's event loop, with one shared
 * Delivery carrying the callback across and back.
 */
#include "codec_pool.h"

#include <QPointer>

#include <memory>

namespace tarvio {

CodecPool::CodecPool(QObject *parent) : QObject(parent)
{
    m_threads.setMaxThreadCount(kThreads);
    m_threads.setObjectName(QStringLiteral("codec-pool"));
}

CodecPool::~CodecPool()
{
    m_threads.clear();
    m_threads.waitForDone();
}

void CodecPool::run(std::function<void()> work, QObject *context, std::function<void()> done)
{
    // What `done` captured stays on this thread: it is moved back with the call that runs it.
    struct Delivery {
        QPointer<QObject> context;
        std::function<void()> done;
    };
    auto delivery = std::make_shared<Delivery>(Delivery{context, std::move(done)});
    m_threads.start([this, work = std::move(work), delivery]() mutable {
        work();
        // Frees what the work captured here on the pool thread, before `done` can run.
        work = nullptr;
        QMetaObject::invokeMethod(
            this,
            [delivery] {
                if (delivery->context)
                    delivery->done();
                // Cleared even when the context is gone, because the pool thread may drop the last
                // reference to the delivery.
                delivery->done = nullptr;
            },
            Qt::QueuedConnection);
    });
}

} // namespace tarvio
