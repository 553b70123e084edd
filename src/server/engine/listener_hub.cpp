#include "server/engine/listener_hub.h"

#include "server/logging.h"

#include "server/engine/document_engine.h"

#include "protocol/index_key.h"
#include "protocol/resource_path.h"
#include "protocol/result_merge.h"
#include "protocol/value.h"
#include "protocol/value_codec.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace tarvio {

namespace {
// What a delivered result looked like, to tell a real change from a commit that left it equal.
// Commit times only grow, so a path and its update time identify one version of a document, and
// the versions of a result's documents fix the result and its order.
QHash<QString, qint64> versionsOf(const QList<StoredDocument> &documents)
{
    QHash<QString, qint64> versions;
    versions.reserve(documents.size());
    for (const StoredDocument &document : documents)
        versions.insert(document.path, document.updateTime.micros());
    return versions;
}

// Listeners are judged together only when the rules see the same caller: same kind, uid and
// claims.
QString callerKey(const Caller &caller)
{
    return QString::number(int(caller.kind)) % u'|' % caller.uid % u'|'
           % QString::fromLatin1(encodeDocument(caller.claims).toHex());
}

QString documentKey(const QString &path)
{
    return u"doc|" % path;
}

QString collectionOf(const QString &documentPath)
{
    return documentPath.left(documentPath.lastIndexOf(u'/'));
}

// The top-level AND conditions naming one value of a field: a document belongs to the result
// only if it holds each of those values.
void collectEqualities(const Filter &filter, QList<std::pair<FieldPath, QVariant>> &equalities)
{
    if (filter.kind() == Filter::Kind::And) {
        for (const Filter &child : filter.children())
            collectEqualities(child, equalities);
        return;
    }
    if (filter.kind() == Filter::Kind::Field && filter.op() == FilterOp::Equal
        && !filter.path().isDocumentId())
        equalities.append({filter.path(), filter.value()});
}
} // namespace

struct ListenerHub::Listener {
    Caller caller;
    QString callerKey;
    bool isQuery = false;
    QString documentPath;
    QuerySpec query;
    std::shared_ptr<Target> target;
    DocumentCallback onDocument;
    QueryCallback onQuery;
    QueryChangesCallback onChanges;
    ErrorCallback onError;
    bool delivered = false;
    quint64 deliveredVersion = 0;
    // Whether the rules allowed the listener when they last judged it. The rules judge a query
    // by the query itself and by documents a round tells apart (the caller's users document,
    // roles, companies, feature flags, a subcollection's parent), so a query listener is judged
    // again only after a round that touched those; a document listener whenever its document
    // changed, since the rules read the document.
    bool allowed = false;
    // What a listener told only of changes was sent last: the target's `versions` then.
    QHash<QString, qint64> sent;
};

// What the listeners of one query or document share, whoever they are: the result as the last
// round left it. Access is judged per listener, never here.
struct ListenerHub::Target {
    QString key;
    bool isQuery = false;
    QString documentPath;
    QuerySpec query;
    bool inSubcollection = false;
    // The equality condition it is found by in its collection's index.
    std::optional<Condition> condition;
    bool loaded = false;
    QList<StoredDocument> result;
    // The update time of each document in the result, by path.
    QHash<QString, qint64> versions;
    // What the last update of a query's result changed in it.
    std::optional<ResultChanges> lastChanges;
    // Grows whenever the result changes.
    quint64 version = 0;
    QSet<quint64> listeners;
};

// What a round changed in a query's result, worked out from the documents it changed alone.
struct ListenerHub::ResultUpdate {
    QList<StoredDocument> result;
    // The changed documents in the result now, in result order.
    QList<StoredDocument> present;
    // The paths of the result before that are no longer in it.
    QStringList left;
};

// The query targets of one collection, found for a changed document through the value it holds
// in the field of one of their equality conditions; the others are tried one by one. Sets, so
// that a connection closing with thousands of targets on one condition removes each at once.
struct ListenerHub::CollectionTargets {
    QHash<QString, std::pair<FieldPath, int>> fields;
    QHash<Condition, QSet<Target *>> byCondition;
    QSet<Target *> unindexed;

