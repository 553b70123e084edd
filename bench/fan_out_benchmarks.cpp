/*
 * Measures two costs of having many live queries: bringing one commit to 1,000 listeners, and
 * removing 5,000 listeners one after another. The delivery benchmarks go through the client API on
 * a fixture that is built once for each kind of query and kept between runs; an iteration commits
 * a new revision of one document and runs an event loop until the last listener has seen it. The
 * removal benchmark calls the hub directly on a server of its own. The kept fixtures hold Qt
 * objects and are closed by releaseFanOutFixtures.
 */
#include "benchmarks.h"
#include "work_sessions.h"

#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "server/engine/listener_hub.h"
#include "server/server_core.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {

constexpr int kListeners = 1000;
constexpr int kDocuments = 100;
// A notification that never comes ends the benchmark with an error instead of hanging the run.
constexpr int kDeliveryTimeoutMs = 60000;
const QString kCollection = u"crew"_s;
const QString kHotId = u"hot"_s;

// 1,000 live queries on one collection of 100 sessions; every commit changes a document that
// all of them contain. Either all listeners ask the same query (the hub reads once for all) or
// each asks its own (one read per listener).
class FanOutFixture {
public:
    explicit FanOutFixture(bool distinctQueries)
        : m_core(ServerCore::Options{m_dir.path(), true}), m_connector(&m_core), m_documents(&m_connector),
          m_seen(kListeners, -1)
    {
        // The documents are stored before anyone listens, so the first snapshots carry revision 0.
        // Waiting for them here keeps them out of the first timed commit.
        fill();
        for (int j = 0; j < kListeners; ++j)
            m_subscriptions.push_back(listen(j, distinctQueries));
        waitForAll();
    }

    // Commits a new revision of the shared document and returns once every listener saw it.
    void commitAndWait()
    {
        // Both counters change before the commit, because hotData writes m_revision and
        // noteSnapshot compares with it, perhaps while the commit is still running.
        ++m_revision;
        m_reached = 0;
        m_core.documents().commit(Caller::server(), {Write::set(kCollection % u'/' % kHotId, hotData())});
        waitForAll();
    }

private:
    QVariantMap hotData() const
    {
        QVariantMap data = workSession(0, 1);
        data[u"companyId"_s] = u"c1"_s;
        data[u"rev"_s] = m_revision;
        return data;
    }

    void fill()
    {
        QList<Write> writes{Write::set(kCollection % u'/' % kHotId, hotData())};
        // Starts at 1 since the hot document is the first of the 100. They all belong to "c1" and
        // so match every listener's query.
        for (int i = 1; i < kDocuments; ++i) {
            QVariantMap data = workSession(i, 10);
            data[u"companyId"_s] = u"c1"_s;
            writes.append(Write::set(sessionPath(kCollection, i), data));
        }
        m_core.documents().commit(Caller::server(), writes);
    }

    Subscription listen(int j, bool distinctQueries)
    {
        Query query = m_documents.collection(kCollection).where(u"companyId"_s, Op::Equal, u"c1"_s);
        // The limits run from 100 for j = 0 to 1,099 for j = 999, never below the 100 documents,
        // so none is cut off.
        if (distinctQueries)
            query = query.limit(kDocuments + j); // a different query, the same result
        return query.listen(&m_context, [this, j](const QuerySnapshot &snapshot) {
            noteSnapshot(j, snapshot);
        });
    }

    void noteSnapshot(int j, const QuerySnapshot &snapshot)
    {
        // Counts a listener once for each revision: changes to other documents, older revisions
        // that arrive late and repeats are passed over.
        for (const DocumentChange &change : snapshot.docChanges()) {
            if (change.document.id() != kHotId
                || change.document.get(u"rev"_s).toLongLong() != m_revision || m_seen[j] == m_revision)
                continue;
            m_seen[j] = m_revision;
            if (++m_reached == kListeners)
                m_loop.quit();
        }
    }

