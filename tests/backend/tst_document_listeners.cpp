/*
 * Tests what listeners on single documents and on queries deliver as the store changes, and that a
 * stopped, orphaned or invalid one delivers nothing. Each test starts a listener, lets a recorder
 * or counter collect its snapshots, writes, and spins the event loop with QTRY_COMPARE until the
 * expected count is reached. Silence cannot be waited for, so a test makes a later write that must
 * be delivered, or watches a control listener, and then checks that nothing else came with it.
 * Query snapshots are judged twice: by their sorted change list, and by replaying the changes on
 * the ids of the snapshot before.
 */
#include "document_fixture.h"

using namespace tarvio;
using namespace tarvio::test;

namespace {

// "Modified t1 0>2": kind, id, old and new index.
QString describeChange(const DocumentChange &change)
{
    // Indexed by the enum's integer value, so the order here has to match that of
    // DocumentChange::Type.
    static const char *const names[] = {"Added", "Modified", "Removed"};
    // An index of -1 stands for "not in the list": an added document has no old index and a
    // removed one no new index, as in "Added t4 -1>1" and "Removed t4 0>-1".
    return QStringLiteral("%1 %2 %3>%4")
        .arg(QLatin1String(names[int(change.type)]), change.document.id())
        .arg(change.oldIndex)
        .arg(change.newIndex);
}

// Sorted, so that rows do not depend on the order changes are listed in.
QStringList changesOf(const QuerySnapshot &snapshot)
{
    QStringList result;
    for (const DocumentChange &change : snapshot.docChanges())
        result << describeChange(change);
    // Expected lists have to be written in this sorted order too: Added before Modified before
    // Removed, then by id.
    result.sort();
    return result;
}

// Applies the changes one after another, as a list model would, to the ids of the previous
// snapshot. Each index refers to the list as the changes before it left it.
QStringList replayChanges(QStringList list, const QuerySnapshot &snapshot)
{
    // A modified document is taken out and put back, so its new index counts in the list without
    // it. For "Modified t1 0>2" on t1, t4, t2: removing index 0 leaves t4, t2, and inserting at 2
    // gives t4, t2, t1.
    for (const DocumentChange &change : snapshot.docChanges()) {
        const QString id = change.document.id();
        if (change.type != DocumentChange::Type::Added) {
            // value() gives an empty string for an index outside the list, so a wrong old index,
            // -1 included, ends in the message below and never reaches removeAt().
            if (list.value(change.oldIndex) != id)
                return {QStringLiteral("bad old index: ") + describeChange(change)};
            list.removeAt(change.oldIndex);
        }
        if (change.type != DocumentChange::Type::Removed) {
            // An index equal to the size is valid and appends. The message is returned as the list
            // itself, so the caller's comparison fails and prints the offending change.
            if (change.newIndex < 0 || change.newIndex > list.size())
                return {QStringLiteral("bad new index: ") + describeChange(change)};
            list.insert(change.newIndex, id);
        }
    }
    return list;
}

// The ways a test row ends a subscription: an explicit remove(), the destructor, or another
// subscription moved over it.
enum class StopBy { Remove, Destroy, MoveAssign };

using ListenStart = std::function<Subscription(Documents &, QObject *, std::function<void()>)>;

} // namespace

class TestDocumentListeners : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init() and cleanup() around every test function and every data row, so each
    // starts on an empty store and can reuse the same paths.
    void init() { m_store = std::make_unique<DocumentStore>(); }
    void cleanup() { m_store.reset(); }

    void documentListenerFollowsEveryChange();
    void documentListenerOnExistingDocument();
    void queryListenerReportsChanges();
    void unorderedQueryListenerReportsChanges();
    void queryListenerIgnoresDocumentsOutsideFilter();
    void queryListenerKeepsLimit();
    void batchDeliversOneSnapshot();
    void stoppingDeliversNothingMore_data();
    void stoppingDeliversNothingMore();
    void removingTwiceIsHarmless();
    void deletedContextGetsNoCallbacks_data();
    void deletedContextGetsNoCallbacks();
    void invalidListenerReportsError_data();
    void invalidListenerReportsError();

