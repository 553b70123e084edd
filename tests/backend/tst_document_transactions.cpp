/*
 * Checks that batches and transactions on a document store apply in full or leave nothing behind,
 * and that a transaction runs again when a document it has read changes before its commit. The
 * tests commit, then read the documents back to see what was stored. Conflicts are made inside the
 * transaction body: after its read, another writer changes the document before the body ends. The
 * body's runs are counted in a variable outside it, because the stored value alone does not always
 * tell how often it ran. init() gives each test and each data row an empty store, so the same
 * paths can be reused throughout.
 */
#include "document_fixture.h"

#include <stdexcept>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// As a coroutine it hands an exception from set() or from commit() to whoever awaits the task. It
// holds db by reference, so the store has to outlive the task.
QCoro::Task<void> commitManySets(Documents &db, int count)
{
    WriteBatch batch = db.batch();
    // The number is padded to three digits, so 7 gives "righe/r007". Each write gets a document of
    // its own, which lets batchSizeLimit() compare the document count with the number of writes.
    for (int i = 0; i < count; ++i)
        batch.set(db.doc(QStringLiteral("righe/r%1").arg(i, 3, 10, QLatin1Char('0'))), {{"i", i}});
    co_await batch.commit();
}

// A missing document counts as 0, so a body that writes its read counter + 1 stores 1 after the
// document was deleted.
qint64 counterOf(const DocumentSnapshot &snapshot)
{
    return snapshot.exists() ? snapshot.get("n").toLongLong() : 0;
}

// What the other writer does during the first attempt in conflictingWriteRetries(). Elsewhere
// writes a document that the transaction has not read and must not cause a retry.
enum class Conflict { Update, Create, Delete, Elsewhere };

} // namespace

class TestDocumentTransactions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_store = std::make_unique<DocumentStore>(); }
    void cleanup() { m_store.reset(); }

    void batchIsAllOrNothing();
    void batchSizeLimit_data();
    void batchSizeLimit();
    void batchAppliesWritesInOrder_data();
    void batchAppliesWritesInOrder();
    void batchCommitsOnce_data();
    void batchCommitsOnce();
    void batchJudgesEachWriteByTheOnesBefore_data();
    void batchJudgesEachWriteByTheOnesBefore();

    void readModifyWrite();
    void concurrentTransactionsLoseNoUpdate();
    void conflictingWriteRetries_data();
    void conflictingWriteRetries();
    void alwaysConflictingFailsAborted_data();
    void alwaysConflictingFailsAborted();
    void bodyExceptionPropagates_data();
    void bodyExceptionPropagates();
    void failedCommitIsNotRetried();
    void readAfterWriteWritesNothing();

private:
    Documents &db() { return m_store->db; }
    QStringList idsIn(const QString &collection)
    {
        return ids(await(db().collection(collection).get()));
    }

    std::unique_ptr<DocumentStore> m_store;
};

void TestDocumentTransactions::batchIsAllOrNothing()
{
    const DocumentRef existing = db().doc("magazzino/esistente");
    await(existing.set({{"q", 1}}));

    // The update of the missing document stands third, with valid writes before and after it. A
    // commit that stopped at the error would leave "nuovo1" and q 2 behind, and one that skipped
    // it would also leave "nuovo2".
    WriteBatch batch = db().batch();
    batch.set(db().doc("magazzino/nuovo1"), {{"q", 1}})
        .update(existing, QVariantMap{{"q", 2}})
        .update(db().doc("magazzino/mancante"), QVariantMap{{"q", 3}})
        .set(db().doc("magazzino/nuovo2"), {{"q", 4}});
    expectError(batch.commit(), ErrorCode::NotFound);

    QCOMPARE(idsIn("magazzino"), QStringList{"esistente"});
    TARVIO_COMPARE_VALUE(await(existing.get()).data(), QVariantMap({{"q", 1LL}}));
}

void TestDocumentTransactions::batchSizeLimit_data()
{
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("500 writes") << kMaxWritesPerCommit << true;
    QTest::newRow("501 writes") << kMaxWritesPerCommit + 1 << false;
}

