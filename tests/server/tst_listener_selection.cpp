#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"

#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

constexpr int kChannels = 50;

QString messagePath(int channel)
{
    return u"messages/m"_s + QString::number(channel);
}

QuerySpec channelQuery(int channel)
{
    QuerySpec spec;
    spec.collectionPath = u"messages"_s;
    spec.filter = Filter::field(u"channel"_s, FilterOp::Equal, channel);
    return spec;
}

QStringList idsOf(const QList<StoredDocument> &documents)
{
    QStringList ids;
    for (const StoredDocument &document : documents)
        ids << document.id();
    return ids;
}

} // namespace

// After a commit only the listeners whose result a changed document could alter are read again;
// those still get their full result.
class ListenerSelectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void onlyListenersTheChangeConcernsAreRead_data();
    void onlyListenersTheChangeConcernsAreRead();
    void limitedListenerSeesDocumentsEnterAndLeave();
    void accessSourceChangeRereadsTheCallersListeners_data();
    void accessSourceChangeRereadsTheCallersListeners();

private:
    void commit(const QList<Write> &writes) { m_engine->commit(Caller::server(), writes); }
    void listenToEveryChannel();
    // Commits, then waits until the round of that commit is over; returns the reads it made
    // besides the sentinel's own.
    quint64 readsForRound(const QList<Write> &writes);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DocumentEngine> m_engine;
    std::unique_ptr<ListenerHub> m_hub;
    QList<QList<QStringList>> m_received;
    int m_sentinelDeliveries = 0;
};

void ListenerSelectionTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_engine = std::make_unique<DocumentEngine>(
        DocumentEngine::Options{m_dir->filePath(u"documents.sqlite"_s)});
    m_hub = std::make_unique<ListenerHub>(m_engine.get());
    m_received.clear();
    m_sentinelDeliveries = 0;
    // The server is never judged by the rules, so this listener is read only for its own path.
    m_hub->listenDocument(
        Caller::server(), u"marks/round"_s,
        [this](const std::optional<StoredDocument> &) { ++m_sentinelDeliveries; },
        [](const BackendError &error) { QFAIL(qPrintable(error.toString())); });
    QTRY_COMPARE(m_sentinelDeliveries, 1);
}

void ListenerSelectionTest::cleanup()
{
    m_hub.reset();
    m_engine.reset();
    m_dir.reset();
}

void ListenerSelectionTest::listenToEveryChannel()
{
    for (int channel = 0; channel < kChannels; ++channel)
        commit({Write::set(messagePath(channel), {{u"channel"_s, channel}})});
    m_received.resize(kChannels);
    for (int channel = 0; channel < kChannels; ++channel) {
        m_hub->listenQuery(
            Caller::user(u"u1"_s), channelQuery(channel),
            [this, channel](const QList<StoredDocument> &documents) {
                m_received[channel].append(idsOf(documents));
            },
            [](const BackendError &error) { QFAIL(qPrintable(error.toString())); });
    }
    QTRY_VERIFY(std::all_of(m_received.cbegin(), m_received.cend(),
                            [](const QList<QStringList> &deliveries) { return !deliveries.isEmpty(); }));
}

quint64 ListenerSelectionTest::readsForRound(const QList<Write> &writes)
{
    const quint64 before = m_hub->rereadCount();
    const int sentinelBefore = m_sentinelDeliveries;
    QList<Write> withMark = writes;
    withMark.append(Write::set(u"marks/round"_s, {{u"round"_s, sentinelBefore}}));
    commit(withMark);
    // A round runs whole within one event, and the sentinel is part of it.
    if (!QTest::qWaitFor([&] { return m_sentinelDeliveries > sentinelBefore; }))
        return std::numeric_limits<quint64>::max();
    return m_hub->rereadCount() - before - 1;
}

void ListenerSelectionTest::onlyListenersTheChangeConcernsAreRead_data()
{
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<QList<int>>("rereadChannels");
    QTest::addColumn<QList<int>>("changedChannels");

    QTest::newRow("new document in one channel")
        << QList<Write>{Write::set(u"messages/extra"_s, {{u"channel"_s, 7}})} << QList<int>{7}
        << QList<int>{7};
    QTest::newRow("update inside one channel")
        << QList<Write>{Write::merge(messagePath(7), {{u"text"_s, u"ciao"_s}})} << QList<int>{7}
        << QList<int>{7};
    QTest::newRow("moved to another channel")
        << QList<Write>{Write::merge(messagePath(7), {{u"channel"_s, 8}})} << QList<int>{7, 8}
        << QList<int>{7, 8};
    QTest::newRow("deleted") << QList<Write>{Write::remove(messagePath(7))} << QList<int>{7}
                             << QList<int>{7};
    QTest::newRow("deleted document that never existed")
        << QList<Write>{Write::remove(u"messages/ghost"_s)} << QList<int>{} << QList<int>{};
    QTest::newRow("no channel matches")
        << QList<Write>{Write::set(u"messages/extra"_s, {{u"channel"_s, 99}})} << QList<int>{}
        << QList<int>{};
    QTest::newRow("channel field missing")
        << QList<Write>{Write::set(u"messages/extra"_s, {{u"text"_s, u"ciao"_s}})} << QList<int>{}
        << QList<int>{};
    QTest::newRow("same field in another collection")
        << QList<Write>{Write::set(u"notes/extra"_s, {{u"channel"_s, 7}})} << QList<int>{}
        << QList<int>{};
    // No new version: nothing to read, nothing to send.
    QTest::newRow("one document of a channel left as it was")
        << QList<Write>{Write::set(messagePath(3), {{u"channel"_s, 3}})} << QList<int>{}
        << QList<int>{};
}

