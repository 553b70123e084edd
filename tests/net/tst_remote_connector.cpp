// The client API over the network: the same pages' calls, through RemoteConnector and a real
// tarvio-server in this process.
#include "../backend/document_fixture.h"
#include "support/remote_test_server.h"

#include "backend/accounts.h"
#include "backend/files.h"
#include "backend/functions.h"
#include "backend/remote_connector.h"
#include "server/accounts/account_service.h"
#include "server/file_store.h"
#include "server/functions/function_registry.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;
using namespace tarvio::test;

namespace {

// Time allowed for a connection to come back, well beyond the 5 seconds the QTRY macros wait by
// default.
constexpr int kReconnectTimeoutMs = 15000;

// The order of the members matters: the connector takes the address of a server that must exist
// already, and the four API objects hold a pointer to the connector. Destruction runs the other
// way, so the server goes last.
struct RemoteStore {
    explicit RemoteStore(bool openAccess, ConnectionTimeouts timeouts = {})
        : server(openAccess), connector(server.url(), timeouts) {}

    RemoteTestServer server;
    RemoteConnector connector;
    Accounts accounts{&connector};
    Documents db{&connector};
    Files files{&connector};
    Functions functions{&connector};
};

// One value of each kind a document field is tested with. The large integer is 2^53 + 1, which a
// double would round to 9007199254740992, so a detour through floating point shows. The bytes
// start with a zero and end in one that is not valid UTF-8, which is why their length 3 is given
// explicitly.
QVariantMap sampleData()
{
    return {{u"nome"_s, u"Cantiere Nord"_s},
            {u"ore"_s, qint64(7)},
            {u"costo"_s, 12.5},
            {u"grande"_s, qint64(9007199254740993LL)},
            {u"attivo"_s, true},
            {u"nota"_s, QVariant()},
            {u"inizio"_s, timestampValue(1700000000123456LL)},
            {u"posizione"_s, geoValue(45.46, 9.19)},
            {u"firma"_s, QByteArray("\x00\x01\xff", 3)},
            {u"squadra"_s, QVariantList{u"anna"_s, qint64(2)}},
            {u"indirizzo"_s, QVariantMap{{u"città"_s, u"Milano"_s}}}};
}

// Fetches an address with a network manager of its own, which knows nothing of the connector or
// its signed-in user. After 10 seconds without an answer it returns empty bytes and leaves the
// status as the caller set it, so callers should set it to 0 first.
QByteArray httpGet(const QString &url, int *status)
{
    QNetworkAccessManager network;
    // Declared after the manager so that it is deleted first; the manager is also its parent and
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(10000))
        return {};
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}

