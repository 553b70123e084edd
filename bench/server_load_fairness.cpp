/*
 * Measures how long one company's small reads wait while other programs load the same server.
 * runFairnessCases() starts a local HTTP service for street and address lookups, seeds the data
 * with server rights, then starts the server process and passes each Case to measure(). There a
 * LoadThread produces the load on its own thread, while Probers time requests over separate Lines
 * on the calling thread, whose events spin() keeps running. Each case yields one FairnessFigure,
 * and printFairnessTable() judges these against the goals. Seeding has to be finished, and its
 * ServerCore gone, before the server process starts.
 */
#include "server_load_fairness.h"

#include "server_load_process.h"
#include "work_sessions.h"

#include "protocol/query_spec.h"
#include "protocol/timestamp.h"
#include "protocol/value_codec.h"
#include "protocol/wire_codec.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/server_core.h"

#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace tarvio::bench {

using namespace Qt::StringLiterals;

namespace {

// verdictOf() holds both the 99th percentile and the single worst wait against these limits.
constexpr double kGoalP99Ms = 100;
constexpr double kGoalWorstMs = 250;
// Upper bounds on the rate, since a Prober skips a tick while an answer is owed: at most 50 reads
// and 10 calls per second.
constexpr int kReadEveryMs = 20;
constexpr int kCallEveryMs = 100;
// The company's documents stay within what a query on an unindexed field may check (20,000),
// the large one among them, so that the scans are read rather than refused.
constexpr int kScannedClients = 19990;
constexpr int kExportEmployees = 300;
// Seeder commits as soon as this many writes have gathered, which keeps each commit small and
// saves one commit per document.
constexpr int kSeedBatch = 400;
// Requests still running in the server when a case's load ends get this long to finish, so that
// they do not slow the next case.
constexpr int kSettleMs = 3000;
const QString kPassword = u"equita-password-1"_s;
const QString kExportedCompany = u"esportata"_s;

// ---- the geodata services, on a thread of their own

// Overpass answers in the loading company's area (latitude 45.4…) are 7.8 MB of street numbers,
// elsewhere a handful; the geocoder places any address.
class GeodataService : public QObject {
public:
    GeodataService()
    {
        // Built once, up front, so that producing the text costs nothing while waits are measured.
        // Element 1234 becomes number 2 of "Via Lunga 234": 500 streets in turn, with the house
        // number rising after each round.
        QByteArray big = R"({"elements":[)";
        for (int element = 0; big.size() < 7'800'000; ++element) {
            if (element > 0)
                big += ',';
            big += R"({"type":"node","tags":{"addr:street":"Via Lunga )" + QByteArray::number(element % 500)
                   + R"(","addr:housenumber":")" + QByteArray::number(element / 500) + R"("}})";
        }
        big += "]}";
        m_largeStreets = big;
    }

    void listen()
    {
        // Has to run on the service's own thread, because the server and its sockets belong to the
        // thread that creates them. No port is given, so the system picks a free one.
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost);
        port = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    // Stays 0 until listen() has run. Atomic because another thread reads it to build the
    // service's address.
    std::atomic<quint16> port{0};

