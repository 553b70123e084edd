#pragma once

#include "server/engine/fair_queue.h"
#include "server/engine/store_thread.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace tarvio {

// Threads with database connections of their own, for reads that grow with what they read: a
// large document or result is read, judged and encoded there while the event loop goes on.
// Reads wait per company and start in turns round the companies, each on the first thread that
// is free: one company's many reads delay another company's read by one read at most. A company
// holds at most kMaxWaitingPerShare reads waiting.
class DocumentReaders : public QObject {
    Q_OBJECT
public:
    // Opens the stores, one per thread, on their threads; throws what `open` throws.
    DocumentReaders(int threads, const StoreThread::Opener &open, QObject *parent = nullptr);
    ~DocumentReaders() override;

    static constexpr int kMaxWaitingPerShare = 256;

    // Runs `read` on a reader thread, then `done` on this object's thread, unless `context` is
    // gone by then. A read whose context is gone before it starts is not run at all. `read`
    // must not touch `context`, which lives on another thread. `share` names whose turn the
    // read takes (a company); false, with nothing run, when that share already has
    // kMaxWaitingPerShare reads waiting.
    bool post(const QString &share, std::function<void()> read, QObject *context, std::function<void()> done);

    // The index of the calling reader thread, or -1 on any other thread.
    int currentReader() const;
    // Only from that reader's thread.
    SqlStore &store(int reader) { return m_threads.at(size_t(reader))->store(); }
    int threadCount() const { return int(m_threads.size()); }

    // Waits for the reads under way; nothing is posted afterwards.
    void stop();

private:
    struct Read {
        std::function<void()> read;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    void startWaiting();

    std::vector<std::unique_ptr<StoreThread>> m_threads;
    std::vector<bool> m_busy;
    FairQueue<Read> m_waiting{kMaxWaitingPerShare};
    bool m_stopped = false;
};

} // namespace tarvio