private:
    // Valid only between init() and cleanup(), while the store exists.
    Documents &db() { return m_store->db; }
    void commitDirectly(const QList<Write> &writes);
    void checkLatest(const QueryRecorder &recorder, const QStringList &expectedIds,
                     const QStringList &expectedChanges);

    std::unique_ptr<DocumentStore> m_store;
};

// Commits through the engine without running the event loop, so that nothing the commit
// triggers can have been delivered when this returns.
void TestDocumentListeners::commitDirectly(const QList<Write> &writes)
{
    // The store's core is the engine in both connector modes, so this write does not pass through
    // the connector that the listeners use.
    m_store->core.documents().commit(Caller::server(), writes);
}

// The latest snapshot holds `expectedIds` and the changes that lead there from the one before.
void TestDocumentListeners::checkLatest(const QueryRecorder &recorder,
                                        const QStringList &expectedIds,
                                        const QStringList &expectedChanges)
{
    // Needs at least one recorded snapshot, so callers first wait for the count. By default a
    // failed QCOMPARE returns from this helper only: the test is marked as failed, but its
    // remaining lines still run.
    const QuerySnapshot &latest = recorder.last();
    QCOMPARE(ids(latest), expectedIds);
    QCOMPARE(changesOf(latest), expectedChanges);
    const qsizetype count = recorder.count();
    // The first snapshot has nothing before it, so its changes must build the whole result from an
    // empty list.
    const QStringList previous = count > 1 ? ids(recorder.snapshots.at(count - 2)) : QStringList();
    QCOMPARE(replayChanges(previous, latest), expectedIds);
}

void TestDocumentListeners::documentListenerFollowsEveryChange()
{
    const DocumentRef ref = db().doc("squadre/s1");
    DocumentRecorder recorder;
    const Subscription subscription =
        ref.listen(&recorder, recorder.onSnapshot(), recorder.onError());
    QCOMPARE(recorder.count(), 0); // never from inside listen()

    // A document that does not exist is a state too: the first snapshot arrives for it, with its
    // id but without data.
    QTRY_COMPARE(recorder.count(), 1);
    QVERIFY(!recorder.last().exists());
    QCOMPARE(recorder.last().id(), QStringLiteral("s1"));

    await(ref.set({{"nome", "Nord"}, {"membri", 3}}));
    QTRY_COMPARE(recorder.count(), 2);
    QVERIFY(recorder.last().exists());
    // The 3 written as an int must come back as a 64-bit integer. The comparison includes types,
    // so a plain 3 here would fail.
    TARVIO_COMPARE_VALUE(recorder.last().data(), QVariantMap({{"nome", "Nord"}, {"membri", 3LL}}));

    await(ref.update(QVariantMap{{"membri", 4}}));
    QTRY_COMPARE(recorder.count(), 3);
    TARVIO_COMPARE_VALUE(recorder.last().get("membri"), 4LL);
    // The snapshot pushed to the listener carries the same update time as one fetched on request.
    QCOMPARE(recorder.last().updateTime(), await(ref.get()).updateTime());

    await(ref.remove());
    QTRY_COMPARE(recorder.count(), 4);
    QVERIFY(!recorder.last().exists());

    // A write elsewhere shows whether anything else was still on its way.
    await(db().doc("squadre/s2").set({{"nome", "Sud"}}));
    // The fifth snapshot must be this one. One for s2, or a second one for the removal, would show
    // up as another value or as a higher count.
    await(ref.set({{"nome", "Ovest"}}));
    QTRY_COMPARE(recorder.count(), 5);
    TARVIO_COMPARE_VALUE(recorder.last().get("nome"), QStringLiteral("Ovest"));
    QVERIFY(recorder.errors.isEmpty());
}

void TestDocumentListeners::documentListenerOnExistingDocument()
{
    const DocumentRef ref = db().doc("squadre/s1");
    await(ref.set({{"nome", "Nord"}}));
    DocumentRecorder recorder;
    const Subscription subscription = ref.listen(&recorder, recorder.onSnapshot());
    QTRY_COMPARE(recorder.count(), 1);
    QVERIFY(recorder.last().exists());
    TARVIO_COMPARE_VALUE(recorder.last().data(), QVariantMap({{"nome", "Nord"}}));
}