private:
    void accept()
    {
        // One newConnection signal can stand for several connections, so the queue is emptied each
        // time.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // Each connection has its own buffer, which lives as long as the handler that holds
            // it.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // Data arrives in pieces of any size: one read may bring half a request or several
                // at once. The loop answers every complete request and leaves the rest in the
                // buffer for the next readyRead.
                while (true) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    const qsizetype length = contentLength(head);
                    // The 4 is the length of the blank line that ends the headers. With headers of
                    // 120 bytes and a body of 300, the request is complete at 424 bytes.
                    if (buffer->size() < end + 4 + length)
                        return;
                    const QByteArray body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    answer(socket, head, body);
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    static qsizetype contentLength(const QByteArray &head)
    {
        for (const QByteArray &line : head.split('\n')) {
            // Header names are compared in lower case, as HTTP does not distinguish case. The
            // prefix has 15 characters, hence mid(15), and trimmed() removes the carriage return
            // that splitting at the newline leaves.
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        }
        // No such header means no body, as with a plain GET.
        return 0;
    }

    void answer(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
    {
        QByteArray reply;
        // The path tells the two services apart, and the latitude in the body tells the loading
        // company's area from the rest. That works because polygonAt(45.4) puts 45.4 and 45.41
        // into the request, while 41.9 gives neither.
        if (head.contains(" /api/interpreter"))
            reply = body.contains("45.4") ? m_largeStreets
                                          : QByteArray(R"({"elements":[{"type":"way","tags":{"highway":"residential","name":"Via Corta"}}]})");
        else
            reply = R"([{"place_id":2,"lat":"45.4700","lon":"9.2000","display_name":"Via Roma 10, Milano"}])";
        // The length is stated and the connection stays open, so the caller can send its next
        // request on it.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
    }

    QTcpServer *m_server = nullptr;
    QByteArray m_largeStreets;
};

// ---- the accounts and documents, made with server rights before the server starts

struct Tokens {
    // seed() fills these by position, so the order of the fields has to match the order of its
    // return list.
    QString load;        // a member of "alfa"
    QString probe;       // a member of "beta"
    QString third;       // a member of "gamma"
    QString loadStudio;  // the owner of studio "uno"
    QString probeStudio; // the owner of studio "due"
    // The owner of studio "tre", whose exports the baseline times: a studio makes 20 exports an
    // hour, and those of "due" are kept for the case of the exports.
    QString baselineStudio;
};

// Collects documents and commits them in batches. What is left after the last add() reaches the
// database only through flush(), so the caller has to end with it.
class Seeder {
public:
    explicit Seeder(ServerCore &core) : m_core(core) {}

    void add(const QString &path, const QVariantMap &data)
    {
        m_writes << Write::set(path, data);
        if (m_writes.size() == kSeedBatch)
            flush();
    }
    void flush()
    {
        // The exchange empties the list as it hands the writes over, so none is committed twice.
        // With an empty list there is nothing to commit.
        if (!m_writes.isEmpty())
            m_core.documents().commit(Caller::server(), std::exchange(m_writes, {}));
    }
    QString member(const QString &email, const QString &company)
    {
        // The account exists at once, but the user document that names its company waits for the
        // next flush.
        const QString uid = m_core.accounts().createAccount(email, kPassword, {}).uid;
        add(u"users/"_s + uid, {{u"companyId"_s, company}, {u"email"_s, email}, {u"role"_s, u"dipendente"_s}});
        return uid;
    }
    QString studioOwner(const QString &email, const QString &studio)
    {
        // An owner needs all three records: the studio id among the account's claims, membership
        // of the studio, and the exported company's link that lets the studio export its data.
        const QString uid = m_core.accounts().createAccount(email, kPassword, {}).uid;
        m_core.accounts().setCustomClaims(uid, {{u"studioId"_s, studio}});
        add(u"studios/"_s + studio + u"/members/"_s + uid, {{u"role"_s, u"owner"_s}});
        add(u"companies/"_s + kExportedCompany + u"/studioLinks/"_s + studio,
            {{u"studioId"_s, studio}, {u"permissions"_s, QVariantMap{{u"exportData"_s, true}}}});
        return uid;
    }
    QString token(const QString &email) { return m_core.accounts().signIn(email, kPassword).idToken; }

private:
    ServerCore &m_core;
    QList<Write> m_writes;
};

// A month of completed sessions of the exported company's staff, as the studio export reads.
void seedSessions(Seeder &seeder)
{
    int count = 0;
    // The loop ends when the date leaves March. That month has 21 weekdays, so 300 employees give
    // 6300 sessions, all within the period "2025-03" that studioExport() asks for.
    for (QDate day(2025, 3, 1); day.month() == 3; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        for (int employee = 0; employee < kExportEmployees; ++employee) {
            seeder.add(u"workSessions/s"_s + QString::number(++count), exportedSession(kExportedCompany, day, employee));
        }
    }
}

// The note has a million characters. The version makes each write differ from the one before, so
// that listeners have a change to be told of.
QVariantMap largeDocument(int version)
{
    return {{u"companyId"_s, u"alfa"_s}, {u"version"_s, qint64(version)}, {u"note"_s, QString(1000 * 1000, u'n')}};
}

Tokens seed(const QString &dataDirectory, const QString &postgresConnection)
{
    ServerCore::Options options;
    options.dataDirectory = dataDirectory;
    options.postgresConnection = postgresConnection;
    // Lives only in this function. It is destroyed on return, before the server process opens the
    // same data.
    ServerCore core(options);
    Seeder seeder(core);
    seeder.member(u"avido@alfa.example"_s, u"alfa"_s);
    seeder.member(u"sonda@beta.example"_s, u"beta"_s);
    seeder.member(u"terzo@gamma.example"_s, u"gamma"_s);
    seeder.studioOwner(u"uno@studio.example"_s, u"uno"_s);
    seeder.studioOwner(u"due@studio.example"_s, u"due"_s);
    seeder.studioOwner(u"tre@studio.example"_s, u"tre"_s);
    // All of these are in Milano while scanQuery() asks for Torino, so a scan checks every
    // document of the company and returns none.
    for (int client = 0; client < kScannedClients; ++client)
        seeder.add(u"clients/a"_s + QString::number(client),
                   {{u"companyId"_s, u"alfa"_s}, {u"city"_s, u"Milano"_s}, {u"name"_s, u"Cliente %1"_s.arg(client)}});
    // The large document belongs to the loading company and the small one to the company whose
    // reads are timed.
    seeder.add(u"clients/grande"_s, largeDocument(0));
    seeder.add(u"clients/piccolo"_s, {{u"companyId"_s, u"beta"_s}, {u"name"_s, u"Bar Sonda"_s}});
    seedSessions(seeder);
    // The last, partly filled batch goes out here, so claims, memberships and links all exist
    // before the tokens are issued.
    seeder.flush();
    return {seeder.token(u"avido@alfa.example"_s), seeder.token(u"sonda@beta.example"_s),
            seeder.token(u"terzo@gamma.example"_s), seeder.token(u"uno@studio.example"_s),
            seeder.token(u"due@studio.example"_s), seeder.token(u"tre@studio.example"_s)};
}

// ---- requests

QByteArray frameOf(qint64 id, const QString &op, const QString &token, const QVariantMap &args)
{
    // The token travels in every message, so the server learns the caller from each request.
    QCborMap message;
    message.insert(u"id"_s, id);
    message.insert(u"op"_s, op);
    message.insert(u"token"_s, token);
    message.insert(u"args"_s, valueToCbor(args));
    return message.toCborValue().toCbor();
}

QVariantMap callArguments(const QString &function, const QVariantMap &arguments)
{
    return {{u"service"_s, u"functions"_s}, {u"operation"_s, function}, {u"arguments"_s, arguments}};
}

QVariantList polygonAt(double latitude)
{
    // A square of 0.01 degrees a side with the given latitude as its lower edge, for example from
    // 45.4 to 45.41.
    QVariantList polygon;
    for (const auto &[dLat, dLon] : {std::pair{0.0, 0.0}, {0.01, 0.0}, {0.01, 0.01}, {0.0, 0.01}})
        polygon << QVariantMap{{u"latitude"_s, latitude + dLat}, {u"longitude"_s, 9.19 + dLon}};
    return polygon;
}

// What one kind of request sends: the op and its arguments.
struct Ask {
    QString op;
    QVariantMap args;
};

Ask getOf(const QString &path)
{
    return {u"get"_s, {{u"path"_s, path}}};
}

Ask streetLookup(double latitude)
{
    return {u"service"_s, callArguments(u"listStreetsInPolygonOsm"_s, {{u"polygon"_s, polygonAt(latitude)}})};
}

Ask studioExport(const QString &studio)
{
    return {u"service"_s, callArguments(u"studioExport"_s, {{u"studioId"_s, studio},
                                                            {u"companyId"_s, kExportedCompany},
                                                            {u"period"_s, u"2025-03"_s},
                                                            {u"format"_s, u"csv"_s}})};
}

Ask placeSearch(const QString &query)
{
    return {u"service"_s, callArguments(u"searchPlaceSuggestions"_s, {{u"query"_s, query}})};
}

Ask scanQuery()
{
    // Expensive to run but with an empty answer, so this load costs reading and not sending.
    QuerySpec query;
    query.collectionPath = u"clients"_s;
    query.filter = Filter::andOf({Filter::field(u"companyId"_s, FilterOp::Equal, u"alfa"_s),
                                  Filter::field(u"city"_s, FilterOp::Equal, u"Torino"_s)});
    return {u"query"_s, {{u"query"_s, wire::queryToMap(query)}}};
}

Ask listenAll()
{
    // Matches every document of the loading company, the large one included, so the first answer
    // alone is big.
    QuerySpec query;
    query.collectionPath = u"clients"_s;
    query.filter = Filter::field(u"companyId"_s, FilterOp::Equal, u"alfa"_s);
    return {u"listenQuery"_s, {{u"query"_s, wire::queryToMap(query)}, {u"changes"_s, true}}};
}

Ask writeOf(const QString &path, const QVariantMap &data)
{
    return {u"commit"_s, {{u"writes"_s, QVariantList{wire::writeToMap(Write::set(path, data))}}}};
}

// One WebSocket with requests answered by id.
class Line : public QObject {
public:
    using Answered = std::function<void(bool refused, const QString &message)>;

    // Opening is asynchronous: the constructor returns before the connection stands. Use
    // waitOpen() or the socket's connected signal before sending.
    Line(const QUrl &url, QString token, QObject *parent) : QObject(parent), m_token(std::move(token))
    {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setMaxAllowedIncomingMessageSize(wire::kMaxFrameBytes);
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, &Line::received);
        m_socket->open(url);
    }

    bool isOpen() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
    QWebSocket *socket() const { return m_socket; }

    void send(const Ask &ask, Answered answered = {})
    {
        const qint64 id = ++m_nextId;
        // Registered before the message goes out. Without a callback nothing is stored, and
        // received() drops the answer when it comes.
        if (answered)
            m_waiting.insert(id, std::move(answered));
        m_socket->sendBinaryMessage(frameOf(id, ask.op, m_token, ask.args));
    }

private:
    void received(const QByteArray &frame)
    {
        const QCborMap message = QCborValue::fromCbor(frame).toMap();
        // Frames for a listener, and those without an id, are not answers to a request and are
        // left out of the timing.
        if (message.contains(u"listener"_s) || !message.contains(u"id"_s))
            return;
        // Taken out of the table before it is called, so it runs at most once and is free to send
        // the next request, which adds an entry of its own.
        const Answered answered = m_waiting.take(message.value(u"id"_s).toInteger());
        if (!answered)
            return;
        const QCborValue error = message.value(u"error"_s);
        answered(error.isMap(), error.toMap().value(u"message"_s).toString());
    }

    QWebSocket *m_socket;
    QString m_token;
    qint64 m_nextId = 0;
    QHash<qint64, Answered> m_waiting;
};

