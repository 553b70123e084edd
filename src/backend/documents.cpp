/*
 * Turns operations on references, queries, batches and transactions into connector requests, and
 * the stored documents that come back into snapshots. References and queries are plain values that
 * hold a Documents pointer with a path or a spec; the connector is looked up through that pointer
 * when a request is made. Single writes, batches and transactions all end in one commit of a list
 * of writes. Listeners start through Documents::subscribe, which shares one alive flag between the
 * callbacks, the returned Subscription and the context's destruction. Each query listener keeps a
 * ChangeTracker that compares a result with the one before.
 */
#include "documents.h"

#include "protocol/value.h"

#include <QHash>

#include <algorithm>

namespace tarvio {

namespace {

// Covers both a reference made without a store and a connector already destroyed, which the
// QPointer in Documents reports as null. Inside a coroutine the throw reaches the caller when the
// task is awaited.
Connector &connectorOf(Documents *store)
{
    if (!store || !store->connector())
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Backend non disponibile"));
    return *store->connector();
}

// Only updates go through here: the key "a.b" becomes a path to b inside a. The map given to
// setWrite is passed on with its keys as they are.
QList<std::pair<FieldPath, QVariant>> dottedFields(const QVariantMap &fields)
{
    QList<std::pair<FieldPath, QVariant>> result;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        result.append({FieldPath::fromDotted(it.key()), it.value()});
    return result;
}

Write setWrite(const DocumentRef &ref, const QVariantMap &data, SetOptions options)
{
    return options.isMerge() ? Write::merge(ref.path(), data) : Write::set(ref.path(), data);
}

// Builds the changes between two results of one query in the order listeners expect: removals,
// then additions, then modifications, each index counted on the list as changed so far.
class ChangeTracker {
public:
    // `previous` must already be in the query's order, because putIn() searches it by halving.
    ChangeTracker(const QuerySpec &query, QList<DocumentSnapshot> previous)
        : m_query(query), m_working(std::move(previous)), m_orderedByIdAlone(isOrderedByIdAlone(query))
    {
    }

    // Example in an order by some field: [A, B, C] becomes [C', B, D]. A is removed at 0, leaving
    // [B, C]; D is added at 2, giving [B, C, D]; C is taken out at 1 and put back at 0. A receiver
    // that applies the three changes one after the other ends with the new list.
    QList<DocumentChange> changesTo(const QList<DocumentSnapshot> &next)
    {
        // Also taken when an earlier result was empty, so documents that appear after that are all
        // Added again.
        if (m_working.isEmpty())
            return firstChanges(next);
        // An empty list is a full answer here, meaning that nothing changed; only nullopt leads on
        // to the general comparison.
        if (std::optional<QList<DocumentChange>> changes = changesInPlace(next))
            return *changes;
        // One lookup per document of the new result: a listener of a large list is told of
        // one change after every commit, so this runs far more often than the list changes.
        const QList<DocumentSnapshot> previous = m_working;
        // The indexes refer to `previous`, a copy that stays as it was while takeOut() and putIn()
        // alter m_working below.
        QHash<QString, qsizetype> previousIndex;
        previousIndex.reserve(previous.size());
        for (qsizetype i = 0; i < previous.size(); ++i)
            previousIndex.insert(previous.at(i).path(), i);
        // With [A, B] before and [B, D] now, wasAt is [1, -1] and stays is [false, true]: A is
        // removed, D is added, and B alone is looked at for a modification.
        QList<qsizetype> wasAt(next.size(), -1);
        QList<bool> stays(previous.size(), false);
        for (qsizetype i = 0; i < next.size(); ++i) {
            const auto found = previousIndex.constFind(next.at(i).path());
            if (found == previousIndex.cend())
                continue;
            wasAt[i] = *found;
            stays[*found] = true;
        }

        QList<DocumentChange> changes;
        // Indexes are counted on the shrinking list: removing A and B from [A, B, C] reports index
        // 0 twice.
        for (qsizetype i = 0; i < previous.size(); ++i) {
            const DocumentSnapshot &doc = previous.at(i);
            if (!stays.at(i))
                changes << DocumentChange{DocumentChange::Type::Removed, doc, takeOut(doc.path()), -1};
        }
        // Changed documents still stand in the working list with their old data at this point, so
        // the list is sorted by that old data and an added document gets its index among them.
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (wasAt.at(i) < 0)
                changes << DocumentChange{DocumentChange::Type::Added, next.at(i), -1, putIn(next.at(i))};
        }
        // The update time alone decides whether a document was modified; the data is not compared.
        // Taking out one document and putting it back with its new data keeps the list sorted for
        // the next one.
        for (qsizetype i = 0; i < next.size(); ++i) {
            const DocumentSnapshot &doc = next.at(i);
            if (wasAt.at(i) < 0 || previous.at(wasAt.at(i)).updateTime() == doc.updateTime())
                continue;
            const int oldIndex = takeOut(doc.path());
            changes << DocumentChange{DocumentChange::Type::Modified, doc, oldIndex, putIn(doc)};
        }
        // The next comparison starts from the result as it was delivered, not from the list
        // rebuilt step by step.
        m_working = next;
        return changes;
    }

private:
    // Any further sort key would make the shortcut give other indexes. Ordered by a number, [A=1,
    // B=2] becoming [A=3, B=4] keeps its places, yet step by step A moves from 0 to 1 and then B
    // from 0 to 1.
    static bool isOrderedByIdAlone(const QuerySpec &query)
    {
        const QList<OrderBy> order = query.effectiveOrder();
        return order.size() == 1 && order.first().path.isDocumentId();
    }