void TestDocumentListeners::queryListenerReportsChanges()
{
    const CollectionRef tasks = db().collection("attivita");
    await(tasks.doc("t1").set({{"stato", "aperto"}, {"prio", 10}}));
    await(tasks.doc("t2").set({{"stato", "aperto"}, {"prio", 20}}));
    await(tasks.doc("t3").set({{"stato", "chiuso"}, {"prio", 5}}));

    QueryRecorder recorder;
    const Subscription subscription = tasks.where("stato", Op::Equal, "aperto")
                                          .orderBy("prio")
                                          .listen(&recorder, recorder.onSnapshot(),
                                                  recorder.onError());
    // t3 is "chiuso" and therefore missing, although its prio of 5 would sort it first.
    QTRY_COMPARE(recorder.count(), 1);
    checkLatest(recorder, {"t1", "t2"}, {"Added t1 -1>0", "Added t2 -1>1"});

    await(tasks.doc("t4").set({{"stato", "aperto"}, {"prio", 15}}));
    QTRY_COMPARE(recorder.count(), 2);
    // A prio of 15 falls between 10 and 20, so t4 enters at index 1. t2 slides from 1 to 2 without
    // being listed as a change.
    checkLatest(recorder, {"t1", "t4", "t2"}, {"Added t4 -1>1"});

    await(tasks.doc("t1").update(QVariantMap{{"prio", 30}}));
    QTRY_COMPARE(recorder.count(), 3);
    // With its prio raised from 10 to 30, t1 passes 15 and 20 and goes from first to last. The
    // move is told as one modification, not as a removal and an addition.
    checkLatest(recorder, {"t4", "t2", "t1"}, {"Modified t1 0>2"});

    await(tasks.doc("t2").update(QVariantMap{{"nota", "chiamare"}}));
    QTRY_COMPARE(recorder.count(), 4);
    // A field that neither the filter nor the order uses still counts as a modification, with both
    // indexes the same.
    checkLatest(recorder, {"t4", "t2", "t1"}, {"Modified t2 1>1"});
    TARVIO_COMPARE_VALUE(recorder.last().docs().value(1).get("nota"), QStringLiteral("chiamare"));

    await(tasks.doc("t4").update(QVariantMap{{"stato", "chiuso"}}));
    QTRY_COMPARE(recorder.count(), 5);
    // Leaving the filter is reported as a removal, although the document itself still exists.
    checkLatest(recorder, {"t2", "t1"}, {"Removed t4 0>-1"});

    await(tasks.doc("t2").remove());
    QTRY_COMPARE(recorder.count(), 6);
    checkLatest(recorder, {"t1"}, {"Removed t2 0>-1"});
    QVERIFY(recorder.errors.isEmpty());
}