// A server whose process hangs: it accepts connections and then says nothing. With `upgrade`
// it first completes the WebSocket handshake, after which it answers neither requests nor pings.
class SilentServer : public QObject {
public:
    explicit SilentServer(bool upgrade) : m_upgrade(upgrade)
    {
        // Port 0 lets the system choose a free port, which url() then reads back from the
        // listening socket.
        m_tcp.listen(QHostAddress::LocalHost, 0);
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    QUrl url() const { return QUrl(u"ws://127.0.0.1:%1"_s.arg(m_tcp.serverPort())); }

private:
    // Gathers the request head of a connection, answers it once if upgrades are wanted, and from
    // then on swallows whatever comes. The socket stays open, so the client can learn of the
    // silence only from its own timeouts.
    void read(QTcpSocket *socket)
    {
        // A socket seen for the first time gets an empty entry here.
        QByteArray &head = m_heads[socket];
        // The head was complete before this read: what follows, pings included, is taken off the
        // socket and dropped.
        if (head.endsWith("\r\n\r\n")) {
            socket->readAll();
            return;
        }
        // The head may arrive in several parts, so it is put together until the blank line that
        // ends it.
        head += socket->readAll();
        if (!m_upgrade || !head.endsWith("\r\n\r\n"))
            return;
        QByteArray key;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes along with the space after the colon. Header names are compared in lower case
        // because their case is free.
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        // The WebSocket protocol fixes this text and the SHA-1 step. A client refuses the
        // handshake if the answer is not derived from the key it sent.
        const QByteArray keyed = key + QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
        const QByteArray accept = QCryptographicHash::hash(keyed, QCryptographicHash::Sha1).toBase64();
        const QByteArray answer = QByteArrayLiteral("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                    "Connection: Upgrade\r\nSec-WebSocket-Accept: ")
                                  + accept + QByteArrayLiteral("\r\n\r\n");
        socket->write(answer);
    }

    bool m_upgrade;
    QTcpServer m_tcp;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

// The code a call failed with, once it has; Ok when it succeeded.
std::shared_ptr<std::optional<ErrorCode>> outcomeOf(QCoro::Task<std::optional<StoredDocument>> task)
{
    // Shared between the caller and the running coroutine, so either may finish first. Empty means
    // the call has not ended yet, which lets a test poll with a time limit instead of blocking on
    // the task.
    auto outcome = std::make_shared<std::optional<ErrorCode>>();
    // Task and result are passed as parameters, not captured: parameters are kept with the
    // coroutine, while captures would vanish with this temporary lambda at the first suspension.
    [](QCoro::Task<std::optional<StoredDocument>> call,
       std::shared_ptr<std::optional<ErrorCode>> result) -> QCoro::Task<void> {
        try {
            co_await std::move(call);
            *result = ErrorCode::Ok;
        } catch (const BackendError &error) {
            *result = error.code();
        }
    }(std::move(task), outcome);
    // The coroutine already runs at this point, since QCoro tasks start when called, and it goes
    // on although its own task object is dropped.
    return outcome;
}

} // namespace

class TestRemoteConnector : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, so each starts without a
    // server or connection left over from the last.
    void cleanup() { m_store.reset(); }

    void documentsRoundTrip();
    void requestTheServerCannotReadFails();
    void queriesAndCounts();
    void transactionsCheckWhatTheyRead();
    void listenersFollowOtherPrograms();
    void stoppedListenerEndsOnTheServer();
    void signInAndRuleCheckedReads();
    void listenersTakeTheNewIdentity();
    void filesTravelOverHttp();
    void uploadsFollowTheStorageRules();
    void functionsAnswerWithTheirResultOrError();
    void lostServerFailsCallsAndListenersComeBack();
    void silentServerFailsCallsWithinTheAnswerTime_data();
    void silentServerFailsCallsWithinTheAnswerTime();
    void listenerStartedWhileTheServerIsDownStartsWhenItIsBack();
    void unreachableServerFailsEveryCall_data();
    void unreachableServerFailsEveryCall();

private:
    // Replaces any store opened before. The reference holds until the next open() or cleanup().
    RemoteStore &open(bool openAccess = true, ConnectionTimeouts timeouts = {})
    {
        m_store = std::make_unique<RemoteStore>(openAccess, timeouts);
        return *m_store;
    }
    // A signed-in user with their users document, as the admin tool would make them.
    AccountInfo addUser(const QString &email)
    {
        // Needs a store from open(). Every account gets the same password, which the tests repeat
        // when they sign in.
        AccountInfo account = m_store->server.core().accounts().createAccount(
            email, u"segreta123"_s, u"Utente"_s);
        // Goes straight into the server's core and not through the client, so it works before
        // anyone has signed in, also on a store without open access.
        m_store->server.core().documents().commit(
            Caller::server(), {Write::set(u"users/"_s + account.uid,
                                          {{u"email"_s, email}})});
        return account;
    }

    // The store of the running test, empty between tests.
    std::unique_ptr<RemoteStore> m_store;
};

void TestRemoteConnector::documentsRoundTrip()
{
    RemoteStore &store = open();
    const DocumentRef ref = store.db.doc(u"sites/nord"_s);
    await(ref.set(sampleData()));

    const DocumentSnapshot read = await(ref.get());
    QVERIFY(read.exists());
    TARVIO_COMPARE_VALUE(QVariant(read.data()), QVariant(sampleData()));
    QVERIFY(read.createTime().micros() > 0);

    // The stored 7 plus 2 must give 9, still as an integer.
    await(ref.update({{u"ore"_s, FieldValue::increment(2)},
                      {u"aggiornato"_s, FieldValue::serverTimestamp()}}));
    const DocumentSnapshot updated = await(ref.get());
    TARVIO_COMPARE_VALUE(updated.get(u"ore"_s), QVariant(qint64(9)));
    // The server fills in the time while committing, so the field and the document's update time
    // are the same instant.
    QCOMPARE(updated.get(u"aggiornato"_s).value<Timestamp>(), updated.updateTime());

    await(ref.remove());
    QVERIFY(!await(ref.get()).exists());
    // Unlike set(), update() does not create a document that is missing.
    expectError(store.db.doc(u"sites/assente"_s).update({{u"a"_s, 1}}),
                ErrorCode::NotFound);
}

void TestRemoteConnector::requestTheServerCannotReadFails()
{
    RemoteStore &store = open();
    // Deeper than the server reads: it answers without knowing which request it was.
    QVariantMap deep{{u"foglia"_s, qint64(1)}};
    // Wraps the innermost map 80 times, which gives 81 maps one inside the other.
    for (int i = 0; i < 80; ++i)
        deep = QVariantMap{{u"livello"_s, deep}};
    expectError(store.db.doc(u"sites/profondo"_s).set(deep), ErrorCode::InvalidArgument);
    // Nothing of the refused write was stored, and the same connection still answers the next
    // call.
    QVERIFY(!await(store.db.doc(u"sites/profondo"_s).get()).exists());
}

void TestRemoteConnector::queriesAndCounts()
{
    RemoteStore &store = open();
    WriteBatch batch = store.db.batch();
    for (int i = 1; i <= 5; ++i)
        batch.set(store.db.doc(u"jobs/j%1"_s.arg(i)),
                  {{u"ore"_s, qint64(i)}, {u"pari"_s, i % 2 == 0}});
    await(batch.commit());

    // Hours from 2 up match j2 to j5. In descending order the limit of 3 keeps j5, j4 and j3 and
    // cuts off j2.
    const Query heavy = store.db.collection(u"jobs"_s)
                            .where(u"ore"_s, Op::GreaterOrEqual, 2)
                            .orderBy(u"ore"_s, true)
                            .limit(3);
    QCOMPARE(ids(await(heavy.get())), (QStringList{"j5", "j4", "j3"}));
    // Only j2 and j4 have an even number.
    QCOMPARE(await(store.db.collection(u"jobs"_s).where(u"pari"_s, Op::Equal, true).count()),
             qint64(2));
    // The In operator wants a list, and here it gets a plain number.
    expectError(store.db.collection(u"jobs"_s).where(u"ore"_s, Op::In, 3).get(),
                ErrorCode::InvalidArgument);
}

void TestRemoteConnector::transactionsCheckWhatTheyRead()
{
    RemoteStore &store = open();
    const DocumentRef counter = store.db.doc(u"counters/ore"_s);
    await(counter.set({{u"valore"_s, qint64(1)}}));
    int attempts = 0;
    // The first run reads 1, but the stored value becomes 10 before its commit, so that commit
    // must be refused and the body run again. The second run reads 10 and writes 11. A commit that
    // went through unchecked would leave 2.
    await(store.db.runTransaction([&](Transaction &transaction) -> QCoro::Task<void> {
        const DocumentSnapshot current = co_await transaction.get(counter);
        if (++attempts == 1) {
            // Another program changes the document between the read and the commit.
            store.server.core().documents().commit(
                Caller::server(), {Write::set(counter.path(), {{u"valore"_s, qint64(10)}})});
        }
        transaction.set(counter, {{u"valore"_s, current.get(u"valore"_s).toLongLong() + 1}});
    }));
    QCOMPARE(attempts, 2);
    TARVIO_COMPARE_VALUE(await(counter.get()).get(u"valore"_s), QVariant(qint64(11)));
}

void TestRemoteConnector::listenersFollowOtherPrograms()
{
    RemoteStore &store = open();
    // A second connection to the same server, so the changes reach the listeners from outside
    // their own connector.
    RemoteConnector otherProgram(store.server.url());
    Documents otherDb(&otherProgram);

    DocumentRecorder document;
    QueryRecorder query;
    const Subscription documentSubscription = store.db.doc(u"sites/a"_s)
                                                  .listen(&document, document.onSnapshot(), document.onError());
    const Subscription querySubscription =
        store.db.collection(u"sites"_s).orderBy(u"n"_s).listen(&query, query.onSnapshot(), query.onError());
    // Both first snapshots must be in before anything is written. Otherwise the first write could
    // already be part of them and the counts below would not add up.
    QTRY_COMPARE(document.count(), 1);
    QTRY_COMPARE(query.count(), 1);
    QVERIFY(!document.last().exists());
    QVERIFY(query.last().isEmpty());

    await(otherDb.doc(u"sites/a"_s).set({{u"n"_s, qint64(1)}}));
    QTRY_COMPARE(document.count(), 2);
    TARVIO_COMPARE_VALUE(document.last().get(u"n"_s), QVariant(qint64(1)));
    QTRY_COMPARE(query.count(), 2);

    // With n = 0 this document sorts before "a" with n = 1, so it is reported as added at index 0.
    await(otherDb.doc(u"sites/b"_s).set({{u"n"_s, qint64(0)}}));
    QTRY_COMPARE(query.count(), 3);
    QCOMPARE(ids(query.last()), (QStringList{"b", "a"}));
    QCOMPARE(query.last().docChanges().size(), 1);
    QCOMPARE(query.last().docChanges().first().type, DocumentChange::Type::Added);
    QCOMPARE(query.last().docChanges().first().newIndex, 0);
    // The listener on "sites/a" hears nothing of a change to "sites/b".
    QCOMPARE(document.count(), 2);
    QVERIFY(document.errors.isEmpty() && query.errors.isEmpty());
}

void TestRemoteConnector::stoppedListenerEndsOnTheServer()
{
    RemoteStore &store = open();
    // The server's own register of listeners, read directly because the client cannot tell whether
    // the server has let go of one.
    ListenerHub &hub = store.server.core().listeners();
    DocumentRecorder recorder;
    Subscription subscription =
        store.db.doc(u"sites/a"_s).listen(&recorder, recorder.onSnapshot(), recorder.onError());
    QTRY_COMPARE(recorder.count(), 1);
    QCOMPARE(hub.listenerCount(), 1);

    subscription.remove();
    // Ending a listener is a message to the server, so the count falls only after it has arrived.
    QTRY_COMPARE(hub.listenerCount(), 0);
    await(store.db.doc(u"sites/a"_s).set({{u"n"_s, qint64(1)}}));
    // A later listener's first snapshot comes after anything the first one could still get.
    DocumentRecorder later;
    const Subscription laterSubscription =
        store.db.doc(u"sites/a"_s).listen(&later, later.onSnapshot(), later.onError());
    QTRY_COMPARE(later.count(), 1);
    QCOMPARE(recorder.count(), 1);

    // Listeners of a program that goes away end with its connection.
    auto gone = std::make_unique<RemoteConnector>(store.server.url());
    // Started on the connector itself, with no Subscription object that would end it, so only the
    // loss of the connection can.
    gone->listenDocument(u"sites/a"_s, [](const std::optional<StoredDocument> &) {},
                         [](const BackendError &) {});
    // The listener called later and the one just started. Once the connector is destroyed only the
    // first remains.
    QTRY_COMPARE(hub.listenerCount(), 2);
    gone.reset();
    QTRY_COMPARE(hub.listenerCount(), 1);
}

void TestRemoteConnector::signInAndRuleCheckedReads()
{
    RemoteStore &store = open(/*openAccess*/ false);
    const AccountInfo anna = addUser(u"anna@example.com"_s);
    const AccountInfo bruno = addUser(u"bruno@example.com"_s);
    const DocumentRef annaDoc = store.db.doc(u"users/"_s + anna.uid);

    // Nobody is signed in yet. The same read succeeds below, after the sign-in, which shows that
    // the refusal hangs on the identity and not on the path.
    expectError(annaDoc.get(), ErrorCode::PermissionDenied);
    expectError(store.accounts.signInWithEmailAndPassword(anna.email, u"sbagliata"_s),
                ErrorCode::Unauthenticated);

    const User user = await(store.accounts.signInWithEmailAndPassword(anna.email, u"segreta123"_s));
    QCOMPARE(user.uid, anna.uid);
    const DocumentSnapshot own = await(annaDoc.get());
    QVERIFY(own.exists());
    QCOMPARE(own.get(u"email"_s).toString(), anna.email);
    // Being signed in opens one's own document, not that of another user.
    expectError(store.db.doc(u"users/"_s + bruno.uid).get(), ErrorCode::PermissionDenied);

    await(store.accounts.updateDisplayName(u"Anna Rossi"_s));
    // Looked up on the server, so the new name is known to have arrived there and not only in the
    // client's copy.
    QCOMPARE(store.server.core().accounts().findByUid(anna.uid)->displayName, u"Anna Rossi"_s);

    await(store.accounts.signOut());
    // The connection stays the same, but the identity must be gone from it.
    expectError(annaDoc.get(), ErrorCode::PermissionDenied);
}

void TestRemoteConnector::listenersTakeTheNewIdentity()
{
    RemoteStore &store = open(/*openAccess*/ false);
    const AccountInfo anna = addUser(u"anna@example.com"_s);
    await(store.accounts.signInWithEmailAndPassword(anna.email, u"segreta123"_s));

    DocumentRecorder recorder;
    const Subscription subscription = store.db.doc(u"users/"_s + anna.uid)
                                          .listen(&recorder, recorder.onSnapshot(), recorder.onError());
    QTRY_COMPARE(recorder.count(), 1);
    QVERIFY(recorder.last().exists());

    // The listener is still running when its right to read ends. It must get one PermissionDenied
    // and no further snapshot.
    await(store.accounts.signOut());
    QTRY_COMPARE(recorder.errors, QList<ErrorCode>{ErrorCode::PermissionDenied});
    QCOMPARE(recorder.count(), 1);
}

void TestRemoteConnector::filesTravelOverHttp()
{
    RemoteStore &store = open();
    const AccountInfo anna = addUser(u"anna@example.com"_s);
    await(store.accounts.signInWithEmailAndPassword(anna.email, u"segreta123"_s));

    // Larger than one WebSocket message may be.
    QByteArray photo(17 * 1024 * 1024, 'p');
    // These are the eight bytes a PNG file starts with. They also include line ends and a byte
    // above 127, which a transfer as text could alter.
    photo.prepend("\x89PNG\r\n\x1a\n");
    // Each odd character could break an address: "?" and "#" would cut it short, and the literal
    // "%2F" would become a slash if it were decoded once too often.
    const QString path = u"users/%1/foto città?#%2F.png"_s.arg(anna.uid);
    const QString url = await(store.files.put(path, photo, u"image/png"_s));

    QVERIFY2(url.startsWith(store.server.httpUrl() + u"/files/o/"_s), qPrintable(url));
    QVERIFY(store.files.isOwnUrl(url));
    // The way back from the address must give the path exactly as it was stored.
    QCOMPARE(store.files.refFromUrl(url).path, path);
    QCOMPARE(await(store.files.bytes(url)), photo);
    QCOMPARE(store.server.core().files().metadata(path).contentType, u"image/png"_s);

    // Any image loader can open the address as it is.
    int status = 0;
    // No sign-in goes along with this request, so the address alone must be enough to fetch the
    // file.
    QCOMPARE(httpGet(url, &status), photo);
    QCOMPARE(status, 200);

    await(store.files.remove(path));
    expectError(store.files.bytes(url), ErrorCode::NotFound);
}

void TestRemoteConnector::uploadsFollowTheStorageRules()
{
    RemoteStore &store = open(/*openAccess*/ false);
    const AccountInfo anna = addUser(u"anna@example.com"_s);
    const AccountInfo bruno = addUser(u"bruno@example.com"_s);

    // Without a sign-in the answer is Unauthenticated. PermissionDenied, as for bruno's folder
    // below, is for a known user who may not write there.
    expectError(store.files.put(u"users/%1/a.png"_s.arg(anna.uid), "x", u"image/png"_s),
                ErrorCode::Unauthenticated);
    await(store.accounts.signInWithEmailAndPassword(anna.email, u"segreta123"_s));
    const QString own = await(store.files.put(u"users/%1/a.png"_s.arg(anna.uid), "x",
                                              u"image/png"_s));
    QVERIFY(!own.isEmpty());
    expectError(store.files.put(u"users/%1/a.png"_s.arg(bruno.uid), "x", u"image/png"_s),
                ErrorCode::PermissionDenied);
    // A path with ".." is refused as malformed and not resolved to "users/a.png".
    expectError(store.files.put(u"users/%1/../a.png"_s.arg(anna.uid), "x", u"image/png"_s),
                ErrorCode::InvalidArgument);
}

void TestRemoteConnector::functionsAnswerWithTheirResultOrError()
{
    RemoteStore &store = open();
    FunctionRegistry &functions = store.server.core().functions();
    // Returns the caller's uid with the sum, so the test can see that the function ran under the
    // identity of the connection.
    functions.add(u"somma"_s, [](const FunctionContext &context, const QVariantMap &data) {
        return QVariantMap{{u"totale"_s, data.value(u"a"_s).toLongLong()
                                                          + data.value(u"b"_s).toLongLong()},
                           {u"chi"_s, context.caller.uid}};
    });
    functions.add(u"rifiuta"_s, [](const FunctionContext &, const QVariantMap &) -> QVariantMap {
        throw BackendError(ErrorCode::FailedPrecondition, u"Invito scaduto"_s, u"invite/expired"_s);
    }, FunctionOptions{true});

    // Registered without options, the function is closed to callers who are not signed in.
    expectError(store.functions.call(u"somma"_s, {}), ErrorCode::Unauthenticated);
    const AccountInfo anna = addUser(u"anna@example.com"_s);
    await(store.accounts.signInWithEmailAndPassword(anna.email, u"segreta123"_s));
    const QVariantMap result = await(store.functions.call(
        u"somma"_s, {{u"a"_s, qint64(2)}, {u"b"_s, qint64(40)}}));
    // 2 and 40 cross the network as integers, and the sum must come back as one too.
    TARVIO_COMPARE_VALUE(result.value(u"totale"_s), QVariant(qint64(42)));
    QCOMPARE(result.value(u"chi"_s).toString(), anna.uid);

    // Catches the whole exception because code, message and reason must all survive the way from
    // the server's function to the client.
    const std::exception_ptr error = errorOf([&]() -> QCoro::Task<void> {
        co_await store.functions.call(u"rifiuta"_s);
    }());
    // Empty if the call succeeded. Rethrowing an empty pointer is undefined, so the test has to
    // stop here in that case.
    QVERIFY(error);
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        QCOMPARE(backendError.code(), ErrorCode::FailedPrecondition);
        QCOMPARE(backendError.message(), u"Invito scaduto"_s);
        QCOMPARE(backendError.reason(), u"invite/expired"_s);
    }
    expectError(store.functions.call(u"inesistente"_s), ErrorCode::NotFound);
}