    // Most results of a large list differ from the one before in a document or two that changed
    // in place. In an order of ids alone, which are unique within the collection, a result of the
    // same documents in the same places is just that: each changed document is modified where it
    // stands, as taking it out and putting it back would find, without a lookup of every document.
    std::optional<QList<DocumentChange>> changesInPlace(const QList<DocumentSnapshot> &next)
    {
        if (!m_orderedByIdAlone || next.size() != m_working.size())
            return std::nullopt;
        QList<DocumentChange> changes;
        for (qsizetype i = 0; i < next.size(); ++i) {
            const DocumentSnapshot &doc = next.at(i);
            const DocumentSnapshot &held = m_working.at(i);
            // Changes gathered so far are dropped, and m_working is still untouched, so the
            // general comparison starts from the whole previous result.
            if (doc.path() != held.path())
                return std::nullopt;
            if (held.updateTime() != doc.updateTime())
                changes << DocumentChange{DocumentChange::Type::Modified, doc, int(i), int(i)};
        }
        m_working = next;
        return changes;
    }

    // The first snapshot of a query: everything is added, at the place the query's order gives
    // it (the results arrive in that order), without searching a list that only grows.
    QList<DocumentChange> firstChanges(const QList<DocumentSnapshot> &next)
    {
        QList<DocumentChange> changes;
        changes.reserve(next.size());
        for (int i = 0; i < next.size(); ++i)
            changes << DocumentChange{DocumentChange::Type::Added, next.at(i), -1, i};
        m_working = next;
        return changes;
    }

    // Searches by path because the list is sorted by the query, and a document's new data would
    // not lead to its old place. Returns the index held before the removal.
    int takeOut(const QString &path)
    {
        for (int i = 0; i < m_working.size(); ++i) {
            if (m_working.at(i).path() == path) {
                m_working.removeAt(i);
                return i;
            }
        }
        return -1;
    }

    // An older version of the same document must have been taken out first, or the list would hold
    // it twice.
    int putIn(const DocumentSnapshot &doc)
    {
        // The working list is kept in the query's order, so the place is found by halving.
        const auto place = std::lower_bound(
            m_working.cbegin(), m_working.cend(), doc,
            [this](const DocumentSnapshot &held, const DocumentSnapshot &added) {
                // The place is the first held document that does not sort before the new one: with
                // 10, 20 and 30 held in ascending order, 25 goes to index 2. When all sort before
                // it, the index is the size of the list.
                return m_query.compareForOrder(held.id(), held.data(), added.id(), added.data()) < 0;
            });
        const int index = int(place - m_working.cbegin());
        m_working.insert(index, doc);
        return index;
    }