// Without an order the result goes by id: documents changed where they stand are modified in
// place, and a later result that adds or drops one is still told against the latest one.
void TestDocumentListeners::unorderedQueryListenerReportsChanges()
{
    const CollectionRef tasks = db().collection("attivita");
    // The equal prio plays no part here, as the query names no order.
    for (const char *id : {"t1", "t2", "t3", "t4"})
        await(tasks.doc(id).set({{"stato", "aperto"}, {"prio", 1}}));

    QueryRecorder recorder;
    const Subscription subscription =
        tasks.where("stato", Op::Equal, "aperto").listen(&recorder, recorder.onSnapshot(), recorder.onError());
    QTRY_COMPARE(recorder.count(), 1);

    WriteBatch both = db().batch();
    both.update(tasks.doc("t2"), QVariantMap{{"prio", 2}}).update(tasks.doc("t4"), QVariantMap{{"prio", 2}});
    await(both.commit());
    QTRY_COMPARE(recorder.count(), 2);
    // Two documents changed by one batch arrive in one snapshot, and the untouched t1 and t3 are
    // not listed.
    checkLatest(recorder, {"t1", "t2", "t3", "t4"}, {"Modified t2 1>1", "Modified t4 3>3"});
    TARVIO_COMPARE_VALUE(recorder.last().docs().value(3).get("prio"), 2LL);

    await(tasks.doc("t3").update(QVariantMap{{"prio", 3}}));
    QTRY_COMPARE(recorder.count(), 3);
    checkLatest(recorder, {"t1", "t2", "t3", "t4"}, {"Modified t3 2>2"});

    WriteBatch moves = db().batch();
    moves.set(tasks.doc("t0"), {{"stato", "aperto"}, {"prio", 1}})
        .update(tasks.doc("t2"), QVariantMap{{"stato", "chiuso"}})
        .update(tasks.doc("t4"), QVariantMap{{"prio", 4}});
    await(moves.commit());
    QTRY_COMPARE(recorder.count(), 4);
    // The indexes only fit together if the removal comes first: dropping t2 at 1 leaves t1, t3,
    // t4, adding t0 at 0 pushes t4 back to 3, and there it is modified in place. Had t0 been added
    // first, t2 would have been at 2.
    checkLatest(recorder, {"t0", "t1", "t3", "t4"}, {"Added t0 -1>0", "Modified t4 3>3", "Removed t2 1>-1"});

    await(tasks.doc("t1").update(QVariantMap{{"prio", 5}}));
    QTRY_COMPARE(recorder.count(), 5);
    // t1 stood at 0 until t0 came in before it. An index of 0 here would mean the change was
    // worked out against an older result.
    checkLatest(recorder, {"t0", "t1", "t3", "t4"}, {"Modified t1 1>1"});
    TARVIO_COMPARE_VALUE(recorder.last().docs().value(1).get("prio"), 5LL);
    QVERIFY(recorder.errors.isEmpty());
}

void TestDocumentListeners::queryListenerIgnoresDocumentsOutsideFilter()
{
    const CollectionRef tasks = db().collection("attivita");
    await(tasks.doc("t1").set({{"stato", "aperto"}}));
    await(tasks.doc("t2").set({{"stato", "chiuso"}}));

    QueryRecorder recorder;
    const Subscription subscription =
        tasks.where("stato", Op::Equal, "aperto").listen(&recorder, recorder.onSnapshot());
    QTRY_COMPARE(recorder.count(), 1);

    // Four writes that must stay silent: a document that remains outside the filter, a new one
    // outside it, a matching one in another collection, and a matching one in a subcollection
    // below t1. The fifth, t4, is the one that must be delivered.
    await(tasks.doc("t2").update(QVariantMap{{"nota", "fuori dal filtro"}}));
    await(tasks.doc("t3").set({{"stato", "chiuso"}}));
    await(db().doc("altro/x").set({{"stato", "aperto"}}));
    await(db().doc("attivita/t1/sotto/y").set({{"stato", "aperto"}}));
    await(tasks.doc("t4").set({{"stato", "aperto"}}));

    QTRY_COMPARE(recorder.count(), 2);
    // Only t4 may separate this snapshot from the first. Any of the silent writes getting through
    // would change the count or the list of changes.
    checkLatest(recorder, {"t1", "t4"}, {"Added t4 -1>1"});
}