    bool isEmpty() const { return byCondition.isEmpty() && unindexed.isEmpty(); }
    qsizetype sharing(const Condition &condition) const
    {
        const auto it = byCondition.constFind(condition);
        return it == byCondition.cend() ? 0 : it->size();
    }
    QList<Target *> all() const
    {
        QList<Target *> targets = unindexed.values();
        for (const QSet<Target *> &sharing : byCondition)
            targets += sharing.values();
        return targets;
    }
};

// What one round of commits changed. The access rules read the caller's users document, roles,
// companies and feature flags, and a subcollection's rules its parent document, so a change there
// may take access away from listeners whose result stays the same: those are judged again, so
// that they end.
class ListenerHub::Round {
public:
    Round(DocumentEngine *engine, const QSet<QString> &paths) : m_engine(engine), m_paths(paths)
    {
        for (const QString &path : paths) {
            m_changedByCollection[collectionOf(path)].append(path);
            noteAccessSource(path);
        }
    }

    const QSet<QString> &paths() const { return m_paths; }
    const QHash<QString, QStringList> &changedByCollection() const { return m_changedByCollection; }
    bool mayChangeAccess() const { return m_accessChangedForAll || !m_accessChangedFor.isEmpty(); }

    bool mayChangeAccessOf(const Caller &caller) const
    {
        // The server is never judged by the rules.
        if (caller.isServer())
            return false;
        return m_accessChangedForAll || (!caller.uid.isEmpty() && m_accessChangedFor.contains(caller.uid));
    }

    bool parentChanged(const QString &collectionPath) const
    {
        const QStringList segments = collectionPath.split(u'/');
        for (qsizetype length = 2; length < segments.size(); length += 2) {
            if (m_paths.contains(segments.first(length).join(u'/')))
                return true;
        }
        return false;
    }