// ---- the loading company, on a thread of its own

struct LoadTally {
    // Counted on the loading threads and read on the measuring one while the load runs, hence
    // atomic.
    std::atomic<qint64> answers{0};
    std::atomic<int> refused{0};
    std::atomic<bool> stop{false};
};

// Keeps `depth` requests of `ask` under way on `line`; a refused one is asked again a little later.
void keepAsking(Line *line, std::function<Ask()> ask, int depth, LoadTally &tally)
{
    // Each call starts one request, and its answer starts the next, so `depth` calls at the start
    // keep `depth` requests under way. The function refers to itself through a weak pointer,
    // because a shared one would be a cycle and would never be freed.
    auto again = std::make_shared<std::function<void()>>();
    *again = [line, ask, &tally, weak = std::weak_ptr<std::function<void()>>(again)] {
        if (tally.stop)
            return;
        line->send(ask(), [line, &tally, weak](bool refused, const QString &) {
            // Null once the line is being destroyed; the chain ends there.
            const std::shared_ptr<std::function<void()>> next = weak.lock();
            if (!next)
                return;
            if (refused)
                ++tally.refused;
            else
                ++tally.answers;
            // The pause keeps a refusing server from being flooded with requests it turns down at
            // once.
            if (refused)
                QTimer::singleShot(20, line, *next);
            else
                (*next)();
        });
    };
    const auto start = [again, depth] {
        for (int i = 0; i < depth; ++i)
            (*again)();
    };
    // Holds `again` as long as the line lives.
    QObject::connect(line, &QObject::destroyed, [again] { (void)again; });
    // A line that is already open will not emit connected again, so the requests start here
    // directly.
    if (line->isOpen())
        start();
    else
        QObject::connect(line->socket(), &QWebSocket::connected, line, start);
}