void TestRemoteConnector::lostServerFailsCallsAndListenersComeBack()
{
    RemoteStore &store = open();
    QueryRecorder recorder;
    const Subscription subscription =
        store.db.collection(u"sites"_s).listen(&recorder, recorder.onSnapshot(), recorder.onError());
    QTRY_COMPARE(recorder.count(), 1);
    QVERIFY(store.connector.isConnected());

    // Started but not awaited, so the call is still open when the server stops. It must fail
    // instead of waiting for an answer that cannot come.
    QCoro::Task<std::optional<StoredDocument>> pending = store.connector.getDocument(u"sites/a"_s);
    store.server.stop();
    expectError(std::move(pending), ErrorCode::Unavailable);
    QTRY_VERIFY(!store.connector.isConnected());
    // These calls begin when the loss is already known, a different case from the one cut off
    // halfway.
    expectError(store.db.doc(u"sites/a"_s).get(), ErrorCode::Unavailable);
    expectError(store.db.doc(u"sites/a"_s).set({{u"n"_s, 1}}), ErrorCode::Unavailable);

    // Written while the program was cut off: the listener's fresh snapshot must show it.
    store.server.core().documents().commit(
        Caller::server(), {Write::set(u"sites/mentre"_s, {{u"n"_s, qint64(1)}})});
    store.server.restart();
    QTRY_VERIFY_WITH_TIMEOUT(store.connector.isConnected(), kReconnectTimeoutMs);
    // One fresh snapshot follows the first, and it holds what was written while the connection was
    // down.
    QTRY_COMPARE(recorder.count(), 2);
    QCOMPARE(ids(recorder.last()), QStringList{"mentre"});
    // A listener that already had its snapshot is not told of the outage as an error.
    QVERIFY(recorder.errors.isEmpty());

    // And it goes on following changes on the new connection.
    await(store.db.doc(u"sites/dopo"_s).set({{u"n"_s, qint64(2)}}));
    QTRY_COMPARE(recorder.count(), 3);
    // Without an order of its own the query sorts by document id, so "dopo" comes before "mentre"
    // although it was written later.
    QCOMPARE(ids(recorder.last()), (QStringList{"dopo", "mentre"}));
}