    // The changed documents someone listens to, read together; a failure leaves them to
    // current(), which reports it.
    void prefetch(const QStringList &paths)
    {
        try {
            const QList<StoredDocument> found = m_engine->getManyUnchecked(paths);
            for (const QString &path : paths)
                m_current.insert(path, std::nullopt);
            for (const StoredDocument &document : found)
                m_current.insert(document.path, document);
        } catch (const BackendError &) {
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

    // The result after the round, from the one before and the documents the round changed;
    // nullopt when a document outside the last result could have moved in: a member left a
    // result that was cut at its limit.
    // `changedPaths` are those of the round that were in the result or may belong there now.
    std::optional<ResultUpdate> updatedResult(const Target &target, const QSet<QString> &changedPaths)
    {
        const QuerySpec &query = target.query;
        const bool cut = query.limit && target.result.size() >= *query.limit;
        if (cut && std::any_of(changedPaths.cbegin(), changedPaths.cend(),
                               [&](const QString &path) { return target.versions.contains(path); }))
            return std::nullopt;
        ResultUpdate update;
        for (const QString &path : changedPaths) {
            const std::optional<StoredDocument> &document = current(path);
            if (document && query.matches(document->id(), document->data))
                update.present << *document;
        }
        update.result = mergeResult(target.result, query, changedPaths, update.present);
        QSet<QString> pushedOut;
        if (query.limit && update.result.size() > *query.limit) {
            const qsizetype excess = update.result.size() - *query.limit;
            const qsizetype from = query.limitToLast ? 0 : *query.limit;
            for (qsizetype i = from; i < from + excess; ++i)
                pushedOut.insert(update.result.at(i).path);
            update.result.remove(from, excess);
        }
        update.present.removeIf([&](const StoredDocument &document) { return pushedOut.contains(document.path); });
        const QList<OrderBy> order = query.effectiveOrder();
        std::sort(update.present.begin(), update.present.end(), [&](const StoredDocument &a, const StoredDocument &b) {
            return QuerySpec::compareInOrder(order, a.idView(), a.data, b.idView(), b.data) < 0;
        });
        QSet<QString> present;
        for (const StoredDocument &document : std::as_const(update.present))
            present.insert(document.path);
        for (const QString &path : changedPaths) {
            if (target.versions.contains(path) && !present.contains(path))
                update.left << path;
        }
        for (const QString &path : std::as_const(pushedOut)) {
            if (target.versions.contains(path) && !changedPaths.contains(path))
                update.left << path;
        }
        return update;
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
    return add(listener, caller, std::move(onError), [&]() -> QString {
        listener->documentPath = requireDocumentPath(path).toString();
        return documentKey(listener->documentPath);
    });
}

quint64 ListenerHub::listenQuery(const Caller &caller, const QuerySpec &query,
                                 QueryCallback onChange, ErrorCallback onError)
{
    auto listener = std::make_shared<Listener>();
    listener->onQuery = std::move(onChange);
    return addQuery(listener, caller, query, std::move(onError));
}

quint64 ListenerHub::listenQueryChanges(const Caller &caller, const QuerySpec &query,
                                        QueryChangesCallback onChanges, ErrorCallback onError)
{
    auto listener = std::make_shared<Listener>();
    listener->onChanges = std::move(onChanges);
    return addQuery(listener, caller, query, std::move(onError));
}

quint64 ListenerHub::addQuery(const std::shared_ptr<Listener> &listener, const Caller &caller,
                              const QuerySpec &query, ErrorCallback onError)
{
    listener->isQuery = true;
    return add(listener, caller, std::move(onError), [&]() -> QString {
        query.validate();
        if (!caller.isServer())
            requireUnreservedPath(query.collectionPath);
        listener->query = query;
        listener->query.collectionPath = requireCollectionPath(query.collectionPath).toString();
        return u"query|" % listener->query.canonicalKey();
    });
}

quint64 ListenerHub::add(const std::shared_ptr<Listener> &listener, const Caller &caller,
                         ErrorCallback onError, const std::function<QString()> &targetKey)
{
    listener->onError = std::move(onError);
    const quint64 id = m_nextId++;
    m_listeners.insert(id, listener);
    QString key;
    try {
        key = targetKey();
    } catch (const BackendError &error) {
        // Bad targets fail like read errors: through the error callback, from the event loop.
        QTimer::singleShot(0, this, [this, id, error] { fail(id, error); });
        return id;
    }
    setCaller(*listener, caller);
    listener->target = targetFor(*listener, key);
    listener->target->listeners.insert(id);
    queue(id, true);
    schedule();
    return id;
}

std::shared_ptr<ListenerHub::Target> ListenerHub::targetFor(const Listener &listener, const QString &key)
{
    std::shared_ptr<Target> &target = m_targets[key];
    if (target)
        return target;
    target = std::make_shared<Target>();
    target->key = key;
    target->isQuery = listener.isQuery;
    target->documentPath = listener.documentPath;
    target->query = listener.query;
    target->inSubcollection = listener.isQuery && listener.query.collectionPath.contains(u'/');
    if (target->isQuery)
        indexTarget(*target);
    return target;
}

void ListenerHub::indexTarget(Target &target)
{
    CollectionTargets &targets = m_collections[target.query.collectionPath];
    QList<std::pair<FieldPath, QVariant>> equalities;
    if (target.query.filter)
        collectEqualities(*target.query.filter, equalities);
    if (equalities.isEmpty()) {
        targets.unindexed.insert(&target);
        return;
    }
    // The condition the fewest targets share tells best which of them a document can reach.
    std::optional<Condition> narrowest;
    const FieldPath *field = nullptr;
    for (const auto &[path, value] : std::as_const(equalities)) {
        Condition condition{path.canonical(), indexKey(value)};
        if (!narrowest || targets.sharing(condition) < targets.sharing(*narrowest)) {
            narrowest = std::move(condition);
            field = &path;
        }
    }
    targets.byCondition[*narrowest].insert(&target);
    std::pair<FieldPath, int> &use = targets.fields[narrowest->first];
    use.first = *field;
    ++use.second;
    target.condition = narrowest;
}

void ListenerHub::dropTarget(Target &target)
{
    m_targets.remove(target.key);
    if (!target.isQuery)
        return;
    for (auto it = target.versions.cbegin(); it != target.versions.cend(); ++it)
        dropHolder(it.key(), target);
    const auto targets = m_collections.find(target.query.collectionPath);
    if (target.condition) {
        const auto sharing = targets->byCondition.find(*target.condition);
        sharing->remove(&target);
        if (sharing->isEmpty())
            targets->byCondition.erase(sharing);
        const auto use = targets->fields.find(target.condition->first);
        if (--use->second == 0)
            targets->fields.erase(use);
    } else {
        targets->unindexed.remove(&target);
    }
    if (targets->isEmpty())
        m_collections.erase(targets);
}

void ListenerHub::dropHolder(const QString &path, Target &target)
{
    const auto holders = m_resultHolders.find(path);
    if (holders == m_resultHolders.end())
        return;
    holders->remove(&target);
    if (holders->isEmpty())
        m_resultHolders.erase(holders);
}

void ListenerHub::setResult(Target &target, QList<StoredDocument> result)
{
    QHash<QString, qint64> versions = versionsOf(result);
    if (target.loaded && versions == target.versions)
        return;
    if (target.isQuery) {
        for (auto it = target.versions.cbegin(); it != target.versions.cend(); ++it) {
            if (!versions.contains(it.key()))
                dropHolder(it.key(), target);
        }
        for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
            if (!target.versions.contains(it.key()))
                m_resultHolders[it.key()].insert(&target);
        }
    }
    target.lastChanges.reset();
    if (target.loaded && target.isQuery)
        target.lastChanges = difference(target.versions, result, versions);
    target.versions = std::move(versions);
    target.result = std::move(result);
    target.loaded = true;
    ++target.version;
}

// The same as setResult with the result an update left, touching only what the update changed:
// a round usually changes one document of a result of thousands.
void ListenerHub::applyUpdate(Target &target, ResultUpdate update)
{
    ResultChanges changes;
    for (const StoredDocument &document : std::as_const(update.present)) {
        const auto before = target.versions.constFind(document.path);
        if (before == target.versions.cend() || *before != document.updateTime.micros())
            changes.documents << document;
    }
    if (changes.documents.isEmpty() && update.left.isEmpty())
        return;
    for (const QString &path : std::as_const(update.left)) {
        target.versions.remove(path);
        dropHolder(path, target);
    }
    for (const StoredDocument &document : std::as_const(changes.documents)) {
        const auto version = target.versions.find(document.path);
        if (version == target.versions.end()) {
            target.versions.insert(document.path, document.updateTime.micros());
            m_resultHolders[document.path].insert(&target);
        } else {
            *version = document.updateTime.micros();
        }
    }
    changes.removed = std::move(update.left);
    changes.removed.sort();
    target.lastChanges = std::move(changes);
    target.result = std::move(update.result);
    ++target.version;
}

void ListenerHub::setCaller(Listener &listener, const Caller &caller)
{
    listener.caller = caller;
    listener.callerKey = callerKey(caller);
    listener.allowed = false;
}

void ListenerHub::remove(quint64 id)
{
    const std::shared_ptr<Listener> listener = m_listeners.take(id);
    m_due.remove(id);
    if (!listener || !listener->target)
        return;
    listener->target->listeners.remove(id);
    if (listener->target->listeners.isEmpty())
        dropTarget(*listener->target);
}

void ListenerHub::changeCaller(quint64 id, const Caller &caller)
{
    const std::shared_ptr<Listener> listener = m_listeners.value(id);
    if (!listener || !listener->target)
        return;
    setCaller(*listener, caller);
    queue(id, true);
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
    // Gathers every commit of this turn of the event loop into one round.
    QTimer::singleShot(0, this, &ListenerHub::deliverPending);
}

void ListenerHub::deliverPending()
{
    m_scheduled = false;
    const QSet<QString> paths = std::exchange(m_pendingPaths, {});
    const bool everything = std::exchange(m_refreshAll, false);
    applyChanges(paths, everything);
    serveDue();
}

// Brings the targets up to date and queues the listeners that may be owed a delivery.
void ListenerHub::applyChanges(const QSet<QString> &paths, bool everything)
{
    if (everything) {
        const QList<std::shared_ptr<Target>> targets = m_targets.values();
        for (const std::shared_ptr<Target> &target : targets) {
            if (!target->loaded || m_targets.value(target->key) != target)
                continue;
            try {
                reload(*target);
            } catch (const BackendError &error) {
                failTarget(*target, error);
            }
        }
        for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it)
            queue(it.key(), true);
        return;
    }
    if (paths.isEmpty())
        return;
    Round round(m_engine, paths);
    QList<std::shared_ptr<Target>> changed;
    QStringList heard;
    for (const QString &path : paths) {
        std::shared_ptr<Target> target = m_targets.value(documentKey(path));
        if (target)
            changed << target;
        if (target || m_collections.contains(collectionOf(path)))
            heard << path;
    }
    round.prefetch(heard);
    const AffectedQueries affected = affectedQueries(round);
    for (auto it = affected.cbegin(); it != affected.cend(); ++it)
        changed << m_targets.value(it.key()->key);
    // Failures end listeners, whose callbacks may end others: each target is checked still there.
    for (const std::shared_ptr<Target> &target : std::as_const(changed)) {
        if (m_targets.value(target->key) != target)
            continue;
        if (target->isQuery)
            updateQuery(*target, round, affected.value(target.get()));
        else
            updateDocument(*target, round);
    }
    if (round.mayChangeAccess()) {
        for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it) {
            if (round.mayChangeAccessOf(it.value()->caller))
                queue(it.key(), true);
        }
    }
    for (const std::shared_ptr<Target> &target : std::as_const(m_targets)) {
        if (target->inSubcollection && round.parentChanged(target->query.collectionPath))
            queueListenersOf(*target, true);
    }
}