    void waitForAll()
    {
        // Needed when the last snapshot arrived before the loop began: quit() has no effect on a
        // loop that is not running, and the wait would last until the timeout.
        if (m_reached == kListeners)
            return;
        QTimer timeout;
        timeout.setSingleShot(true);
        // Exit code 1 tells the timeout from the 0 of quit().
        QObject::connect(&timeout, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
        timeout.start(kDeliveryTimeoutMs);
        if (m_loop.exec() != 0)
            throw std::runtime_error("only " + std::to_string(m_reached) + " listeners got the change");
    }

    // The order matters: each of the core, the connector and the documents is built from the
    // member before it, and destruction runs backwards, so the subscriptions end while the server
    // still exists and the directory goes last.
    QTemporaryDir m_dir;
    ServerCore m_core;
    EmbeddedConnector m_connector;
    Documents m_documents;
    QObject m_context;
    QEventLoop m_loop;
    std::vector<Subscription> m_subscriptions;
    std::vector<qint64> m_seen;
    qint64 m_revision = 0;
    int m_reached = 0;
};

// Returns the slot itself, so that fanOut can fill it and releaseFanOutFixtures can empty it.
std::unique_ptr<FanOutFixture> &fixture(bool distinctQueries)
{
    static std::unique_ptr<FanOutFixture> shared;
    static std::unique_ptr<FanOutFixture> distinct;
    return distinctQueries ? distinct : shared;
}

void fanOut(benchmark::State &state, bool distinctQueries)
{
    guarded(state, [&] {
        auto &slot = fixture(distinctQueries);
        // Built outside the timed loop. If the constructor throws, the slot stays empty and the
        // next run tries again.
        if (!slot)
            slot = std::make_unique<FanOutFixture>(distinctQueries);
        for (auto _ : state)
            slot->commitAndWait();
    });
    // An item is one delivery to one listener, so both kinds of query compare per listener.
    state.SetItemsProcessed(state.iterations() * kListeners);
}

constexpr int kDroppedListeners = 5000;

// A connection closing with thousands of query listeners: either all on one equality condition
// (distinct queries through their limits) or each on a condition of its own. The removal costs
// the same per listener either way.
void dropListeners(benchmark::State &state, bool oneCondition)
{
    guarded(state, [&] {
        QTemporaryDir dir;
        ServerCore core(ServerCore::Options{dir.path(), true});
        ListenerHub &hub = core.listeners();
        std::vector<quint64> ids;
        for (auto _ : state) {
            // Only the removals are timed; registering the listeners again for each iteration is
            // not.
            state.PauseTiming();
            for (int i = 0; i < kDroppedListeners; ++i) {
                QuerySpec query;
                query.collectionPath = kCollection;
                // With one condition the listeners differ by limits of 1 to 5,000; otherwise by
                // channels "0" to "4999", all with limit 10.
                query.filter = Filter::field(u"channel"_s, FilterOp::Equal,
                                             oneCondition ? u"uno"_s : QString::number(i));
                query.limit = oneCondition ? i + 1 : 10;
                ids.push_back(hub.listenQuery(Caller::server(), query, [](const QList<StoredDocument> &) {},
                                              [](const BackendError &) {}));
            }
            state.ResumeTiming();
            for (quint64 id : ids)
                hub.remove(id);
            // Without this the next iteration would remove the old ids again along with the new
            // ones.
            ids.clear();
        }
    });
    state.SetItemsProcessed(state.iterations() * kDroppedListeners);
}

} // namespace

void registerFanOutBenchmarks()
{
    using namespace names;
    benchmark::RegisterBenchmark(kFanOutShared, fanOut, false)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(kFanOutDistinct, fanOut, true)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(kDropOneCondition, dropListeners, true)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(kDropDistinctConditions, dropListeners, false)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
}

void releaseFanOutFixtures()
{
    fixture(false).reset();
    fixture(true).reset();
}

} // namespace tarvio::bench
