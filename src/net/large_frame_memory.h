#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace tarvio {

// Gives the memory of large frames back to the system once the server has been quiet of them
// for a while. The C library keeps freed blocks in its heaps for the next allocation, which
// makes sending many large frames cheap, but a heap gives back nothing below its highest block
// still in use: after a burst of large pushes the server would hold their memory for good.
// The trim runs on a pool thread, so that the event loop never waits for it.
class LargeFrameMemory : public QObject {
    Q_OBJECT
public:
    // Frames from this size on count as large.
    static constexpr qsizetype kLargeFrameBytes = 256 * 1024;
    // How long after the last large frame the memory is given back.
    static constexpr int kQuietMs = 1000;

    explicit LargeFrameMemory(QObject *parent = nullptr);
    ~LargeFrameMemory() override;

    // A frame of `bytes` is being sent.
    void noteFrame(qsizetype bytes);

    // How many times memory was given back so far.
    int trims() const { return m_state->trims.load(); }

private:
    struct State {
        std::atomic<bool> trimming{false};
        std::atomic<int> trims{0};
    };
    void giveBack();

    QTimer m_quiet;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tarvio