ListenerHub::AffectedQueries ListenerHub::affectedQueries(Round &round)
{
    AffectedQueries affected;
    const QHash<QString, QStringList> &changed = round.changedByCollection();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        const auto targets = m_collections.constFind(it.key());
        if (targets == m_collections.cend())
            continue;
        for (const QString &path : it.value()) {
            // A document that was in a result matters, and so does one that belongs there now.
            for (Target *target : m_resultHolders.value(path))
                affected[target].insert(path);
            addMatching(round, path, *targets, affected);
        }
    }
    return affected;
}

void ListenerHub::addMatching(Round &round, const QString &path, const CollectionTargets &targets,
                              AffectedQueries &affected)
{
    std::optional<StoredDocument> document;
    try {
        document = round.current(path);
    } catch (const BackendError &) {
        // Undecidable here: the targets' own reads report the failure.
        for (Target *target : targets.all())
            affected[target].insert(path);
        return;
    }
    if (!document)
        return;
    const auto addIfMatching = [&](Target *target) {
        if (target->query.matches(document->id(), document->data))
            affected[target].insert(path);
    };
    for (auto field = targets.fields.cbegin(); field != targets.fields.cend(); ++field) {
        const std::optional<QVariant> value = valueAt(document->data, field->first);
        if (!value)
            continue;
        const Condition condition{field.key(), indexKey(*value)};
        const auto sharing = targets.byCondition.constFind(condition);
        if (sharing == targets.byCondition.cend())
            continue;
        for (Target *target : *sharing)
            addIfMatching(target);
    }
    for (Target *target : targets.unindexed)
        addIfMatching(target);
}

