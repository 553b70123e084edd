/*
 * Checks that document engines sharing one SQLite file notice each other's commits, whether they
 * live in one process or in several. A commit goes in through one engine or through a child
 * process, and its effect is read from another engine: by hub listeners, by client subscriptions,
 * by the engine's change signal or by its next queued commit. Notices arrive through the event
 * loop, so the listener tests write and then poll with the QTRY macros until the new state shows.
 * The last test makes two children compete for one counter.
 */
#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "protocol/caller.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"
#include "server/server_core.h"
#include "writer_child.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

QuerySpec wholeCollection(const QString &path)
{
    QuerySpec spec;
    spec.collectionPath = path;
    return spec;
}

// The latest state two hub listeners (one document, one query) delivered.
struct HubWatch {
    // Counted because a first delivery for a missing document leaves document and queryResult just
    // as they were, so the contents cannot tell whether the listeners have started.
    int documentDeliveries = 0;
    int queryDeliveries = 0;
    std::optional<StoredDocument> document;
    QList<StoredDocument> queryResult;
    QString error;

    // The callbacks keep a pointer to this object, so it must stay at the same address while the
    // hub may deliver. Each delivery replaces the state before it.
    void listen(ListenerHub &hub, const QString &path, const QuerySpec &query)
    {
        const auto onError = [this](const BackendError &e) { error = e.toString(); };
        hub.listenDocument(
            Caller::server(), path,
            [this](const std::optional<StoredDocument> &doc) {
                document = doc;
                ++documentDeliveries;
            },
            onError);
        hub.listenQuery(
            Caller::server(), query,
            [this](const QList<StoredDocument> &docs) {
                queryResult = docs;
                ++queryDeliveries;
            },
            onError);
    }
    bool started() const { return documentDeliveries > 0 && queryDeliveries > 0; }
    // Gives -1 both for a missing document and for one without the field. The tests write only
    // values from 0 up, so -1 cannot be taken for a written one.
    qint64 documentValue() const
    {
        return document ? document->data.value(u"value"_s, -1).toLongLong() : -1;
    }
};

// Two engines on one file, as two processes would have them; the second is watched by a hub
// on one document and its collection.
struct WatchedEngines {
    // Declared first because the engines' paths derive from it, and so destroyed last, after both
    // engines have closed. In the same way the hub needs watched to exist before it and to outlive
    // it.
    QTemporaryDir dir;
    DocumentEngine other{DocumentEngine::Options{dir.filePath(u"documents.sqlite"_s)}};
    DocumentEngine watched{DocumentEngine::Options{dir.filePath(u"documents.sqlite"_s)}};
    ListenerHub hub{&watched};
    HubWatch watch;

    // Tests must wait for watch.started() before they write, or the first delivery could already
    // hold the write and prove nothing about later notices.
    WatchedEngines() { watch.listen(hub, u"notes/shared"_s, wholeCollection(u"notes"_s)); }
};

} // namespace

class EngineMultiprocessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void otherProcessWriteReachesClientListeners();
    void enginesInOneProcessSeeEachOther();
    void anotherWriteAfterOurOwnReachesListeners();
    void aQueuedCommitBuildsOnAnotherEnginesWrite();
    void concurrentIncrementsLoseNothing();
};

