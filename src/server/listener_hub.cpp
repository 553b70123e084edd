#include "listener_hub.h"

#include "document_engine.h"
#include "protocol/resource_path.h"
#include "protocol/value_codec.h"

#include <QDebug>
#include <QTimer>
#include <utility>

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

QString collectionOf(const QString &documentPath)
{
    return documentPath.left(documentPath.lastIndexOf(u'/'));
}

QSet<QString> pathsOf(const ListenerHub::Fingerprint &print)
{
    QSet<QString> paths;
    paths.reserve(print.size());
    for (const auto &entry : print)
        paths.insert(entry.first);
    return paths;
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
    QSet<QString> lastPaths;
};

// What one round of commits changed, judged per listener: whether the listener's result could
// differ from the one it last received. The access rules read the caller's users document, roles,
// companies and feature flags, so a change there may take access away from listeners whose
// result would otherwise stay the same: those are all read again, so that they end.
class ListenerHub::Round {
public:
    Round(DocumentEngine *engine, const QSet<QString> &paths) : m_engine(engine), m_paths(paths)
    {
        for (const QString &path : paths) {
            m_changedByCollection[collectionOf(path)].append(path);
            noteAccessSource(path);
        }
    }

    bool affects(const Listener &listener)
    {
        if (mayChangeAccessOf(listener.caller))
            return true;
        if (!listener.isQuery)
            return m_paths.contains(listener.documentPath);
        return parentChanged(listener.query.collectionPath) || touchesResult(listener);
    }

private:
    void noteAccessSource(const QString &path)
    {
        const QStringList segments = path.split(u'/');
        const QString &top = segments.first();
        if (top == u"users")
            m_accessChangedFor.insert(segments.value(1));
        else if (top == u"roles" || top == u"companies" || top == u"feature_flags")
            m_accessChangedForAll = true;
    }

    bool mayChangeAccessOf(const Caller &caller) const
    {
        // The server is never judged by the rules.
        if (caller.isServer())
            return false;
        return m_accessChangedForAll || (!caller.uid.isEmpty() && m_accessChangedFor.contains(caller.uid));
    }

    // The rules of a subcollection may read its parent document (events and their availability).
    bool parentChanged(const QString &collectionPath) const
    {
        const QStringList segments = collectionPath.split(u'/');
        for (qsizetype length = 2; length < segments.size(); length += 2) {
            if (m_paths.contains(segments.first(length).join(u'/')))
                return true;
        }
        return false;
    }

    // A changed document matters when it was in the result, or when it belongs there now.
    bool touchesResult(const Listener &listener)
    {
        const auto changed = m_changedByCollection.constFind(listener.query.collectionPath);
        if (changed == m_changedByCollection.cend())
            return false;
        for (const QString &path : *changed) {
            if (listener.lastPaths.contains(path) || matchesNow(listener.query, path))
                return true;
        }
        return false;
    }

    bool matchesNow(const QuerySpec &query, const QString &path)
    {
        try {
            const std::optional<StoredDocument> &document = current(path);
            return document && query.matches(document->id(), document->data);
        } catch (const BackendError &) {
            // Undecidable here: the listener's own read reports the failure.
            return true;
        }
    }

    // Each changed document is read once per round, whoever listens.
    const std::optional<StoredDocument> &current(const QString &path)
    {
        auto found = m_current.find(path);
        if (found == m_current.end())
            found = m_current.insert(path, m_engine->getUnchecked(path));
        return *found;
    }

    DocumentEngine *m_engine;
    const QSet<QString> &m_paths;
    QHash<QString, QStringList> m_changedByCollection;
    QSet<QString> m_accessChangedFor;
    bool m_accessChangedForAll = false;
    QHash<QString, std::optional<StoredDocument>> m_current;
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
    const QSet<QString> paths = std::exchange(m_pendingPaths, {});
    const QSet<quint64> added = std::exchange(m_pendingNew, {});
    const bool everything = std::exchange(m_refreshAll, false);
    Round round(m_engine, paths);
    QList<quint64> due;
    for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it) {
        if (everything || added.contains(it.key()) || round.affects(*it.value()))
            due << it.key();
    }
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
                ++m_rereadCount;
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
    listener.lastPaths = pathsOf(print);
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
