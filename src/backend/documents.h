#pragma once

#include "connector.h"
#include "protocol/field_value.h"
#include "protocol/geo_point.h"
#include "protocol/resource_path.h"
#include "protocol/timestamp.h"

#include <QPointer>
#include <QSet>
#include <QCoroTask>
#include <functional>
#include <memory>

namespace tarvio {

class Documents;
class DocumentRef;
class CollectionRef;

using Op = FilterOp;

class SetOptions {
public:
    SetOptions() = default;
    static SetOptions merge() { SetOptions o; o.m_merge = true; return o; }
    bool isMerge() const { return m_merge; }

private:
    bool m_merge = false;
};

class DocumentSnapshot {
public:
    DocumentSnapshot() = default;
    DocumentSnapshot(Documents *store, QString path, std::optional<StoredDocument> stored);

    QString id() const;
    const QString &path() const { return m_path; }
    bool exists() const { return m_exists; }
    const QVariantMap &data() const { return m_data; }
    // A field by dotted path or by segments; an invalid QVariant when absent or null.
    QVariant get(const QString &dottedField) const;
    QVariant get(const FieldPath &field) const;
    bool contains(const QString &dottedField) const;
    Timestamp createTime() const { return m_createTime; }
    Timestamp updateTime() const { return m_updateTime; }
    DocumentRef reference() const;

private:
    Documents *m_store = nullptr;
    QString m_path;
    bool m_exists = false;
    QVariantMap m_data;
    Timestamp m_createTime;
    Timestamp m_updateTime;
};

struct DocumentChange {
    enum class Type { Added, Modified, Removed };
    Type type = Type::Added;
    DocumentSnapshot document;
    int oldIndex = -1; // -1 for Added
    int newIndex = -1; // -1 for Removed
};

class QuerySnapshot {
public:
    QuerySnapshot() = default;
    QuerySnapshot(QList<DocumentSnapshot> docs, QList<DocumentChange> changes)
        : m_docs(std::move(docs)), m_changes(std::move(changes)) {}

    const QList<DocumentSnapshot> &docs() const { return m_docs; }
    qsizetype size() const { return m_docs.size(); }
    bool isEmpty() const { return m_docs.isEmpty(); }
    // For listeners: what changed since the previous snapshot (everything is Added in the first).
    const QList<DocumentChange> &docChanges() const { return m_changes; }

private:
    QList<DocumentSnapshot> m_docs;
    QList<DocumentChange> m_changes;
};

// Handle of a live listener. Destroying it or calling remove() stops delivery at once.
class Subscription {
public:
    Subscription() = default;
    ~Subscription();
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    void remove();
    bool isActive() const;

private:
    friend class Documents;
    Subscription(QPointer<Connector> connector, quint64 id, std::shared_ptr<bool> alive);

    QPointer<Connector> m_connector;
    quint64 m_id = 0;
    std::shared_ptr<bool> m_alive;
};

using SnapshotErrorHandler = std::function<void(const BackendError &)>;

class Query {
public:
    Query() = default;

    Query where(const QString &dottedField, FilterOp op, const QVariant &value) const;
    Query where(const FieldPath &field, FilterOp op, const QVariant &value) const;
    Query where(const Filter &filter) const;
    // Compares document ids: a string for ==, <, ..., a list of strings for in and not-in.
    Query whereDocumentId(FilterOp op, const QVariant &value) const;
    Query orderBy(const QString &dottedField, bool descending = false) const;
    Query orderBy(const FieldPath &field, bool descending = false) const;
    Query limit(qint64 count) const;
    Query limitToLast(qint64 count) const;

    QCoro::Task<QuerySnapshot> get() const;
    QCoro::Task<qint64> count() const;
    [[nodiscard]] Subscription listen(QObject *context, std::function<void(const QuerySnapshot &)> onSnapshot,
                        SnapshotErrorHandler onError = {}) const;

    const QuerySpec &spec() const { return m_spec; }
    Documents *store() const { return m_store; }

protected:
    Query(Documents *store, QuerySpec spec) : m_store(store), m_spec(std::move(spec)) {}
    Documents *m_store = nullptr;
    QuerySpec m_spec;
};

class CollectionRef : public Query {
public:
    CollectionRef() = default;
    CollectionRef(Documents *store, QString path);