void TestDocumentListeners::queryListenerKeepsLimit()
{
    const CollectionRef queue = db().collection("coda");
    await(queue.doc("q1").set({{"prio", 1}}));
    await(queue.doc("q2").set({{"prio", 2}}));
    await(queue.doc("q3").set({{"prio", 3}}));

    QueryRecorder recorder;
    const Subscription subscription =
        queue.orderBy("prio").limit(2).listen(&recorder, recorder.onSnapshot());
    QTRY_COMPARE(recorder.count(), 1);
    checkLatest(recorder, {"q1", "q2"}, {"Added q1 -1>0", "Added q2 -1>1"});

    await(queue.doc("q0").set({{"prio", 0}}));
    QTRY_COMPARE(recorder.count(), 2);
    // q0 takes the first place and pushes q2 over the limit of 2. q2 is reported as removed
    // although it was not written to. Its old index of 1 holds because it goes before q0 is added.
    checkLatest(recorder, {"q0", "q1"}, {"Added q0 -1>0", "Removed q2 1>-1"});

    await(queue.doc("q0").remove());
    QTRY_COMPARE(recorder.count(), 3);
    // Removing q0 frees a place, so q2 must be fetched back from beyond the cut and reported as
    // added, again without a write of its own.
    checkLatest(recorder, {"q1", "q2"}, {"Added q2 -1>1", "Removed q0 0>-1"});

    // Below the cut nothing is visible.
    await(queue.doc("q3").update(QVariantMap{{"nota", "x"}}));
    // This visible write follows the invisible one to q3, so a snapshot caused by q3 would come
    // before it and break the count below.
    await(queue.doc("q1").update(QVariantMap{{"nota", "y"}}));
    QTRY_COMPARE(recorder.count(), 4);
    checkLatest(recorder, {"q1", "q2"}, {"Modified q1 0>0"});
}

void TestDocumentListeners::batchDeliversOneSnapshot()
{
    const CollectionRef queue = db().collection("coda");
    await(queue.doc("q1").set({{"prio", 1}}));

    QueryRecorder queryRecorder;
    const Subscription querySubscription =
        queue.orderBy("prio").listen(&queryRecorder, queryRecorder.onSnapshot());
    DocumentRecorder docRecorder;
    const Subscription docSubscription =
        queue.doc("q2").listen(&docRecorder, docRecorder.onSnapshot());
    QTRY_COMPARE(queryRecorder.count(), 1);
    QTRY_COMPARE(docRecorder.count(), 1);

    WriteBatch batch = db().batch();
    // q2 is created and changed within the same batch, so listeners must see only its final prio
    // of 5. By prio the result is then q3 (3), q1 (4), q2 (5).
    batch.set(queue.doc("q2"), {{"prio", 2}})
        .update(queue.doc("q2"), QVariantMap{{"prio", 5}})
        .set(queue.doc("q3"), {{"prio", 3}})
        .update(queue.doc("q1"), QVariantMap{{"prio", 4}});
    await(batch.commit());

    QTRY_COMPARE(queryRecorder.count(), 2);
    // Indexes follow the list as the earlier changes of the same snapshot left it.
    QCOMPARE(ids(queryRecorder.last()), QStringList({"q3", "q1", "q2"}));
    // Four writes but three documents, so three changes. Their indexes depend on the order they
    // are listed in, which is why the next check replays them and does not compare fixed texts.
    QCOMPARE(queryRecorder.last().docChanges().size(), 3);
    QCOMPARE(replayChanges({"q1"}, queryRecorder.last()), QStringList({"q3", "q1", "q2"}));
    QTRY_COMPARE(docRecorder.count(), 2);
    // The value 1 to 5 path through prio 2 must not show: the listener on q2 goes straight from
    // "missing" to prio 5.
    TARVIO_COMPARE_VALUE(docRecorder.last().get("prio"), 5LL);

    // Had the batch been delivered in pieces, these would not be the next snapshots.
    await(queue.doc("q4").set({{"prio", 9}}));
    QTRY_COMPARE(queryRecorder.count(), 3);
    checkLatest(queryRecorder, {"q3", "q1", "q2", "q4"}, {"Added q4 -1>3"});
    await(queue.doc("q2").update(QVariantMap{{"prio", 6}}));
    QTRY_COMPARE(docRecorder.count(), 3);
    TARVIO_COMPARE_VALUE(docRecorder.last().get("prio"), 6LL);
    QTRY_COMPARE(queryRecorder.count(), 4);
    // With a prio of 6, q2 still lies between q1 (4) and q4 (9), so it keeps index 2.
    checkLatest(queryRecorder, {"q3", "q1", "q2", "q4"}, {"Modified q2 2>2"});
}

