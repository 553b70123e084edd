#pragma once

#include "backend/backend.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

namespace tarvio::bench {

// Who writes what and who listens to what. Every client listens to `listenersPerClient`
// channels (a query `channel == k` within the company); the channels of all listeners together
// are every channel, and each channel is heard by the same number of listeners, each of another
// client.
struct LoadPlan {
    int clients = 200;
    int listenersPerClient = 5;
    int channels = 200;
    int writes = 20000;
    // Writes per second of all programs together, each writing at its own even pace from a start
    // of its own; 0: each writes again as soon as the last write is acknowledged.
    double writesPerSecond = 0;

    QString companyId() const { return QStringLiteral("carico"); }
    QString collection() const { return QStringLiteral("appointments"); }
    QString email(int client) const;
    QString password() const { return QStringLiteral("carico-password-1"); }

    int listenerChannel(int client, int listener) const;
    int writesOf(int client) const;
    int writeChannel(int client, int write) const;
    QString documentId(int client, int write) const;
    // The document a write sets, with the client's send time in "sentAt".
    QVariantMap document(int client, int write) const;
    // How many listeners hear each channel.
    QList<int> listenersOnChannels() const;
    int listenersPerChannel() const { return clients * listenersPerClient / channels; }
    // Microseconds between two writes of one program, and the program's first write after the
    // start: the programs' writes spread evenly over time. 0 when the writes are not paced.
    qint64 writeIntervalUs() const;
    qint64 firstWriteUs(int client) const;
};

// What every thread adds to while the load runs; read from the controlling thread. Writes are
// counted once acknowledged, so that a run cut short still knows what each listener owes.
struct LoadProgress {
    explicit LoadProgress(int channels) : acknowledgedPerChannel(size_t(channels)) {}

    std::vector<std::atomic<int>> acknowledgedPerChannel;
    std::atomic<int> writesAcknowledged{0};
    std::atomic<qint64> changesSeen{0};
    // Connections the programs saw drop, and writes sent again after one did.
    std::atomic<int> disconnections{0};
    std::atomic<int> retries{0};
    // Ends the writing early: every program finishes the write it has under way.
    std::atomic<bool> stopWriting{false};
};

// What one listener saw after its first snapshot.
struct ListenerTally {
    int channel = 0;
    int added = 0;
    // Changes other than additions of new documents: none are written.
    int unexpected = 0;
    bool ready = false;
};

struct LoadResults {
    // From a document's commit time (its updateTime) to the listener's callback.
    std::vector<qint64> deliveryDelaysUs;
    // From sending a write to its acknowledgement.
    std::vector<qint64> commitLatenciesUs;
    std::vector<ListenerTally> listeners;
    QStringList errors;
    qint64 lastAcknowledgedUs = 0;
    qint64 lastDeliveredUs = 0;
    int writesDone = 0;

    void merge(LoadResults &&other);
};

class LoadClient;

// The clients of one thread. Created in the controlling thread, then moved to its own; every
// slot runs there. The counters may be read from any thread.
class ClientGroup : public QObject {
    Q_OBJECT
public:
    ClientGroup(const LoadPlan &plan, LoadProgress &progress, QList<int> clients, QUrl server);
    ~ClientGroup() override;

    // Signs every client in and starts its listeners.
    void prepare();
    void startWriting();
    // Ends every client and gathers what they measured.
    void stop();

    std::atomic<int> signInsPending{0};
    std::atomic<int> listenersPending{0};
    std::atomic<int> writersPending{0};
    std::atomic<int> failures{0};

    // Valid once stop() has run.
    LoadResults &results() { return m_results; }

private:
    friend class LoadClient;
    void recordError(const QString &error);

    LoadPlan m_plan;
    LoadProgress &m_progress;
    QList<int> m_clientIndexes;
    QUrl m_server;
    std::vector<std::unique_ptr<LoadClient>> m_clients;
    LoadResults m_results;
};

} // namespace tarvio::bench
