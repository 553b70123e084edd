// A program killed while tarvio-server handles its requests: the server goes on serving the
// others, forgets the dead program's listeners and keeps its commit whole or not at all.
#include "support/await.h"
#include "support/remote_test_server.h"

#include "backend/remote_connector.h"
#include "server/engine/access_policy.h"

#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/wait.h>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 20000;
// What client_child commits in one batch.
constexpr qint64 kBatchSize = 500;

enum class Moment {
    WhileTheCommitRuns,     // inside the commit's transaction, halfway through its writes
    WhileListenersAreRead,  // while the first result of its query listener is read
    WhileTheCommitArrives,  // as soon as the program has handed the commit to its socket
};

QuerySpec lotti()
{
    QuerySpec spec;
    spec.collectionPath = u"lotti"_s;
    return spec;
}

// Lets everything through, and kills the program at the chosen point of the server's work.
class KillingPolicy : public OpenAccessPolicy {
public:
    KillingPolicy(Moment moment, QProcess &child, ServerCore &core)
        : m_moment(moment), m_child(child), m_core(core)
    {
    }

    void authorizeQuery(const Caller &, const QuerySpec &query) const override
    {
        if (m_moment == Moment::WhileListenersAreRead && query.collectionPath == u"lotti")
            killChild();
    }

    void authorizeWrite(const Caller &, const Write &write, const std::optional<StoredDocument> &,
                        const std::optional<QVariantMap> &) const override
    {
        if (m_moment == Moment::WhileTheCommitRuns && write.path == u"lotti/d250")
            killChild();
    }

    // Also for the test itself, from outside the server's work. Commits are judged on the
    // engine's writer thread, while the listeners belong to the event loop's.
    void killChild() const
    {
        if (listenersAtKill >= 0)
            return;
        QMetaObject::invokeMethod(
            &m_core, [this] { listenersAtKill = int(m_core.listeners().listenerCount()); },
            QThread::currentThread() == m_core.thread() ? Qt::DirectConnection
                                                        : Qt::BlockingQueuedConnection);
        const auto pid = pid_t(m_child.processId());
        ::kill(pid, SIGKILL);
        // Dead before the server goes on, but left for QProcess to reap.
        siginfo_t info{};
        ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | __WALL);
    }

    mutable int listenersAtKill = -1;

private:
    Moment m_moment;
    QProcess &m_child;
    ServerCore &m_core;
};

QString textOf(const std::optional<StoredDocument> &document)
{
    return document ? document->data.value(u"testo"_s).toString() : QString();
}

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestClientFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedProgramLeavesNothingBehind_data();
    void killedProgramLeavesNothingBehind();
};

void TestClientFaults::killedProgramLeavesNothingBehind_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::newRow("while the commit runs") << Moment::WhileTheCommitRuns;
    QTest::newRow("while its listeners are read") << Moment::WhileListenersAreRead;
    QTest::newRow("while the commit arrives") << Moment::WhileTheCommitArrives;
}

void TestClientFaults::killedProgramLeavesNothingBehind()
{
    QFETCH(Moment, moment);
    QProcess child;
    test::RemoteTestServer server;
    KillingPolicy policy(moment, child, server.core());
    server.core().documents().setAccessPolicy(&policy);
    const auto restorePolicy = qScopeGuard([&] { server.core().documents().setAccessPolicy(nullptr); });

    // Another program, connected throughout, with a listener on the last document of the batch.
    RemoteConnector other(server.url());
    QTRY_VERIFY_WITH_TIMEOUT(other.isConnected(), kWaitMs);
    QStringList seenByOther;
    QStringList otherErrors;
    other.listenDocument(
        u"lotti/d499"_s,
        [&](const std::optional<StoredDocument> &document) {
            seenByOther << (document ? document->path : u"-"_s);
        },
        [&](const BackendError &error) { otherErrors << error.toString(); });
    QTRY_COMPARE_WITH_TIMEOUT(seenByOther.size(), 1, kWaitMs);
    const qsizetype listenersBefore = server.core().listeners().listenerCount();
    const qsizetype sessionsBefore = server.server()->sessionCount();

    bool sent = false;
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        while (child.canReadLine())
            sent = sent || child.readLine().trimmed() == "sent";
        if (sent && moment == Moment::WhileTheCommitArrives)
            policy.killChild();
    });
    child.start(QStringLiteral(CLIENT_CHILD), {server.url().toString()});
    QVERIFY2(child.waitForStarted(kWaitMs), qPrintable(child.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, kWaitMs);
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(policy.listenersAtKill, int(listenersBefore) + 2);

    QTRY_COMPARE_WITH_TIMEOUT(server.core().listeners().listenerCount(), listenersBefore, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.server()->sessionCount(), sessionsBefore, kWaitMs);
    // A commit that reached the server is written even though nobody waits for its answer.
    QTRY_COMPARE_WITH_TIMEOUT(server.core().documents().unansweredCommitCount(), 0, kWaitMs);
    const qint64 stored = test::await(other.runCount(lotti()));
    if (moment == Moment::WhileTheCommitRuns)
        QCOMPARE(stored, kBatchSize);
    else
        QVERIFY2(stored == 0 || stored == kBatchSize, qPrintable(QString::number(stored)));

    QList<Write> afterwards{Write::set(u"lotti/d499"_s, {{u"testo"_s, u"dopo"_s}})};
    test::await(other.commit(afterwards));
    QCOMPARE(textOf(test::await(other.getDocument(u"lotti/d499"_s))), u"dopo"_s);
    // The batch, if it went in, and the write just made; nothing in between.
    QTRY_COMPARE_WITH_TIMEOUT(seenByOther.size(), stored == 0 ? 2 : 3, kWaitMs);
    QVERIFY2(otherErrors.isEmpty(), qPrintable(otherErrors.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestClientFaults)
#include "tst_client_faults.moc"