// The two rows hang at different stages: in the first the connection never gets established, in
// the second it is up and only the answers are missing.
void TestRemoteConnector::silentServerFailsCallsWithinTheAnswerTime_data()
{
    QTest::addColumn<bool>("upgrade");
    QTest::newRow("no handshake") << false;
    QTest::newRow("silent after the handshake") << true;
}

void TestRemoteConnector::silentServerFailsCallsWithinTheAnswerTime()
{
    QFETCH(bool, upgrade);
    SilentServer server(upgrade);
    RemoteConnector connector(server.url(), quickTimeouts());
    QSignalSpy changes(&connector, &Connector::connectedChanged);
    // The call must go out on an open connection in this row, otherwise it would repeat the case
    // without a handshake.
    if (upgrade)
        QTRY_VERIFY(connector.isConnected());
    // Polled and not awaited, so a call that never ends fails the test within 4 seconds instead of
    // hanging it.
    const auto outcome = outcomeOf(connector.getDocument(u"sites/a"_s));
    // Well within a few seconds, yet far beyond what the connector was given.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 4000);
    // One star reaches the shared optional, the other the code in it.
    QCOMPARE(**outcome, ErrorCode::Unavailable);
    // Down is announced once per lost connection; a program that never had one hears it once.
    QTRY_VERIFY(!changes.isEmpty());
    // With a completed handshake the first announcement is "connected"; without one it is "down".
    QCOMPARE(changes.first().first().toBool(), upgrade);
    // At least two and not exactly two: this server accepts every new attempt, so the connector
    // may already have come up again after the loss.
    if (upgrade)
        QTRY_VERIFY(changes.count() >= 2 && !changes.at(1).first().toBool());
    else
        QCOMPARE(changes.count(), 1);
}

