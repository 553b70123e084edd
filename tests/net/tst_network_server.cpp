// tarvio-server as a stranger sees it: raw WebSocket frames and plain HTTP requests, including
// everything a broken or hostile program may send.
#include "../backend/document_fixture.h"
#include "support/raw_clients.h"
#include "support/remote_test_server.h"

#include "backend/documents.h"
#include "backend/remote_connector.h"
#include "net/client_session.h"
#include "protocol/value_codec.h"
#include "protocol/wire_codec.h"
#include "server/accounts/account_service.h"
#include "server/file_store.h"
#include "server/accounts/mail_outbox.h"
#include "server/accounts/token_signer.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;
using namespace tarvio::test;

namespace {

constexpr int kWaitMs = 10000;

// A commit that, if the server accepted it, would leave a document behind.
QCborValue commitArgs(const QString &path = u"bad/doc"_s)
{
    const QVariantMap write = wire::writeToMap(Write::set(path, {{u"x"_s, qint64(1)}}));
    return cborOf({{u"writes"_s, QVariantList{write}}});
}

QByteArray commitFrame(qint64 id, const QString &token)
{
    return encode(request(id, u"commit"_s, token, commitArgs()));
}

QByteArray getFrame(qint64 id, const QString &path)
{
    return encode(request(id, u"get"_s, QString(), cborOf({{u"path"_s, path}})));
}

QCborValue nested(int depth)
{
    QCborValue value(1);
    for (int i = 0; i < depth; ++i)
        value = QCborArray{value};
    return value;
}

QString tokenWith(const QString &dataDirectory, qint64 expiresInSeconds)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return TokenSigner(dataDirectory).sign({{u"uid"_s, u"intruso"_s},
                                            {u"email"_s, u"x@example.com"_s},
                                            {u"claims"_s, QVariantMap()},
                                            {u"iat"_s, now - 7200},
                                            {u"exp"_s, now + expiresInSeconds}});
}

struct HttpResult {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

HttpResult http(const QByteArray &method, const QString &url, const QByteArray &body = {},
                const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    HttpResult result;
    if (!finished.wait(kWaitMs))
        return result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.headers.insert(name.toLower(), value);
    return result;
}

// The link of the last password-reset message in the outbox (names start with the time).
QString lastResetLink(const QString &outbox)
{
    QStringList names = QDir(outbox).entryList({u"*.eml"_s}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return {};
    QFile file(QDir(outbox).filePath(names.constLast()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression link(QStringLiteral(R"(http://\S+/reset\?mode=resetPassword&oobCode=\S+)"));
    return link.match(QString::fromUtf8(file.readAll())).captured(0);
}

QByteArray signInFrame(qint64 id, const QString &email, const QString &password)
{
    const QVariantMap args{{u"service"_s, u"accounts"_s},
                           {u"operation"_s, u"signIn"_s},
                           {u"arguments"_s, QVariantMap{{u"email"_s, email}, {u"password"_s, password}}}};
    return encode(request(id, u"service"_s, QString(), cborOf(args)));
}

// A server of its own, for tests that change the account settings (environment variables,
// read when the core starts).
std::unique_ptr<RemoteTestServer> serverWith(const QList<std::pair<QByteArray, QByteArray>> &settings)
{
    for (const auto &[name, value] : settings)
        qputenv(name.constData(), value);
    auto server = std::make_unique<RemoteTestServer>(/*openAccess*/ true);
    for (const auto &[name, value] : settings)
        qunsetenv(name.constData());
    return server;
}

} // namespace

class TestNetworkServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_server = std::make_unique<RemoteTestServer>(/*openAccess*/ true); }
    void cleanupTestCase() { m_server.reset(); }

    void wellFormedRequestsAreServed();
    void changeListenersAreSentOnlyWhatChanged();
    void pushesOfEverySizeArriveWhole_data();
    void pushesOfEverySizeArriveWhole();
    void aConnectionReadsWhatItWroteInOrder_data();
    void aConnectionReadsWhatItWroteInOrder();
    void badRequestsGetAnErrorReply_data();
    void badRequestsGetAnErrorReply();
    void oversizedAndTextFramesCloseTheConnection_data();
    void oversizedAndTextFramesCloseTheConnection();
    void repeatedGarbageClosesTheConnection();
    void listenersBelongToTheirConnection();
    void bothEndsSendSmallFramesAtOnce();
    void alteredIdTokensAreRefused_data();
    void alteredIdTokensAreRefused();
    void signInsDoNotHoldUpOtherRequests();
    void signInsAreLimitedPerAddress();
    void inviteChecksAreLimitedPerAddress();

    void healthCheck();
    void downloadsNeedTheFileToken_data();
    void downloadsNeedTheFileToken();
    void uploadsNeedAValidIdToken();
    void resetPageSetsANewPassword();
    void resetPageEscapesWhatItEchoes();

    void tlsServesWebSocketAndHttps();

private:
    qint64 documentsIn(const QString &collection)
    {
        QuerySpec query;
        query.collectionPath = collection;
        return m_server->core().documents().count(Caller::server(), query);
    }
    QString signedInToken(const QString &email)
    {
        AccountService &accounts = m_server->core().accounts();
        if (!accounts.findByEmail(email))
            accounts.createAccount(email, u"segreta123"_s, {});
        return accounts.signIn(email, u"segreta123"_s).idToken;
    }

    std::unique_ptr<RemoteTestServer> m_server;
};

void TestNetworkServer::wellFormedRequestsAreServed()
{
    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());