void TestDocumentTransactions::batchSizeLimit()
{
    QFETCH(int, writes);
    QFETCH(bool, accepted);

    if (accepted) {
        await(commitManySets(db(), writes));
        QCOMPARE(await(db().collection("righe").count()), qint64(writes));
    } else {
        expectError(commitManySets(db(), writes), ErrorCode::InvalidArgument);
        // The refused batch must not have stored its first 500 writes either.
        QCOMPARE(await(db().collection("righe").count()), qint64(0));
    }
}

void TestDocumentTransactions::batchAppliesWritesInOrder_data()
{
    QTest::addColumn<QString>("writes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QVariantMap>("data");

    // The document does not exist before any of these rows. The delete in "delete,set" therefore
    // meets a missing document without an error, and the update in "set,update" succeeds only
    // because the set before it creates the document.
    QTest::newRow("set then delete") << "set,delete" << false << QVariantMap();
    QTest::newRow("delete then set") << "delete,set" << true << QVariantMap{{"n", 1LL}};
    QTest::newRow("set then update") << "set,update" << true << QVariantMap{{"n", 2LL}};
    // The merge adds m and keeps the n of the first write. A plain set would leave m alone.
    QTest::newRow("set then merge") << "set,merge" << true << QVariantMap{{"n", 1LL}, {"m", 3LL}};
}

void TestDocumentTransactions::batchAppliesWritesInOrder()
{
    QFETCH(QString, writes);
    QFETCH(bool, exists);
    QFETCH(QVariantMap, data);

    const DocumentRef ref = db().doc("magazzino/a");
    WriteBatch batch = db().batch();
    for (const QString &write : writes.split(u',')) {
        if (write == "set")
            batch.set(ref, {{"n", 1}});
        else if (write == "update")
            batch.update(ref, QVariantMap{{"n", 2}});
        else if (write == "merge")
            batch.set(ref, {{"m", 3}}, SetOptions::merge());
        else
            batch.remove(ref);
    }
    // Two writes to the same document stay two entries; the batch does not fold them into one.
    QCOMPARE(batch.size(), 2);
    await(batch.commit());

    const DocumentSnapshot snapshot = await(ref.get());
    QCOMPARE(snapshot.exists(), exists);
    TARVIO_COMPARE_VALUE(snapshot.data(), data);
}

void TestDocumentTransactions::batchCommitsOnce_data()
{
    QTest::addColumn<bool>("viaCopy");
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("committed twice") << false << false;
    QTest::newRow("committed again through a copy") << true << false;
    QTest::newRow("committed again after a failed commit") << false << true;
}

// A second commit of a batch would apply an increment twice.
void TestDocumentTransactions::batchCommitsOnce()
{
    QFETCH(bool, viaCopy);
    QFETCH(bool, firstFails);

    const DocumentRef counter = db().doc("contatori/c");
    await(counter.set({{"n", 1}}));
    WriteBatch batch = db().batch();
    batch.update(counter, QVariantMap{{"n", FieldValue::increment(qint64(1))}});
    // The second update meets a missing document and fails the whole batch, including the
    // increment before it.
    if (firstFails)
        batch.update(db().doc("contatori/mancante"), QVariantMap{{"n", 1}});
    if (firstFails)
        expectError(batch.commit(), ErrorCode::NotFound);
    else
        await(batch.commit());
    // The value to be found at the end: 1 + 1 = 2 after a successful commit, or the untouched 1
    // after a failed one.
    const qint64 afterFirst = firstFails ? 1 : 2;

    WriteBatch again = viaCopy ? WriteBatch(batch) : batch;
    expectError([&] { return again.commit(); }, ErrorCode::FailedPrecondition);
    const DocumentRef late = db().doc("contatori/tardi");
    // A used batch cannot be given new work either. Both calls are inside the callable, so the
    // refusal may come from set() or from commit().
    expectError([&] {
        again.set(late, {{"n", 1}});
        return again.commit();
    }, ErrorCode::FailedPrecondition);

    TARVIO_COMPARE_VALUE(await(counter.get()).get("n"), QVariant(afterFirst));
    QVERIFY(!await(late.get()).exists());
}

void TestDocumentTransactions::batchJudgesEachWriteByTheOnesBefore_data()
{
    QTest::addColumn<QStringList>("writes");
    // The column type is std::optional<ErrorCode>, so rows without an error stream the typed
    // constant none; a bare std::nullopt would have another type.
    QTest::addColumn<std::optional<ErrorCode>>("error");
    QTest::addColumn<qint64>("count");

    const std::optional<ErrorCode> none;
    // The stored counter exists, but the delete before the update has removed it within the batch.
    // The commit fails, so the delete is dropped too and the counter keeps its 1.
    QTest::newRow("update after a delete") << QStringList{"delete", "increment"}
                                           << std::optional(ErrorCode::NotFound) << qint64(1);
    QTest::newRow("increment after an increment") << QStringList{"increment", "increment"} << none
                                                  << qint64(3);
    // The increment adds to the 10 set just before it, which gives 11. Added to the stored 1, it
    // would give 2.
    QTest::newRow("increment after a delete and a set")
        << QStringList{"delete", "set", "increment"} << none << qint64(11);
}

// A write of a batch meets the document as the writes before it in the batch left it, not as it
// was stored before the batch.
void TestDocumentTransactions::batchJudgesEachWriteByTheOnesBefore()
{
    QFETCH(QStringList, writes);
    QFETCH(std::optional<ErrorCode>, error);
    QFETCH(qint64, count);

    const DocumentRef counter = db().doc("contatori/c");
    const DocumentRef other = db().doc("contatori/altro");
    await(counter.set({{"n", 1}}));
    WriteBatch batch = db().batch();
    // This write has no fault of its own, so its document shows at the end whether the batch was
    // applied as a whole.
    batch.set(other, {{"n", 1}});
    for (const QString &write : writes) {
        if (write == u"delete")
            batch.remove(counter);
        else if (write == u"set")
            batch.set(counter, {{"n", 10}});
        else
            batch.update(counter, QVariantMap{{"n", FieldValue::increment(qint64(1))}});
    }
    if (error)
        expectError(batch.commit(), *error);
    else
        await(batch.commit());

    TARVIO_COMPARE_VALUE(await(counter.get()).get("n"), QVariant(count));
    // "altro" exists exactly when the row expects no error.
    QCOMPARE(await(other.get()).exists(), !error);
}

void TestDocumentTransactions::readModifyWrite()
{
    const DocumentRef from = db().doc("conti/a");
    const DocumentRef to = db().doc("conti/b");
    await(from.set({{"n", 10}}));
    await(to.set({{"n", 1}}));

    for (int round = 0; round < 3; ++round) {
        await(db().runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
            // Both reads come before the first write, since a transaction refuses a read after a
            // write, as readAfterWriteWritesNothing() shows.
            const DocumentSnapshot a = co_await tx.get(from);
            const DocumentSnapshot b = co_await tx.get(to);
            tx.update(from, {{"n", counterOf(a) - 3}});
            tx.update(to, {{"n", counterOf(b) + 3}});
        }));
    }
    // Three rounds move 3 each: 10 - 9 = 1 here and 1 + 9 = 10 in the other document. The sum
    // stays 11.
    TARVIO_COMPARE_VALUE(await(from.get()).get("n"), 1LL);
    TARVIO_COMPARE_VALUE(await(to.get()).get("n"), 10LL);
}