using LoadSetup = std::function<void(QObject *owner, const QUrl &url, LoadTally &tally)>;

// The loading programs of one case: set up on their thread, ended with it.
class LoadThread {
public:
    LoadThread(const QUrl &url, LoadSetup setup) : m_owner(new QObject)
    {
        // The owner moves to the thread and the setup is called through it, so every line created
        // there with this parent has its socket and timers on the loading thread.
        m_owner->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_owner, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(m_owner, [this, url, setup] { setup(m_owner, url, tally); });
    }
    ~LoadThread()
    {
        // The order matters: `stop` ends the request chains and releases the sleeping thread of
        // unreadListeners(), which the owner's destruction waits for. The owner is deleted as the
        // thread finishes, so wait() returns when nothing uses the tally any more.
        tally.stop = true;
        m_thread.quit();
        m_thread.wait();
    }

    LoadTally tally;

private:
    QThread m_thread;
    QObject *m_owner;
};

// ---- the other company's program

struct Waits {
    std::vector<double> ms;
    int refused = 0;
    QString refusal;

    double at(double quantile) const
    {
        // No samples give 0 and not an error.
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // The index is the share of the count, kept inside the list: of 200 waits, 0.99 picks
        // index 198, and 1.0 would be 200 and becomes 199, the largest.
        return sorted[std::min(sorted.size() - 1, size_t(quantile * double(sorted.size())))];
    }
};

