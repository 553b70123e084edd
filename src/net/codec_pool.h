#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>

namespace tarvio {

// Threads for the encoding and decoding whose work grows with a document: a large request read
// from a connection, a large document going out to its listeners. The event loop hands the work
// over and takes the result once it is done, so that a megabyte of CBOR never holds up the
// other connections. What is handed over must not touch objects of the event loop.
class CodecPool : public QObject {
    Q_OBJECT
public:
    static constexpr int kThreads = 2;

    explicit CodecPool(QObject *parent = nullptr);
    // Waits for the work under way; what it would deliver is dropped.
    ~CodecPool() override;

    // Runs `work` on a pool thread, then `done` on this object's thread, unless `context` is gone
    // by then. Work starts in the order it was handed over.
    void run(std::function<void()> work, QObject *context, std::function<void()> done);

private:
    QThreadPool m_threads;
};

} // namespace tarvio
