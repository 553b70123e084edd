// tarvio-server shares itself among its connections: one that asks for much, or reads little,
// waits for itself while the others are served.
#include "support/raw_clients.h"
#include "support/remote_test_server.h"

#include "net/client_session.h"
#include "protocol/value_codec.h"
#include "protocol/write.h"
#include "server/engine/access_policy.h"

#include <QSemaphore>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 20000;

QByteArray getFrame(qint64 id, const QString &path)
{
    return encode(request(id, u"get"_s, QString(), cborOf({{u"path"_s, path}})));
}

QByteArray setFrame(qint64 id, const QString &path, const QVariantMap &data)
{
    const QVariantMap write = wire::writeToMap(Write::set(path, data));
    return encode(request(id, u"commit"_s, QString(), cborOf({{u"writes"_s, QVariantList{write}}})));
}

// About a megabyte, as a member may store in any document of its company.
QVariantMap largeDocument()
{
    return {{u"note"_s, QString(1000 * 1000, u'n')}};
}

// Holds every read of the collection "grandi" until it is let go, as a read of very large
// documents takes long; everything else passes. A read held longer than the test waits goes
// on by itself, so that a server that waits for it on its event loop gets going again.
class HeldReads : public AccessPolicy {
public:
    void authorizeGet(const Caller &, const QString &path, const std::optional<StoredDocument> &) const override
    {
        hold(path.section(u'/', 0, 0));
    }
    void authorizeQuery(const Caller &, const QuerySpec &query) const override { hold(query.collectionPath); }
    void authorizeWrite(const Caller &, const Write &, const std::optional<StoredDocument> &,
                        const std::optional<QVariantMap> &) const override
    {
    }

    bool isHolding() const { return m_holding.available() > 0; }
    void letGo() const { m_letGo.release(); }

private:
    void hold(const QString &collection) const
    {
        if (collection != u"grandi")
            return;
        m_holding.release();
        m_letGo.tryAcquire(1, kWaitMs);
        m_holding.acquire();
    }

    mutable QSemaphore m_holding;
    mutable QSemaphore m_letGo;
};

QByteArray queryFrame(qint64 id, const QString &op, const QString &collection)
{
    QuerySpec query;
    query.collectionPath = collection;
    return encode(request(id, op, QString(), cborOf({{u"query"_s, wire::queryToMap(query)}})));
}

} // namespace

class TestFairServing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLongReadHoldsUpNobodyElse_data();
    void aLongReadHoldsUpNobodyElse();
    void aBurstOfLargeReadsWaitsForItsReader();
    void aProgramThatReadsNothingIsReadNoFurther();
    void aSlowListenerGetsTheLatestLargeVersion();
    void aListenerGetsLargeVersionsInTheirOrder();
};

void TestFairServing::aLongReadHoldsUpNobodyElse_data()
{
    QTest::addColumn<QByteArray>("longRead");
    QTest::addColumn<QString>("answerKey");
    QTest::newRow("get") << getFrame(1, u"grandi/uno"_s) << u"document"_s;
    QTest::newRow("query") << queryFrame(1, u"query"_s, u"grandi"_s) << u"documents"_s;
    QTest::newRow("count") << queryFrame(1, u"count"_s, u"grandi"_s) << u"count"_s;
}

// While one program's read takes long, another program reads and writes as ever, and the
// long read is answered once it is done, followed by what its program asked next.
void TestFairServing::aLongReadHoldsUpNobodyElse()
{
    QFETCH(QByteArray, longRead);
    QFETCH(QString, answerKey);
    HeldReads held;
    RemoteTestServer server;
    server.core().documents().commit(Caller::server(), {Write::set(u"grandi/uno"_s, largeDocument()),
                                                        Write::set(u"clients/piccolo"_s, {{u"v"_s, qint64(1)}})});
    server.core().documents().setAccessPolicy(&held);
    RawClient slow(server.url());
    QVERIFY(slow.waitConnected());
    slow.socket.sendBinaryMessage(longRead);
    slow.socket.sendBinaryMessage(getFrame(2, u"clients/piccolo"_s));
    QTRY_VERIFY_WITH_TIMEOUT(held.isHolding(), kWaitMs);

    RawClient other(server.url());
    QVERIFY(other.waitConnected());
    const std::optional<wire::Reply> written = other.send(setFrame(1, u"clients/piccolo"_s, {{u"v"_s, qint64(2)}}));
    QVERIFY(written && !written->error);
    const std::optional<wire::Reply> read = other.send(getFrame(2, u"clients/piccolo"_s));
    QVERIFY(read && !read->error);
    QVERIFY2(held.isHolding(), "the other program was answered only once the long read was over");
    QVERIFY(slow.frames.isEmpty());

    held.letGo();
    const std::optional<QByteArray> longAnswer = slow.next();
    QVERIFY(longAnswer);
    const wire::Reply longReply = wire::decodeReply(*longAnswer);
    QCOMPARE(longReply.id, 1);
    QVERIFY(!longReply.error);
    QVERIFY(longReply.result.contains(answerKey));
    const std::optional<QByteArray> nextAnswer = slow.next();
    QVERIFY(nextAnswer);
    const wire::Reply nextReply = wire::decodeReply(*nextAnswer);
    QCOMPARE(nextReply.id, 2);
    QCOMPARE(nextReply.result.value(u"document"_s).toMap().value(u"data"_s).toMap().value(u"v"_s).toLongLong(), 2);
}

