// tarvio-server against clients that try to wear it down: too many connections, connections
// that stall or fall silent, huge bodies announced before any sign-in, requests piling up
// behind a slow commit, listeners without end.
#include "support/raw_clients.h"
#include "support/remote_test_server.h"

#include "net/connection_guard.h"
#include "server/accounts/account_service.h"
#include "server/file_store.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// An upper bound only: the polling waits below go on as soon as their condition holds, so a large
// value costs time just when a test fails.
constexpr int kWaitMs = 10000;

// Has no "Connection: close", so under HTTP/1.1 the connection stays open after the answer. The
// tests on counting and idling depend on that.
const QByteArray kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// Ends with the blank line that completes the head; a stall row cuts those last two bytes to leave
// the upgrade unfinished.
const QByteArray kUpgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

QHostAddress loopback(int last)
{
    return QHostAddress(u"127.0.0.%1"_s.arg(last));
}

QByteArray listenFrame(qint64 id, const QString &channel)
{
    QuerySpec query;
    query.collectionPath = u"canali"_s;
    query.filter = Filter::field(u"canale"_s, FilterOp::Equal, channel);
    return encode(request(id, u"listenQuery"_s, QString(), cborOf({{u"query"_s, wire::queryToMap(query)}})));
}

// An ordinary request made large: the server decodes it in full before it waits.
QByteArray paddedGetFrame(qint64 id, qsizetype bytes)
{
    // No test here writes canali/x, so the size lies in the request alone and its answer stays
    // small.
    return encode(request(id, u"get"_s, QString(),
                          cborOf({{u"path"_s, u"canali/x"_s}, {u"padding"_s, QString(bytes, u'x')}})));
}

QByteArray commitFrame(qint64 id)
{
    const QVariantMap write = wire::writeToMap(Write::set(u"canali/lento"_s, {{u"v"_s, qint64(1)}}));
    return encode(request(id, u"commit"_s, QString(), cborOf({{u"writes"_s, QVariantList{write}}})));
}

// Goes to the account service directly rather than over HTTP. The account is created only when the
// address is new, so asking twice for the same one works.
QString signedInToken(ServerCore &core, const QString &email)
{
    AccountService &accounts = core.accounts();
    if (!accounts.findByEmail(email))
        accounts.createAccount(email, u"segreta123"_s, {});
    return accounts.signIn(email, u"segreta123"_s).idToken;
}

// Holds the SQLite write lock, so that the server's next group of commits waits for it.
class WriteLock {
public:
    explicit WriteLock(const QString &dataDirectory)
    {
        m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        m_db.setDatabaseName(dataDirectory + u"/documents.sqlite"_s);
        // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first
        // write and hold nothing up.
        m_held = m_db.open() && QSqlQuery(m_db).exec(u"BEGIN IMMEDIATE"_s);
    }
    // The order matters: the transaction ends, the connection closes, and m_db lets go of its
    // handle before removeDatabase, because Qt expects no QSqlDatabase copy to be left when a
    // connection is removed.
    ~WriteLock()
    {
        if (m_held)
            QSqlQuery(m_db).exec(u"ROLLBACK"_s);
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // False when the database did not open or the lock was not granted. Check it first, or a test
    // would go on without the delay it relies on.
    bool isHeld() const { return m_held; }

private:
    // Qt connection names are unique within the process and adding one again replaces the older,
    // so only one WriteLock may exist at a time.
    QString m_name = u"hostile-write-lock"_s;
    QSqlDatabase m_db;
    bool m_held = false;
};

} // namespace

// Each test starts a server of its own with the limits it needs, so connection counts and timeouts
// do not carry over from one to the next.
class TestHostileClients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectionsAreCappedInAllAndByAddress();
    void closedConnectionsCountNoMore();
    void stalledConnectionsAreClosed_data();
    void stalledConnectionsAreClosed();
    void silentWebSocketsAreClosed();
    void requestsAreRefusedOnTheirHeaders_data();
    void requestsAreRefusedOnTheirHeaders();
    void uploadsWithinTheLimitsStillWork();
    void requestsWaitingBehindACommitAreBoundInBytes();
    void listenersPerConnectionAreCapped();
};