void TestDocumentListeners::stoppingDeliversNothingMore_data()
{
    QTest::addColumn<StopBy>("stopBy");
    QTest::addColumn<bool>("queryListener");
    // False: the write is already committed in the engine, but the event loop has not run since,
    // so its delivery may be waiting. True: the write has been started and not awaited when the
    // listener is stopped.
    QTest::addColumn<bool>("writeInFlight");

    QTest::newRow("remove, after commit") << StopBy::Remove << false << false;
    QTest::newRow("remove, write in flight") << StopBy::Remove << false << true;
    QTest::newRow("destroy, after commit") << StopBy::Destroy << false << false;
    QTest::newRow("move-assign over it, after commit") << StopBy::MoveAssign << false << false;
    QTest::newRow("query, remove, after commit") << StopBy::Remove << true << false;
    QTest::newRow("query, destroy, write in flight") << StopBy::Destroy << true << true;
}

void TestDocumentListeners::stoppingDeliversNothingMore()
{
    QFETCH(StopBy, stopBy);
    QFETCH(bool, queryListener);
    QFETCH(bool, writeInFlight);

    const DocumentRef ref = db().doc("squadre/s1");
    await(ref.set({{"n", 0}}));
    int stoppedDeliveries = 0;
    // Both branches give one delivery per write, since s1 is the only document in the collection.
    // The expected counts are therefore the same for either kind of listener.
    const auto listen = [&](QObject *context, std::function<void()> onDelivery) {
        if (queryListener) {
            return db().collection("squadre").listen(
                context, [onDelivery](const QuerySnapshot &) { onDelivery(); });
        }
        return ref.listen(context, [onDelivery](const DocumentSnapshot &) { onDelivery(); });
    };

    QObject context;
    // An optional, so that the Destroy row can end the subscription while the context object lives
    // on. It is the subscription that must stop the deliveries, not the context's end.
    std::optional<Subscription> stopped;
    stopped.emplace(listen(&context, [&] { ++stoppedDeliveries; }));
    DocumentRecorder control;
    // Listens to the same document and is never stopped. Once it has received a write, the stopped
    // listener would have had its chance to receive it too.
    const Subscription controlSubscription = ref.listen(&control, control.onSnapshot());
    QTRY_COMPARE(stoppedDeliveries, 1);
    QTRY_COMPARE(control.count(), 1);

    // Holds the started write until after the stop, where it is awaited so that the write is
    // complete before the counts are checked.
    std::optional<QCoro::Task<void>> pending;
    if (writeInFlight)
        pending.emplace(ref.set({{"n", 1}}));
    else
        commitDirectly({Write::set(ref.path(), {{"n", 1}})});

    switch (stopBy) {
    case StopBy::Remove:
        stopped->remove();
        QVERIFY(!stopped->isActive());
        break;
    case StopBy::Destroy:
        stopped.reset();
        break;
    case StopBy::MoveAssign:
        *stopped = Subscription();
        QVERIFY(!stopped->isActive());
        break;
    }

    if (pending)
        await(std::move(*pending));
    QTRY_COMPARE(control.count(), 2);
    await(ref.set({{"n", 2}}));
    QTRY_COMPARE(control.count(), 3);
    // Only the initial state was counted: neither the write around the stop nor the one after it
    // got through.
    QCOMPARE(stoppedDeliveries, 1);
}

void TestDocumentListeners::removingTwiceIsHarmless()
{
    const DocumentRef ref = db().doc("squadre/s1");
    DocumentRecorder recorder;
    Subscription subscription = ref.listen(&recorder, recorder.onSnapshot());
    QVERIFY(subscription.isActive());
    QTRY_COMPARE(recorder.count(), 1);
    // Counts the listeners registered in the engine, to show further down that removing the
    // subscription also frees its entry there.
    QCOMPARE(m_store->core.listeners().listenerCount(), 1);

    Subscription moved = std::move(subscription);
    QVERIFY(moved.isActive());
    subscription.remove(); // moved-from: must not stop the listener it gave away

    await(ref.set({{"n", 1}}));
    // The delivery proves that the listener survived both the move and the remove() on the
    // moved-from object.
    QTRY_COMPARE(recorder.count(), 2);

    moved.remove();
    moved.remove();
    QVERIFY(!moved.isActive());
    // Polled, because over the network the server can learn of the removal later than the client.
    QTRY_COMPARE(m_store->core.listeners().listenerCount(), 0);

    // A default-constructed subscription has no listener, and removing it must do nothing.
    Subscription never;
    never.remove();
    QVERIFY(!never.isActive());
}

