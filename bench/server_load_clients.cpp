/*
 * Simulates many programs that sign in to one server, each listening to a few channels of one
 * collection and writing documents to it, and measures how long commits and deliveries take.
 * LoadPlan works out from plain indexes who listens and writes where, so clients need no agreement
 * among themselves. A ClientGroup is driven in the order prepare(), startWriting(), stop(). Its
 * LoadClients do the work in coroutines on the group's thread and keep their own samples, which
 * stop() merges before it destroys them. Other threads follow the run through atomic counters.
 */
#include "server_load_clients.h"

#include "backend/documents.h"
#include "backend/remote_connector.h"
#include "protocol/timestamp.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QPointer>

#include <chrono>

#include <exception>

namespace tarvio::bench {

namespace {

// A description long enough to give each document the size of a real appointment.
const QString kNotes = QStringLiteral(
    "Sopralluogo presso il cliente: verifica dell'impianto, foto dei contatori e firma del "
    "responsabile sul verbale di intervento.");

// A write is tried again after a lost connection, as often as this.
constexpr int kWriteAttempts = 5;
// The wait ends after this time even if the connection is still down. The write is then tried
// again and uses up one more attempt.
constexpr std::chrono::seconds kReconnectWait{60};

// Needs a non-null error, since rethrowing an empty exception pointer is undefined; writeAll()
// tests for that first. An exception of another type counts as not worth a retry.
bool isUnavailable(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.code() == ErrorCode::Unavailable;
    } catch (...) {
    }
    return false;
}

qint64 nowUs()
{
    return Timestamp::now().micros();
}

// Needs a non-null error as well. An exception of neither type is not caught here and passes on to
// the caller.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.toString();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

// The pause after attempt n is 50 * n ms, from 50 up to 1000, so the pauses of a client that is
// always turned away add up to 10.5 seconds.
constexpr int kSignInAttempts = 20;

// Accepts a null error, unlike isUnavailable(): the sign-in loop asks after a success too, and the
// false it gets then ends the loop.
bool isServerBusy(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.code() == ErrorCode::ResourceExhausted;
    } catch (...) {
    }
    return false;
}

} // namespace

// ---- LoadPlan

QString LoadPlan::email(int client) const
{
    return QStringLiteral("carico%1@tarvio.invalid").arg(client);
}

int LoadPlan::listenerChannel(int client, int listener) const
{
    // Consecutive numbering modulo the channels: a channel's listeners belong to different
    // clients as long as channels >= listenersPerClient.
    return (client * listenersPerClient + listener) % channels;
}

int LoadPlan::writesOf(int client) const
{
    // The first clients take one write each of the remainder, so the shares add up to `writes`: 10
    // writes over 4 clients give 3, 3, 2 and 2.
    return writes / clients + (client < writes % clients ? 1 : 0);
}

int LoadPlan::writeChannel(int client, int write) const
{
    // A client's successive writes go to successive channels and wrap around. As 37 and the
    // default 200 channels have no common factor, 200 clients start on 200 different channels:
    // client 3 on 111, client 6 on 222 % 200 = 22.
    return (client * 37 + write) % channels;
}

// Depends on the two indexes alone, so a write sent again after a lost connection sets the same
// document instead of adding a second one.
QString LoadPlan::documentId(int client, int write) const
{
    return QStringLiteral("c%1-w%2").arg(client).arg(write);
}

QVariantMap LoadPlan::document(int client, int write) const
{
    QVariantMap data;
    data.insert(QStringLiteral("companyId"), companyId());
    data.insert(QStringLiteral("channel"), writeChannel(client, write));
    data.insert(QStringLiteral("writer"), client);
    data.insert(QStringLiteral("seq"), write);
    data.insert(QStringLiteral("title"), QStringLiteral("Intervento %1/%2").arg(client).arg(write));
    data.insert(QStringLiteral("notes"), kNotes);
    // writeAll() builds the document anew for each attempt, so after a retry this is the time of
    // the latest attempt.
    data.insert(QStringLiteral("sentAt"), QVariant::fromValue(Timestamp::now()));
    return data;
}

qint64 LoadPlan::writeIntervalUs() const
{
    // With 200 clients and 1000 writes per second in all, each client writes every 1e6 * 200 /
    // 1000 = 200,000 microseconds.
    return writesPerSecond > 0 ? qint64(1e6 * clients / writesPerSecond) : 0;
}

qint64 LoadPlan::firstWriteUs(int client) const
{
    // Shifts each client by its share of one interval: with 200 clients and 200,000 microseconds,
    // client 50 starts after 50,000.
    return writeIntervalUs() * client / clients;
}

QList<int> LoadPlan::listenersOnChannels() const
{
    // Counts through listenerChannel() instead of dividing, so the numbers hold even where the
    // listeners do not share out evenly.
    QList<int> counts(channels, 0);
    for (int client = 0; client < clients; ++client) {
        for (int listener = 0; listener < listenersPerClient; ++listener)
            ++counts[listenerChannel(client, listener)];
    }
    return counts;
}