    std::optional<wire::Reply> reply =
        client.send(encode(request(1, u"commit"_s, QString(), commitArgs(u"good/doc"_s))));
    QVERIFY(reply && !reply->error);
    QCOMPARE(reply->id, 1);
    QVERIFY(reply->result.value(u"commitTime"_s).canConvert<Timestamp>());

    reply = client.send(encode(request(2, u"listenDocument"_s, QString(),
                                       cborOf({{u"path"_s, u"good/doc"_s}}))));
    QVERIFY(reply && !reply->error);
    const qint64 listener = reply->result.value(u"listener"_s).toLongLong();
    QVERIFY(listener > 0);
    const std::optional<QByteArray> first = client.next();
    QVERIFY(first && wire::isPush(*first));
    const wire::Push push = wire::decodePush(*first);
    QCOMPARE(push.listener, listener);
    QCOMPARE(push.documents.size(), 1);
    QCOMPARE(push.documents.first().data.value(u"x"_s), QVariant(qint64(1)));

    reply = client.send(encode(request(3, u"unlisten"_s, QString(),
                                       cborOf({{u"listener"_s, listener}}))));
    QVERIFY(reply && !reply->error);
    QCOMPARE(documentsIn(u"good"_s), 1);
}

// A listener started with "changes" is sent its whole result once, then only what changed;
// one started without is sent the whole result every time.
void TestNetworkServer::changeListenersAreSentOnlyWhatChanged()
{
    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());
    const auto commit = [&](qint64 id, const Write &write) {
        const QVariantMap args{{u"writes"_s, QVariantList{wire::writeToMap(write)}}};
        const std::optional<wire::Reply> reply =
            client.send(encode(request(id, u"commit"_s, QString(), cborOf(args))));
        QVERIFY(reply && !reply->error);
    };
    const auto nextPush = [&]() -> wire::Push {
        const std::optional<QByteArray> frame = client.next();
        return frame && wire::isPush(*frame) ? wire::decodePush(*frame) : wire::Push{-1, {}, {}};
    };
    commit(1, Write::set(u"cambi/a"_s, {{u"n"_s, qint64(1)}}));
    QuerySpec query;
    query.collectionPath = u"cambi"_s;
    const QVariantMap queryMap = wire::queryToMap(query);
    std::optional<wire::Reply> reply = client.send(encode(request(
        2, u"listenQuery"_s, QString(), cborOf({{u"query"_s, queryMap}, {u"changes"_s, true}}))));
    QVERIFY(reply && !reply->error);
    const qint64 changesListener = reply->result.value(u"listener"_s).toLongLong();
    wire::Push push = nextPush();
    QCOMPARE(push.listener, changesListener);
    QVERIFY(!push.changesOnly);
    QCOMPARE(push.documents.size(), 1);

    reply = client.send(encode(request(3, u"listenQuery"_s, QString(), cborOf({{u"query"_s, queryMap}}))));
    QVERIFY(reply && !reply->error);
    const qint64 wholeListener = reply->result.value(u"listener"_s).toLongLong();
    QCOMPARE(nextPush().documents.size(), 1);

    commit(4, Write::set(u"cambi/b"_s, {{u"n"_s, qint64(2)}}));
    QHash<qint64, wire::Push> pushes;
    for (int i = 0; i < 2; ++i) {
        push = nextPush();
        pushes.insert(push.listener, push);
    }
    QVERIFY(pushes.value(changesListener).changesOnly);
    QCOMPARE(pushes.value(changesListener).documents.size(), 1);
    QCOMPARE(pushes.value(changesListener).documents.first().path, u"cambi/b"_s);
    QVERIFY(pushes.value(changesListener).removed.isEmpty());
    QVERIFY(!pushes.value(wholeListener).changesOnly);
    QCOMPARE(pushes.value(wholeListener).documents.size(), 2);

    commit(5, Write::remove(u"cambi/a"_s));
    pushes.clear();
    for (int i = 0; i < 2; ++i) {
        push = nextPush();
        pushes.insert(push.listener, push);
    }
    QVERIFY(pushes.value(changesListener).documents.isEmpty());
    QCOMPARE(pushes.value(changesListener).removed, QStringList{u"cambi/a"_s});
    QCOMPARE(pushes.value(wholeListener).documents.size(), 1);
}

