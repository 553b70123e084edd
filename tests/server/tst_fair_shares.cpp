// Work of many companies on places they share, served in turns: the queue on its own, and the
// engine's reader threads, where one company's pile of reads must not hold another's up.
#include "server/engine/document_engine.h"
#include "server/engine/document_readers.h"
#include "server/engine/fair_queue.h"

#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

class TestFairShares : public QObject {
    Q_OBJECT

private slots:
    void turnsGoRoundTheKeys_data()
    {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QStringList>("served");
        QTest::newRow("one key keeps its order") << QStringList{u"a1"_s, u"a2"_s, u"a3"_s}
                                                 << QStringList{u"a1"_s, u"a2"_s, u"a3"_s};
        QTest::newRow("a late key goes next") << QStringList{u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s, u"b1"_s}
                                              << QStringList{u"a1"_s, u"b1"_s, u"a2"_s, u"a3"_s, u"a4"_s};
        QTest::newRow("three keys alternate")
            << QStringList{u"a1"_s, u"a2"_s, u"b1"_s, u"b2"_s, u"c1"_s, u"a3"_s}
            << QStringList{u"a1"_s, u"b1"_s, u"c1"_s, u"a2"_s, u"b2"_s, u"a3"_s};
    }

    // The key of an item is its first letter.
    void turnsGoRoundTheKeys()
    {
        QFETCH(QStringList, pushed);
        QFETCH(QStringList, served);
        FairQueue<QString> queue(10);
        for (const QString &item : std::as_const(pushed))
            QVERIFY(queue.push(item.left(1), item));
        QStringList order;
        while (!queue.empty())
            order << queue.pop();
        QCOMPARE(order, served);
    }

    // A key over its share is refused while another key is still taken, and takes more again
    // once its items have gone; the bound of all refuses every key.
    void eachKeyHoldsItsShare()
    {
        FairQueue<int> queue(2, 3);
        QVERIFY(queue.push(u"a"_s, 1));
        QVERIFY(queue.push(u"a"_s, 2));
        QVERIFY(!queue.push(u"a"_s, 3));
        QVERIFY(queue.push(u"b"_s, 4));
        QVERIFY(!queue.push(u"c"_s, 5));
        QCOMPARE(queue.size(), 3);
        QCOMPARE(queue.waiting(u"c"_s), 0);
        QCOMPARE(queue.pop(), 1);
        QVERIFY(queue.push(u"a"_s, 6));
        QCOMPARE(queue.waiting(u"a"_s), 2);
    }

    // Both reader threads are held by one company's reads while it asks for more and another
    // company asks once: the other company's read starts with the first of the rest, and the
    // first company over its share is refused while the other is still taken.
    void readersServeCompaniesInTurns()
    {
        QTemporaryDir folder;
        DocumentEngine::Options options;
        options.databaseFile = folder.filePath(u"documents.sqlite"_s);
        DocumentEngine engine(options);
        QObject context;
        QSemaphore held;
        QSemaphore started;
        QMutex mutex;
        QStringList order;
        const auto read = [&](const QString &name, bool hold) {
            return [&, name, hold] {
                if (hold) {
                    started.release();
                    held.acquire();
                    return;
                }
                const QMutexLocker locker(&mutex);
                order << name;
            };
        };
        int done = 0;
        const auto count = [&done] { ++done; };
        for (int reader = 0; reader < DocumentEngine::kReaderThreads; ++reader)
            QVERIFY(engine.readAside(u"alfa"_s, read(u"held"_s, true), &context, count));
        started.acquire(DocumentEngine::kReaderThreads);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(engine.readAside(u"alfa"_s, read(u"alfa%1"_s.arg(i), false), &context, count));
        QVERIFY(engine.readAside(u"beta"_s, read(u"beta1"_s, false), &context, count));

        int more = 0;
        while (engine.readAside(u"alfa"_s, read(u"more"_s, false), &context, count))
            QVERIFY(++more <= DocumentReaders::kMaxWaitingPerShare);
        QVERIFY(engine.readAside(u"gamma"_s, read(u"gamma1"_s, false), &context, count));

        held.release(DocumentEngine::kReaderThreads);
        QTRY_COMPARE(done, DocumentEngine::kReaderThreads + 4 + 1 + more + 1);
        const QMutexLocker locker(&mutex);
        // They start second and third; two threads run them, and either may be put off for a
        // while by the system, so only their place among the first few is certain. First come,
        // first served they would have run after all of the first company's 256.
        const qsizetype beta = order.indexOf(u"beta1"_s);
        const qsizetype gamma = order.indexOf(u"gamma1"_s);
        QVERIFY2(beta >= 0 && beta < 8, qPrintable(order.mid(0, 8).join(u' ')));
        QVERIFY2(gamma >= 0 && gamma < 8, qPrintable(order.mid(0, 8).join(u' ')));
    }
};

QTEST_GUILESS_MAIN(TestFairShares)
#include "tst_fair_shares.moc"