void TestDocumentTransactions::concurrentTransactionsLoseNoUpdate()
{
    const DocumentRef ref = db().doc("contatori/c");
    await(ref.set({{"n", 5}}));
    // Captures ref by reference, so it must not be used after this function ends. All three tasks
    // are awaited before that.
    const auto increment = [&](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        tx.set(ref, {{"n", counterOf(snapshot) + 1}});
    };

    // All three are started before the first is awaited, so that they can overlap. Awaiting each
    // one before starting the next would run them one after another and test nothing about
    // conflicts.
    QCoro::Task<void> first = db().runTransaction(increment);
    QCoro::Task<void> second = db().runTransaction(increment);
    QCoro::Task<void> third = db().runTransaction(increment);
    // QCoro tasks can be moved but not copied, hence std::move.
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    // 5 + 3 = 8. Two transactions that both read 5 and both stored 6 would end with a lower value.
    TARVIO_COMPARE_VALUE(await(ref.get()).get("n"), 8LL);
}

void TestDocumentTransactions::conflictingWriteRetries_data()
{
    QTest::addColumn<Conflict>("conflict");
    QTest::addColumn<bool>("secondStore");
    QTest::addColumn<int>("expectedAttempts");
    QTest::addColumn<qint64>("expected");

    // The body writes its read counter + 1; the other writer sets 15 or 10, or deletes.
    QTest::newRow("document changed by another store")
        << Conflict::Update << true << 2 << qint64(16);
    QTest::newRow("document changed by the same store")
        << Conflict::Update << false << 2 << qint64(16);
    QTest::newRow("missing document created meanwhile")
        << Conflict::Create << true << 2 << qint64(11);
    // The second attempt finds no document, counts it as 0 and stores 1.
    QTest::newRow("document deleted meanwhile") << Conflict::Delete << false << 2 << qint64(1);
    QTest::newRow("write to an unread document") << Conflict::Elsewhere << true << 1 << qint64(6);
}