// A WebSocket frame names its length in one, three or nine bytes: pushes of each kind reach a
// WebSocket program whole and readable, one message each.
void TestNetworkServer::pushesOfEverySizeArriveWhole_data()
{
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("lengthBytes");
    QTest::newRow("short") << 1 << 1;
    QTest::newRow("up to 64 KiB") << 2000 << 3;
    QTest::newRow("longer") << 300'000 << 9;
}

void TestNetworkServer::pushesOfEverySizeArriveWhole()
{
    QFETCH(int, characters);
    QFETCH(int, lengthBytes);
    const auto lengthBytesOf = [](qsizetype bytes) { return bytes < 126 ? 1 : bytes <= 0xffff ? 3 : 9; };
    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());
    const QString path = u"misure/m%1"_s.arg(characters);
    std::optional<wire::Reply> reply = client.send(encode(request(1, u"listenDocument"_s, QString(), cborOf({{u"path"_s, path}}))));
    QVERIFY(reply && !reply->error);
    const qint64 listener = reply->result.value(u"listener"_s).toLongLong();
    std::optional<QByteArray> frame = client.next();
    QVERIFY(frame && wire::isPush(*frame));
    QVERIFY(wire::decodePush(*frame).documents.isEmpty());

    const QString text(characters, u'm');
    const QVariantMap args{{u"writes"_s, QVariantList{wire::writeToMap(Write::set(path, {{u"t"_s, text}}))}}};
    reply = client.send(encode(request(2, u"commit"_s, QString(), cborOf(args))));
    QVERIFY(reply && !reply->error);
    frame = client.next();
    QVERIFY(frame && wire::isPush(*frame));
    QCOMPARE(lengthBytesOf(frame->size()), lengthBytes);
    const wire::Push push = wire::decodePush(*frame);
    QCOMPARE(push.listener, listener);
    QCOMPARE(push.documents.size(), 1);
    QCOMPARE(push.documents.first().data.value(u"t"_s).toString(), text);

    // The connection goes on: the next request is answered.
    reply = client.send(getFrame(3, path));
    QVERIFY(reply && !reply->error);
}

void TestNetworkServer::aConnectionReadsWhatItWroteInOrder_data()
{
    QTest::addColumn<qsizetype>("padding");
    QTest::newRow("small frames") << qsizetype(0);
    // Decoded away from the event loop, they still keep their place.
    QTest::newRow("large frames") << 2 * ClientSession::kDecodeAsideBytes;
}

// Frames sent one after the other without waiting: a read after a commit sees it, a read
// before the next commit does not, and the replies come in the order of the requests, a
// malformed frame's among them.
void TestNetworkServer::aConnectionReadsWhatItWroteInOrder()
{
    QFETCH(qsizetype, padding);
    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());
    const auto commitOf = [padding](qint64 id, qint64 value) {
        const Write write = Write::set(u"ordine/x"_s, {{u"v"_s, value}, {u"nota"_s, QString(padding, u'n')}});
        return encode(request(id, u"commit"_s, QString(),
                              cborOf({{u"writes"_s, QVariantList{wire::writeToMap(write)}}})));
    };
    client.socket.sendBinaryMessage(commitOf(1, 1));
    client.socket.sendBinaryMessage(getFrame(2, u"ordine/x"_s));
    client.socket.sendBinaryMessage(QByteArray(std::max<qsizetype>(1, padding), '\xff'));
    client.socket.sendBinaryMessage(commitOf(3, 2));
    client.socket.sendBinaryMessage(getFrame(4, u"ordine/x"_s));
    QList<wire::Reply> replies;
    for (int i = 0; i < 5; ++i) {
        const std::optional<QByteArray> frame = client.next();
        QVERIFY(frame);
        replies << wire::decodeReply(*frame);
    }
    QList<qint64> ids;
    for (const wire::Reply &reply : std::as_const(replies))
        ids << reply.id;
    QCOMPARE(ids, (QList<qint64>{1, 2, 0, 3, 4}));
    const auto valueRead = [](const wire::Reply &reply) {
        return wire::documentFromMap(reply.result.value(u"document"_s).toMap()).data.value(u"v"_s);
    };
    QCOMPARE(valueRead(replies.at(1)), QVariant(qint64(1)));
    QCOMPARE(valueRead(replies.at(4)), QVariant(qint64(2)));
    QVERIFY(replies.at(2).error);
    QCOMPARE(replies.at(2).error->code(), ErrorCode::InvalidArgument);
    QVERIFY(!client.closed);
}