void TestRemoteConnector::listenerStartedWhileTheServerIsDownStartsWhenItIsBack()
{
    RemoteStore &store = open(true, quickTimeouts());
    QSignalSpy changes(&store.connector, &Connector::connectedChanged);
    QSignalSpy reconnections(&store.connector, &Connector::reconnected);
    // Connected first, so that the stop below is a loss and gives the second announcement after
    // "connected".
    QTRY_VERIFY(store.connector.isConnected());
    store.server.stop();
    QTRY_COMPARE(changes.count(), 2);
    QCOMPARE(changes.last().first().toBool(), false);

    // A page opened meanwhile hears why nothing comes, once, and keeps its listener.
    QueryRecorder query;
    DocumentRecorder document;
    const Subscription querySubscription =
        store.db.collection(u"sites"_s).listen(&query, query.onSnapshot(), query.onError());
    const Subscription documentSubscription =
        store.db.doc(u"sites/mentre"_s).listen(&document, document.onSnapshot(), document.onError());
    QTRY_COMPARE(query.errors, QList<ErrorCode>{ErrorCode::Unavailable});
    QTRY_COMPARE(document.errors, QList<ErrorCode>{ErrorCode::Unavailable});
    // The error does not end the subscription, and that is what lets it deliver after the restart.
    QVERIFY(querySubscription.isActive());
    QVERIFY(documentSubscription.isActive());

    store.server.core().documents().commit(
        Caller::server(), {Write::set(u"sites/mentre"_s, {{u"n"_s, qint64(1)}})});
    store.server.restart();
    QTRY_COMPARE_WITH_TIMEOUT(query.count(), 1, kReconnectTimeoutMs);
    // The document was written before the restart, so the first snapshot these listeners ever get
    // already contains it.
    QCOMPARE(ids(query.last()), QStringList{"mentre"});
    QTRY_COMPARE(document.count(), 1);
    QVERIFY(document.last().exists());
    // Still the one error from the outage: coming back adds none, and neither do the attempts that
    // failed in between.
    QCOMPARE(query.errors.size(), 1);
    QCOMPARE(document.errors.size(), 1);
    // The connection made at the start does not count as a reconnection, only the one after the
    // restart does.
    QCOMPARE(reconnections.count(), 1);
    QCOMPARE(changes.last().first().toBool(), true);

    // The failed attempts while the server was away were announced once, as was its return.
    QCOMPARE(changes.count(), 3);
    await(store.db.doc(u"sites/dopo"_s).set({{u"n"_s, qint64(2)}}));
    QTRY_COMPARE(query.count(), 2);
    // The new document arrives as a live change, so the late listener now follows the query like
    // any other.
    QCOMPARE(ids(query.last()), (QStringList{"dopo", "mentre"}));
}

