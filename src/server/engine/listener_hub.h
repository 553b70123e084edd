#pragma once

#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/stored_document.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tarvio {

class DocumentEngine;

// Live listeners on documents and queries. Listeners of the same query or document share one
// result, kept up to date from the documents each round of commits changed, without reading the
// rest again where it can; each listener's caller is still judged by the access rules alone, and
// called back only when the result differs from the one it last received.
class ListenerHub : public QObject {
    Q_OBJECT
public:
    using DocumentCallback = std::function<void(const std::optional<StoredDocument> &)>;
    using QueryCallback = std::function<void(const QList<StoredDocument> &)>;
    using ErrorCallback = std::function<void(const BackendError &)>;

    // What changed in a query's result since the listener's last delivery.
    struct ResultChanges {
        // The first delivery: `documents` is the whole result, in order.
        bool complete = false;
        // Otherwise the documents that entered the result or changed, in result order.
        QList<StoredDocument> documents;
        // Paths that left the result, sorted.
        QStringList removed;
    };
    using QueryChangesCallback = std::function<void(const ResultChanges &)>;

    // Listeners served in one turn of the event loop; the rest wait for the next turns, so that
    // a large round of deliveries never holds up the commits arriving meanwhile.
    // At least this many, and more while the turn is shorter than kTurnBudgetMs.
    static constexpr int kListenersPerTurn = 64;
    static constexpr int kTurnBudgetMs = 5;

    explicit ListenerHub(DocumentEngine *engine, QObject *parent = nullptr);
    ~ListenerHub() override;

    // Callbacks run from the event loop, the first one with the current state.
    quint64 listenDocument(const Caller &caller, const QString &path, DocumentCallback onChange,
                           ErrorCallback onError);
    quint64 listenQuery(const Caller &caller, const QuerySpec &query, QueryCallback onChange,
                        ErrorCallback onError);
    // The same as listenQuery, told only what changed: for listeners far away, who would
    // otherwise be sent the whole result again after every change. Applying the changes to
    // what was received, then arranging it by the query, gives the result.
    quint64 listenQueryChanges(const Caller &caller, const QuerySpec &query,
                               QueryChangesCallback onChanges, ErrorCallback onError);
    void remove(quint64 id);
    // The listener continues for another identity: it is judged again under the access rules for
    // that caller, and told the result when it differs from what was last delivered.
    void changeCaller(quint64 id, const Caller &caller);
    qsizetype listenerCount() const { return m_listeners.size(); }
    // Listener results brought up to date so far, listeners of one caller and target counting
    // once per turn: what rounds of commits cost.
    quint64 rereadCount() const { return m_rereadCount; }

private:
    struct Listener;
    struct Target;
    struct ResultUpdate;
    struct CollectionTargets;
    class Round;
    struct Turn;
    using Condition = std::pair<QString, QByteArray>;

    quint64 addQuery(const std::shared_ptr<Listener> &listener, const Caller &caller,
                     const QuerySpec &query, ErrorCallback onError);
    quint64 add(const std::shared_ptr<Listener> &listener, const Caller &caller,
                ErrorCallback onError, const std::function<QString()> &targetKey);
    std::shared_ptr<Target> targetFor(const Listener &listener, const QString &key);
    void indexTarget(Target &target);
    void dropTarget(Target &target);
    void dropHolder(const QString &path, Target &target);
    void setResult(Target &target, QList<StoredDocument> result);
    void applyUpdate(Target &target, ResultUpdate update);
    static void setCaller(Listener &listener, const Caller &caller);
    void noteChanges(const QStringList &paths);
    void schedule();
    void deliverPending();
    void applyChanges(const QSet<QString> &paths, bool everything);
    // The query targets a round may change, each with the changed paths that concern it.
    using AffectedQueries = QHash<Target *, QSet<QString>>;
    AffectedQueries affectedQueries(Round &round);
    void addMatching(Round &round, const QString &path, const CollectionTargets &targets,
                     AffectedQueries &affected);
    void updateDocument(Target &target, Round &round);
    void updateQuery(Target &target, Round &round, const QSet<QString> &changedPaths);
    void reload(Target &target);
    void queueListenersOf(const Target &target, bool recheckAccess);
    void queue(quint64 id, bool recheckAccess);
    void serveDue();
    void serve(quint64 id, Turn &turn);
    void authorize(const Listener &listener);
    void deliver(Listener &listener);
    static ResultChanges changesFor(const Listener &listener);
    static ResultChanges difference(const QHash<QString, qint64> &before,
                                    const QList<StoredDocument> &after,
                                    const QHash<QString, qint64> &afterVersions);
    void failTarget(Target &target, const BackendError &error);
    void fail(quint64 id, const BackendError &error);

    DocumentEngine *m_engine;
    quint64 m_nextId = 1;
    QHash<quint64, std::shared_ptr<Listener>> m_listeners;
    QHash<QString, std::shared_ptr<Target>> m_targets;
    QHash<QString, CollectionTargets> m_collections;
    // Query targets whose last result holds a document: they change when it does.
    QHash<QString, QSet<Target *>> m_resultHolders;
    QSet<QString> m_pendingPaths;
    bool m_refreshAll = false;
    bool m_scheduled = false;
    // Listeners waiting to be served, in order, with whether their access is to be judged again.
    std::deque<quint64> m_dueOrder;
    QHash<quint64, bool> m_due;
    quint64 m_rereadCount = 0;
};

} // namespace tarvio
