/*
 * Checks that listeners sharing a target are still granted or refused by their own caller. A
 * policy that lets just the server read is set on the engine, then the server and an anonymous
 * caller listen to the same query or document through one hub. Each listener's callbacks fill its
 * own record, and the checks wait until both records show a delivery or an error.
 */
#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/write.h"
#include "server/engine/access_policy.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"

#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Only the server itself may read; anyone else is refused.
class ServerOnlyPolicy : public OpenAccessPolicy {
public:
    // Both read checks ignore the target and look at the caller alone. Returning normally grants
    // the read; refusal is the thrown error, whose code the listener's error callback receives.
    void authorizeGet(const Caller &caller, const QString &,
                      const std::optional<StoredDocument> &) const override
    {
        refuseUnlessServer(caller);
    }
    void authorizeQuery(const Caller &caller, const QuerySpec &) const override
    {
        refuseUnlessServer(caller);
    }

private:
    static void refuseUnlessServer(const Caller &caller)
    {
        if (!caller.isServer())
            throw BackendError(ErrorCode::PermissionDenied, u"solo il server"_s);
    }
};

// What one listener received.
struct Received {
    int deliveries = 0;
    // Starts at -1 so that no delivery yet can be told from an empty result, which would set 0.
    qsizetype lastSize = -1;
    std::optional<ErrorCode> error;
    // Either outcome ends the wait, so a stranger wrongly given documents fails at the checks
    // instead of running into a timeout.
    bool settled() const { return deliveries > 0 || error; }
};

QuerySpec secrets()
{
    QuerySpec spec;
    spec.collectionPath = u"secrets"_s;
    return spec;
}

} // namespace

// Listeners with the same target share one read, but each caller must still be judged alone.
class ListenerHubAccessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void sharedQueryReadIsJudgedPerCaller_data();
    void sharedQueryReadIsJudgedPerCaller();
    void sharedDocumentReadIsJudgedPerCaller();

private:
    quint64 listenQuery(const Caller &caller, Received &received);

    std::unique_ptr<QTemporaryDir> m_dir;
    ServerOnlyPolicy m_policy;
    std::unique_ptr<DocumentEngine> m_engine;
    std::unique_ptr<ListenerHub> m_hub;
};

void ListenerHubAccessTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_engine = std::make_unique<DocumentEngine>(
        DocumentEngine::Options{m_dir->filePath(u"documents.sqlite"_s)});
    m_engine->commit(Caller::server(), {Write::set(u"secrets/one"_s, {{u"pin"_s, 1234}})});
    // The engine gets the policy by address. It is a member of the test object, so it outlives
    // every engine that cleanup destroys.
    m_engine->setAccessPolicy(&m_policy);
    m_hub = std::make_unique<ListenerHub>(m_engine.get());
}

void ListenerHubAccessTest::cleanup()
{
    m_hub.reset();
    m_engine.reset();
    m_dir.reset();
}

// The record is captured by reference, so it must live as long as the hub can still deliver to it.
quint64 ListenerHubAccessTest::listenQuery(const Caller &caller, Received &received)
{
    return m_hub->listenQuery(
        caller, secrets(),
        [&received](const QList<StoredDocument> &docs) {
            ++received.deliveries;
            received.lastSize = docs.size();
        },
        [&received](const BackendError &error) { received.error = error.code(); });
}

void ListenerHubAccessTest::sharedQueryReadIsJudgedPerCaller_data()
{
    QTest::addColumn<bool>("serverFirst");
    QTest::newRow("server listens first") << true;
    QTest::newRow("stranger listens first") << false;
}

// The anonymous caller and the server both have an empty uid.
void ListenerHubAccessTest::sharedQueryReadIsJudgedPerCaller()
{
    QFETCH(bool, serverFirst);
    Received server;
    Received stranger;
    // Each order covers a different mix-up: with the server first, the stranger could inherit its
    // documents; with the stranger first, the server could inherit the refusal. Telling callers
    // apart by uid alone would confuse these two.
    if (serverFirst) {
        listenQuery(Caller::server(), server);
        listenQuery(Caller::anonymous(), stranger);
    } else {
        listenQuery(Caller::anonymous(), stranger);
        listenQuery(Caller::server(), server);
    }
    QTRY_VERIFY(server.settled() && stranger.settled());

    QCOMPARE(stranger.deliveries, 0);
    QCOMPARE(stranger.error, std::optional(ErrorCode::PermissionDenied));
    QVERIFY(!server.error);
    QCOMPARE(server.lastSize, 1);

    // Later commits reach the server's listener, and still nobody else.
    m_engine->commit(Caller::server(), {Write::set(u"secrets/two"_s, {{u"pin"_s, 5678}})});
    // Waiting for the server to see two documents proves the commit was delivered before the
    // stranger's count is checked again.
    QTRY_COMPARE(server.lastSize, 2);
    QCOMPARE(stranger.deliveries, 0);
}

void ListenerHubAccessTest::sharedDocumentReadIsJudgedPerCaller()
{
    Received server;
    Received stranger;
    for (auto [caller, received] : {std::pair{Caller::server(), &server},
                                    std::pair{Caller::anonymous(), &stranger}}) {
        // The callbacks copy the pointer to the record, since the loop variables are gone after
        // each pass.
        m_hub->listenDocument(
            caller, u"secrets/one"_s,
            [received](const std::optional<StoredDocument> &) { ++received->deliveries; },
            [received](const BackendError &error) { received->error = error.code(); });
    }
    QTRY_VERIFY(server.settled() && stranger.settled());
    QCOMPARE(stranger.deliveries, 0);
    QCOMPARE(stranger.error, std::optional(ErrorCode::PermissionDenied));
    QVERIFY(!server.error);
    // Nothing is committed after listening starts, so the first read is the single delivery
    // expected.
    QCOMPARE(server.deliveries, 1);
}

QTEST_GUILESS_MAIN(ListenerHubAccessTest)
#include "tst_listener_hub_access.moc"