void ListenerSelectionTest::onlyListenersTheChangeConcernsAreRead()
{
    QFETCH(QList<Write>, writes);
    QFETCH(QList<int>, rereadChannels);
    QFETCH(QList<int>, changedChannels);
    listenToEveryChannel();
    const QList<QList<QStringList>> before = m_received;

    QCOMPARE(readsForRound(writes), quint64(rereadChannels.size()));
    for (int channel = 0; channel < kChannels; ++channel) {
        // A document rewritten with other data gets a new version, which its listener receives.
        const qsizetype expected = before[channel].size() + (changedChannels.contains(channel) ? 1 : 0);
        QCOMPARE(m_received[channel].size(), expected);
    }
    // The re-read listeners got their whole current result.
    for (int channel : changedChannels) {
        QStringList expected;
        for (const StoredDocument &document : m_engine->queryUnchecked(channelQuery(channel)))
            expected << document.id();
        QCOMPARE(m_received[channel].last(), expected);
    }
}

// The first two by rank: documents beyond the limit match too, so they are read again, but only
// a real change of the first two is delivered.
void ListenerSelectionTest::limitedListenerSeesDocumentsEnterAndLeave()
{
    commit({Write::set(u"messages/a"_s, {{u"channel"_s, 7}, {u"rank"_s, 5}}),
            Write::set(u"messages/b"_s, {{u"channel"_s, 7}, {u"rank"_s, 9}}),
            Write::set(u"messages/other"_s, {{u"channel"_s, 8}, {u"rank"_s, 0}})});
    QuerySpec spec = channelQuery(7);
    spec.orderBy = {OrderBy{FieldPath::fromDotted(u"rank"_s), false}};
    spec.limit = 2;
    QList<QStringList> received;
    m_hub->listenQuery(
        Caller::user(u"u1"_s), spec,
        [&received](const QList<StoredDocument> &documents) { received.append(idsOf(documents)); },
        [](const BackendError &error) { QFAIL(qPrintable(error.toString())); });
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.last(), (QStringList{u"a"_s, u"b"_s}));

    QCOMPARE(readsForRound({Write::set(u"messages/c"_s, {{u"channel"_s, 7}, {u"rank"_s, 1}})}), 1u);
    QCOMPARE(received.last(), (QStringList{u"c"_s, u"a"_s}));

    QCOMPARE(readsForRound({Write::set(u"messages/late"_s, {{u"channel"_s, 7}, {u"rank"_s, 20}})}), 1u);
    QCOMPARE(received.size(), 2);

    // Without its rank a document cannot be ordered, so it never belongs to the result.
    QCOMPARE(readsForRound({Write::set(u"messages/unranked"_s, {{u"channel"_s, 7}})}), 0u);

    QCOMPARE(readsForRound({Write::remove(u"messages/c"_s)}), 1u);
    QCOMPARE(received.last(), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(received.size(), 3);
}

void ListenerSelectionTest::accessSourceChangeRereadsTheCallersListeners_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rereads");
    QTest::newRow("the caller's users document") << u"users/u1"_s << kChannels;
    QTest::newRow("below the caller's users document") << u"users/u1/deviceRequests/r1"_s << kChannels;
    QTest::newRow("another user's document") << u"users/u2"_s << 0;
    QTest::newRow("a role") << u"roles/r1"_s << kChannels;
    QTest::newRow("a company") << u"companies/c1"_s << kChannels;
    QTest::newRow("a company's subcollection") << u"companies/c1/settings/s1"_s << kChannels;
    QTest::newRow("feature flags") << u"feature_flags/c1"_s << kChannels;
    QTest::newRow("an ordinary collection") << u"clients/c1"_s << 0;
}

// The rules judge a caller by these documents: when they change, the caller's listeners are read
// again even if their results cannot change, so that a listener that lost access ends.
void ListenerSelectionTest::accessSourceChangeRereadsTheCallersListeners()
{
    QFETCH(QString, path);
    QFETCH(int, rereads);
    listenToEveryChannel();
    const QList<QList<QStringList>> before = m_received;

    QCOMPARE(readsForRound({Write::set(path, {{u"companyId"_s, u"c1"_s}})}), quint64(rereads));
    QCOMPARE(m_received, before);
}

QTEST_GUILESS_MAIN(ListenerSelectionTest)
#include "tst_listener_selection.moc"