// A program pipelines reads of a large document and does not take the answers. The server
// serves it only as far as it reads, so the read it asked last comes after another program's
// later write, and the connection stays open until it has read everything.
void TestFairServing::aBurstOfLargeReadsWaitsForItsReader()
{
    RemoteTestServer server;
    server.core().documents().commit(Caller::server(), {Write::set(u"clients/grande"_s, largeDocument()),
                                                        Write::set(u"clients/piccolo"_s, {{u"v"_s, qint64(1)}})});
    RawWebSocket greedy(server.port());
    QVERIFY(greedy.open());
    greedy.stopReading();
    constexpr int kLargeReads = 100;
    QByteArray burst;
    for (int id = 1; id <= kLargeReads; ++id)
        burst += RawWebSocket::frame(getFrame(id, u"clients/grande"_s));
    burst += RawWebSocket::frame(getFrame(kLargeReads + 1, u"clients/piccolo"_s));
    greedy.socket.write(burst);
    QTRY_COMPARE_WITH_TIMEOUT(greedy.socket.bytesToWrite(), 0, kWaitMs);

    RawClient other(server.url());
    QVERIFY(other.waitConnected());
    const std::optional<wire::Reply> written = other.send(setFrame(1, u"clients/piccolo"_s, {{u"v"_s, qint64(2)}}));
    QVERIFY(written && !written->error);
    const std::optional<wire::Reply> read = other.send(getFrame(2, u"clients/piccolo"_s));
    QVERIFY(read && !read->error);

    QCOMPARE(greedy.readMessages(kLargeReads + 1), kLargeReads + 1);
    QVERIFY(!greedy.closed);
    const wire::Reply last = wire::decodeReply(greedy.last);
    QCOMPARE(last.id, kLargeReads + 1);
    const QVariantMap document = last.result.value(u"document"_s).toMap();
    QCOMPARE(document.value(u"data"_s).toMap().value(u"v"_s).toLongLong(), 2);
}

// A program asks for far more than it reads: the server holds a small part of its requests and
// answers, stops reading it, and serves it all once it reads again.
void TestFairServing::aProgramThatReadsNothingIsReadNoFurther()
{
    RemoteTestServer server;
    server.core().documents().commit(Caller::server(),
                                     {Write::set(u"clients/medio"_s, {{u"note"_s, QString(10 * 1000, u'n')}})});
    RawWebSocket greedy(server.port());
    QVERIFY(greedy.open());
    greedy.stopReading();
    // Each request also carries a few kilobytes the server does not need, so that a few
    // megabytes of them are on their way.
    constexpr int kReads = 2000;
    const QString padding(2000, u'p');
    QByteArray burst;
    for (int id = 1; id <= kReads; ++id) {
        const QVariantMap args{{u"path"_s, u"clients/medio"_s}, {u"padding"_s, padding}};
        burst += RawWebSocket::frame(encode(request(id, u"get"_s, QString(), cborOf(args))));
    }
    // Handed to the system before the server reads any of it, as a program far away would
    // have them arrive while the server is busy.
    greedy.socket.write(burst);
    while (greedy.socket.bytesToWrite() > 0 && greedy.socket.waitForBytesWritten(1000)) {
    }

    const auto sessions = [&server] { return server.server()->findChildren<ClientSession *>(); };
    QTRY_COMPARE_WITH_TIMEOUT(sessions().size(), 1, kWaitMs);
    ClientSession *session = sessions().first();
    QTRY_VERIFY_WITH_TIMEOUT(session->isReadingPaused(), kWaitMs);
    const qint64 largestReply = 10 * 1000 + 1000;
    // Besides what it read of the system's buffer at its last read, when it paused.
    const qint64 oneRead = 256 * 1024;
    const qint64 bound = ClientSession::kPauseReadingBytes + oneRead + ClientSession::kMaxUnsentWhileServing
                         + largestReply;
    QVERIFY2(session->heldBytes() <= bound, qPrintable(QString::number(session->heldBytes())));

    QCOMPARE(greedy.readMessages(kReads), kReads);
    QVERIFY(!greedy.closed);
    QCOMPARE(wire::decodeReply(greedy.last).id, kReads);
}