    QuerySpec m_query;
    // Between calls this is the last result; during changesTo() it is that result with the changes
    // reported so far applied.
    QList<DocumentSnapshot> m_working;
    bool m_orderedByIdAlone;
};

// Each snapshot gets the store too, so that reference() can make a usable DocumentRef from it.
QList<DocumentSnapshot> snapshotsOf(Documents *store, const QList<StoredDocument> &stored)
{
    QList<DocumentSnapshot> docs;
    docs.reserve(stored.size());
    for (const StoredDocument &document : stored)
        docs << DocumentSnapshot(store, document.path, document);
    return docs;
}

// A backend that cannot be reached ends no listener: it delivers again once the connection is
// back.
bool endsListener(const BackendError &error)
{
    return error.code() != ErrorCode::Unavailable;
}

} // namespace

// ---- DocumentSnapshot

DocumentSnapshot::DocumentSnapshot(Documents *store, QString path, std::optional<StoredDocument> stored)
    : m_store(store), m_path(std::move(path)), m_exists(stored.has_value())
{
    // A missing document keeps an empty map and default times. Transaction::get relies on that
    // default update time for its check.
    if (stored) {
        m_data = std::move(stored->data);
        m_createTime = stored->createTime;
        m_updateTime = stored->updateTime;
    }
}

// For "users/u1" the last slash is at 5 and the id starts at 6. Without a slash lastIndexOf gives
// -1, so the whole path is returned.
QString DocumentSnapshot::id() const
{
    // Asked for every document of every result a list reads: no splitting of the whole path.
    return m_path.mid(m_path.lastIndexOf(u'/') + 1);
}

QVariant DocumentSnapshot::get(const QString &dottedField) const
{
    return get(FieldPath::fromDotted(dottedField));
}

QVariant DocumentSnapshot::get(const FieldPath &field) const
{
    return valueAt(m_data, field).value_or(QVariant());
}

// Asks only whether the path leads to a value, which get() cannot tell, as its invalid QVariant
// stands for absent and null alike.
bool DocumentSnapshot::contains(const QString &dottedField) const
{
    return valueAt(m_data, FieldPath::fromDotted(dottedField)).has_value();
}

DocumentRef DocumentSnapshot::reference() const
{
    return DocumentRef(m_store, m_path);
}

// ---- Subscription

Subscription::Subscription(QPointer<Connector> connector, quint64 id, std::shared_ptr<bool> alive)
    : m_connector(std::move(connector)), m_id(id), m_alive(std::move(alive))
{
}

Subscription::~Subscription()
{
    remove();
}

// The source is left with id 0 and no flag, so its destructor does nothing to the listener that
// now belongs to this object.
Subscription::Subscription(Subscription &&other) noexcept
    : m_connector(std::move(other.m_connector)), m_id(std::exchange(other.m_id, 0)),
      m_alive(std::move(other.m_alive))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    // Without this test a self-assignment would stop the listener it is meant to keep. Otherwise
    // the listener held so far ends here; in `sub = query.listen(...)` the new one has already
    // started by then.
    if (this != &other) {
        remove();
        m_connector = std::move(other.m_connector);
        m_id = std::exchange(other.m_id, 0);
        m_alive = std::move(other.m_alive);
    }
    return *this;
}

// Clearing the shared flag makes the callbacks drop whatever still arrives, and tells the handler
// of the context's destruction that nothing is left to stop. A second call finds no flag and id 0
// and does nothing.
void Subscription::remove()
{
    if (m_alive)
        *m_alive = false;
    if (m_connector && m_id != 0)
        m_connector->stopListening(m_id);
    m_alive.reset();
    m_id = 0;
}

// The flag also turns false when an error ends the listener, while this handle still holds its id.
// An Unavailable error leaves it true.
bool Subscription::isActive() const
{
    return m_alive && *m_alive && m_connector && m_connector->isListening(m_id);
}