void TestDocumentListeners::deletedContextGetsNoCallbacks_data()
{
    QTest::addColumn<bool>("afterFirstSnapshot");
    QTest::newRow("deleted after first snapshot") << true;
    QTest::newRow("deleted before first snapshot") << false;
}

void TestDocumentListeners::deletedContextGetsNoCallbacks()
{
    QFETCH(bool, afterFirstSnapshot);

    const DocumentRef ref = db().doc("squadre/s1");
    await(ref.set({{"n", 0}}));
    DocumentRecorder control;
    const Subscription controlSubscription = ref.listen(&control, control.onSnapshot());
    // Over the network the first state and the next write could reach a listener together.
    QTRY_COMPARE(control.count(), 1);

    int deliveries = 0;
    auto *context = new QObject;
    Subscription subscription =
        ref.listen(context, [&deliveries](const DocumentSnapshot &) { ++deliveries; });
    // In the other row the context is deleted right after listen(), which never delivers from
    // inside the call, so the first snapshot is still outstanding.
    if (afterFirstSnapshot)
        QTRY_COMPARE(deliveries, 1);
    delete context;
    const int deliveredBefore = deliveries;

    await(ref.set({{"n", 1}}));
    QTRY_COMPARE(control.count(), 2);
    // Expected to stay at 1 or at 0, depending on the row. The control listener has shown by now
    // that the write was delivered.
    QCOMPARE(deliveries, deliveredBefore);
    // The subscription outlives its context here, and removing it afterwards must still work.
    subscription.remove();
}

void TestDocumentListeners::invalidListenerReportsError_data()
{
    // Each row brings its own function to start the listener, because one listens to a query and
    // the other to a document. The plain onSnapshot callback hides that difference from the test.
    QTest::addColumn<ListenStart>("start");

    QTest::newRow("in with 31 values")
        << ListenStart([](Documents &db, QObject *context, std::function<void()> onSnapshot) {
               QVariantList values;
               for (int i = 0; i < 31; ++i)
                   values << i;
               return db.collection("squadre").where("n", Op::In, values).listen(
                   context, [onSnapshot](const QuerySnapshot &) { onSnapshot(); },
                   [context](const BackendError &error) {
                       // The cast relies on the test passing its DocumentRecorder as the context.
                       // Any other object would make this undefined behaviour.
                       static_cast<DocumentRecorder *>(context)->errors << error.code();
                   });
           });
    QTest::newRow("malformed document path")
        << ListenStart([](Documents &db, QObject *context, std::function<void()> onSnapshot) {
               // The double slash leaves an empty segment in the path.
               return db.doc("squadre//s1").listen(
                   context, [onSnapshot](const DocumentSnapshot &) { onSnapshot(); },
                   [context](const BackendError &error) {
                       static_cast<DocumentRecorder *>(context)->errors << error.code();
                   });
           });
}

void TestDocumentListeners::invalidListenerReportsError()
{
    QFETCH(ListenStart, start);

    DocumentRecorder recorder;
    int snapshots = 0;
    Subscription subscription;
    // Covers both ways to refuse: if start() throws, the subscription stays empty and the handler
    // is not needed; otherwise the error arrives later through the event loop. Either way the
    // recorder ends up with one error.
    try {
        subscription = start(db(), &recorder, [&snapshots] { ++snapshots; });
    } catch (const BackendError &error) {
        // Rejecting at once is as good as reporting through the error handler.
        recorder.errors << error.code();
    }
    QTRY_COMPARE(recorder.errors.size(), 1);
    QCOMPARE(recorder.errors.constFirst(), ErrorCode::InvalidArgument);
    QCOMPARE(snapshots, 0);
}

// Runs on a QCoreApplication: the tests need an event loop for the deliveries, but no display.
QTEST_GUILESS_MAIN(TestDocumentListeners)
#include "tst_document_listeners.moc"
