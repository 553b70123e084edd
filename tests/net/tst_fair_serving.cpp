// tarvio-server shares itself among its connections: one that asks for much, or reads little,
// waits for itself while the others are served.
#include "support/raw_clients.h"
#include "support/remote_test_server.h"

#include "protocol/value_codec.h"
#include "protocol/write.h"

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

} // namespace

class TestFairServing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBurstOfLargeReadsWaitsForItsReader();
    void aSlowListenerGetsTheLatestLargeVersion();
};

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

QTEST_GUILESS_MAIN(TestFairServing)
#include "tst_fair_serving.moc"