void TestNetworkServer::badRequestsGetAnErrorReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<ErrorCode>("code");

    const QByteArray valid = commitFrame(5, QString());
    const QString data = m_server->dataDirectory();
    QTemporaryDir otherServer;
    const auto malformed = [](const char *name, const QByteArray &frame) {
        QTest::newRow(name) << frame << qint64(0) << ErrorCode::InvalidArgument;
    };
    malformed("truncated", valid.left(valid.size() / 2));
    malformed("empty", QByteArray());
    malformed("not cbor", QByteArray("\xff\xfe garbage", 10));
    malformed("not a map", QCborArray{1, 2}.toCborValue().toCbor());
    malformed("trailing bytes", valid + "x");
    malformed("no op", encode(QCborMap{{u"id"_s, 5}, {u"token"_s, QString()},
                                      {u"args"_s, QCborMap()}}));
    malformed("op not text", encode(request(5, 42, QString(), commitArgs())));
    malformed("id not a number", encode(request(u"cinque"_s, u"commit"_s, QString(), commitArgs())));
    malformed("negative id", encode(request(-5, u"commit"_s, QString(), commitArgs())));
    malformed("token not text", encode(request(5, u"commit"_s, 7, commitArgs())));
    malformed("args not a map", encode(request(5, u"commit"_s, QString(), u"x"_s)));
    malformed("nested too deep", encode(request(5, u"commit"_s, QString(),
                                                QCborMap{{u"writes"_s, nested(200)}})));

    QTest::newRow("unknown op") << encode(request(6, u"dropAll"_s, QString(), QCborMap()))
                                << qint64(6) << ErrorCode::Unimplemented;
    QTest::newRow("path not text") << encode(request(7, u"get"_s, QString(), QCborMap{{u"path"_s, 42}}))
                                   << qint64(7) << ErrorCode::InvalidArgument;
    QTest::newRow("writes not a list")
        << encode(request(8, u"commit"_s, QString(), QCborMap{{u"writes"_s, u"x"_s}}))
        << qint64(8) << ErrorCode::InvalidArgument;
    QTest::newRow("write of unknown kind")
        << encode(request(9, u"commit"_s, QString(),
                          QCborMap{{u"writes"_s, QCborArray{QCborMap{{u"kind"_s, u"explode"_s}}}}}))
        << qint64(9) << ErrorCode::InvalidArgument;
    QTest::newRow("write to a collection path")
        << encode(request(10, u"commit"_s, QString(), commitArgs(u"bad/doc/sub"_s)))
        << qint64(10) << ErrorCode::InvalidArgument;
    QTest::newRow("query not a map")
        << encode(request(11, u"query"_s, QString(), QCborMap{{u"query"_s, QCborArray()}}))
        << qint64(11) << ErrorCode::InvalidArgument;
    QTest::newRow("service arguments not a map")
        << encode(request(12, u"service"_s, QString(),
                          QCborMap{{u"service"_s, u"files"_s},
                                   {u"operation"_s, u"put"_s},
                                   {u"arguments"_s, 1}}))
        << qint64(12) << ErrorCode::InvalidArgument;
    QTest::newRow("unknown service")
        << encode(request(13, u"service"_s, QString(),
                          QCborMap{{u"service"_s, u"shell"_s},
                                   {u"operation"_s, u"run"_s},
                                   {u"arguments"_s, QCborMap()}}))
        << qint64(13) << ErrorCode::Unimplemented;
    QTest::newRow("changes not a flag")
        << encode(request(19, u"listenQuery"_s, QString(),
                          cborOf({{u"query"_s, wire::queryToMap(QuerySpec{u"cambi"_s, {}, {}, {}, false})},
                                  {u"changes"_s, u"si"_s}})))
        << qint64(19) << ErrorCode::InvalidArgument;
    QTest::newRow("unlisten of no listener")
        << encode(request(14, u"unlisten"_s, QString(), QCborMap{{u"listener"_s, 99999}}))
        << qint64(14) << ErrorCode::NotFound;
    QTest::newRow("forged token") << commitFrame(15, u"eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOiJ4In0.c2lnbmF0dXJh"_s)
                                  << qint64(15) << ErrorCode::Unauthenticated;
    QTest::newRow("expired token") << commitFrame(16, tokenWith(data, -60)) << qint64(16) << ErrorCode::Unauthenticated;
    QTest::newRow("token of another server") << commitFrame(17, tokenWith(otherServer.path(), 3600))
                                             << qint64(17) << ErrorCode::Unauthenticated;
    QString tampered = tokenWith(data, 3600);
    tampered[tampered.indexOf(u'.') + 2] = tampered[tampered.indexOf(u'.') + 2] == u'A' ? u'B' : u'A';
    QTest::newRow("tampered token") << commitFrame(18, tampered) << qint64(18) << ErrorCode::Unauthenticated;
}

void TestNetworkServer::badRequestsGetAnErrorReply()
{
    QFETCH(QByteArray, frame);
    QFETCH(qint64, id);
    QFETCH(ErrorCode, code);

    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());
    const std::optional<wire::Reply> reply = client.send(frame);
    QVERIFY2(reply, "no reply before the connection closed");
    QCOMPARE(reply->id, id);
    QVERIFY(reply->error);
    QCOMPARE(reply->error->code(), code);

    // The same connection goes on, so does everybody else's, and nothing was written.
    const std::optional<wire::Reply> after = client.send(getFrame(100, u"bad/doc"_s));
    QVERIFY(after && !after->error);
    QCOMPARE(after->id, 100);
    RawClient other(m_server->url());
    QVERIFY(other.waitConnected());
    const std::optional<wire::Reply> otherReply = other.send(getFrame(1, u"good/doc"_s));
    QVERIFY(otherReply && !otherReply->error);
    QCOMPARE(documentsIn(u"bad"_s), 0);
}