void TestRemoteConnector::unreachableServerFailsEveryCall_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("filesScheme");
    // The second column is the scheme expected for file addresses: it follows the first in being
    // encrypted or not, and a scheme that is neither ws nor wss falls to plain http.
    QTest::newRow("closed port") << u"ws"_s << u"http"_s;
    QTest::newRow("TLS on a closed port") << u"wss"_s << u"https"_s;
    QTest::newRow("not a WebSocket address") << u"ftp"_s << u"http"_s;
}

void TestRemoteConnector::unreachableServerFailsEveryCall()
{
    QFETCH(QString, scheme);
    QFETCH(QString, filesScheme);
    quint16 freePort = 0;
    {
        // Nothing listens on a port that was just free.
        QTcpServer probe;
        // Asks the system for a free port. The probe closes at the end of this block, which leaves
        // the port without a listener.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    RemoteConnector connector(QUrl(u"%1://127.0.0.1:%2"_s.arg(scheme).arg(freePort)));
    Documents db(&connector);
    Files files(&connector);
    expectError(db.doc(u"a/b"_s).get(), ErrorCode::Unavailable);
    expectError(db.collection(u"a"_s).get(), ErrorCode::Unavailable);
    // Called on the connector itself, so the sign-in service is covered without an Accounts
    // object.
    expectError(connector.callService(u"accounts"_s, u"signIn"_s, {}),
                ErrorCode::Unavailable);
    // Files travel over HTTP and not over the WebSocket, yet the failure must carry the same code.
    expectError(files.put(u"a/b.png"_s, "x", {}), ErrorCode::Unavailable);
    // The address is derived from the server's own and needs no connection, so it is right even
    // though every call has failed.
    QCOMPARE(connector.filesBaseUrl(), u"%1://127.0.0.1:%2/files"_s.arg(filesScheme).arg(freePort));
}

// No widgets are used here, so a plain core application is enough for the event loop.
QTEST_GUILESS_MAIN(TestRemoteConnector)
#include "tst_remote_connector.moc"
