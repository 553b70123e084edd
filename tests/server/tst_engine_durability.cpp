#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "writer_child.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

constexpr int kBatchSize = 500;

// The "committed k" lines of the writer; only complete lines count.
class CommitLog {
public:
    void feed(const QByteArray &bytes)
    {
        m_buffer += bytes;
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (line.startsWith("committed "))
                m_lastCommitted = line.mid(10).toInt();
        }
    }
    int lastCommitted() const { return m_lastCommitted; }
    int commitCount() const { return m_lastCommitted + 1; }

private:
    QByteArray m_buffer;
    int m_lastCommitted = -1;
};

QuerySpec allItems()
{
    QuerySpec spec;
    spec.collectionPath = u"items"_s;
    return spec;
}

QuerySpec itemsWhere(const QString &field, FilterOp op, const QVariant &value)
{
    QuerySpec spec = allItems();
    spec.filter = Filter::field(field, op, value);
    return spec;
}

// Documents per batch number, checking that each one is where its batch put it.
QMap<qint64, int> countPerBatch(const QList<StoredDocument> &documents)
{
    QMap<qint64, int> counts;
    for (const StoredDocument &doc : documents) {
        const qint64 batch = doc.data.value(u"batch"_s).toLongLong();
        const qint64 i = doc.data.value(u"i"_s).toLongLong();
        if (doc.path != u"items/b%1_%2"_s.arg(batch).arg(i))
            qWarning() << "unexpected document" << doc.path << doc.data;
        ++counts[batch];
    }
    return counts;
}

} // namespace

class EngineDurabilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLeavesWholeBatches_data();
    void killedWriterLeavesWholeBatches();
    void logIsReusedUnderSteadyCommits();

private:
    void runAndKillWriter(const QString &file, int killAfter, int &lastReported);
    void verifyBatches(DocumentEngine &engine, int lastReported);
    void verifyIndexAgrees(DocumentEngine &engine, const QMap<qint64, int> &perBatch);
};

void EngineDurabilityTest::killedWriterLeavesWholeBatches_data()
{
    QTest::addColumn<int>("killAfter");
    // 0: killed while it opens (and maybe creates) the database.
    QTest::newRow("while opening") << 0;
    QTest::newRow("after 1 commit") << 1;
    QTest::newRow("after 3 commits") << 3;
    QTest::newRow("after 5 commits") << 5;
    QTest::newRow("after 8 commits") << 8;
}

void EngineDurabilityTest::killedWriterLeavesWholeBatches()
{
    QFETCH(int, killAfter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"documents.sqlite"_s);

    int lastReported = -1;
    runAndKillWriter(file, killAfter, lastReported);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(lastReported + 1 >= killAfter);

    DocumentEngine engine({file});
    verifyBatches(engine, lastReported);
    if (QTest::currentTestFailed())
        return;

    // The file the killed writer left must take new commits without waiting for a lock.
    engine.commit(Caller::server(), {Write::set(u"items/after"_s, {{u"batch"_s, -1}})});
    QVERIFY(engine.get(Caller::server(), u"items/after"_s).has_value());
}

// Commits that follow each other leave the checkpoint thread no moment to catch up with the log,
// so the committing connection finishes the copy itself: the log is then written from its start
// again. A log that only grew made every commit's flush also write the file's new size.
void EngineDurabilityTest::logIsReusedUnderSteadyCommits()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"documents.sqlite"_s);
    DocumentEngine engine({file});
    const QString notes(300, u'n');
    // Each commit adds a few pages to the log: together some 4,500, several times the 1,000
    // after which the copy is finished.
    for (int i = 0; i < 700; ++i)
        engine.commit(Caller::server(), {Write::set(u"items/s%1"_s.arg(i, 4, 10, QChar(u'0')),
                                                    {{u"i"_s, i}, {u"notes"_s, notes}})});
    const qint64 logBytes = QFileInfo(file + u"-wal"_s).size();
    const qint64 bound = 1'300 * (4096 + 24);
    QVERIFY2(logBytes < bound, qPrintable(u"log of %1 bytes"_s.arg(logBytes)));
}

// Kills the writer as soon as it reported `killAfter` commits, most likely in the middle of the
// next one. `lastReported` is the last batch it reported committed.
void EngineDurabilityTest::runAndKillWriter(const QString &file, int killAfter, int &lastReported)
{
    QProcess child;
    CommitLog log;
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        log.feed(child.readAllStandardOutput());
        if (log.commitCount() >= killAfter)
            child.kill();
    });
    if (killAfter == 0)
        connect(&child, &QProcess::started, this, [&] { child.kill(); });

    test::startWriterChild(child, {u"batches"_s, file});
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
    log.feed(child.readAllStandardOutput());
    lastReported = log.lastCommitted();
    QVERIFY2(child.exitStatus() == QProcess::CrashExit, test::describeChild(child).constData());
}

void EngineDurabilityTest::verifyBatches(DocumentEngine &engine, int lastReported)
{
    const QList<StoredDocument> all = engine.queryUnchecked(allItems());
    const QMap<qint64, int> perBatch = countPerBatch(all);

    for (int batch = 0; batch <= lastReported; ++batch)
        QVERIFY2(perBatch.value(batch) == kBatchSize,
                 qPrintable(u"reported batch %1 has %2 documents"_s.arg(batch)
                                .arg(perBatch.value(batch))));
    for (auto it = perBatch.cbegin(); it != perBatch.cend(); ++it)
        QVERIFY2(it.value() == kBatchSize,
                 qPrintable(u"batch %1 is partial: %2 documents"_s.arg(it.key()).arg(it.value())));
    // Batches commit one after the other: at most the one in flight can be there unreported.
    if (!perBatch.isEmpty()) {
        QCOMPARE(perBatch.firstKey(), 0);
        QVERIFY(perBatch.lastKey() <= lastReported + 1);
        QCOMPARE(perBatch.size(), perBatch.lastKey() + 1);
    }
    QCOMPARE(all.size(), perBatch.size() * kBatchSize);
    qInfo("writer reported %d commits, %lld batches found", lastReported + 1,
          qint64(perBatch.size()));
    verifyIndexAgrees(engine, perBatch);
}

// The index rows must have been written in the same transactions as the documents.
void EngineDurabilityTest::verifyIndexAgrees(DocumentEngine &engine,
                                             const QMap<qint64, int> &perBatch)
{
    const qint64 lastBatch = perBatch.isEmpty() ? -1 : perBatch.lastKey();
    for (qint64 batch = 0; batch <= lastBatch + 1; ++batch) {
        const QuerySpec spec = itemsWhere(u"batch"_s, FilterOp::Equal, batch);
        QCOMPARE(engine.query(Caller::server(), spec).size(), perBatch.value(batch));
        QCOMPARE(engine.count(Caller::server(), spec), qint64(perBatch.value(batch)));
    }
    const QuerySpec fromSecond = itemsWhere(u"batch"_s, FilterOp::GreaterOrEqual, 1);
    QCOMPARE(engine.count(Caller::server(), fromSecond),
             qint64(std::max<qsizetype>(perBatch.size() - 1, 0) * kBatchSize));
    const QuerySpec seventh = itemsWhere(u"i"_s, FilterOp::Equal, 7);
    QCOMPARE(engine.query(Caller::server(), seventh).size(), perBatch.size());
}

QTEST_GUILESS_MAIN(EngineDurabilityTest)
#include "tst_engine_durability.moc"
