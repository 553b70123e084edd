/*
 * Checks that a listener told only the changes of a query result can keep the same documents as
 * one told the whole result. Both listen on one hub, and the changes are folded into a local copy
 * that is compared with the whole list and with a direct query. Deliveries come through the event
 * loop, so each commit also writes a marker document, whose own listener counts rounds and shows
 * when checking may start.
 */
#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

QuerySpec channelQuery(int channel)
{
    QuerySpec spec;
    spec.collectionPath = u"messages"_s;
    spec.filter = Filter::field(u"channel"_s, FilterOp::Equal, channel);
    return spec;
}

Write message(const QString &id, int channel, int rank, const QString &text = u"ciao"_s)
{
    return Write::set(u"messages/"_s + id, {{u"channel"_s, channel}, {u"rank"_s, rank}, {u"text"_s, text}});
}

// Paths and update times, in result order.
using Versions = QList<std::pair<QString, qint64>>;

// The update time makes a comparison notice a document rewritten in place, and the list form makes
// it notice a wrong order.
Versions versionsOf(const QList<StoredDocument> &documents)
{
    Versions versions;
    for (const StoredDocument &document : documents)
        versions.append({document.path, document.updateTime.micros()});
    return versions;
}

// What a program far away keeps of a result it is told only the changes of.
class RebuiltResult {
public:
    explicit RebuiltResult(QuerySpec query) : m_query(std::move(query)) {}

    // The order of steps matters: a complete message first drops everything kept so far, then
    // removals apply, then insertions overwrite by path. A path in both lists therefore stays,
    // with its new version.
    void apply(const ListenerHub::ResultChanges &changes)
    {
        if (changes.complete)
            m_documents.clear();
        for (const QString &path : changes.removed)
            m_documents.remove(path);
        for (const StoredDocument &document : changes.documents)
            m_documents.insert(document.path, document);
    }

    QList<StoredDocument> documents() const
    {
        // The hash yields its values in arbitrary order, so the query must arrange them before a
        // list comparison means anything.
        QList<StoredDocument> result = m_documents.values();
        m_query.arrange(result, [](const StoredDocument &d) { return d.id(); },
                        [](const StoredDocument &d) -> const QVariantMap & { return d.data; });
        return result;
    }

private:
    QuerySpec m_query;
    QHash<QString, StoredDocument> m_documents;
};

} // namespace

// A listener told only what changed in its result can rebuild every result a listener of the
// whole result receives, and is sent no more than what changed.
class ListenerChangesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void changesRebuildTheWholeResult_data();
    void changesRebuildTheWholeResult();
    void onlyWhatChangedIsSent();

private:
    // Commits, then waits until the round of that commit is over.
    void commitRound(const QList<Write> &writes);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DocumentEngine> m_engine;
    std::unique_ptr<ListenerHub> m_hub;
    int m_rounds = 0;
};

void ListenerChangesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_engine = std::make_unique<DocumentEngine>(
        DocumentEngine::Options{m_dir->filePath(u"documents.sqlite"_s)});
    m_hub = std::make_unique<ListenerHub>(m_engine.get());
    m_rounds = 0;
    m_hub->listenDocument(
        Caller::server(), u"marks/round"_s, [this](const std::optional<StoredDocument> &) { ++m_rounds; },
        [](const BackendError &error) { QFAIL(qPrintable(error.toString())); });
    // The marker does not exist yet, but listening still brings one delivery; waiting for it gives
    // commitRound a known start.
    QTRY_COMPARE(m_rounds, 1);
}

void ListenerChangesTest::cleanup()
{
    // Reverse order of init: the hub holds on to the engine, and the engine to a file in the
    // directory.
    m_hub.reset();
    m_engine.reset();
    m_dir.reset();
}

void ListenerChangesTest::commitRound(const QList<Write> &writes)
{
    const int before = m_rounds;
    QList<Write> withMark = writes;
    // The value changes from call to call, for example 1 and then 2, because rewriting a document
    // with equal data makes no new version and the marker's listener would stay silent.
    withMark.append(Write::set(u"marks/round"_s, {{u"round"_s, before}}));
    m_engine->commit(Caller::server(), withMark);
    QTRY_VERIFY(m_rounds > before);
}