void TestDocumentTransactions::conflictingWriteRetries()
{
    QFETCH(Conflict, conflict);
    QFETCH(bool, secondStore);
    QFETCH(int, expectedAttempts);
    QFETCH(qint64, expected);

    // A second Documents object on the same connector works on the same stored data, so its writes
    // reach the transaction from outside the object that runs it.
    Documents other(&m_store->connector);
    Documents &writer = secondStore ? other : db();
    const DocumentRef ref = db().doc("contatori/c");
    // For Create the document has to be missing when the first attempt reads it.
    if (conflict != Conflict::Create)
        await(ref.set({{"n", 5}}));

    int attempts = 0;
    await(db().runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
        ++attempts;
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        // Interferes in the first attempt only, and after the read. Doing so each time would make
        // every attempt fail, which is the case of alwaysConflictingFailsAborted().
        if (attempts == 1) {
            // Braced lists stay out of co_await expressions: GCC 12 cannot compile them there.
            const DocumentRef sameDoc = writer.doc(ref.path());
            const DocumentRef otherDoc = writer.doc("contatori/altro");
            const QVariantMap fifteen{{"n", 15}};
            const QVariantMap ten{{"n", 10}};
            switch (conflict) {
            case Conflict::Update:
                co_await sameDoc.update(fifteen);
                break;
            case Conflict::Create:
                co_await sameDoc.set(ten);
                break;
            case Conflict::Delete:
                co_await sameDoc.remove();
                break;
            case Conflict::Elsewhere:
                co_await otherDoc.set(ten);
                break;
            }
        }
        tx.set(ref, {{"n", counterOf(snapshot) + 1}});
    }));

    // Besides a missing retry this catches a needless one: in the Elsewhere row a second attempt
    // would still store 6.
    QCOMPARE(attempts, expectedAttempts);
    TARVIO_COMPARE_VALUE(await(ref.get()).get("n"), QVariant(expected));
}

void TestDocumentTransactions::alwaysConflictingFailsAborted_data()
{
    QTest::addColumn<int>("maxAttempts"); // 0: the default
    QTest::addColumn<int>("expectedAttempts");
    QTest::newRow("one attempt") << 1 << 1;
    QTest::newRow("three attempts") << 3 << 3;
    QTest::newRow("default") << 0 << 5;
}

void TestDocumentTransactions::alwaysConflictingFailsAborted()
{
    QFETCH(int, maxAttempts);
    QFETCH(int, expectedAttempts);

    const DocumentRef ref = db().doc("contatori/c");
    await(ref.set({{"n", 0}}));
    Documents other(&m_store->connector);
    const DocumentRef otherRef = other.doc(ref.path());

    int attempts = 0;
    const auto body = [&](Transaction &tx) -> QCoro::Task<void> {
        ++attempts;
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        // The value differs per attempt, so the one found at the end tells which attempt wrote
        // last.
        const QVariantMap conflicting{{"n", attempts * 100}};
        co_await otherRef.set(conflicting);
        // The extra field marks the transaction's own write. The final comparison takes in the
        // whole document and would show it if any attempt had been stored.
        tx.update(ref, {{"n", counterOf(snapshot) + 1}, {"daTransazione", true}});
    };
    // A 0 calls runTransaction() without the argument, so the row "default" tests the built-in
    // limit of five attempts.
    if (maxAttempts > 0)
        expectError(db().runTransaction(body, maxAttempts), ErrorCode::Aborted);
    else
        expectError(db().runTransaction(body), ErrorCode::Aborted);

    QCOMPARE(attempts, expectedAttempts);
    const DocumentSnapshot snapshot = await(ref.get());
    // The other store's last write remains: 100 after one attempt, 300 after three, 500 after
    // five.
    TARVIO_COMPARE_VALUE(snapshot.data(), QVariantMap({{"n", qint64(expectedAttempts * 100)}}));
}