void TestHostileClients::connectionsAreCappedInAllAndByAddress()
{
    ServerLimits limits;
    limits.maxConnections = 4;
    limits.maxConnectionsPerAddress = 2;
    // Two minutes, so that the header timeout does not close connections while they are being
    // counted.
    limits.headerTimeoutMs = 120000;
    RemoteTestServer server(true, {}, limits);
    // Keeps each connection open until the test ends; a RawTcp destroyed earlier would give its
    // place back and spoil the counts.
    std::vector<std::unique_ptr<RawTcp>> open;
    const auto connectFrom = [&](int address) {
        open.push_back(std::make_unique<RawTcp>(server.port(), loopback(address)));
        RawTcp &tcp = *open.back();
        tcp.send(kHealth);
        return tcp.status();
    };
    QCOMPARE(connectFrom(1), 200);
    QCOMPARE(connectFrom(1), 200);
    QCOMPARE(connectFrom(1), 0);
    QVERIFY(open.back()->waitClosed());
    QCOMPARE(connectFrom(2), 200);
    QCOMPARE(connectFrom(3), 200);
    // Address 4 has no connection yet, so only the total can refuse it: two from address 1 and one
    // each from 2 and 3 make four.
    QCOMPARE(connectFrom(4), 0);
    QCOMPARE(server.server()->openConnections(), 4);

    // The server learns of the abort through its event loop, hence the polling. The same address 4
    // then gets in, which shows that a freed place is usable again.
    open.front()->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(server.server()->openConnections(), 3, kWaitMs);
    QCOMPARE(connectFrom(4), 200);
}

void TestHostileClients::closedConnectionsCountNoMore()
{
    RemoteTestServer server;
    {
        RawClient webSocket(server.url());
        QVERIFY(webSocket.waitConnected());
        RawTcp http(server.port());
        http.send(kHealth);
        QCOMPARE(http.status(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(server.server()->sessionCount(), 1, kWaitMs);
        // The total counts the WebSocket and the plain HTTP connection alike, while sessionCount
        // covers the WebSocket only. Leaving the block destroys both clients, and both counts must
        // return to zero.
        QCOMPARE(server.server()->openConnections(), 2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.server()->openConnections(), 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.server()->sessionCount(), 0, kWaitMs);
}

void TestHostileClients::stalledConnectionsAreClosed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("answered");
    QTest::newRow("nothing at all") << QByteArray() << false;
    QTest::newRow("half a head") << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n") << false;
    QTest::newRow("half an upgrade") << kUpgrade.left(kUpgrade.size() - 2) << false;
    // Announces 100 bytes and sends 8, so the head is complete but the request is not.
    QTest::newRow("a body that stops") << QByteArray("POST /reset HTTP/1.1\r\nContent-Length: 100\r\n\r\noobCode=")
                                       << false;
    QTest::newRow("kept open after a request") << kHealth << true;
}

void TestHostileClients::stalledConnectionsAreClosed()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, answered);
    ServerLimits limits;
    // Both timeouts are short because the rows stall at different points: before or within the
    // head, within the body, or after a full answer.
    limits.headerTimeoutMs = 300;
    limits.idleTimeoutMs = 300;
    RemoteTestServer server(true, {}, limits);
    RawTcp tcp(server.port());
    QVERIFY(tcp.waitConnected());
    tcp.send(sent);
    if (answered)
        QCOMPARE(tcp.status(), 200);
    QVERIFY(tcp.waitClosed());
    QTRY_COMPARE_WITH_TIMEOUT(server.server()->openConnections(), 0, kWaitMs);
}