void TestNetworkServer::oversizedAndTextFramesCloseTheConnection_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<int>("closeCode");
    QTest::newRow("over 16 MiB") << false << int(QWebSocketProtocol::CloseCodeTooMuchData);
    QTest::newRow("text frame") << true << int(QWebSocketProtocol::CloseCodeDatatypeNotSupported);
}

void TestNetworkServer::oversizedAndTextFramesCloseTheConnection()
{
    QFETCH(bool, text);
    QFETCH(int, closeCode);
    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());
    if (text) {
        client.socket.sendTextMessage(u"{\"op\": \"commit\"}"_s);
    } else {
        // A well-formed commit whose data alone is over the limit.
        const QByteArray payload(wire::kMaxFrameBytes, 'x');
        const QVariantMap write = wire::writeToMap(Write::set(u"bad/doc"_s, {{u"x"_s, payload}}));
        client.socket.sendBinaryMessage(
            encode(request(1, u"commit"_s, QString(), cborOf({{u"writes"_s, QVariantList{write}}}))));
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.closed, kWaitMs);
    QVERIFY(client.frames.isEmpty());
    QCOMPARE(int(client.socket.closeCode()), closeCode);

    RawClient other(m_server->url());
    QVERIFY(other.waitConnected());
    const std::optional<wire::Reply> reply = other.send(getFrame(1, u"good/doc"_s));
    QVERIFY(reply && !reply->error);
    QCOMPARE(documentsIn(u"bad"_s), 0);
}

void TestNetworkServer::repeatedGarbageClosesTheConnection()
{
    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());
    for (int i = 0; i < ClientSession::kMaxMalformedFrames; ++i)
        client.socket.sendBinaryMessage(QByteArray("\xff garbage"));
    QTRY_VERIFY_WITH_TIMEOUT(client.closed, kWaitMs);
    QCOMPARE(client.frames.size(), ClientSession::kMaxMalformedFrames);
    QCOMPARE(int(client.socket.closeCode()), int(QWebSocketProtocol::CloseCodeProtocolError));
}

void TestNetworkServer::listenersBelongToTheirConnection()
{
    ListenerHub &hub = m_server->core().listeners();
    const qsizetype before = hub.listenerCount();
    RawClient owner(m_server->url());
    RawClient stranger(m_server->url());
    QVERIFY(owner.waitConnected() && stranger.waitConnected());

    std::optional<wire::Reply> reply = owner.send(encode(request(
        1, u"listenDocument"_s, QString(), cborOf({{u"path"_s, u"shared/doc"_s}}))));
    QVERIFY(reply && !reply->error);
    const qint64 listener = reply->result.value(u"listener"_s).toLongLong();
    QVERIFY(owner.next()); // the first snapshot

    reply = stranger.send(encode(request(1, u"unlisten"_s, QString(),
                                         cborOf({{u"listener"_s, listener}}))));
    QVERIFY(reply && reply->error);
    QCOMPARE(reply->error->code(), ErrorCode::NotFound);

    m_server->core().documents().commit(Caller::server(), {Write::set(u"shared/doc"_s, {{u"n"_s, qint64(1)}})});
    const std::optional<QByteArray> push = owner.next();
    QVERIFY(push && wire::isPush(*push));
    QCOMPARE(wire::decodePush(*push).documents.size(), 1);

    QCOMPARE(hub.listenerCount(), before + 1);
    owner.socket.close();
    QTRY_COMPARE(hub.listenerCount(), before);
}

void TestNetworkServer::healthCheck()
{
    const HttpResult health = http("GET", m_server->httpUrl() + u"/health"_s);
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok"));
    QCOMPARE(http("GET", m_server->httpUrl() + u"/nothing"_s).status, 404);
}

void TestNetworkServer::downloadsNeedTheFileToken_data()
{
    QTest::addColumn<QString>("mangle");
    QTest::addColumn<int>("status");
    QTest::newRow("right token") << QString() << 200;
    QTest::newRow("wrong token") << u"wrong token"_s << 404;
    QTest::newRow("no token") << u"no token"_s << 404;
    QTest::newRow("other file") << u"other file"_s << 404;
    QTest::newRow("outside the store") << u"outside"_s << 404;
}