void TestDocumentTransactions::bodyExceptionPropagates_data()
{
    QTest::addColumn<bool>("backendError");
    QTest::newRow("backend error") << true;
    QTest::newRow("other exception") << false;
}

void TestDocumentTransactions::bodyExceptionPropagates()
{
    QFETCH(bool, backendError);

    const DocumentRef ref = db().doc("contatori/c");
    const DocumentRef extra = db().doc("contatori/nuovo");
    await(ref.set({{"n", 5}}));

    int attempts = 0;
    const std::exception_ptr error =
        errorOf(db().runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
            ++attempts;
            const DocumentSnapshot snapshot = co_await tx.get(ref);
            // Both writes are made before the exception is thrown, so the test can show that they
            // are thrown away with it.
            tx.set(ref, {{"n", counterOf(snapshot) + 1}});
            tx.set(extra, {{"n", 1}});
            if (backendError)
                throw BackendError(ErrorCode::FailedPrecondition,
                                   QStringLiteral("giacenza esaurita"));
            throw std::runtime_error("guasto");
        }));

    QVERIFY(error);
    try {
        // Rethrown so that type and content can be checked. The QVERIFY in each handler ties the
        // caught type to the row, so a BackendError in the "other exception" row fails.
        std::rethrow_exception(error);
    } catch (const BackendError &thrown) {
        QVERIFY(backendError);
        QCOMPARE(thrown.code(), ErrorCode::FailedPrecondition);
        QCOMPARE(thrown.message(), QStringLiteral("giacenza esaurita"));
    } catch (const std::runtime_error &thrown) {
        QVERIFY(!backendError);
        QCOMPARE(QByteArray(thrown.what()), QByteArray("guasto"));
    } catch (...) {
        QFAIL("the body's exception was replaced by one of another type");
    }
    // An exception from the body ends the transaction at once. Only a conflict leads to another
    // attempt.
    QCOMPARE(attempts, 1);
    TARVIO_COMPARE_VALUE(await(ref.get()).get("n"), 5LL);
    QVERIFY(!await(extra.get()).exists());
}

void TestDocumentTransactions::failedCommitIsNotRetried()
{
    const DocumentRef ref = db().doc("contatori/c");
    const DocumentRef missing = db().doc("contatori/mancante");
    await(ref.set({{"n", 5}}));

    int attempts = 0;
    expectError(db().runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
        ++attempts;
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        tx.set(ref, {{"n", counterOf(snapshot) + 1}});
        // The update needs an existing document. Its failure is no conflict and would come back on
        // each attempt, so the transaction gives up after one, and the set before it is not
        // stored.
        tx.update(missing, {{"n", 1}});
    }),
                ErrorCode::NotFound);
    QCOMPARE(attempts, 1);
    TARVIO_COMPARE_VALUE(await(ref.get()).get("n"), 5LL);
}

void TestDocumentTransactions::readAfterWriteWritesNothing()
{
    const DocumentRef first = db().doc("contatori/a");
    const DocumentRef second = db().doc("contatori/b");
    await(first.set({{"n", 1}}));

    // Kept outside the body and checked after it: QVERIFY contains a plain return, which a
    // coroutine does not allow.
    bool secondReadFailed = false;
    const auto body = [&](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snapshot = co_await tx.get(first);
        tx.set(first, {{"n", counterOf(snapshot) + 1}});
        // Going on past the refusal must not make the writes count.
        try {
            // Refused because tx.set() has already been called. The body swallows the error and
            // ends normally, yet runTransaction() must still fail with the same code.
            co_await tx.get(second);
        } catch (const BackendError &error) {
            secondReadFailed = error.code() == ErrorCode::InvalidArgument;
        }
        tx.set(second, {{"n", 1}});
    };
    expectError(db().runTransaction(body), ErrorCode::InvalidArgument);

    QVERIFY(secondReadFailed);
    // Neither the write before the refused read nor the one after it is stored: the first document
    // keeps its 1 and the second is not created.
    TARVIO_COMPARE_VALUE(await(first.get()).get("n"), QVariant(qint64(1)));
    QVERIFY(!await(second.get()).exists());
}

QTEST_GUILESS_MAIN(TestDocumentTransactions)
#include "tst_document_transactions.moc"