// ---- Query

Query Query::where(const QString &dottedField, FilterOp op, const QVariant &value) const
{
    return where(Filter::field(FieldPath::fromDotted(dottedField), op, value));
}

Query Query::where(const FieldPath &field, FilterOp op, const QVariant &value) const
{
    return where(Filter::field(field, op, value));
}

// Keeps joined conditions flat: a, then b, then c gives and(a, b) and then and(a, b, c). A filter
// of another kind is wrapped whole as one child, so its own meaning is kept. The query it is
// called on stays unchanged.
Query Query::where(const Filter &filter) const
{
    QuerySpec spec = m_spec;
    if (!spec.filter)
        spec.filter = filter;
    else if (spec.filter->kind() == Filter::Kind::And)
        spec.filter = Filter::andOf(spec.filter->children() + QList<Filter>{filter});
    else
        spec.filter = Filter::andOf({*spec.filter, filter});
    return Query(m_store, spec);
}

Query Query::whereDocumentId(FilterOp op, const QVariant &value) const
{
    return where(Filter::field(FieldPath::documentId(), op, value));
}

Query Query::orderBy(const QString &dottedField, bool descending) const
{
    return orderBy(FieldPath::fromDotted(dottedField), descending);
}

// Appends, so the first call gives the main key and later ones decide between equal values.
Query Query::orderBy(const FieldPath &field, bool descending) const
{
    QuerySpec spec = m_spec;
    spec.orderBy << OrderBy{field, descending};
    return Query(m_store, spec);
}

// Shares one count with limitToLast(), so the later call wins: limitToLast(10).limit(5) asks for
// the first 5.
Query Query::limit(qint64 count) const
{
    QuerySpec spec = m_spec;
    spec.limit = count;
    spec.limitToLast = false;
    return Query(m_store, spec);
}

Query Query::limitToLast(qint64 count) const
{
    QuerySpec spec = m_spec;
    spec.limit = count;
    spec.limitToLast = true;
    return Query(m_store, spec);
}

QCoro::Task<QuerySnapshot> Query::get() const
{
    Documents *store = m_store;
    // Copied into the coroutine because the query is often a temporary at the end of a chain and
    // may be gone when the backend answers. Nothing after the wait may touch a member.
    const QuerySpec spec = m_spec;
    spec.validate();
    const QList<StoredDocument> found = co_await connectorOf(store).runQuery(spec);
    QList<DocumentSnapshot> docs = snapshotsOf(store, found);
    // A tracker with no previous result reports every document as Added, the same as a listener's
    // first snapshot.
    QList<DocumentChange> changes = ChangeTracker(spec, {}).changesTo(docs);
    co_return QuerySnapshot(std::move(docs), std::move(changes));
}

QCoro::Task<qint64> Query::count() const
{
    const QuerySpec spec = m_spec;
    spec.validate();
    // m_store is read while the request is being made, before the coroutine waits, so it needs no
    // copy.
    co_return co_await connectorOf(m_store).runCount(spec);
}

Subscription Query::listen(QObject *context, std::function<void(const QuerySnapshot &)> onSnapshot,
                           SnapshotErrorHandler onError) const
{
    Documents *store = m_store;
    const QuerySpec spec = m_spec;
    return store->subscribe(context, [=](std::shared_ptr<bool> alive) {
        // Held by shared pointer because std::function copies its callable, and all copies must go
        // on from the same previous result.
        auto tracker = std::make_shared<ChangeTracker>(spec, QList<DocumentSnapshot>{});
        auto deliver = [=](const QList<StoredDocument> &found) {
            if (!*alive)
                return;
            QList<DocumentSnapshot> docs = snapshotsOf(store, found);
            QList<DocumentChange> changes = tracker->changesTo(docs);
            onSnapshot(QuerySnapshot(std::move(docs), std::move(changes)));
        };
        // The flag is read again after the handler, which may itself have removed the
        // subscription: once false it must stay false. Unavailable leaves it true, so the state
        // sent on reconnection still gets through.
        auto fail = [=](const BackendError &error) {
            if (*alive && onError)
                onError(error);
            *alive = *alive && !endsListener(error);
        };
        return connectorOf(store).listenQuery(spec, deliver, fail);
    });
}

