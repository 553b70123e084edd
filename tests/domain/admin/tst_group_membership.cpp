// Which users a members save touches, how a large change is split, and what a save that stops
// half-way leaves, against the program's own backend with its access rules.
#include "domain/admin/group_membership.h"
#include "support/app_fixture.h"

#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Gives ids numbered from 0, so "a" and 3 make a0, a1, a2, and a count of 0 makes an empty list.
// No id repeats within one call.
QStringList uids(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << prefix + QString::number(i);
    return ids;
}

} // namespace

// The first two tests work on plain lists of ids and need no backend. The last two write through
// GroupMembership as a signed-in administrator and then read the user documents as the server
// holds them.
class TestGroupMembership : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void diff_data();
    void diff();
    void batches_data();
    void batches();
    void saveLeavesExactlyTheSelection();
    void failedPartIsKeptToRetry();

private:
    void seedCompany(AppFixture &app);
};

// Additions are selected users who are not members, in selection order. Removals are members who
// are not selected, in members order. A different order alone is no change.
void TestGroupMembership::diff_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QStringList>("additions");
    QTest::addColumn<QStringList>("removals");

    const QStringList none;
    QTest::newRow("nothing changed") << QStringList{u"a"_s, u"b"_s} << QStringList{u"b"_s, u"a"_s} << none << none;
    QTest::newRow("empty company") << none << none << none << none;
    QTest::newRow("additions in selection order")
        << QStringList{u"c"_s, u"a"_s, u"b"_s} << QStringList{u"a"_s} << QStringList{u"c"_s, u"b"_s} << none;
    QTest::newRow("untick everyone, removals in members order")
        << none << QStringList{u"b"_s, u"a"_s} << none << QStringList{u"b"_s, u"a"_s};
    QTest::newRow("member added elsewhere and not ticked is removed")
        << QStringList{u"a"_s} << QStringList{u"a"_s, u"x"_s} << none << QStringList{u"x"_s};
    QTest::newRow("both ways") << QStringList{u"a"_s, u"c"_s} << QStringList{u"a"_s, u"b"_s}
                               << QStringList{u"c"_s} << QStringList{u"b"_s};
    QTest::newRow("a user ticked twice is added once")
        << QStringList{u"c"_s, u"c"_s} << none << QStringList{u"c"_s} << none;
}

void TestGroupMembership::diff()
{
    QFETCH(QStringList, selection);
    QFETCH(QStringList, members);
    QFETCH(QStringList, additions);
    QFETCH(QStringList, removals);
    const MembershipChange change = MembershipChange::between(selection, members);
    QCOMPARE(change.additions, additions);
    QCOMPARE(change.removals, removals);
}

void TestGroupMembership::batches_data()
{
    QTest::addColumn<int>("additions");
    QTest::addColumn<int>("removals");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("nothing") << 0 << 0 << QList<int>();
    QTest::newRow("fits") << 300 << 200 << QList<int>{500};
    QTest::newRow("one over") << 501 << 0 << QList<int>{500, 1};
    // The limit counts both kinds together: 1200 users make 500, 500 and 200. Splitting each list
    // by itself would give 500, 200 and 500.
    QTest::newRow("additions and removals mixed across parts") << 700 << 500 << QList<int>{500, 500, 200};
}

void TestGroupMembership::batches()
{
    QFETCH(int, additions);
    QFETCH(int, removals);
    QFETCH(QList<int>, sizes);
    // The two lists get different prefixes, so an id that ended up in the wrong list would be seen
    // in the comparison.
    const MembershipChange change{uids(u"a"_s, additions), uids(u"r"_s, removals)};
    const QList<MembershipChange> parts = membershipBatches(change, kMaxUsersPerBatch);
    // The parts are joined again in order, which shows that splitting loses, doubles and reorders
    // nothing.
    QList<int> partSizes;
    MembershipChange joined;
    for (const MembershipChange &part : parts) {
        partSizes << int(part.size());
        joined.additions += part.additions;
        joined.removals += part.removals;
    }
    QCOMPARE(partSizes, sizes);
    QCOMPARE(joined.additions, change.additions);
    QCOMPARE(joined.removals, change.removals);
}

