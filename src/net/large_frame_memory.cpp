#include "large_frame_memory.h"

#include <QThreadPool>

#include <malloc.h>

namespace tarvio {

LargeFrameMemory::LargeFrameMemory(QObject *parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &LargeFrameMemory::giveBack);
}

LargeFrameMemory::~LargeFrameMemory() = default;

void LargeFrameMemory::noteFrame(qsizetype bytes)
{
    if (bytes >= kLargeFrameBytes)
        m_quiet.start();
}

void LargeFrameMemory::giveBack()
{
    // One trim at a time; the pool thread keeps the state alive past this object.
    if (m_state->trimming.exchange(true))
        return;
    QThreadPool::globalInstance()->start([state = m_state] {
        malloc_trim(0);
        ++state->trims;
        state->trimming = false;
    });
}

} // namespace tarvio