// ---- CollectionRef

CollectionRef::CollectionRef(Documents *store, QString path)
{
    // Both fields belong to Query, so they cannot be set in this constructor's initializer list.
    m_store = store;
    m_spec.collectionPath = std::move(path);
}

QString CollectionRef::id() const
{
    return path().section(u'/', -1);
}

// Only makes up the id; nothing is stored until the reference is written to.
DocumentRef CollectionRef::doc() const
{
    return DocumentRef(m_store, path() + u'/' + generateDocumentId());
}

// Does not throw for a bad id: the reference keeps the message and fails when it is used, so that
// chained calls report the error through their task or error callback.
DocumentRef CollectionRef::doc(const QString &id) const
{
    try {
        requireValidId(id);
    } catch (const BackendError &error) {
        return DocumentRef::invalid(m_store, path() + u'/' + id, error.message());
    }
    return DocumentRef(m_store, path() + u'/' + id);
}

// The reference is returned only after the commit went through; a failed commit throws out of the
// awaited task instead.
QCoro::Task<DocumentRef> CollectionRef::add(QVariantMap data) const
{
    const DocumentRef ref = doc();
    co_await ref.set(std::move(data));
    co_return ref;
}

// ---- DocumentRef

DocumentRef DocumentRef::invalid(Documents *store, QString path, QString reason)
{
    // The reason must not be empty, since requireValid() takes an empty one to mean a good
    // reference.
    DocumentRef ref(store, std::move(path));
    ref.m_invalidReason = std::move(reason);
    return ref;
}

// The reason kept by invalid() comes before the path check, so the caller is told about the id it
// passed.
void DocumentRef::requireValid() const
{
    if (!m_invalidReason.isEmpty())
        throw BackendError(ErrorCode::InvalidArgument, m_invalidReason);
    requireDocumentPath(m_path);
}

QString DocumentRef::id() const
{
    return m_path.section(u'/', -1);
}

// Drops the last segment: "users/u1" gives "users".
CollectionRef DocumentRef::parent() const
{
    return CollectionRef(m_store, m_path.section(u'/', 0, -2));
}

CollectionRef DocumentRef::collection(const QString &name) const
{
    return CollectionRef(m_store, m_path + u'/' + name);
}

QCoro::Task<DocumentSnapshot> DocumentRef::get() const
{
    // The copy lives in the coroutine, so `doc(path).get()` works although the reference itself is
    // a temporary. The writing methods below do the same.
    const DocumentRef self = *this;
    self.requireValid();
    std::optional<StoredDocument> stored = co_await connectorOf(self.m_store).getDocument(self.m_path);
    // A missing document is not an error here: the snapshot has the path, and exists() is false.
    co_return DocumentSnapshot(self.m_store, self.m_path, std::move(stored));
}

QCoro::Task<void> DocumentRef::set(QVariantMap data, SetOptions options) const
{
    const DocumentRef self = *this;
    self.requireValid();
    QList<Write> writes;
    writes << setWrite(self, data, options);
    co_await connectorOf(self.m_store).commit(std::move(writes));
}

// Touches this object only before its first wait, when the other overload starts and takes its own
// copy of the reference.
QCoro::Task<void> DocumentRef::update(QVariantMap fields) const
{
    co_await update(dottedFields(fields));
}

QCoro::Task<void> DocumentRef::update(QList<std::pair<FieldPath, QVariant>> fields) const
{
    const DocumentRef self = *this;
    self.requireValid();
    QList<Write> writes;
    writes << Write::update(self.m_path, std::move(fields));
    co_await connectorOf(self.m_store).commit(std::move(writes));
}