// The app has the database open while a second process (a server, a second window) writes.
void EngineMultiprocessTest::otherProcessWriteReachesClientListeners()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // What is measured here is the engine's cross-process notice, not the access rules.
    ServerCore core(ServerCore::Options{dir.path(), true});
    EmbeddedConnector connector(&core);
    Documents documents(&connector);
    // Has another owner than the query below asks for, so the first query snapshot must be empty
    // although the collection is not.
    QCoro::waitFor(documents.doc(u"notes/mine"_s).set({{u"owner"_s, u"parent"_s}}));

    // Declared before the subscriptions, whose callbacks refer to these locals, so that the
    // subscriptions are destroyed first.
    QuerySnapshot latestQuery;
    int queryDeliveries = 0;
    DocumentSnapshot latestDocument;
    int documentDeliveries = 0;
    QString error;
    const auto onError = [&](const BackendError &e) { error = e.toString(); };
    const Subscription querySubscription =
        documents.collection(u"notes"_s)
            .where(u"owner"_s, Op::Equal, u"child"_s)
            .listen(
                this,
                [&](const QuerySnapshot &snapshot) {
                    latestQuery = snapshot;
                    ++queryDeliveries;
                },
                onError);
    const Subscription documentSubscription = documents.doc(u"notes/fromChild"_s)
                                                  .listen(
                                                      this,
                                                      [&](const DocumentSnapshot &snapshot) {
                                                          latestDocument = snapshot;
                                                          ++documentDeliveries;
                                                      },
                                                      onError);
    // The child may start only once both listeners have their empty first snapshots. Otherwise its
    // document could already be in them, and no later notice would be shown.
    QTRY_VERIFY(queryDeliveries > 0 && documentDeliveries > 0);
    QVERIFY(latestQuery.isEmpty());
    QVERIFY(!latestDocument.exists());

    QProcess child;
    test::startWriterChild(child, {u"single"_s, ServerCore::documentsFile(dir.path()),
                                   u"notes/fromChild"_s, u"ciao"_s});
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 30000);
    QVERIFY2(test::childSucceeded(child), test::describeChild(child).constData());

    QElapsedTimer sinceCommit;
    sinceCommit.start();
    QTRY_VERIFY_WITH_TIMEOUT(latestDocument.exists() && latestQuery.size() == 1, 5000);
    qInfo("listeners saw the other process's write after %lld ms", sinceCommit.elapsed());
    QCOMPARE(latestDocument.get(u"text"_s).toString(), u"ciao"_s);
    QCOMPARE(latestQuery.docs().constFirst().id(), u"fromChild"_s);
    // Changes are counted against the snapshot before: going from no document to one gives a
    // single Added.
    QCOMPARE(latestQuery.docChanges().size(), 1);
    QCOMPARE(latestQuery.docChanges().constFirst().type, DocumentChange::Type::Added);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Two engines on one file know nothing of each other but the file itself.
void EngineMultiprocessTest::enginesInOneProcessSeeEachOther()
{
    WatchedEngines engines;
    QVERIFY(engines.dir.isValid());
    // The hub watches only the reader, so whatever it delivers after the writer's commits has
    // crossed from one engine to the other through the file.
    DocumentEngine &writer = engines.other;
    DocumentEngine &reader = engines.watched;
    HubWatch &watch = engines.watch;
    QTRY_VERIFY(watch.started());
    QVERIFY(!watch.document);

    writer.commit(Caller::server(), {Write::set(u"notes/shared"_s, {{u"value"_s, 1}})});
    QTRY_VERIFY_WITH_TIMEOUT(watch.documentValue() == 1 && watch.queryResult.size() == 1, 5000);

    writer.commit(Caller::server(), {Write::remove(u"notes/shared"_s)});
    QTRY_VERIFY_WITH_TIMEOUT(!watch.document && watch.queryResult.isEmpty(), 5000);
    QVERIFY2(watch.error.isEmpty(), qPrintable(watch.error));

    // And the other way round, at the level of the engine's own signal.
    QSignalSpy writerChanges(&writer, &DocumentEngine::documentsChanged);
    // The spy is in place before this commit, so the signal cannot be missed. A signal with an
    // empty path list is accepted as well as one that names the document.
    reader.commit(Caller::server(), {Write::set(u"notes/back"_s, {{u"value"_s, 2}})});
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(writerChanges.cbegin(), writerChanges.cend(),
                                         [](const QList<QVariant> &arguments) {
                                             const QStringList paths = arguments.at(0).toStringList();
                                             return paths.isEmpty()
                                                    || paths.contains(u"notes/back"_s);
                                         }),
                             5000);
}

// Listeners read what this engine wrote from memory: a later write by another engine to the
// same document must still reach them, whichever way this engine wrote.
void EngineMultiprocessTest::anotherWriteAfterOurOwnReachesListeners()
{
    WatchedEngines engines;
    QVERIFY(engines.dir.isValid());
    const HubWatch &watch = engines.watch;
    // Both listeners must show the value; one that lags behind is not enough. Each write below has
    // its own number, 1 to 4, so no wait can be met by an earlier write.
    const auto seen = [&watch](qint64 value) {
        return watch.documentValue() == value && watch.queryResult.size() == 1
               && watch.queryResult.first().data.value(u"value"_s).toLongLong() == value;
    };
    QTRY_VERIFY(watch.started());
    const Write first = Write::set(u"notes/shared"_s, {{u"value"_s, 1}});

    engines.watched.enqueueCommit(Caller::server(), {first}, nullptr, [](const DocumentEngine::CommitOutcome &) {});
    QTRY_VERIFY_WITH_TIMEOUT(seen(1), 5000);
    engines.other.commit(Caller::server(), {Write::set(u"notes/shared"_s, {{u"value"_s, 2}})});
    QTRY_VERIFY_WITH_TIMEOUT(seen(2), 5000);

    // The same pair of writes again, this time with the direct commit in place of the queued one.
    engines.watched.commit(Caller::server(), {Write::set(u"notes/shared"_s, {{u"value"_s, 3}})});
    QTRY_VERIFY_WITH_TIMEOUT(seen(3), 5000);
    engines.other.commit(Caller::server(), {Write::set(u"notes/shared"_s, {{u"value"_s, 4}})});
    QTRY_VERIFY_WITH_TIMEOUT(seen(4), 5000);
    QVERIFY2(watch.error.isEmpty(), qPrintable(watch.error));
}