// Sends `ask` every `everyMs` unless the last one is still unanswered, and times each answer.
class Prober {
public:
    Prober(Line &line, Ask ask, int everyMs) : m_line(line), m_ask(std::move(ask))
    {
        m_tick.setInterval(everyMs);
        // The line's own thread runs the callback, so ticks and answers never overlap and the
        // plain members need no lock.
        QObject::connect(&m_tick, &QTimer::timeout, &m_line, [this] { askOnce(); });
    }
    void start() { m_tick.start(); }
    // To be called once, at the end. The unanswered mark is not cleared, so a second call would
    // count the same request again.
    Waits finish()
    {
        m_tick.stop();
        // A last answer still owed is the worst wait of all: it counts as long as it has waited.
        if (m_waiting)
            m_waits.ms.push_back(double(m_sent.nsecsElapsed()) / 1e6);
        // An answer that arrives after this is ignored, since its wait has been counted already.
        m_stopped = true;
        return m_waits;
    }

private:
    void askOnce()
    {
        // One request at a time: if an answer takes 130 ms with ticks every 20 ms, the ticks
        // between are skipped and one wait of 130 ms is recorded.
        if (m_waiting || m_stopped)
            return;
        m_waiting = true;
        // Started before the request is encoded and sent, so that work is part of the wait.
        m_sent.start();
        m_line.send(m_ask, [this, alive = m_alive](bool refused, const QString &message) {
            // The line can outlive this object and still hold the callback. The flag is a shared
            // copy and is tested first, because no member may be touched once the object is gone.
            if (!*alive || m_stopped)
                return;
            m_waiting = false;
            // A refusal counts as a wait too, and the latest message is kept for the table.
            if (refused) {
                ++m_waits.refused;
                m_waits.refusal = message;
            }
            m_waits.ms.push_back(double(m_sent.nsecsElapsed()) / 1e6);
        });
    }

    Line &m_line;
    Ask m_ask;
    QTimer m_tick;
    QElapsedTimer m_sent;
    Waits m_waits;
    bool m_waiting = false;
    bool m_stopped = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~Prober() { *m_alive = false; }
};