QCoro::Task<void> DocumentRef::remove() const
{
    const DocumentRef self = *this;
    self.requireValid();
    QList<Write> writes;
    writes << Write::remove(self.m_path);
    co_await connectorOf(self.m_store).commit(std::move(writes));
}

Subscription DocumentRef::listen(QObject *context, std::function<void(const DocumentSnapshot &)> onSnapshot,
                                 SnapshotErrorHandler onError) const
{
    // The callbacks work on these copies, so the reference may go away while the listener runs. No
    // tracker is needed, as each delivery carries the whole document or none.
    Documents *store = m_store;
    const QString path = m_path;
    const QString invalidReason = m_invalidReason;
    return store->subscribe(context, [=](std::shared_ptr<bool> alive) {
        auto deliver = [=](const std::optional<StoredDocument> &stored) {
            if (*alive)
                onSnapshot(DocumentSnapshot(store, path, stored));
        };
        auto fail = [=](const BackendError &error) {
            if (*alive && onError)
                onError(error);
            *alive = *alive && !endsListener(error);
        };
        // A bad id must fail like a bad path: through the error callback, from the event loop.
        const QString target = invalidReason.isEmpty() ? path : QString();
        return connectorOf(store).listenDocument(target, deliver, fail);
    });
}

// ---- WriteBatch

WriteBatch::WriteBatch(Documents *store) : m_store(store), m_state(std::make_shared<State>()) {}

// The flag sits in the state that copies share, so a commit through one copy closes them all.
void WriteBatch::requireNotCommitted() const
{
    if (m_state->committed)
        throw BackendError(ErrorCode::FailedPrecondition,
                           QStringLiteral("Questo gruppo di scritture è già stato inviato"));
}

// A bad reference is accepted here and reported by commit(), which lets calls be chained; only a
// batch already sent throws at once.
WriteBatch &WriteBatch::add(const DocumentRef &ref, Write write)
{
    requireNotCommitted();
    m_state->refs << ref;
    m_state->writes << std::move(write);
    return *this;
}

WriteBatch &WriteBatch::set(const DocumentRef &ref, const QVariantMap &data, SetOptions options)
{
    return add(ref, setWrite(ref, data, options));
}

WriteBatch &WriteBatch::update(const DocumentRef &ref, const QVariantMap &fields)
{
    return update(ref, dottedFields(fields));
}

WriteBatch &WriteBatch::update(const DocumentRef &ref, const QList<std::pair<FieldPath, QVariant>> &fields)
{
    return add(ref, Write::update(ref.path(), fields));
}

WriteBatch &WriteBatch::remove(const DocumentRef &ref)
{
    return add(ref, Write::remove(ref.path()));
}

QCoro::Task<void> WriteBatch::commit()
{
    requireNotCommitted();
    // Spent from here on, whatever the commit comes to: sending it again could apply it twice.
    m_state->committed = true;
    const QList<Write> writes = m_state->writes;
    Documents *store = m_store;
    // All references are checked before anything is sent, so one bad id holds back the whole
    // batch. The batch counts as spent even then.
    for (const DocumentRef &ref : std::as_const(m_state->refs))
        ref.requireValid();
    // An empty batch succeeds without needing a connector.
    if (writes.isEmpty())
        co_return;
    co_await connectorOf(store).commit(writes);
}

// ---- Transaction

namespace {

BackendError readAfterWrite()
{
    return BackendError(ErrorCode::InvalidArgument,
                        QStringLiteral("In una transazione le letture devono precedere le scritture"));
}

} // namespace

// `ref` is used again after the wait, so it must live until the task is done; a temporary inside
// the same co_await expression does.
QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentRef &ref)
{
    // What was read must hold when the writes are judged, so no read may follow them. Noted too,
    // so that a body that goes on past the error still commits nothing.
    if (!m_writes.isEmpty()) {
        m_readAfterWrite = true;
        throw readAfterWrite();
    }
    ref.requireValid();
    DocumentSnapshot snapshot = co_await ref.get();
    // Only the first read of a path adds a check. Should a second read return a newer version, the
    // check still names the first one, and the commit is refused.
    if (!m_readPaths.contains(ref.path())) {
        m_readPaths.insert(ref.path());
        // A document read as missing is checked to be missing still (update time zero).
        m_readChecks << Write::check(ref.path(), Precondition::updatedAt(snapshot.updateTime()));
    }
    co_return snapshot;
}

