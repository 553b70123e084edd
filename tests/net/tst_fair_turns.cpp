// The server's fair turns: connections that ask for little are not kept behind the large
// pushes of the others, and large pushes still go out.
#include "net/fair_turns.h"

#include <QObject>
#include <QTest>
#include <memory>
#include <vector>

using namespace tarvio;

namespace {

// A connection with some large steps, then some small ones, that notes each step it takes.
class Connection : public QObject, public FairTurns::Served {
public:
    Connection(QString name, int largeSteps, int smallSteps, QStringList &log)
        : m_name(std::move(name)), m_large(largeSteps), m_small(smallSteps), m_log(log)
    {
    }

    bool serveStep() override
    {
        m_log << m_name + (m_large > 0 ? QStringLiteral(":large") : QStringLiteral(":small"));
        (m_large > 0 ? m_large : m_small) -= 1;
        return m_large + m_small > 0;
    }
    bool nextStepIsLarge() const override { return m_large > 0; }

private:
    QString m_name;
    int m_large;
    int m_small;
    QStringList &m_log;
};

} // namespace

class TestFairTurns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void smallStepsGoBeforeLargeOnes();
};

// Five connections with large pushes waiting ask first, one with a small request last: the
// small one is served first, and every large step is still taken.
void TestFairTurns::smallStepsGoBeforeLargeOnes()
{
    FairTurns turns;
    QStringList log;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < 5; ++i)
        connections.push_back(std::make_unique<Connection>(QStringLiteral("pushes%1").arg(i), 3, 0, log));
    connections.push_back(std::make_unique<Connection>(QStringLiteral("asks"), 0, 2, log));
    for (const auto &connection : connections)
        turns.want(connection.get(), connection.get());
    QTRY_COMPARE(log.size(), 5 * 3 + 2);
    QCOMPARE(log.indexOf(QStringLiteral("asks:small")), 0);
    QCOMPARE(log.lastIndexOf(QStringLiteral("asks:small")), 1);
    QCOMPARE(log.count(QStringLiteral("pushes0:large")), 3);
}

QTEST_GUILESS_MAIN(TestFairTurns)
#include "tst_fair_turns.moc"