void ListenerHub::updateDocument(Target &target, Round &round)
{
    try {
        const std::optional<StoredDocument> &document = round.current(target.documentPath);
        setResult(target, document ? QList<StoredDocument>{*document} : QList<StoredDocument>{});
    } catch (const BackendError &error) {
        failTarget(target, error);
        return;
    }
    queueListenersOf(target, false);
}

void ListenerHub::updateQuery(Target &target, Round &round, const QSet<QString> &changedPaths)
{
    // A target still waiting for its first read gets everything then.
    if (!target.loaded)
        return;
    try {
        std::optional<ResultUpdate> update = round.updatedResult(target, changedPaths);
        if (update)
            applyUpdate(target, std::move(*update));
        else
            reload(target);
    } catch (const BackendError &error) {
        failTarget(target, error);
        return;
    }
    queueListenersOf(target, false);
}

void ListenerHub::reload(Target &target)
{
    if (target.isQuery) {
        setResult(target, m_engine->queryUnchecked(target.query));
        return;
    }
    const std::optional<StoredDocument> document = m_engine->getUnchecked(target.documentPath);
    setResult(target, document ? QList<StoredDocument>{*document} : QList<StoredDocument>{});
}

void ListenerHub::queueListenersOf(const Target &target, bool recheckAccess)
{
    for (quint64 id : target.listeners)
        queue(id, recheckAccess);
}

void ListenerHub::queue(quint64 id, bool recheckAccess)
{
    const auto due = m_due.find(id);
    if (due != m_due.end()) {
        *due = *due || recheckAccess;
        return;
    }
    m_due.insert(id, recheckAccess);
    m_dueOrder.push_back(id);
}

// What serving listeners learnt in one turn, while no target changes: which callers and targets
// were brought up to date, and what the rules said of each.
struct ListenerHub::Turn {
    QSet<QString> counted;
    QHash<QString, std::optional<BackendError>> verdicts;
};