void LoadResults::merge(LoadResults &&other)
{
    // Samples are appended, counts added and the two end times take the later value, so clients
    // can be merged in any order. A time still at 0, from a client that wrote or saw nothing,
    // changes nothing.
    deliveryDelaysUs.insert(deliveryDelaysUs.end(), other.deliveryDelaysUs.begin(),
                            other.deliveryDelaysUs.end());
    commitLatenciesUs.insert(commitLatenciesUs.end(), other.commitLatenciesUs.begin(),
                             other.commitLatenciesUs.end());
    listeners.insert(listeners.end(), other.listeners.begin(), other.listeners.end());
    errors += other.errors;
    lastAcknowledgedUs = std::max(lastAcknowledgedUs, other.lastAcknowledgedUs);
    lastDeliveredUs = std::max(lastDeliveredUs, other.lastDeliveredUs);
    writesDone += other.writesDone;
}

// ---- LoadClient

// One program: its own connector, WebSocket and sign-in.
class LoadClient : public QObject {
public:
    LoadClient(ClientGroup &group, int index)
        : m_group(group), m_plan(group.m_plan), m_index(index),
          m_backend(Backend::openRemote(group.m_server))
    {
        // All tallies are made here and none is added or removed later, so the listener number
        // captured by the callbacks stays a valid index.
        for (int j = 0; j < m_plan.listenersPerClient; ++j) {
            ListenerTally tally;
            tally.channel = m_plan.listenerChannel(index, j);
            m_tallies.push_back(tally);
        }
        if (RemoteConnector *remote = remoteConnector()) {
            QObject::connect(remote, &RemoteConnector::connectedChanged, this, [this](bool connected) {
                if (!connected)
                    ++m_group.m_progress.disconnections;
            });
        }
    }

    ~LoadClient() override
    {
        // The subscriptions end before the backend they were opened on.
        m_subscriptions.clear();
        m_backend.reset();
    }

    void start() { signInAndListen(); }
    void startWriting() { writeAll(); }
    LoadResults &results() { return m_results; }

    void collect()
    {
        m_results.listeners = m_tallies;
    }

private:
    QCoro::Task<void> signInAndListen()
    {
        // The client can be destroyed while this coroutine is suspended. The QPointer lives in the
        // coroutine's frame and turns null then, so it is tested after each co_await before a
        // member is touched.
        QPointer<LoadClient> self(this);
        std::exception_ptr error;
        // Two hundred programs signing in at once can fill the server's queue of password checks;
        // it then asks to try again shortly, as a person would. The load is measured afterwards.
        for (int attempt = 1; attempt <= kSignInAttempts; ++attempt) {
            error = nullptr;
            try {
                co_await m_backend->accounts().signInWithEmailAndPassword(m_plan.email(m_index),
                                                                          m_plan.password());
            } catch (...) {
                // A handler may not contain co_await, so the error is carried out of it and dealt
                // with below.
                error = std::current_exception();
            }
            if (!self)
                co_return;
            if (!isServerBusy(error))
                break;
            co_await QCoro::sleepFor(std::chrono::milliseconds(50 * attempt));
            if (!self)
                co_return;
        }
        if (error) {
            m_group.recordError(QStringLiteral("sign-in of client %1: %2").arg(m_index).arg(describe(error)));
            co_return;
        }
        // Reached after a success only: a failed sign-in leaves this count as it was and shows in
        // `failures`.
        --m_group.signInsPending;
        for (int j = 0; j < int(m_tallies.size()); ++j)
            m_subscriptions.push_back(listen(j));
    }

    Subscription listen(int listener)
    {
        const Query query = m_backend->documents()
                                .collection(m_plan.collection())
                                .where(QStringLiteral("companyId"), Op::Equal, m_plan.companyId())
                                .where(QStringLiteral("channel"), Op::Equal, m_tallies[listener].channel);
        return query.listen(
            this, [this, listener](const QuerySnapshot &snapshot) { onSnapshot(listener, snapshot); },
            [this, listener](const BackendError &error) {
                m_group.recordError(QStringLiteral("listener %1/%2 ended: %3")
                                        .arg(m_index).arg(listener).arg(error.toString()));
            });
    }

    void onSnapshot(int listener, const QuerySnapshot &snapshot)
    {
        // One time for the whole snapshot, so that counting many changes does not add to their
        // delays.
        const qint64 now = nowUs();
        ListenerTally &tally = m_tallies[listener];
        if (!tally.ready) {
            // The collection is empty when listening starts: nothing to count yet.
            tally.ready = true;
            tally.unexpected += int(snapshot.size());
            --m_group.listenersPending;
            return;
        }
        int added = 0;
        for (const DocumentChange &change : snapshot.docChanges()) {
            if (change.type != DocumentChange::Type::Added) {
                ++tally.unexpected;
                continue;
            }
            ++added;
            // The commit time is compared with this machine's clock, so the delay means something
            // only if both clocks agree.
            m_results.deliveryDelaysUs.push_back(now - change.document.updateTime().micros());
        }
        tally.added += added;
        m_results.lastDeliveredUs = now;
        m_group.m_progress.changesSeen += added;
    }