// The lines and probe timers live on the calling thread, so a plain sleep would stop both the
// requests and the answers. This passes the time while handling events.
void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Gives up after ten seconds and tells whether the line is open. It handles events meanwhile,
// without which the connection could not complete.
bool waitOpen(Line &line)
{
    QElapsedTimer clock;
    clock.start();
    while (!line.isOpen() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return line.isOpen();
}

struct Case {
    QString name;
    // Called on the loading thread, not on the one that measures.
    LoadSetup load;
    // The other company's own call beside its reads; empty op: none.
    Ask call;
    // When empty, the call is made with the same token as the reads.
    QString callToken;
    // Whether the call's own waits count against the goal: an export takes its own time.
    bool callTimed = true;
};

FairnessFigure measure(const Case &fairCase, const QUrl &url, const Tokens &tokens, int seconds)
{
    std::fprintf(stderr, "-- fairness: %s\n", qPrintable(fairCase.name));
    QObject owner;
    // Reads and calls have a connection each, so a large answer to a call does not stand in front
    // of a read on the same socket.
    Line reads(url, tokens.probe, &owner);
    Line calls(url, fairCase.callToken.isEmpty() ? tokens.probe : fairCase.callToken, &owner);
    waitOpen(reads);
    waitOpen(calls);
    FairnessFigure figure;
    figure.name = fairCase.name;
    {
        // The block ends the load before the settling time below. The probers are declared after
        // it and therefore go first.
        LoadThread load(url, fairCase.load);
        // Until the load is under way.
        QElapsedTimer warmUp;
        warmUp.start();
        // The first character of the name marks the case without load, so the numbering matters.
        // That case never gets an answer to count, and would otherwise wait out the 30 seconds.
        const bool loads = fairCase.name.front() != u'0';
        // A refusal counts as well, since it also shows that requests reach the server.
        while (loads && load.tally.answers + load.tally.refused < 2 && warmUp.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        spin(300);
        // Taken after the warm-up, so the figures cover the measured span alone.
        const qint64 answersBefore = load.tally.answers;
        const int refusedBefore = load.tally.refused;
        Prober readProbe(reads, getOf(u"clients/piccolo"_s), kReadEveryMs);
        // Created only for a case with a call of its own; emplace builds it in place, since a
        // QTimer cannot be copied or moved.
        std::optional<Prober> callProbe;
        if (!fairCase.call.op.isEmpty())
            callProbe.emplace(calls, fairCase.call, kCallEveryMs);
        readProbe.start();
        if (callProbe)
            callProbe->start();
        spin(seconds * 1000);
        const Waits read = readProbe.finish();
        figure.readP50Ms = read.at(0.5);
        figure.readP99Ms = read.at(0.99);
        figure.readWorstMs = read.at(1.0);
        figure.reads = int(read.ms.size());
        figure.callTimed = fairCase.callTimed;
        if (callProbe) {
            const Waits call = callProbe->finish();
            figure.callP99Ms = call.at(0.99);
            figure.callWorstMs = call.at(1.0);
            figure.calls = int(call.ms.size());
            figure.callsRefused = call.refused;
            figure.refusal = call.refusal;
        }
        figure.loadAnswers = load.tally.answers - answersBefore;
        figure.loadRefused = load.tally.refused - refusedBefore;
    }
    // What the load left under way ends before the next case.
    spin(kSettleMs);
    return figure;
}

// Programs that ask for a large result and then never read their connection: the thread that
// owns their sockets sleeps until the case ends.
void unreadListeners(QObject *owner, const QUrl &url, const QString &token, int count, LoadTally &tally)
{
    // Needs a second thread because it blocks for the whole case, which would stop the other lines
    // of the loading thread.
    auto *thread = new QThread(owner);
    auto *home = new QObject;
    home->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, home, &QObject::deleteLater);
    thread->start();
    QMetaObject::invokeMethod(home, [home, url, token, count, &tally] {
        QList<Line *> lines;
        for (int i = 0; i < count; ++i)
            lines << new Line(url, token, home);
        for (Line *line : std::as_const(lines)) {
            // Handling events here also lets the lines before this one send their requests.
            waitOpen(*line);
            line->send(listenAll());
        }
        // While this loop runs, the thread handles no events and its sockets are not read, so
        // answers pile up on the way. It ends when LoadThread sets `stop`.
        while (!tally.stop)
            QThread::msleep(20);
    });
    // The destroyed signal comes before the owner deletes its children. The thread has to be
    // finished by then, as deleting a running QThread aborts the program.
    QObject::connect(owner, &QObject::destroyed, [thread] {
        thread->quit();
        thread->wait();
    });
}

// The loads capture the tokens by value, as they run later and on another thread. New cases need a
// name that does not begin with 0 unless they have no load.
std::vector<Case> cases(const Tokens &tokens)
{
    std::vector<Case> all;
    // The last value leaves the export's duration out of the verdict; a refused export still
    // counts.
    all.push_back({u"0 baseline: no load (own calls: an export)"_s, [](QObject *, const QUrl &, LoadTally &) {},
                   studioExport(u"tre"_s), tokens.baselineStudio, false});
    // Four lines with ten requests each keep 40 large lookups under way. The other company calls
    // the same function for an area with a tiny answer, so a long wait there comes from the load.
    all.push_back({u"1 street lookups, 7.8 MB answers"_s,
                   [tokens](QObject *owner, const QUrl &url, LoadTally &tally) {
                       for (int c = 0; c < 4; ++c)
                           keepAsking(new Line(url, tokens.load, owner), [] { return streetLookup(45.4); }, 10, tally);
                   },
                   streetLookup(41.9), tokens.probe});
    // Twenty connections of each kind with two requests each: 40 scans and 40 large reads at a
    // time.
    all.push_back({u"2 readers: 20 scans + 20 x 1 MB gets"_s,
                   [tokens](QObject *owner, const QUrl &url, LoadTally &tally) {
                       for (int c = 0; c < 20; ++c) {
                           keepAsking(new Line(url, tokens.load, owner), [] { return scanQuery(); }, 2, tally);
                           keepAsking(new Line(url, tokens.load, owner), [] { return getOf(u"clients/grande"_s); }, 2, tally);
                       }
                   },
                   {}, {}});
    // One request on each of two lines, so the next export starts as soon as one of the two ends.
    all.push_back({u"3 exports: one studio keeps 2 running"_s,
                   [tokens](QObject *owner, const QUrl &url, LoadTally &tally) {
                       for (int c = 0; c < 2; ++c)
                           keepAsking(new Line(url, tokens.loadStudio, owner), [] { return studioExport(u"uno"_s); }, 1, tally);
                   },
                   studioExport(u"due"_s), tokens.probeStudio, false});
    // Ten lines with 20 listeners each make 200 on the large document, so each new version of 1 MB
    // means about 200 MB of updates. The writer waits for its acknowledgement before it sends the
    // next version.
    all.push_back({u"4 listeners: 10 unread on 20,000 + 1 MB x 200"_s,
                   [tokens](QObject *owner, const QUrl &url, LoadTally &tally) {
                       unreadListeners(owner, url, tokens.load, 10, tally);
                       for (int c = 0; c < 10; ++c) {
                           auto *line = new Line(url, tokens.load, owner);
                           QObject::connect(line->socket(), &QWebSocket::connected, line, [line] {
                               for (int i = 0; i < 20; ++i)
                                   line->send({u"listenDocument"_s, {{u"path"_s, u"clients/grande"_s}}});
                           });
                       }
                       // Shared by both writers without a lock, since both run on the loading
                       // thread.
                       auto version = std::make_shared<int>(0);
                       keepAsking(new Line(url, tokens.load, owner),
                                  [version] { return writeOf(u"clients/grande"_s, largeDocument(++*version)); }, 1, tally);
                       // A small change every second, which the ten unread listeners on the whole
                       // company are due to hear of as well.
                       auto *changes = new Line(url, tokens.load, owner);
                       auto *everySecond = new QTimer(changes);
                       QObject::connect(everySecond, &QTimer::timeout, changes, [changes, version] {
                           changes->send(writeOf(u"clients/a1"_s, {{u"companyId"_s, u"alfa"_s}, {u"city"_s, u"Milano"_s},
                                                                   {u"visit"_s, qint64(++*version)}}));
                       });
                       everySecond->start(1000);
                   },
                   {}, {}});
    // The company whose reads are timed is itself one of the two that load here, so the timed
    // searches come from a third one.
    all.push_back({u"5 place searches: 2 companies x 15"_s,
                   [tokens](QObject *owner, const QUrl &url, LoadTally &tally) {
                       keepAsking(new Line(url, tokens.load, owner), [] { return placeSearch(u"Via Roma"_s); }, 15, tally);
                       keepAsking(new Line(url, tokens.probe, owner), [] { return placeSearch(u"Via Po"_s); }, 15, tally);
                   },
                   placeSearch(u"Corso Italia"_s), tokens.third});
    return all;
}

// Both limits are exclusive: a p99 of exactly 100 ms misses the goal.
QString verdictOf(double p99, double worst)
{
    return p99 < kGoalP99Ms && worst < kGoalWorstMs ? u"met"_s : u"MISSED"_s;
}

} // namespace