void ListenerHub::serveDue()
{
    Turn turn;
    // The rules read each caller's users document for every listener they judge.
    const DocumentEngine::ReadCacheScope cachedReads(*m_engine);
    QElapsedTimer clock;
    clock.start();
    for (int served = 0; !m_dueOrder.empty();) {
        if (served >= kListenersPerTurn && clock.hasExpired(kTurnBudgetMs))
            break;
        const quint64 id = m_dueOrder.front();
        m_dueOrder.pop_front();
        if (!m_due.contains(id))
            continue;
        ++served;
        serve(id, turn);
    }
    if (!m_dueOrder.empty())
        schedule();
}

void ListenerHub::serve(quint64 id, Turn &turn)
{
    const bool recheckAccess = m_due.take(id);
    const std::shared_ptr<Listener> listener = m_listeners.value(id);
    if (!listener)
        return;
    const std::shared_ptr<Target> target = listener->target;
    const QString pair = listener->callerKey % u'|' % target->key;
    if (!turn.counted.contains(pair)) {
        turn.counted.insert(pair);
        ++m_rereadCount;
    }
    try {
        if (!target->loaded)
            reload(*target);
    } catch (const BackendError &error) {
        failTarget(*target, error);
        return;
    }
    const bool changed = !listener->delivered || listener->deliveredVersion != target->version;
    if (!changed && !recheckAccess)
        return;
    if (!recheckAccess && listener->isQuery && listener->allowed) {
        deliver(*listener);
        return;
    }
    auto verdict = turn.verdicts.find(pair);
    if (verdict == turn.verdicts.end()) {
        try {
            authorize(*listener);
            verdict = turn.verdicts.insert(pair, std::nullopt);
        } catch (const BackendError &error) {
            verdict = turn.verdicts.insert(pair, error);
        }
    }
    if (*verdict) {
        fail(id, **verdict);
        return;
    }
    listener->allowed = true;
    if (changed)
        deliver(*listener);
}

void ListenerHub::authorize(const Listener &listener)
{
    if (listener.isQuery) {
        m_engine->accessPolicy().authorizeQuery(listener.caller, listener.query);
        return;
    }
    const QList<StoredDocument> &result = listener.target->result;
    const std::optional<StoredDocument> document =
        result.isEmpty() ? std::nullopt : std::optional<StoredDocument>(result.first());
    m_engine->accessPolicy().authorizeGet(listener.caller, listener.documentPath, document);
}

void ListenerHub::deliver(Listener &listener)
{
    const Target &target = *listener.target;
    if (listener.onChanges) {
        const ResultChanges changes = changesFor(listener);
        listener.delivered = true;
        listener.deliveredVersion = target.version;
        listener.sent = target.versions;
        listener.onChanges(changes);
        return;
    }
    listener.delivered = true;
    listener.deliveredVersion = target.version;
    if (listener.isQuery)
        listener.onQuery(target.result);
    else
        listener.onDocument(target.result.isEmpty() ? std::nullopt
                                                    : std::optional<StoredDocument>(target.result.first()));
}

ListenerHub::ResultChanges ListenerHub::changesFor(const Listener &listener)
{
    const Target &target = *listener.target;
    if (!listener.delivered) {
        ResultChanges changes;
        changes.complete = true;
        changes.documents = target.result;
        return changes;
    }
    // Most listeners had the version just before: what that update changed is what they miss.
    if (listener.deliveredVersion + 1 == target.version && target.lastChanges)
        return *target.lastChanges;
    return difference(listener.sent, target.result, target.versions);
}

ListenerHub::ResultChanges ListenerHub::difference(const QHash<QString, qint64> &before,
                                                   const QList<StoredDocument> &after,
                                                   const QHash<QString, qint64> &afterVersions)
{
    ResultChanges changes;
    for (const StoredDocument &document : after) {
        const auto sent = before.constFind(document.path);
        if (sent == before.cend() || *sent != document.updateTime.micros())
            changes.documents << document;
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!afterVersions.contains(it.key()))
            changes.removed << it.key();
    }
    changes.removed.sort();
    return changes;
}

void ListenerHub::failTarget(Target &target, const BackendError &error)
{
    const QList<quint64> ids = target.listeners.values();
    for (quint64 id : ids)
        fail(id, error);
}

void ListenerHub::fail(quint64 id, const BackendError &error)
{
    const std::shared_ptr<Listener> listener = m_listeners.value(id);
    if (!listener)
        return;
    remove(id);
    qCDebug(lcServer) << "listener ended:" << error.toString();
    if (listener->onError)
        listener->onError(error);
}

} // namespace tarvio