// Group g starts with u1 and u3, u3 is also in h, and u2 has no groups field at all. The
// administrator signs in last, so what the tests do afterwards runs with that user's rights.
void TestGroupMembership::seedCompany(AppFixture &app)
{
    app.createMember(u"A"_s, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    app.setAsServer(u"users/u1"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Anna"_s}, {u"groups"_s, QVariantList{u"g"_s}}});
    app.setAsServer(u"users/u2"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Bruno"_s}});
    app.setAsServer(u"users/u3"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Carla"_s},
                                    {u"groups"_s, QVariantList{u"g"_s, u"h"_s}}});
    app.setAsServer(u"groups/g"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra"_s}});
    app.signIn(u"capo@alfa.example"_s);
}

void TestGroupMembership::saveLeavesExactlyTheSelection()
{
    AppFixture app;
    seedCompany(app);
    const GroupMembership membership(&app.documents(), u"A"_s, u"g"_s);
    // The administrator made by seedCompany belongs to the company too, which makes four with u1,
    // u2 and u3.
    QCOMPARE(await(membership.employees()).size(), 4);
    const QStringList members = await(membership.currentMembers());
    QCOMPARE(QSet<QString>(members.begin(), members.end()), (QSet<QString>{u"u1"_s, u"u3"_s}));

    // Here u2 is to be added and u1 removed, while u3 is in both lists and is not part of the
    // change.
    const MembershipChange change = MembershipChange::between({u"u2"_s, u"u3"_s}, members);
    // With one user per part this small change already takes two parts.
    const GroupMembership::SaveOutcome outcome = await(membership.save(change, 1));
    QVERIFY(outcome.isComplete());
    QCOMPARE(outcome.savedUsers, 2);
    QCOMPARE(app.readAsServer(u"users/u1"_s)->value(u"groups"_s).toStringList(), QStringList());
    QCOMPARE(app.readAsServer(u"users/u2"_s)->value(u"groups"_s).toStringList(), QStringList{u"g"_s});
    // The other group h must survive, and g must not be entered a second time.
    QCOMPARE(app.readAsServer(u"users/u3"_s)->value(u"groups"_s).toStringList(), (QStringList{u"g"_s, u"h"_s}));
    QCOMPARE(app.readAsServer(u"users/u2"_s)->value(u"name"_s).toString(), u"Bruno"_s);
}

void TestGroupMembership::failedPartIsKeptToRetry()
{
    AppFixture app;
    seedCompany(app);
    const GroupMembership membership(&app.documents(), u"A"_s, u"g"_s);
    // The second part names a user who is gone: that part fails whole, the first stays saved.
    const MembershipChange change{{u"u2"_s, u"gone"_s, u"u3"_s}, {u"u1"_s}};
    // Parts of one user go in turn, additions before removals: u2 is saved, gone fails, and the
    // save stops there. So one user is saved and three remain, with u3 and u1 not yet written.
    const GroupMembership::SaveOutcome outcome = await(membership.save(change, 1));
    QVERIFY(!outcome.isComplete());
    QCOMPARE(outcome.savedUsers, 1);
    QCOMPARE(outcome.remaining.additions, (QStringList{u"gone"_s, u"u3"_s}));
    QCOMPARE(outcome.remaining.removals, QStringList{u"u1"_s});
    QVERIFY(!outcome.error.isEmpty());
    QCOMPARE(app.readAsServer(u"users/u2"_s)->value(u"groups"_s).toStringList(), QStringList{u"g"_s});
    QCOMPARE(app.readAsServer(u"users/u1"_s)->value(u"groups"_s).toStringList(), QStringList{u"g"_s});
    QVERIFY(partialSaveMessage(outcome).contains(u"aggiornati 1 utenti, 3 restano"_s));

    // The retry reads the members again and saves what is left of the selection.
    const QStringList members = await(membership.currentMembers());
    // By now u1, u2 and u3 are all members, so the selection without the missing user leaves only
    // the removal of u1.
    const MembershipChange retry = MembershipChange::between({u"u2"_s, u"u3"_s}, members);
    QVERIFY(await(membership.save(retry)).isComplete());
    QCOMPARE(app.readAsServer(u"users/u1"_s)->value(u"groups"_s).toStringList(), QStringList());
}

QTEST_GUILESS_MAIN(TestGroupMembership)
#include "tst_group_membership.moc"