// A program listens to a large document and reads nothing while it is written again and again:
// what waits for it is the newest version, not every one, and the connection stays open.
void TestFairServing::aSlowListenerGetsTheLatestLargeVersion()
{
    RemoteTestServer server;
    server.core().documents().commit(Caller::server(), {Write::set(u"clients/grande"_s, largeDocument())});
    RawWebSocket slow(server.port());
    QVERIFY(slow.open());
    slow.send(encode(request(1, u"listenDocument"_s, QString(), cborOf({{u"path"_s, u"clients/grande"_s}}))));
    QTRY_COMPARE_WITH_TIMEOUT(slow.socket.bytesToWrite(), 0, kWaitMs);
    slow.stopReading();

    RawClient writer(server.url());
    QVERIFY(writer.waitConnected());
    constexpr int kVersions = 80;
    for (int version = 1; version <= kVersions; ++version) {
        QVariantMap data = largeDocument();
        data.insert(u"version"_s, qint64(version));
        const std::optional<wire::Reply> written = writer.send(setFrame(version, u"clients/grande"_s, data));
        QVERIFY(written && !written->error);
    }

    qint64 newest = -1;
    for (int before = -1; newest < kVersions && slow.received != before && !slow.closed;) {
        before = slow.received;
        if (slow.readMessages(before + 1) == before || !wire::isPush(slow.last))
            continue;
        const QList<StoredDocument> documents = wire::decodePush(slow.last).documents;
        if (!documents.isEmpty())
            newest = documents.first().data.value(u"version"_s, qint64(0)).toLongLong();
    }
    QCOMPARE(newest, qint64(kVersions));
    QVERIFY(!slow.closed);
    QVERIFY2(slow.received < kVersions / 2, qPrintable(QString::number(slow.received)));
}

// Large documents are encoded for their listeners away from the event loop: a listener that
// reads what it is sent still gets every version it gets in the order they were written, the
// last one included.
void TestFairServing::aListenerGetsLargeVersionsInTheirOrder()
{
    RemoteTestServer server;
    RawClient listener(server.url());
    QVERIFY(listener.waitConnected());
    const std::optional<wire::Reply> listening = listener.send(
        encode(request(1, u"listenDocument"_s, QString(), cborOf({{u"path"_s, u"clients/grande"_s}}))));
    QVERIFY(listening && !listening->error);

    RawClient writer(server.url());
    QVERIFY(writer.waitConnected());
    constexpr int kVersions = 12;
    for (int version = 1; version <= kVersions; ++version) {
        QVariantMap data = largeDocument();
        data.insert(u"version"_s, qint64(version));
        writer.socket.sendBinaryMessage(setFrame(version, u"clients/grande"_s, data));
    }
    for (int version = 1; version <= kVersions; ++version) {
        const std::optional<QByteArray> written = writer.next();
        QVERIFY(written && !wire::decodeReply(*written).error);
    }

    QList<qint64> versions;
    while (versions.isEmpty() || versions.constLast() < kVersions) {
        const std::optional<QByteArray> frame = listener.next();
        QVERIFY2(frame, qPrintable(QStringLiteral("versions so far: %1").arg(versions.size())));
        QVERIFY(wire::isPush(*frame));
        const wire::Push push = wire::decodePush(*frame);
        QVERIFY(!push.error);
        // The first push says that there is no document yet.
        if (!push.documents.isEmpty())
            versions << push.documents.first().data.value(u"version"_s).toLongLong();
    }
    for (qsizetype i = 1; i < versions.size(); ++i)
        QVERIFY2(versions[i - 1] < versions[i], qPrintable(QStringLiteral("%1 before %2").arg(versions[i - 1]).arg(versions[i])));
    QVERIFY(!listener.closed);
}

QTEST_GUILESS_MAIN(TestFairServing)
#include "tst_fair_serving.moc"