    QString id() const;
    const QString &path() const { return m_spec.collectionPath; }
    // A reference with a new random id.
    DocumentRef doc() const;
    DocumentRef doc(const QString &id) const;
    // Writes a new document with a random id and returns its reference.
    QCoro::Task<DocumentRef> add(QVariantMap data) const;
};

class DocumentRef {
public:
    DocumentRef() = default;
    DocumentRef(Documents *store, QString path) : m_store(store), m_path(std::move(path)) {}
    // A reference that fails every operation with InvalidArgument and `reason`.
    static DocumentRef invalid(Documents *store, QString path, QString reason);

    QString id() const;
    const QString &path() const { return m_path; }
    CollectionRef parent() const;
    CollectionRef collection(const QString &name) const;

    QCoro::Task<DocumentSnapshot> get() const;
    QCoro::Task<void> set(QVariantMap data, SetOptions options = {}) const;
    // Keys are dotted field paths; fails with NotFound when the document does not exist.
    QCoro::Task<void> update(QVariantMap fields) const;
    QCoro::Task<void> update(QList<std::pair<FieldPath, QVariant>> fields) const;
    QCoro::Task<void> remove() const;
    [[nodiscard]] Subscription listen(QObject *context, std::function<void(const DocumentSnapshot &)> onSnapshot,
                        SnapshotErrorHandler onError = {}) const;

    Documents *store() const { return m_store; }
    friend bool operator==(const DocumentRef &a, const DocumentRef &b) { return a.m_path == b.m_path; }

    // Throws InvalidArgument when the reference was made from a bad id.
    void requireValid() const;

private:
    Documents *m_store = nullptr;
    QString m_path;
    QString m_invalidReason;
};

// Writes that commit together or not at all (at most 500). A batch commits once: a second
// commit, or a write added after the commit, throws FailedPrecondition. Copies are the same
// batch.
class WriteBatch {
public:
    explicit WriteBatch(Documents *store);

    WriteBatch &set(const DocumentRef &ref, const QVariantMap &data, SetOptions options = {});
    WriteBatch &update(const DocumentRef &ref, const QVariantMap &fields);
    WriteBatch &update(const DocumentRef &ref, const QList<std::pair<FieldPath, QVariant>> &fields);
    WriteBatch &remove(const DocumentRef &ref);
    qsizetype size() const { return m_state->writes.size(); }
    QCoro::Task<void> commit();

private:
    struct State {
        QList<Write> writes;
        QList<DocumentRef> refs;
        bool committed = false;
    };
    WriteBatch &add(const DocumentRef &ref, Write write);
    void requireNotCommitted() const;

    Documents *m_store;
    std::shared_ptr<State> m_state;
};

// Reads and writes that commit together only when nothing read has changed meanwhile.
class Transaction {
public:
    explicit Transaction(Documents *store) : m_store(store) {}

    QCoro::Task<DocumentSnapshot> get(const DocumentRef &ref);
    Transaction &set(const DocumentRef &ref, const QVariantMap &data, SetOptions options = {});
    Transaction &update(const DocumentRef &ref, const QVariantMap &fields);
    Transaction &remove(const DocumentRef &ref);

private:
    friend class Documents;
    QList<Write> writesToCommit() const;

    Documents *m_store;
    QList<Write> m_writes;
    QList<Write> m_readChecks;
    QList<DocumentRef> m_refs;
    QSet<QString> m_readPaths;
    bool m_readAfterWrite = false;
};

// The document store of the backend.
class Documents : public QObject {
    Q_OBJECT
public:
    explicit Documents(Connector *connector, QObject *parent = nullptr);

    CollectionRef collection(const QString &path);
    DocumentRef doc(const QString &path);
    WriteBatch batch() { return WriteBatch(this); }
    // Runs `body` and commits its writes; runs it again when a document it read changed before
    // the commit, at most `maxAttempts` times, then fails with Aborted.
    QCoro::Task<void> runTransaction(std::function<QCoro::Task<void>(Transaction &)> body,
                                     int maxAttempts = 5);

    Connector *connector() const { return m_connector; }

private:
    friend class Query;
    friend class DocumentRef;
    [[nodiscard]] Subscription subscribe(QObject *context, std::function<quint64(std::shared_ptr<bool>)> start);

    QPointer<Connector> m_connector;
};

} // namespace tarvio