void TestNetworkServer::downloadsNeedTheFileToken()
{
    QFETCH(QString, mangle);
    QFETCH(int, status);
    const QByteArray pdf("%PDF-1.4 rapportino");
    const StoredFile file = m_server->core().files().put(Caller::server(), u"docs/rapporto 1.pdf"_s,
                                                         pdf, u"application/pdf"_s);
    QString url = file.downloadUrl;
    const QString token = QUrlQuery(QUrl(url)).queryItemValue(u"token"_s);
    if (mangle == u"wrong token") {
        QString wrong = token;
        wrong[0] = wrong[0] == u'A' ? u'B' : u'A';
        url.replace(token, wrong);
    }
    else if (mangle == u"no token")
        url = url.section(u'?', 0, 0);
    else if (mangle == u"other file")
        url.replace(u"rapporto"_s, u"altro"_s);
    else if (mangle == u"outside")
        url = m_server->httpUrl() + u"/files/o/..%2F..%2Fdocuments.sqlite?token="_s + token;

    const HttpResult result = http("GET", url);
    QCOMPARE(result.status, status);
    if (status == 200) {
        QCOMPARE(result.body, pdf);
        QCOMPARE(result.contentType, QByteArray("application/pdf"));
        QCOMPARE(result.header("X-Content-Type-Options"), QByteArray("nosniff"));
    } else {
        QVERIFY(!result.body.contains("PDF"));
    }
}

void TestNetworkServer::uploadsNeedAValidIdToken()
{
    const QString url = m_server->httpUrl() + u"/files/o/uploads%2Fnota.txt"_s;
    const QList<std::pair<QByteArray, QByteArray>> plain{{"Content-Type", "text/plain"}};
    const auto withToken = [&](const QString &token) {
        auto headers = plain;
        headers.append({"Authorization", "Bearer " + token.toLatin1()});
        return headers;
    };

    HttpResult result = http("POST", url, "ciao", plain);
    QCOMPARE(result.status, 401);
    QCOMPARE(QJsonDocument::fromJson(result.body)["error"]["code"].toInt(), int(ErrorCode::Unauthenticated));
    QCOMPARE(http("POST", url, "ciao", withToken(u"forged.token.x"_s)).status, 401);
    QCOMPARE(http("POST", url, "ciao", withToken(tokenWith(m_server->dataDirectory(), -60))).status, 401);
    QVERIFY(!QFileInfo::exists(m_server->dataDirectory() + u"/files/uploads/nota.txt"_s));

    const QString token = signedInToken(u"carla@example.com"_s);
    QCOMPARE(http("POST", m_server->httpUrl() + u"/files/o/..%2Fevil.txt"_s, "x", withToken(token)).status, 400);
    result = http("POST", url, "ciao", withToken(token));
    QCOMPARE(result.status, 200);
    const QString downloadUrl = QJsonDocument::fromJson(result.body)["downloadUrl"].toString();
    QVERIFY2(downloadUrl.startsWith(m_server->httpUrl() + u"/files/o/uploads%2Fnota.txt?token="_s),
             qPrintable(downloadUrl));
    const HttpResult download = http("GET", downloadUrl);
    QCOMPARE(download.body, QByteArray("ciao"));
    QCOMPARE(download.contentType, QByteArray("text/plain"));
}

void TestNetworkServer::resetPageSetsANewPassword()
{
    AccountService &accounts = m_server->core().accounts();
    const QString email = u"dario@example.com"_s;
    signedInToken(email);
    accounts.sendPasswordReset(email);
    const QString link = lastResetLink(m_server->core().mail().outboxDirectory());
    QVERIFY2(link.startsWith(m_server->httpUrl() + u"/reset?"_s), qPrintable(link));
    const QString code = QUrlQuery(QUrl(link)).queryItemValue(u"oobCode"_s);

    const HttpResult form = http("GET", link);
    QCOMPARE(form.status, 200);
    QVERIFY(form.contentType.startsWith("text/html"));
    QVERIFY(form.body.contains("name=\"password\""));
    QVERIFY(form.body.contains(code.toUtf8()));

    const QList<std::pair<QByteArray, QByteArray>> formType{{"Content-Type", "application/x-www-form-urlencoded"}};
    const QByteArray fields = "oobCode=" + QUrl::toPercentEncoding(code) + "&password=nuova+password%21"
                              + "&confirm=nuova+password%21";
    const HttpResult done = http("POST", m_server->httpUrl() + u"/reset"_s, fields, formType);
    QCOMPARE(done.status, 200);
    QVERIFY(QString::fromUtf8(done.body).contains(u"Password cambiata"_s));
    QCOMPARE(accounts.signIn(email, u"nuova password!"_s).account.email, email);

    // The code is used up.
    const HttpResult again = http("POST", m_server->httpUrl() + u"/reset"_s, fields, formType);
    QCOMPARE(again.status, 400);
    QVERIFY(QString::fromUtf8(again.body).contains(u"Password non cambiata"_s));
}

