#include "net/large_frame_memory.h"

#include <QTest>

using namespace tarvio;

// The memory of large frames goes back to the system once they stop coming; small frames never
// cost a trim.
class TestLargeFrameMemory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void givesBackOnceQuietAfterLargeFrames();
};

void TestLargeFrameMemory::givesBackOnceQuietAfterLargeFrames()
{
    LargeFrameMemory memory;
    memory.noteFrame(LargeFrameMemory::kLargeFrameBytes - 1);
    memory.noteFrame(LargeFrameMemory::kLargeFrameBytes);
    memory.noteFrame(LargeFrameMemory::kLargeFrameBytes * 4);
    QCOMPARE(memory.trims(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(memory.trims(), 1, 10 * LargeFrameMemory::kQuietMs);
    // A small frame afterwards starts nothing: a large one does.
    memory.noteFrame(100);
    memory.noteFrame(LargeFrameMemory::kLargeFrameBytes);
    QTRY_COMPARE_WITH_TIMEOUT(memory.trims(), 2, 10 * LargeFrameMemory::kQuietMs);
}

QTEST_GUILESS_MAIN(TestLargeFrameMemory)
#include "tst_large_frame_memory.moc"
