#include "listener_hub.h"

#include "document_engine.h"
#include "protocol/resource_path.h"
#include "protocol/value_codec.h"

#include <QDebug>
#include <QTimer>

namespace tarvio {

namespace {
// What a delivered result looked like, to tell a real change from a commit that left it equal.
ListenerHub::Fingerprint fingerprint(const QList<StoredDocument> &documents)
{
    // Commit times only grow, so a path and its update time identify one version of a document.
    ListenerHub::Fingerprint result;
    result.reserve(documents.size());
    for (const StoredDocument &document : documents)
        result.append({document.path, document.updateTime.micros()});
    return result;
}

// Listeners share one read only when the rules see the same caller: same kind, uid and claims.
QString callerKey(const Caller &caller)
{
    return QString::number(int(caller.kind)) % u'|' % caller.uid % u'|'
           % QString::fromLatin1(encodeDocument(caller.claims).toHex());
}
} // namespace

struct ListenerHub::Listener {
    Caller caller;
    bool isQuery = false;
    QString documentPath;
    QuerySpec query;
    QString groupKey;
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;
    bool delivered = false;
    Fingerprint lastFingerprint;

    bool isAffectedBy(const QSet<QString> &paths, const QSet<QString> &collections) const
    {
        return isQuery ? collections.contains(query.collectionPath) : paths.contains(documentPath);
    }
};

ListenerHub::ListenerHub(DocumentEngine *engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    connect(m_engine, &DocumentEngine::documentsChanged, this, &ListenerHub::noteChanges);
}

ListenerHub::~ListenerHub() = default;

quint64 ListenerHub::listenDocument(const Caller &caller, const QString &path,
                                    DocumentCallback onChange, ErrorCallback onError)
{
    auto listener = std::make_shared<Listener>();
    listener->onDocument = std::move(onChange);
    return add(listener, caller, std::move(onError), [&] {
        listener->documentPath = requireDocumentPath(path).toString();
    });
}

quint64 ListenerHub::listenQuery(const Caller &caller, const QuerySpec &query,
                                 QueryCallback onChange, ErrorCallback onError)
{
    auto listener = std::make_shared<Listener>();
    listener->isQuery = true;
    listener->onQuery = std::move(onChange);
    return add(listener, caller, std::move(onError), [&] {
        query.validate();
        listener->query = query;
        listener->query.collectionPath = requireCollectionPath(query.collectionPath).toString();
    });
}

quint64 ListenerHub::add(const std::shared_ptr<Listener> &listener, const Caller &caller,
                         ErrorCallback onError, const std::function<void()> &setTarget)
{
    listener->onError = std::move(onError);
    const quint64 id = m_nextId++;
    m_listeners.insert(id, listener);
    try {
        setTarget();
    } catch (const BackendError &error) {
        // Bad targets fail like read errors: through the error callback, from the event loop.
        QTimer::singleShot(0, this, [this, id, error] { fail(id, error); });
        return id;
    }
    setCaller(*listener, caller);
    m_pendingNew.insert(id);
    schedule();
    return id;
}

void ListenerHub::setCaller(Listener &listener, const Caller &caller)
{
    listener.caller = caller;
    const QString target = listener.isQuery ? listener.query.canonicalKey() : listener.documentPath;
    listener.groupKey = (listener.isQuery ? u"query|" : u"doc|") % callerKey(caller) % u'|' % target;
}

void ListenerHub::remove(quint64 id)
{
    m_listeners.remove(id);
    m_pendingNew.remove(id);
}

void ListenerHub::changeCaller(quint64 id, const Caller &caller)
{
    const std::shared_ptr<Listener> listener = m_listeners.value(id);
    if (!listener)
        return;
    setCaller(*listener, caller);
    m_pendingNew.insert(id);
    schedule();
}

void ListenerHub::noteChanges(const QStringList &paths)
{
    if (paths.isEmpty())
        m_refreshAll = true;
    for (const QString &path : paths)
        m_pendingPaths.insert(path);
    schedule();
}

void ListenerHub::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Gathers every commit of this turn of the event loop into one round of deliveries.
    QTimer::singleShot(0, this, &ListenerHub::deliverPending);
}

void ListenerHub::deliverPending()
{
    m_scheduled = false;
    QSet<QString> collections;
    for (const QString &path : std::as_const(m_pendingPaths))
        collections.insert(path.left(path.lastIndexOf(u'/')));
    QList<quint64> due;
    for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it) {
        if (m_refreshAll || m_pendingNew.contains(it.key())
            || it.value()->isAffectedBy(m_pendingPaths, collections))
            due << it.key();
    }
    m_pendingPaths.clear();
    m_pendingNew.clear();
    m_refreshAll = false;
    refresh(due);
}

void ListenerHub::refresh(const QList<quint64> &ids)
{
    // One read per distinct (caller, target); callbacks may add or remove listeners meanwhile.
    QHash<QString, ReadResult> results;
    QHash<QString, BackendError> failures;
    for (quint64 id : ids) {
        const std::shared_ptr<Listener> listener = m_listeners.value(id);
        if (!listener)
            continue;
        if (auto failed = failures.constFind(listener->groupKey); failed != failures.cend()) {
            fail(id, *failed);
            continue;
        }
        auto cached = results.find(listener->groupKey);
        if (cached == results.end()) {
            try {
                QList<StoredDocument> documents = read(*listener);
                Fingerprint print = fingerprint(documents);
                cached = results.insert(listener->groupKey, {std::move(documents), std::move(print)});
            } catch (const BackendError &error) {
                failures.insert(listener->groupKey, error);
                fail(id, error);
                continue;
            }
        }
        deliver(*listener, cached->documents, cached->fingerprint);
    }
}

QList<StoredDocument> ListenerHub::read(const Listener &listener)
{

    if (!listener.isQuery) {
        std::optional<StoredDocument> document = m_engine->getUnchecked(listener.documentPath);
        m_engine->accessPolicy().authorizeGet(listener.caller, listener.documentPath, document);
        return document ? QList<StoredDocument>{*document} : QList<StoredDocument>{};
    }
    m_engine->accessPolicy().authorizeQuery(listener.caller, listener.query);
    return m_engine->queryUnchecked(listener.query);
}

void ListenerHub::deliver(Listener &listener, const QList<StoredDocument> &result,
                          const Fingerprint &print)
{
    if (listener.delivered && print == listener.lastFingerprint)
        return;
    listener.delivered = true;
    listener.lastFingerprint = print;
    if (listener.isQuery)
        listener.onQuery(result);
    else
        listener.onDocument(result.isEmpty() ? std::nullopt
                                             : std::optional<StoredDocument>(result.first()));
}

void ListenerHub::fail(quint64 id, const BackendError &error)
{
    const std::shared_ptr<Listener> listener = m_listeners.take(id);
    if (!listener)
        return;
    qDebug() << "listener ended:" << error.toString();
    if (listener->onError)
        listener->onError(error);
}

} // namespace tarvio