// Writes are only gathered here and sent by runTransaction() after the body has ended. A bad
// reference shows up in writesToCommit().
Transaction &Transaction::set(const DocumentRef &ref, const QVariantMap &data, SetOptions options)
{
    m_refs << ref;
    m_writes << setWrite(ref, data, options);
    return *this;
}

Transaction &Transaction::update(const DocumentRef &ref, const QVariantMap &fields)
{
    m_refs << ref;
    m_writes << Write::update(ref.path(), dottedFields(fields));
    return *this;
}

Transaction &Transaction::remove(const DocumentRef &ref)
{
    m_refs << ref;
    m_writes << Write::remove(ref.path());
    return *this;
}

// Throws again for a read after a write, in case the body caught the first error.
QList<Write> Transaction::writesToCommit() const
{
    if (m_readAfterWrite)
        throw readAfterWrite();
    for (const DocumentRef &ref : m_refs)
        ref.requireValid();
    // The checks go along even when there are no writes, so a transaction that only reads is still
    // verified by a commit.
    return m_readChecks + m_writes;
}

// ---- Documents

Documents::Documents(Connector *connector, QObject *parent) : QObject(parent), m_connector(connector)
{
}

CollectionRef Documents::collection(const QString &path)
{
    return CollectionRef(this, path);
}

// Takes any path as it is; a malformed one fails in requireValid() when the reference is used.
DocumentRef Documents::doc(const QString &path)
{
    return DocumentRef(this, path);
}

QCoro::Task<void> Documents::runTransaction(std::function<QCoro::Task<void>(Transaction &)> body,
                                            int maxAttempts)
{
    // Each attempt has a new Transaction, so reads and writes of a failed one do not carry over.
    // The body may run several times and must bear being repeated. It runs outside the try block,
    // so its own errors end the transaction without another attempt, Aborted included.
    for (int attempt = 1;; ++attempt) {
        Transaction transaction(this);
        co_await body(transaction);
        const QList<Write> writes = transaction.writesToCommit();
        if (writes.isEmpty())
            co_return;
        bool conflict = false;
        try {
            co_await connectorOf(this).commit(writes);
        } catch (const BackendError &error) {
            // Only Aborted means that a check failed and a fresh read may help; other errors go to
            // the caller unchanged.
            if (error.code() != ErrorCode::Aborted)
                throw;
            conflict = true;
        }
        if (!conflict)
            co_return;
        // With 5 attempts the fifth conflict throws. The test comes after the commit, so the body
        // runs once even when maxAttempts is 0.
        if (attempt >= maxAttempts)
            throw BackendError(ErrorCode::Aborted,
                               QStringLiteral("La transazione non è riuscita dopo %1 tentativi: i dati "
                                              "letti sono cambiati nel frattempo")
                                   .arg(maxAttempts));
    }
}

Subscription Documents::subscribe(QObject *context, std::function<quint64(std::shared_ptr<bool>)> start)
{
    // Made before the listener starts because the callbacks capture it.
    auto alive = std::make_shared<bool>(true);
    Connector *connector = m_connector;
    if (!connector)
        return {};
    const quint64 id = start(alive);
    // The connector is the receiver of this connection, so Qt removes it when the connector is
    // destroyed and the captured raw pointer is not used afterwards. Without a context only the
    // Subscription ends the listener.
    if (context) {
        // A listener never outlives the object it reports to.
        QObject::connect(context, &QObject::destroyed, connector, [connector, id, alive] {
            // False when the subscription was removed or an error ended the listener, so the same
            // id is not stopped again.
            if (*alive) {
                *alive = false;
                connector->stopListening(id);
            }
        });
    }
    return Subscription(connector, id, alive);
}

} // namespace tarvio