// A queued commit builds on what the database holds, not on what this engine wrote last: the
// other engine's write may not have been noticed yet.
void EngineMultiprocessTest::aQueuedCommitBuildsOnAnotherEnginesWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"documents.sqlite"_s);
    // Never looks for the other's commits while the test runs.
    DocumentEngine mine(DocumentEngine::Options{file, 3600 * 1000});
    DocumentEngine other(DocumentEngine::Options{file});
    const QString path = u"notes/shared"_s;
    const auto commitQueued = [&mine](const Write &write) {
        std::optional<DocumentEngine::CommitOutcome> outcome;
        mine.enqueueCommit(Caller::server(), {write}, &mine,
                           [&outcome](const DocumentEngine::CommitOutcome &done) { outcome = done; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->error);
    };

    // This leaves {a: 1} as the last state that mine wrote. After other adds b, merging c onto
    // that remembered state would store {a: 1, c: 3} and lose b; building on the database keeps
    // all three fields.
    commitQueued(Write::set(path, {{u"a"_s, 1}}));
    other.commit(Caller::server(), {Write::merge(path, {{u"b"_s, 2}})});
    commitQueued(Write::merge(path, {{u"c"_s, 3}}));

    // Read through the other engine, so that the result comes from the shared file and not from
    // what mine remembers.
    const std::optional<StoredDocument> stored = other.getUnchecked(path);
    QVERIFY(stored);
    QCOMPARE(stored->data, (QVariantMap{{u"a"_s, 1}, {u"b"_s, 2}, {u"c"_s, 3}}));
}

// Read-then-conditional-set from two processes: every conflict must surface as Aborted and be
// retried, never as a lost update or as a lock error.
void EngineMultiprocessTest::concurrentIncrementsLoseNothing()
{
    constexpr int kIncrementsPerChild = 100;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"documents.sqlite"_s);
    const QString counter = u"counters/shared"_s;
    DocumentEngine engine({file});
    engine.commit(Caller::server(), {Write::set(counter, {{u"value"_s, 0}})});
    // Declared before the hub, so that it outlives the callbacks the hub holds.
    HubWatch watch;
    ListenerHub hub(&engine);
    watch.listen(hub, counter, wholeCollection(u"counters"_s));

    const QStringList arguments{u"increment"_s, file, counter,
                                QString::number(kIncrementsPerChild)};
    QProcess first;
    QProcess second;
    test::startWriterChild(first, arguments);
    test::startWriterChild(second, arguments);
    // Both children must report ready before either is told to go, so that their increments
    // overlap; otherwise one could finish before the other begins. A child that exits early ends
    // the wait too, and if it never wrote "ready" the check fails with its description.
    for (QProcess *child : {&first, &second}) {
        QTRY_VERIFY_WITH_TIMEOUT(child->canReadLine() || child->state() == QProcess::NotRunning,
                                 30000);
        QVERIFY2(child->readLine().trimmed() == "ready", test::describeChild(*child).constData());
    }
    first.write("go\n");
    second.write("go\n");
    QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::NotRunning
                                 && second.state() == QProcess::NotRunning,
                             60000);
    QVERIFY2(test::childSucceeded(first), test::describeChild(first).constData());
    QVERIFY2(test::childSucceeded(second), test::describeChild(second).constData());
    qInfo("children: %s / %s", first.readAllStandardOutput().trimmed().constData(),
          second.readAllStandardOutput().trimmed().constData());

    const auto stored = engine.get(Caller::server(), counter);
    QVERIFY(stored);
    // Two children with 100 increments each make 200. An increment that overwrote the other
    // child's would leave the total lower.
    QCOMPARE(stored->data.value(u"value"_s).toLongLong(), qint64(2 * kIncrementsPerChild));
    // Values on the way may go undelivered, but the last delivery must hold the final count.
    QTRY_COMPARE_WITH_TIMEOUT(watch.documentValue(), qint64(2 * kIncrementsPerChild), 5000);
    QVERIFY2(watch.error.isEmpty(), qPrintable(watch.error));
}

QTEST_GUILESS_MAIN(EngineMultiprocessTest)
#include "tst_engine_multiprocess.moc"