    RemoteConnector *remoteConnector() const
    {
        return qobject_cast<RemoteConnector *>(&m_backend->connector());
    }

    QCoro::Task<void> untilConnected()
    {
        // Returns at once if the connection is already back; waiting for a change then would last
        // the full time.
        RemoteConnector *remote = remoteConnector();
        if (!remote || remote->isConnected())
            co_return;
        co_await qCoro(remote, &RemoteConnector::connectedChanged, kReconnectWait);
    }

    QCoro::Task<void> writeAll()
    {
        QPointer<LoadClient> self(this);
        const CollectionRef collection = m_backend->documents().collection(m_plan.collection());
        LoadProgress &progress = m_group.m_progress;
        int attempt = 0;
        qint64 due = nowUs() + m_plan.firstWriteUs(m_index);
        // stopWriting is read before the pause, so a client that is asleep when it is set still
        // sends one more write.
        for (int write = 0; write < m_plan.writesOf(m_index) && !progress.stopWriting;) {
            if (const qint64 interval = m_plan.writeIntervalUs()) {
                // Work arrives on its own schedule: a write that is due already goes at once.
                const qint64 wait = due - nowUs();
                if (wait > 0)
                    co_await QCoro::sleepFor(std::chrono::microseconds(wait));
                if (!self)
                    co_return;
                // Counted from the due time and not from now, so a slow answer does not lower the
                // rate. With an interval of 200 ms, a write that took 500 ms leaves the next two
                // overdue, and both go without a pause.
                due += interval;
            }
            const DocumentRef ref = collection.doc(m_plan.documentId(m_index, write));
            const qint64 sent = nowUs();
            std::exception_ptr error;
            try {
                co_await ref.set(m_plan.document(m_index, write));
            } catch (...) {
                error = std::current_exception();
            }
            if (!self)
                co_return;
            const qint64 acknowledged = nowUs();
            // Allows four retries; the fifth failure in a row is recorded and the write given up.
            // Errors other than a lost connection are recorded at the first failure.
            if (error && isUnavailable(error) && ++attempt < kWriteAttempts) {
                // The load goes on once the program is back, as a real one would retry.
                ++progress.retries;
                co_await untilConnected();
                if (!self)
                    co_return;
                continue;
            }
            attempt = 0;
            if (error) {
                m_group.recordError(QStringLiteral("write %1 of client %2: %3")
                                        .arg(write).arg(m_index).arg(describe(error)));
                ++write;
                continue;
            }
            // Measured from the attempt that succeeded, so time lost to reconnecting is not part
            // of the latency.
            m_results.commitLatenciesUs.push_back(acknowledged - sent);
            m_results.lastAcknowledgedUs = acknowledged;
            ++m_results.writesDone;
            // The channel is counted before the total, so a reader that takes the total first
            // finds at least as many writes in the channels.
            ++progress.acknowledgedPerChannel[size_t(m_plan.writeChannel(m_index, write))];
            ++progress.writesAcknowledged;
            ++write;
        }
        --m_group.writersPending;
    }

    ClientGroup &m_group;
    const LoadPlan &m_plan;
    int m_index;
    std::unique_ptr<Backend> m_backend;
    std::vector<ListenerTally> m_tallies;
    std::vector<Subscription> m_subscriptions;
    LoadResults m_results;
};

// ---- ClientGroup

ClientGroup::ClientGroup(const LoadPlan &plan, LoadProgress &progress, QList<int> clients, QUrl server)
    : m_plan(plan), m_progress(progress), m_clientIndexes(std::move(clients)), m_server(std::move(server))
{
    // Set before any client exists, so a thread waiting for zero cannot see it too early.
    signInsPending = int(m_clientIndexes.size());
    listenersPending = int(m_clientIndexes.size()) * m_plan.listenersPerClient;
    writersPending = int(m_clientIndexes.size());
}

// Defined here, where LoadClient is complete, because the vector of unique_ptr has to delete the
// clients.
ClientGroup::~ClientGroup() = default;

void ClientGroup::prepare()
{
    // Runs on the group's own thread, so the clients and their connectors are created there. All
    // are built before the first one signs in.
    for (int index : std::as_const(m_clientIndexes))
        m_clients.push_back(std::make_unique<LoadClient>(*this, index));
    for (const std::unique_ptr<LoadClient> &client : m_clients)
        client->start();
}

void ClientGroup::startWriting()
{
    for (const std::unique_ptr<LoadClient> &client : m_clients)
        client->startWriting();
}

void ClientGroup::stop()
{
    for (const std::unique_ptr<LoadClient> &client : m_clients) {
        client->collect();
        m_results.merge(std::move(client->results()));
    }
    // Destroying the clients ends their listeners and connections; their results have been merged
    // by now.
    m_clients.clear();
}

void ClientGroup::recordError(const QString &error)
{
    ++failures;
    // The first few tell what went wrong; thousands of the same would drown the report.
    if (m_results.errors.size() < 5)
        m_results.errors << error;
}

} // namespace tarvio::bench