void TestHostileClients::silentWebSocketsAreClosed()
{
    ServerLimits limits;
    limits.idleTimeoutMs = 1000;
    // Shorter still: an upgraded connection is no longer held to it.
    limits.headerTimeoutMs = 250;
    RemoteTestServer server(true, {}, limits);
    // QWebSocket answers pings by itself, as long as the event loop runs.
    RawClient answersPings(server.url());
    QVERIFY(answersPings.waitConnected());
    RawTcp silent(server.port());
    silent.send(kUpgrade);
    // 101 means the upgrade went through, so what follows tests a WebSocket and not a stalled
    // head.
    QCOMPARE(silent.status(), 101);

    // Never answers the server's pings: closed once silent for the idle time.
    QVERIFY(silent.waitClosed());
    // This client connected before the silent one and is still open, so it is silence and not age
    // that closes a connection.
    QCOMPARE(answersPings.socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(!answersPings.closed);
}

void TestHostileClients::requestsAreRefusedOnTheirHeaders_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");
    // Rows marked signedIn leave out the final blank line, because the test adds the Authorization
    // header and the end of the head itself.
    const QByteArray upload = "POST /files/o/uploads%2Fgrande.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/octet-stream\r\n";
    // 3 GiB. The same length gives 401 without a valid token and 413 with one, so the token has to
    // be judged before the size.
    const QByteArray huge = "Content-Length: 3221225472\r\n";
    // The smallest length over the limit, which would expose a comparison that is off by one.
    const QByteArray overLimit = "Content-Length: " + QByteArray::number(FileStore::kMaxFileBytes + 1) + "\r\n";
    QTest::newRow("upload without a token") << upload + huge + "\r\n" << false << 401;
    QTest::newRow("upload with a forged token")
        << upload + huge + "Authorization: Bearer forged.token.x\r\n\r\n" << false << 401;
    QTest::newRow("upload beyond any file") << upload + huge << true << 413;
    QTest::newRow("upload one byte over the limit") << upload + overLimit << true << 413;
    QTest::newRow("upload of unknown length") << upload + "Transfer-Encoding: chunked\r\n" << true << 411;
    QTest::newRow("huge reset form")
        << QByteArray("POST /reset HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n") << false << 413;
    QTest::newRow("two lengths")
        << QByteArray("POST /reset HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 500000\r\n\r\n") << false << 400;
    // Has no closing blank line, so the server must answer on the size alone instead of waiting
    // for the head to end.
    QTest::newRow("endless head") << "GET /health HTTP/1.1\r\nX-Filler: " + QByteArray(64 * 1024, 'a') << false << 431;
}

void TestHostileClients::requestsAreRefusedOnTheirHeaders()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    RemoteTestServer server;
    if (signedIn)
        head += "Authorization: Bearer " + signedInToken(server.core(), u"carla@example.com"_s).toLatin1() + "\r\n\r\n";
    RawTcp tcp(server.port());
    // Only the head is sent: the answer may not wait for a body that never comes.
    tcp.send(head);
    QCOMPARE(tcp.status(), status);
    QVERIFY(tcp.received.contains("\"error\""));
    // The announced body was not read, so a later request on this connection could not be told
    // apart from it.
    QVERIFY(tcp.waitClosed());
}

void TestHostileClients::uploadsWithinTheLimitsStillWork()
{
    RemoteTestServer server;
    const QByteArray token = signedInToken(server.core(), u"carla@example.com"_s).toLatin1();
    RawTcp tcp(server.port());
    const QByteArray body(1024 * 1024, 'z');
    const QByteArray head = "POST /files/o/uploads%2Fmedio.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/octet-stream\r\nAuthorization: Bearer "
                            + token + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // Headers, body and the next request arrive in pieces that cut across them.
    const QByteArray stream = head + body + kHealth;
    // The body is 1,048,576 bytes, so pieces of 100,000 put the end of the body and the start of
    // the health request at no piece boundary in particular.
    for (qsizetype at = 0; at < stream.size(); at += 100000) {
        tcp.send(stream.mid(at, 100000));
        // waitForBytesWritten also returns false when nothing is left to write, so an empty buffer
        // counts as success.
        QVERIFY(tcp.socket.waitForBytesWritten(kWaitMs) || tcp.socket.bytesToWrite() == 0);
    }
    QCOMPARE(tcp.status(), 200);
    QVERIFY(tcp.received.contains("\"downloadUrl\""));
    // One 200 for the upload and one for the health request right behind it: the server took
    // exactly the announced body and left the next request whole.
    QTRY_COMPARE_WITH_TIMEOUT(tcp.received.count("HTTP/1.1 200"), 2, kWaitMs);
    QVERIFY(tcp.received.endsWith("ok"));
}

