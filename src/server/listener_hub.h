#pragma once

#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/stored_document.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace tarvio {

class DocumentEngine;

// Live listeners on documents and queries. After commits it re-reads what a listener watches
// only when a changed document could change its result, and calls back only when the result
// differs from the one last delivered. Listeners of the same query by the same caller share one
// read.
class ListenerHub : public QObject {
    Q_OBJECT
public:
    using DocumentCallback = std::function<void(const std::optional<StoredDocument> &)>;
    using QueryCallback = std::function<void(const QList<StoredDocument> &)>;
    using ErrorCallback = std::function<void(const BackendError &)>;

    explicit ListenerHub(DocumentEngine *engine, QObject *parent = nullptr);
    ~ListenerHub() override;

    // Callbacks run from the event loop, the first one with the current state.
    quint64 listenDocument(const Caller &caller, const QString &path, DocumentCallback onChange,
                           ErrorCallback onError);
    quint64 listenQuery(const Caller &caller, const QuerySpec &query, QueryCallback onChange,
                        ErrorCallback onError);
    void remove(quint64 id);
    // The listener continues for another identity: what it watches is read again under the
    // access rules for that caller, and delivered when it differs from what was last delivered.
    void changeCaller(quint64 id, const Caller &caller);
    qsizetype listenerCount() const { return m_listeners.size(); }
    // Reads made for listeners so far (shared reads count once): what rounds of commits cost.
    quint64 rereadCount() const { return m_rereadCount; }

    // Paths and update times of a result, compared to skip deliveries that would repeat one.
    using Fingerprint = QList<std::pair<QString, qint64>>;

private:
    struct Listener;
    class Round;
    struct ReadResult {
        QList<StoredDocument> documents;
        Fingerprint fingerprint;
    };
    quint64 add(const std::shared_ptr<Listener> &listener, const Caller &caller,
                ErrorCallback onError, const std::function<void()> &setTarget);
    static void setCaller(Listener &listener, const Caller &caller);
    void noteChanges(const QStringList &paths);
    void schedule();
    void deliverPending();
    void refresh(const QList<quint64> &ids);
    QList<StoredDocument> read(const Listener &listener);
    void deliver(Listener &listener, const QList<StoredDocument> &result, const Fingerprint &print);
    void fail(quint64 id, const BackendError &error);

    DocumentEngine *m_engine;
    quint64 m_nextId = 1;
    QHash<quint64, std::shared_ptr<Listener>> m_listeners;
    QSet<QString> m_pendingPaths;
    QSet<quint64> m_pendingNew;
    bool m_refreshAll = false;
    bool m_scheduled = false;
    quint64 m_rereadCount = 0;
};

} // namespace tarvio