void ListenerChangesTest::changesRebuildTheWholeResult_data()
{
    QTest::addColumn<std::optional<qint64>>("limit");
    QTest::addColumn<bool>("limitToLast");
    QTest::newRow("the whole channel") << std::optional<qint64>() << false;
    QTest::newRow("the first two by rank") << std::optional<qint64>(2) << false;
    QTest::newRow("the last two by rank") << std::optional<qint64>(2) << true;
}

void ListenerChangesTest::changesRebuildTheWholeResult()
{
    QFETCH(std::optional<qint64>, limit);
    QFETCH(bool, limitToLast);
    QuerySpec query = channelQuery(7);
    query.orderBy = {OrderBy{FieldPath::fromDotted(u"rank"_s), false}};
    query.limit = limit;
    query.limitToLast = limitToLast;
    commitRound({message(u"a"_s, 7, 5), message(u"b"_s, 7, 9), message(u"other"_s, 8, 0)});

    QList<StoredDocument> whole;
    RebuiltResult rebuilt(query);
    const auto onError = [](const BackendError &error) { QFAIL(qPrintable(error.toString())); };
    m_hub->listenQuery(Caller::user(u"u1"_s), query,
                       [&whole](const QList<StoredDocument> &documents) { whole = documents; }, onError);
    m_hub->listenQueryChanges(Caller::user(u"u2"_s), query,
                              [&rebuilt](const ListenerHub::ResultChanges &changes) { rebuilt.apply(changes); },
                              onError);
    // An empty round commits just the marker, and its wait runs the event loop for both new
    // listeners before the first change.
    commitRound({});

    // With the first two by rank, the result starts as a, b. Adding c pushes b out, giving c, a,
    // which holds while a gets new text and b changes channel. Removing c leaves a alone, then d
    // joins in front of it while e stays beyond the limit. Rewriting e changes nothing; the next
    // round gives a, e, and the final one early, a. The last two by rank end as e, late.
    const QList<QList<Write>> rounds{
        {message(u"c"_s, 7, 1)},
        {message(u"a"_s, 7, 5, u"nuovo"_s)},
        {Write::merge(u"messages/b"_s, {{u"channel"_s, 8}})},
        {Write::remove(u"messages/c"_s)},
        {message(u"d"_s, 7, 3), message(u"e"_s, 7, 7)},
        {message(u"e"_s, 7, 7)},
        {Write::merge(u"messages/a"_s, {{u"rank"_s, 0}}), Write::remove(u"messages/d"_s)},
        {message(u"late"_s, 7, 20), message(u"early"_s, 7, -1)},
    };
    for (const QList<Write> &writes : rounds) {
        commitRound(writes);
        QCOMPARE(versionsOf(rebuilt.documents()), versionsOf(whole));
        // Ties both listeners to the stored data, so agreeing on the same wrong result would still
        // fail.
        QCOMPARE(versionsOf(whole), versionsOf(m_engine->queryUnchecked(query)));
    }
}

void ListenerChangesTest::onlyWhatChangedIsSent()
{
    commitRound({message(u"a"_s, 7, 1), message(u"b"_s, 7, 2), message(u"c"_s, 7, 3)});
    QList<ListenerHub::ResultChanges> received;
    m_hub->listenQueryChanges(
        Caller::user(u"u1"_s), channelQuery(7),
        [&received](const ListenerHub::ResultChanges &changes) { received << changes; },
        [](const BackendError &error) { QFAIL(qPrintable(error.toString())); });
    QTRY_COMPARE(received.size(), 1);
    QVERIFY(received[0].complete);
    QCOMPARE(received[0].documents.size(), 3);

    commitRound({message(u"b"_s, 7, 2, u"nuovo"_s), message(u"elsewhere"_s, 8, 0)});
    QCOMPARE(received.size(), 2);
    QVERIFY(!received[1].complete);
    QCOMPARE(received[1].documents.size(), 1);
    QCOMPARE(received[1].documents[0].data.value(u"text"_s).toString(), u"nuovo"_s);
    QVERIFY(received[1].removed.isEmpty());

    // Deletion and leaving the channel look alike to this listener: both arrive as removed paths,
    // and the untouched b is not mentioned.
    commitRound({Write::remove(u"messages/a"_s), Write::merge(u"messages/c"_s, {{u"channel"_s, 8}})});
    QCOMPARE(received.size(), 3);
    QVERIFY(received[2].documents.isEmpty());
    QCOMPARE(received[2].removed, (QStringList{u"messages/a"_s, u"messages/c"_s}));
}

QTEST_GUILESS_MAIN(ListenerChangesTest)
#include "tst_listener_changes.moc"