std::vector<FairnessFigure> runFairnessCases(const FairnessOptions &options)
{
    QThread serviceThread;
    GeodataService service;
    service.moveToThread(&serviceThread);
    serviceThread.start();
    // Blocks until the service listens, because the port is read on the next line.
    QMetaObject::invokeMethod(&service, [&service] { service.listen(); }, Qt::BlockingQueuedConnection);
    const QByteArray serviceUrl = "http://127.0.0.1:" + QByteArray::number(service.port.load());
    // The environment has to be complete before the server process is created, as a child process
    // receives it when it starts.
    qputenv("TARVIO_GEODATA_GEOCODERURL", serviceUrl);
    qputenv("TARVIO_GEODATA_OVERPASSURL", serviceUrl);
    // A service of this machine: the spacing a public one asks for would measure only itself.
    qputenv("TARVIO_GEODATA_GEOCODERINTERVALMS", "20");
    qputenv("TARVIO_GEODATA_OVERPASSINTERVALMS", "20");

    std::fprintf(stderr, "-- fairness: seeding %d clients and a month of %d employees' sessions\n",
                 kScannedClients, kExportEmployees);
    // Declared outside the server's block, so the directory is removed only after the server has
    // ended.
    QTemporaryDir folder;
    const QString dataDirectory = folder.filePath(u"data"_s);
    const Tokens tokens = seed(dataDirectory, options.postgresConnection);
    std::vector<FairnessFigure> figures;
    {
        ServerProcess server(options.serverExecutable, folder.path(), dataDirectory, options.postgresConnection);
        for (const Case &fairCase : cases(tokens))
            figures.push_back(measure(fairCase, server.url(), tokens, options.seconds));
        const QString log = server.log();
        if (!log.isEmpty())
            std::fprintf(stderr, "-- fairness: server log: %s\n", qPrintable(log.left(2000)));
    }
    // An object can be moved only from the thread it lives in, so the service sends itself back.
    // It is then destroyed on this thread, where it belongs again, after its own thread has
    // stopped.
    QMetaObject::invokeMethod(&service, [&service, home = QThread::currentThread()] { service.moveToThread(home); },
                              Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    return figures;
}

void printFairnessTable(const QString &engine, const std::vector<FairnessFigure> &figures)
{
    if (figures.empty())
        return;
    std::printf("\n  Another company's waits while one company asks for much (%s; goal p99 < %.0f ms, worst < %.0f ms):\n",
                qPrintable(engine), kGoalP99Ms, kGoalWorstMs);
    std::printf("  %-46s %8s %8s %9s %6s   %-28s %s\n", "case", "read p50", "read p99", "worst", "", "own calls p99/worst (refused)",
                "load answered (refused)");
    for (const FairnessFigure &figure : figures) {
        QString calls = u"-"_s;
        // Starts from the reads; the calls below can turn it into a miss but never into a success.
        QString verdict = verdictOf(figure.readP99Ms, figure.readWorstMs);
        if (figure.calls > 0) {
            calls = u"%1/%2 ms (%3 of %4)"_s.arg(figure.callP99Ms, 0, 'f', 1).arg(figure.callWorstMs, 0, 'f', 1)
                        .arg(figure.callsRefused).arg(figure.calls);
            // For an export, callTimed is false and a slow answer is accepted. A single refused
            // call is a miss in every case, however quick the rest were.
            const bool slow = figure.callTimed && verdictOf(figure.callP99Ms, figure.callWorstMs) != u"met";
            if (slow || figure.callsRefused > 0)
                verdict = u"MISSED"_s;
        }
        std::printf("  %-46s %8.1f %8.1f %9.1f %6s   %-28s %lld (%d)\n", qPrintable(figure.name), figure.readP50Ms,
                    figure.readP99Ms, figure.readWorstMs, qPrintable(verdict), qPrintable(calls),
                    qlonglong(figure.loadAnswers), figure.loadRefused);
        // The server's own words go on a line below the row, with the name column left empty.
        if (!figure.refusal.isEmpty())
            std::printf("  %-46s refused with: %s\n", "", qPrintable(figure.refusal));
    }
}

} // namespace tarvio::bench