void TestNetworkServer::resetPageEscapesWhatItEchoes()
{
    const QString evil = u"\"><script>alert(1)</script>"_s;
    const HttpResult form = http("GET", m_server->httpUrl() + u"/reset?oobCode="_s
                                            + QString::fromLatin1(QUrl::toPercentEncoding(evil)));
    QCOMPARE(form.status, 200);
    QVERIFY(!form.body.contains("<script>"));
    QVERIFY(form.body.contains("&lt;script&gt;"));

    const HttpResult failed = http("POST", m_server->httpUrl() + u"/reset"_s,
                                   "oobCode=" + QUrl::toPercentEncoding(evil) + "&password=abcdefgh",
                                   {{"Content-Type", "application/x-www-form-urlencoded"}});
    QCOMPARE(failed.status, 400);
    QVERIFY(!failed.body.contains("<script>"));
    QCOMPARE(http("GET", m_server->httpUrl() + u"/reset"_s).status, 400);
}

// Without TCP_NODELAY a push or request right after another waits for its acknowledgement,
// which the other end may delay by 40 ms.
void TestNetworkServer::bothEndsSendSmallFramesAtOnce()
{
    QTemporaryDir dir;
    ServerConfig config;
    config.port = 0;
    config.dataDirectory = dir.path();
    std::unique_ptr<QTcpServer> listening = NetworkServer::openSocket(config);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listening->serverPort());
    QTRY_VERIFY(listening->hasPendingConnections());
    const std::unique_ptr<QTcpSocket> accepted(listening->nextPendingConnection());
    QCOMPARE(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);

    RemoteConnector connector(m_server->url());
    QTRY_VERIFY(connector.isConnected());
    auto *socket = connector.findChild<QAbstractSocket *>();
    QVERIFY(socket);
    QCOMPARE(socket->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
}

// A token is accepted only as it was signed: nothing appended, no other spelling of its bytes.
void TestNetworkServer::alteredIdTokensAreRefused_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("as signed") << QString() << true;
    QTest::newRow("letter appended") << u"A"_s << false;
    QTest::newRow("padding appended") << u"=="_s << false;
    QTest::newRow("invalid characters appended") << u"!!junk"_s << false;
    QTest::newRow("a second signature appended") << u".AAAA"_s << false;
}

void TestNetworkServer::alteredIdTokensAreRefused()
{
    QFETCH(QString, suffix);
    QFETCH(bool, accepted);
    RawClient client(m_server->url());
    QVERIFY(client.waitConnected());
    const QString token = signedInToken(u"malleabile@example.it"_s) + suffix;
    const std::optional<wire::Reply> reply =
        client.send(encode(request(1, u"get"_s, token, cborOf({{u"path"_s, u"good/doc"_s}}))));
    QVERIFY(reply);
    QCOMPARE(!reply->error, accepted);
    if (!accepted) {
        QCOMPARE(reply->error->code(), ErrorCode::Unauthenticated);
        QCOMPARE(reply->error->reason(), u"auth/invalid-id-token"_s);
    }
}

// Password hashes take long: a connection's other requests are answered meanwhile.
void TestNetworkServer::signInsDoNotHoldUpOtherRequests()
{
    // libsodium's interactive cost, as a production server hashes.
    const std::unique_ptr<RemoteTestServer> server = serverWith(
        {{"TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "2"}, {"TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "67108864"},
         {"TARVIO_ACCOUNTS_PASSWORDHASHINGTHREADS", "1"}});
    server->core().accounts().createAccount(u"lenta@example.it"_s, u"segreta123"_s, {});
    RawClient client(server->url());
    QVERIFY(client.waitConnected());
    client.socket.sendBinaryMessage(signInFrame(1, u"lenta@example.it"_s, u"segreta123"_s));
    client.socket.sendBinaryMessage(signInFrame(2, u"nessuno@example.it"_s, u"segreta123"_s));
    client.socket.sendBinaryMessage(signInFrame(3, u"lenta@example.it"_s, u"sbagliata"_s));
    client.socket.sendBinaryMessage(getFrame(4, u"good/doc"_s));

    QList<qint64> order;
    QHash<qint64, wire::Reply> replies;
    for (int i = 0; i < 4; ++i) {
        const std::optional<QByteArray> frame = client.next();
        QVERIFY(frame);
        const wire::Reply reply = wire::decodeReply(*frame);
        order << reply.id;
        replies.insert(reply.id, reply);
    }
    QCOMPARE(order.first(), 4);
    QVERIFY(!replies.value(1).error);
    QVERIFY(!replies.value(1).result.value(u"idToken"_s).toString().isEmpty());
    // An unknown address and a wrong password answer alike.
    QCOMPARE(replies.value(2).error->reason(), u"auth/invalid-credential"_s);
    QCOMPARE(replies.value(3).error->reason(), u"auth/invalid-credential"_s);
    QCOMPARE(replies.value(2).error->message(), replies.value(3).error->message());
    QCOMPARE(replies.value(2).error->code(), replies.value(3).error->code());
}