void TestHostileClients::requestsWaitingBehindACommitAreBoundInBytes()
{
    ServerLimits limits;
    limits.maxWaitingBytes = 1024 * 1024;
    RemoteTestServer server(true, {}, limits);
    RawClient client(server.url());
    QVERIFY(client.waitConnected());
    // The same request alone is answered, so the later close comes from what piles up and not from
    // the size of one frame.
    QCOMPARE(client.send(paddedGetFrame(1, 400 * 1024))->id, 1);

    // Taken once the server runs on its database. Being declared last, it is also released first,
    // before the client and the server are destroyed.
    const WriteLock lock(server.dataDirectory());
    QVERIFY(lock.isHeld());
    client.socket.sendBinaryMessage(commitFrame(2));
    // Each padded request is a little over 409,600 bytes. Two make about 819,200 and fit in the
    // 1,048,576 allowed; the third brings them to about 1,228,800 and goes over.
    for (int id = 3; id < 6; ++id)
        client.socket.sendBinaryMessage(paddedGetFrame(id, 400 * 1024));
    QTRY_VERIFY_WITH_TIMEOUT(client.closed, kWaitMs);
    QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // Neither the commit nor a read was answered before the close, so the reads were indeed
    // waiting behind the commit.
    QVERIFY(client.frames.isEmpty());
}

void TestHostileClients::listenersPerConnectionAreCapped()
{
    ServerLimits limits;
    limits.maxListenersPerConnection = 3;
    RemoteTestServer server(true, {}, limits);
    RawClient client(server.url());
    QVERIFY(client.waitConnected());
    QList<qint64> listeners;
    // The first snapshot of a listener may come before or after its reply.
    const auto replyTo = [&](const QByteArray &frame) -> std::optional<wire::Reply> {
        client.socket.sendBinaryMessage(frame);
        while (std::optional<QByteArray> received = client.next()) {
            if (!wire::isPush(*received))
                return wire::decodeReply(*received);
        }
        return std::nullopt;
    };
    // All ask the same query: identical listeners still take one place each.
    const auto listen = [&](qint64 id) { return replyTo(listenFrame(id, u"uno"_s)); };
    for (qint64 id = 1; id <= 3; ++id) {
        const std::optional<wire::Reply> reply = listen(id);
        QVERIFY(reply && !reply->error);
        listeners << reply->result.value(u"listener"_s).toLongLong();
    }
    std::optional<wire::Reply> refused = listen(4);
    QVERIFY(refused && refused->error);
    QCOMPARE(refused->error->code(), ErrorCode::ResourceExhausted);
    // The message must name the limit set above, not a built-in default.
    QVERIFY2(refused->error->message().contains(u"massimo 3"_s), qPrintable(refused->error->message()));

    // Ending one listener by the id from its reply frees a place, so the next request to listen
    // succeeds.
    const std::optional<wire::Reply> ended = replyTo(
        encode(request(5, u"unlisten"_s, QString(), cborOf({{u"listener"_s, listeners.first()}}))));
    QVERIFY(ended && !ended->error);
    const std::optional<wire::Reply> again = listen(6);
    QVERIFY(again && !again->error);
}

QTEST_GUILESS_MAIN(TestHostileClients)
#include "tst_hostile_clients.moc"
