/*
 * Runs reads on a fixed set of store threads and finishes each on this object's thread. post
 * queues a read, startWaiting gives the next in turn to an idle thread, and the queued call after
 * the read frees that thread and starts the next. m_busy and m_waiting have no lock, so post must
 * be called on this object's thread.
 */
#include "server/engine/document_readers.h"

#include <algorithm>
#include <memory>

namespace tarvio {

DocumentReaders::DocumentReaders(int threads, const StoreThread::Opener &open, QObject *parent)
    : QObject(parent)
{
    for (int i = 0; i < threads; ++i) {
        m_threads.push_back(
            std::make_unique<StoreThread>(QStringLiteral("document-reader-%1").arg(i + 1), open));
        m_busy.push_back(false);
    }
}

DocumentReaders::~DocumentReaders()
{
    stop();
}

bool DocumentReaders::post(const QString &share, std::function<void()> read, QObject *context,
                           std::function<void()> done)
{
    // The read is dropped, yet the answer is true, because false is kept for a full share.
    if (m_stopped)
        return true;
    if (!m_waiting.push(share, {std::move(read), context, std::move(done)}))
        return false;
    startWaiting();
    return true;
}

int DocumentReaders::currentReader() const
{
    for (size_t i = 0; i < m_threads.size(); ++i) {
        if (m_threads[i]->isCurrent())
            return int(i);
    }
    return -1;
}

void DocumentReaders::startWaiting()
{
    while (!m_waiting.empty()) {
        const auto idle = std::find(m_busy.begin(), m_busy.end(), false);
        if (idle == m_busy.end())
            return;
        auto next = std::make_shared<Read>(m_waiting.pop());
        // The thread found idle has not been marked busy yet, so the next read can have it.
        if (!next->context)
            continue;
        const auto reader = size_t(idle - m_busy.begin());
        m_busy[reader] = true;
        // What the read captured goes on its thread, what `done` captured on this one.
        m_threads[reader]->post([this, reader, next] {
            next->read();
            next->read = nullptr;
            QMetaObject::invokeMethod(
                this,
                [this, reader, next] {
                    // Freed before `done` runs, so a read posted from inside `done` can start on
                    // this thread at once.
                    m_busy[reader] = false;
                    if (next->context)
                        next->done();
                    next->done = nullptr;
                    next->context = nullptr;
                    startWaiting();
                },
                Qt::QueuedConnection);
        });
    }
}

void DocumentReaders::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (std::exchange(m_stopped, true))
        return;
    m_waiting.clear();
    for (const auto &thread : m_threads)
        thread->stop();
}

} // namespace tarvio