void TestNetworkServer::signInsAreLimitedPerAddress()
{
    const std::unique_ptr<RemoteTestServer> server = serverWith(
        {{"TARVIO_ACCOUNTS_SIGNINATTEMPTSPERADDRESS", "3"}, {"TARVIO_ACCOUNTS_SIGNINWINDOWSECONDS", "3600"}});
    server->core().accounts().createAccount(u"bersaglio@example.it"_s, u"segreta123"_s, {});
    RawClient first(server->url());
    RawClient second(server->url());
    QVERIFY(first.waitConnected());
    QVERIFY(second.waitConnected());
    // The limit is the address's, however many connections it opens.
    for (qint64 id = 1; id <= 3; ++id) {
        RawClient &client = id % 2 ? first : second;
        const std::optional<wire::Reply> reply = client.send(signInFrame(id, u"bersaglio@example.it"_s, u"sbagliata"_s));
        QVERIFY(reply && reply->error);
        QCOMPARE(reply->error->reason(), u"auth/invalid-credential"_s);
    }
    const std::optional<wire::Reply> refused = second.send(signInFrame(4, u"bersaglio@example.it"_s, u"segreta123"_s));
    QVERIFY(refused && refused->error);
    QCOMPARE(refused->error->code(), ErrorCode::ResourceExhausted);
    QCOMPARE(refused->error->reason(), u"auth/too-many-requests"_s);
    QVERIFY(refused->error->message().contains(u"indirizzo"_s));
}

// Guessing invitation tokens is bounded per address as guessing passwords is.
void TestNetworkServer::inviteChecksAreLimitedPerAddress()
{
    const std::unique_ptr<RemoteTestServer> server = serverWith(
        {{"TARVIO_ACCOUNTS_SIGNINATTEMPTSPERADDRESS", "3"}, {"TARVIO_ACCOUNTS_SIGNINWINDOWSECONDS", "3600"}});
    RawClient client(server->url());
    QVERIFY(client.waitConnected());
    const auto check = [&](qint64 id) {
        const QVariantMap args{{u"service"_s, u"functions"_s},
                               {u"operation"_s, u"verifyInviteToken"_s},
                               {u"arguments"_s, QVariantMap{{u"token"_s, u"indovinato-%1"_s.arg(id)}}}};
        return client.send(encode(request(id, u"service"_s, QString(), cborOf(args))));
    };
    for (qint64 id = 1; id <= 3; ++id) {
        const std::optional<wire::Reply> reply = check(id);
        QVERIFY(reply && reply->error);
        QCOMPARE(reply->error->code(), ErrorCode::NotFound);
    }
    const std::optional<wire::Reply> refused = check(4);
    QVERIFY(refused && refused->error);
    QCOMPARE(refused->error->code(), ErrorCode::ResourceExhausted);
}

void TestNetworkServer::tlsServesWebSocketAndHttps()
{
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
    if (openssl.isEmpty())
        QSKIP("openssl is needed to make a test certificate");
    QTemporaryDir dir;
    const QString certificate = dir.filePath(u"cert.pem"_s);
    const QString key = dir.filePath(u"key.pem"_s);
    QProcess make;
    make.start(openssl, {u"req"_s, u"-x509"_s, u"-newkey"_s,
                         u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                         u"-nodes"_s, u"-days"_s, u"1"_s,
                         u"-subj"_s, u"/CN=127.0.0.1"_s,
                         u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                         u"-keyout"_s, key, u"-out"_s, certificate});
    QVERIFY(make.waitForFinished(30000));
    QCOMPARE(make.exitCode(), 0);

    ServerConfig config;
    config.port = 0;
    config.dataDirectory = dir.filePath(u"data"_s);
    config.tlsCertificate = certificate;
    config.tlsPrivateKey = key;
    std::unique_ptr<QTcpServer> socket = NetworkServer::openSocket(config);
    config.publicUrl = config.effectivePublicUrl(socket->serverPort());
    QVERIFY(config.publicUrl.startsWith(u"https://127.0.0.1:"_s));
    config.publishUrlToBackend(config.publicUrl);
    ServerCore::Options options = config.coreOptions();
    options.openAccess = true;
    ServerCore core(options);
    NetworkServer server(core, config);
    server.serve(std::move(socket));
    QCOMPARE(server.webSocketUrl().scheme(), u"wss"_s);

    // The program trusts this certificate as it would a real one.
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificates(QSslCertificate::fromPath(certificate));
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(previous); });

    RemoteConnector connector(server.webSocketUrl());
    Documents db(&connector);
    QTRY_VERIFY_WITH_TIMEOUT(connector.isConnected(), kWaitMs);
    await(db.doc(u"t/a"_s).set({{u"n"_s, qint64(1)}}));
    TARVIO_COMPARE_VALUE(await(db.doc(u"t/a"_s).get()).get(u"n"_s), QVariant(qint64(1)));
    QCOMPARE(http("GET", config.publicUrl + u"/health"_s).body, QByteArray("ok"));
}

QTEST_GUILESS_MAIN(TestNetworkServer)
#include "tst_network_server.moc"
