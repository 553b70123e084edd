/*
 * Loads the demo company into a fresh server and reads the stored documents back as the
 * application would find them. Each test gets its own fixture, so a load starts from an empty
 * store unless the test prepares something first. The load result carries the company's id and the
 * accounts with their plain passwords, and its account order (the company's four, then the
 * studio's two) is what the tests index by. Most checks query documents as the server, while
 * sign-ins and one write as a user check that the accounts really work. The repeated load goes
 * through the command line and also checks the printed text.
 */
#include "admin_fixture.h"

#include "console/company_records.h"
#include "console/demo_data.h"
#include "console/demo_studio.h"
#include "protocol/backend_error.h"
#include "protocol/geo_point.h"
#include "protocol/value.h"
#include "server/accounts/account_service.h"
#include "server/file_store.h"
#include "server/server_core.h"

#include <QtTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// An absent field converts to a default Timestamp instead of failing, so a misspelt field name
// only shows up in the comparison made with the result.
QDateTime timeOf(const StoredDocument &document, const QString &field)
{
    return document.data.value(field).value<Timestamp>().toDateTime();
}

} // namespace

// Qt Test calls initTestCase() once, and init() and cleanup() around each test function and each
// of its data rows. The four rows of followsTheClock() therefore load into four separate servers.
class TestDemoData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loadsTheDemoCompany();
    void followsTheClock_data();
    void followsTheClock();
    void loadingTwiceKeepsOneDemo();
    void takesOverAccountsOfAnInterruptedLoad();
    void studioHasSomethingOnEveryPage();

private:
    // A snapshot of how much is stored, compared member by member to show that a second load added
    // and removed nothing. counts() fills it by position, so a new member needs its query at the
    // same place there.
    struct Counts {
        qsizetype companies, users, groups, locations, events, sessions, roles;
        friend bool operator==(const Counts &, const Counts &) = default;
    };
    Counts counts(const QString &companyId);

    // Holds a fixture only between init() and cleanup(). References taken from its server must not
    // outlive the test.
    std::unique_ptr<AdminFixture> m_fixture;
};

void TestDemoData::initTestCase()
{
    // Runs before the first init(), so the accounts of every fixture are hashed under the same
    // setting.
    useCheapPasswordHashing();
}

void TestDemoData::init()
{
    m_fixture = std::make_unique<AdminFixture>();
}

void TestDemoData::cleanup()
{
    // Drops the server even when the test failed. Without this, init() would build the new fixture
    // while the old one still existed, because the assignment destroys the old one last.
    m_fixture.reset();
}

TestDemoData::Counts TestDemoData::counts(const QString &companyId)
{
    // Counts the documents of one collection whose companyId is the company asked for, so the
    // other customers do not blur the numbers.
    const auto ofCompany = [&](const QString &collection) {
        return m_fixture->documents(collection, u"companyId"_s, companyId).size();
    };
    // Companies are counted by name and not by id: a second demo company would have another id and
    // would be missed otherwise. The values follow the member order of Counts.
    return {m_fixture->documents(u"companies"_s, u"name"_s, DemoData::kCompanyName).size(),
            ofCompany(u"users"_s),
            ofCompany(u"groups"_s),
            ofCompany(u"locations"_s),
            ofCompany(u"events"_s),
            ofCompany(u"workSessions"_s),
            ofCompany(u"roles"_s)};
}

void TestDemoData::loadsTheDemoCompany()
{
    // One moment is taken and handed to the load, so everything dated relative to it has the same
    // reference.
    const QDateTime now = QDateTime::currentDateTime();
    const DemoData::Result demo = DemoData(m_fixture->server()).load(now);
    // On an empty server the load has to report that it made the company, not that it found one.
    QVERIFY(demo.created);
    const Counts found = counts(demo.companyId);
    QCOMPARE(found.companies, 1);
    QCOMPARE(found.users, 4);
    QCOMPARE(found.groups, 2);
    QCOMPARE(found.locations, 1);
    QCOMPARE(found.roles, 3);
    // Two months of events, some answered, two with a meeting point.
    QVERIFY(found.events > 20);
    QCOMPARE(m_fixture->documents(u"meeting_organizations"_s, u"companyId"_s, demo.companyId).size(), 2);
    QVERIFY(found.sessions > 0);

    const auto company = m_fixture->document(u"companies/"_s + demo.companyId);
    // These sixty minutes are the same offset as the 3600 seconds added to the session times
    // further down; changing one means changing the other.
    QCOMPARE(company->data.value(u"timezoneOffsetMinutes"_s).toLongLong(), 60);
    QVERIFY(!company->data.value(u"address"_s).toString().isEmpty());
    // The expectation starts from the defaults and names only the seven flags the demo switches
    // on. The whole map is compared, so a flag that is extra, missing or wrongly on also fails.
    QVariantMap expectedFlags = CompanyRecords::defaultFeatureFlags();
    expectedFlags.insert(u"appCustomization"_s, true);
    expectedFlags.insert(u"fuelManagement"_s, true);
    expectedFlags.insert(u"mapSelection"_s, true);
    expectedFlags.insert(u"assignedArea"_s, true);
    expectedFlags.insert(u"rappresentanza"_s, true);
    expectedFlags.insert(u"importContacts"_s, true);
    expectedFlags.insert(u"studioModule"_s, true);
    QCOMPARE(m_fixture->document(u"feature_flags/"_s + demo.companyId)->data.value(u"flags"_s).toMap(), expectedFlags);
    // Territory: two areas of one employee, with house numbers and a few statuses, each status
    // under a street the area lists.
    const QList<StoredDocument> areas = m_fixture->documents(u"assignedAreas"_s, u"companyId"_s, demo.companyId);
    QCOMPARE(areas.size(), 2);
    for (const StoredDocument &area : areas) {
        // Comparing each area with the first one shows that they share an employee without fixing
        // which; the next line makes sure that this employee has a users document.
        QCOMPARE(area.data.value(u"employeeId"_s).toString(), areas.first().data.value(u"employeeId"_s).toString());
        QVERIFY(m_fixture->document(u"users/"_s + area.data.value(u"employeeId"_s).toString()));
        const QStringList streets = area.data.value(u"streets"_s).toStringList();
        QVERIFY(streets.size() >= 4);
        // The area's city field repeats the first entry of its street list.
        QCOMPARE(area.data.value(u"city"_s).toString(), streets.first());
        QVERIFY(area.data.value(u"polygon"_s).toList().size() >= 4);
        QVERIFY(!area.data.value(u"streetDetails"_s).toList().first().toMap().value(u"civics"_s).toList().isEmpty());
        const QVariantMap statuses = area.data.value(u"streetStatuses"_s).toMap();
        QVERIFY(!statuses.isEmpty());
        // The statuses are keyed by street name. A key that is not in the list fails, and the
        // message prints it.
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            QVERIFY2(streets.contains(it.key()), qPrintable(it.key()));
    }
    // Fuel: three cards, one switched off, and three months of refuellings, the newest with receipts.
    const QList<StoredDocument> cards = m_fixture->documents(u"companies/"_s + demo.companyId + u"/fuel_cards"_s);
    QCOMPARE(cards.size(), 3);
    // A card without the active field would count as switched off too, since an absent value reads
    // as false.
    QCOMPARE(std::count_if(cards.begin(), cards.end(), [](const StoredDocument &card) {
                 return !card.data.value(u"active"_s).toBool();
             }), 1);
    const QList<StoredDocument> refuellings = m_fixture->documents(u"companies/"_s + demo.companyId + u"/fuel_entries"_s);
    QVERIFY(refuellings.size() > 30);
    // One refuelling with a stored receipt is enough. The empty address is ruled out first, so
    // download() is only asked for entries that have one, and the content must start with the PDF
    // signature.
    QVERIFY(std::any_of(refuellings.begin(), refuellings.end(), [&](const StoredDocument &entry) {
        const QString url = entry.data.value(u"fuelReceiptUrl"_s).toString();
        return !url.isEmpty() && m_fixture->server().files().download(url).first.startsWith("%PDF-1.4");
    }));
    const QVariantList certificates = company->data.value(u"certificates"_s).toList();
    QCOMPARE(certificates.size(), 4);
    QVERIFY(!certificates.first().toMap().value(u"id"_s).toString().isEmpty());

    // Other customers with their own modules, for the super administrator's company list.
    const QList<StoredDocument> others = m_fixture->documents(u"companies"_s);
    // Three in all: the demo company itself and two other customers. The loop below covers the
    // demo company too.
    QCOMPARE(others.size(), 3);
    for (const StoredDocument &other : others) {
        QVERIFY(m_fixture->document(u"feature_flags/"_s + other.id()));
        QVERIFY(!m_fixture->documents(u"users"_s, u"companyId"_s, other.id()).isEmpty());
    }

    // The company's four, then the consultant studio's two.
    QCOMPARE(demo.accounts.size(), 6);
    QStringList roles;
    QStringList superAdmins;
    // The studio's two accounts are left out because they do not belong to the demo company;
    // studioHasSomethingOnEveryPage() checks them.
    for (const DemoAccount &account : demo.accounts.first(4)) {
        roles.append(account.role);
        QCOMPARE(account.password.size(), 16);
        // Signing in shows that the password handed back is the one that was stored, and that it
        // leads to the same account.
        QCOMPARE(m_fixture->server().accounts().signIn(account.email, account.password).account.uid, account.uid);
        const auto user = m_fixture->document(u"users/"_s + account.uid);
        QVERIFY(user);
        QCOMPARE(user->data.value(u"role"_s).toString(), account.role);
        QCOMPARE(user->data.value(u"companyId"_s).toString(), demo.companyId);
        const auto role = m_fixture->document(u"roles/"_s + user->data.value(u"roleId"_s).toString());
        QVERIFY(role);
        // Each holds the company's role of that name with its permissions ("Dipendente" too).
        QCOMPARE(role->data.value(u"name"_s).toString().toLower(),
                 account.role == u"admin"_s ? u"amministratore"_s : u"dipendente"_s);
        // The lists are sorted as copies because string lists compare in order, and only the set
        // of permissions matters here.
        QStringList held = user->data.value(u"permissions"_s).toStringList();
        QStringList granted = role->data.value(u"permissions"_s).toStringList();
        held.sort();
        granted.sort();
        QCOMPARE(held, granted);
        // Two empty lists would have passed the comparison above, so emptiness is ruled out
        // separately.
        QVERIFY(!user->data.value(u"permissions"_s).toStringList().isEmpty());
        // Everyone records refuellings: an employee's own entry is let through.
        const QString entry = u"companies/"_s % demo.companyId % u"/fuel_entries/by-"_s % account.uid;
        // The write is made as the user and not as the server, so it depends on what this account
        // may do. The entry names the account itself as its creator.
        m_fixture->server().documents().commit(Caller::user(account.uid),
                                               {Write::set(entry, {{u"createdBy"_s, account.uid}, {u"liters"_s, 30.0}})});
        // The trial entry is removed again as the server, so the deletion does not depend on the
        // user's rights and the store is left as the load made it.
        m_fixture->server().documents().commit(Caller::server(), {Write::remove(entry)});
        QCOMPARE(user->data.value(u"profileCompleted"_s), QVariant(true));
        const QVariantMap claims = m_fixture->server().accounts().findByEmail(account.email)->customClaims;
        // The super administrator is marked in the account's claims. An absent claim reads as
        // false, which is what the ordinary accounts need.
        QCOMPARE(claims.value(u"isSuperAdmin"_s).toBool(), account.superAdmin);
        if (account.superAdmin)
            superAdmins.append(account.email);
    }
    // The order is part of what the tests rely on: the first account is an administrator, and
    // those at 1 and 2 are the employees whose sessions followsTheClock() counts.
    QCOMPARE(roles, (QStringList{u"admin"_s, u"dipendente"_s, u"dipendente"_s, u"admin"_s}));
    QCOMPARE(superAdmins.size(), 1);

    // No group may be empty. Membership is stored on the user, as a list of group ids, so each
    // group is looked up from the users' side.
    for (const StoredDocument &group : m_fixture->documents(u"groups"_s, u"companyId"_s, demo.companyId)) {
        QuerySpec members;
        members.collectionPath = u"users"_s;
        members.filter = Filter::field(u"groups"_s, FilterOp::ArrayContains, group.id());
        QVERIFY2(!m_fixture->server().documents().query(Caller::server(), members).isEmpty(),
                 qPrintable(group.data.value(u"name"_s).toString()));
    }

    // Taking the first is enough, as exactly one location was counted above.
    const StoredDocument place = m_fixture->documents(u"locations"_s, u"companyId"_s, demo.companyId).first();
    QVERIFY(!place.data.value(u"address"_s).toString().isEmpty());
    QCOMPARE(valueKind(place.data.value(u"lat"_s)), ValueKind::Double);
    QCOMPARE(valueKind(place.data.value(u"lng"_s)), ValueKind::Double);
    // At least one event meets at the work place by its name.
    const QList<StoredDocument> events = m_fixture->documents(u"events"_s, u"companyId"_s, demo.companyId);
    // The event holds the place's name as text, not its document id, so the two strings have to be
    // equal.
    QVERIFY(std::any_of(events.begin(), events.end(), [&](const StoredDocument &event) {
        return event.data.value(u"location"_s) == place.data.value(u"name"_s);
    }));

    // The loop cannot pass for want of sessions, since their number was checked to be above zero.
    for (const StoredDocument &session : m_fixture->documents(u"workSessions"_s, u"companyId"_s, demo.companyId)) {
        const QVariantMap &data = session.data;
        QCOMPARE(data.value(u"status"_s).toString(), u"completed"_s);
        QCOMPARE(valueKind(data.value(u"startGeoPoint"_s)), ValueKind::GeoPoint);
        // The start position is stored twice, as a geo point and as plain numbers, and the
        // latitudes must agree.
        QCOMPARE(data.value(u"startGeoPoint"_s).value<GeoPoint>().latitude, data.value(u"startLatitude"_s).toDouble());
        QVERIFY(!data.value(u"endAddress"_s).toString().isEmpty());
        QVERIFY(timeOf(session, u"endTimestampUtc"_s) > timeOf(session, u"startTimestampUtc"_s));
        QCOMPARE(timeOf(session, u"startTimestamp"_s), timeOf(session, u"startTimestampUtc"_s));
        // The local form read on this device shows the company's clock: UTC plus sixty minutes.
        for (const QString &end : {u"start"_s, u"end"_s}) {
            // With a start at 08:00 UTC the company's clock shows 09:00. The local field must then
            // read 09:00 in this device's own zone; on a device at UTC+2 that is the moment 07:00
            // UTC.
            const QDateTime companyClock = timeOf(session, end + u"TimestampUtc"_s).toUTC().addSecs(3600);
            const QDateTime local = timeOf(session, end + u"TimestampLocal"_s).toLocalTime();
            // Date and time are compared apart because comparing two QDateTime values compares
            // moments, and these differ wherever the device's offset is not sixty minutes.
            QCOMPARE(local.date(), companyClock.date());
            QCOMPARE(local.time(), companyClock.time());
        }
        // The first account is the administrator, who has no work sessions.
        QVERIFY(data.value(u"userId"_s).toString() != demo.accounts.first().uid);
    }
}

// "This week" and "the last two weeks" follow the clock the demo is loaded at.
void TestDemoData::followsTheClock_data()
{
    // The moments are in the device's local time, like the current time a real load would use.
    QTest::addColumn<QDateTime>("now");

    // The week is twenty minutes old and the two days before were a weekend, so finished sessions
    // have to come from earlier days.
    QTest::newRow("monday just after midnight") << QDateTime(QDate(2024, 6, 10), QTime(0, 20));
    QTest::newRow("wednesday afternoon") << QDateTime(QDate(2024, 6, 12), QTime(15, 0));
    // Sunday is day 7 and still belongs to the week that began on Monday 10 June.
    QTest::newRow("sunday night") << QDateTime(QDate(2024, 6, 16), QTime(23, 50));
    // A Wednesday whose week began on 30 December, so the week starts in another month and year
    // than the clock shows.
    QTest::newRow("across new year") << QDateTime(QDate(2025, 1, 1), QTime(9, 0));
}

void TestDemoData::followsTheClock()
{
    QFETCH(QDateTime, now);

    const DemoData::Result demo = DemoData(m_fixture->server()).load(now);
    // Days count from Monday as 1 to Sunday as 7. For Wednesday 12 June this adds 1 - 3 = -2 days
    // and gives 10 June; on a Monday it adds nothing.
    const QDate monday = now.date().addDays(1 - now.date().dayOfWeek());
    const QDateTime weekStart(monday, QTime(0, 0));
    // The exclusive end is midnight of the next Monday, built from the date. Adding 168 hours
    // instead would miss midnight in a week when the clocks change.
    const QDateTime weekEnd(monday.addDays(7), QTime(0, 0));
    const QList<StoredDocument> events = m_fixture->documents(u"events"_s, u"companyId"_s, demo.companyId);
    // This week's events, and the calendar of this month and the next around them.
    const QDate thisMonth(now.date().year(), now.date().month(), 1);
    // The earlier of the two, because the week can begin before the month does: for 1 January 2025
    // the calendar starts on 30 December 2024.
    const QDateTime calendarStart(std::min(monday, thisMonth), QTime(0, 0));
    // Exclusive as well: for a day in June this is 1 August, so all of July is still inside.
    const QDateTime calendarEnd(thisMonth.addMonths(2), QTime(0, 0));
    qsizetype thisWeek = 0;
    for (const StoredDocument &event : events) {
        const QDateTime start = timeOf(event, u"start"_s);
        QVERIFY2(start >= calendarStart && start < calendarEnd, qPrintable(start.toString(Qt::ISODate)));
        QVERIFY(timeOf(event, u"end"_s) > start);
        if (start >= weekStart && start < weekEnd)
            ++thisWeek;
    }
    QVERIFY(thisWeek >= 3);
    // The administrator's answers give the month view green and red days, the meeting points
    // blue ones.
    qsizetype available = 0;
    qsizetype unavailable = 0;
    for (const StoredDocument &event : events) {
        QuerySpec answers;
        answers.collectionPath = u"events/"_s + event.id() + u"/availability"_s;
        for (const StoredDocument &answer : m_fixture->server().documents().query(Caller::server(), answers)) {
            // An answer's document id is the uid of whoever gave it, so this keeps only the
            // administrator's answers.
            if (answer.id() != demo.accounts.first().uid)
                continue;
            const QString status = answer.data.value(u"status"_s).toString();
            // The comparison adds one or zero. An answer with some other status counts for neither
            // side.
            available += status == u"available";
            unavailable += status == u"unavailable";
        }
    }
    QVERIFY(available > 0);
    QVERIFY(unavailable > 0);

    // Each employee works one or two sessions on every working day of the last two weeks.
    QMap<std::pair<QString, QDate>, int> sessionsPerDay;
    for (const StoredDocument &session : m_fixture->documents(u"workSessions"_s, u"companyId"_s, demo.companyId)) {
        const QDateTime start = timeOf(session, u"startTimestampUtc"_s);
        // Both bounds are strict: a session starts less than fourteen days before the load and has
        // already ended by then. None may still be running or lie in the future.
        QVERIFY2(start > now.addDays(-14) && timeOf(session, u"endTimestampUtc"_s) < now,
                 qPrintable(start.toString(Qt::ISODate)));
        // The day is taken from the company's clock, not the device's. A session starting on
        // Tuesday at 23:30 UTC would belong to Wednesday.
        const QDate companyDay = start.toUTC().addSecs(3600).date();
        QVERIFY(companyDay.dayOfWeek() <= 5);
        // A missing key starts at zero, so the first session of a day makes it one.
        ++sessionsPerDay[{session.data.value(u"userId"_s).toString(), companyDay}];
    }
    const QDate companyToday = now.toUTC().addSecs(3600).date();
    for (int employee : {1, 2}) {
        // Thirteen whole days are checked. Today is left out because its sessions may not have
        // ended yet, and the day fourteen days back because the window covers only part of it.
        for (QDate day = companyToday.addDays(-13); day < companyToday; day = day.addDays(1)) {
            // A day without sessions gives zero, so a skipped working day fails here although it
            // has no key in the map.
            const int count = sessionsPerDay.value({demo.accounts.at(employee).uid, day});
            if (day.dayOfWeek() <= 5)
                QVERIFY2(count == 1 || count == 2, qPrintable(day.toString(Qt::ISODate)));
            else
                QCOMPARE(count, 0);
        }
    }
}

void TestDemoData::loadingTwiceKeepsOneDemo()
{
    const CommandOutcome first = m_fixture->run({u"demo"_s});
    QCOMPARE(first.exitCode, 0);
    // The id is read from the printed text. If the line is not there the capture is empty, which
    // the next check reports.
    const QString companyId = QRegularExpression(u"ID azienda: (\\w+)"_s).match(first.output).captured(1);
    QVERIFY(!companyId.isEmpty());
    const Counts before = counts(companyId);
    // The same pattern serves twice: it collects the passwords of the first run and later shows
    // that the second run prints none.
    const QRegularExpression passwordPattern(u"password: ([A-Za-z0-9]{16})"_s);
    QStringList passwords;
    for (const QRegularExpressionMatch &match : passwordPattern.globalMatch(first.output))
        passwords.append(match.captured(1));
    // One for each account, the company's four and the studio's two.
    QCOMPARE(passwords.size(), 6);
    QVERIFY(first.output.contains(u"superadmin"_s));

    const CommandOutcome second = m_fixture->run({u"demo"_s});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.output.contains(u"già presente"_s), qPrintable(second.output));
    QVERIFY(second.output.contains(companyId));
    // The second run must still list the addresses, so that someone who loaded the demo earlier
    // can find the accounts.
    for (const DemoAccount &account : DemoData(m_fixture->server()).accountsOf(companyId))
        QVERIFY(second.output.contains(account.email));
    // This finds the old passwords anywhere in the text, even outside the usual line. The pattern
    // check after it also catches newly made ones.
    for (const QString &password : passwords)
        QVERIFY(!second.output.contains(password));
    QVERIFY(!passwordPattern.match(second.output).hasMatch());
    QCOMPARE(counts(companyId), before);
    // All users and not just the company's, which counts() leaves out: the company's four and five
    // more, two of them the studio's.
    QCOMPARE(m_fixture->documents(u"users"_s).size(), 9);
    QVERIFY(second.output.contains(u"superadmin"_s));
}

// An earlier load that stopped after making the accounts must not block the next one.
void TestDemoData::takesOverAccountsOfAnInterruptedLoad()
{
    AccountService &accounts = m_fixture->server().accounts();
    // Only the account is made, with no users document and no company, which is the state a load
    // leaves when it stops early. The address is that of the demo's second account.
    const QString leftover = accounts.createAccount(u"luca.ferrari@demoservizi.example"_s, u"Vecchia-123"_s,
                                                    u"Luca Ferrari"_s).uid;
    const DemoData::Result demo = DemoData(m_fixture->server()).load();
    QVERIFY(demo.created);
    const DemoAccount &luca = demo.accounts.at(1);
    // The existing account is kept under its uid, so nothing is made twice for the address.
    QCOMPARE(luca.uid, leftover);
    QCOMPARE(accounts.signIn(luca.email, luca.password).account.uid, leftover);
    // Taking over the account also replaces its password: the new one signs in above, and the old
    // one must be refused.
    QVERIFY_THROWS_EXCEPTION(BackendError, accounts.signIn(luca.email, u"Vecchia-123"_s));
    QCOMPARE(m_fixture->document(u"users/"_s + leftover)->data.value(u"companyId"_s).toString(), demo.companyId);
}

QTEST_GUILESS_MAIN(TestDemoData)
#include "tst_demo_data.moc"

// The studio's owner and collaborator sign in and see their studio; the demo company is linked
// with exports allowed, and templates, mapping and log are there.
void TestDemoData::studioHasSomethingOnEveryPage()
{
    const DemoData::Result demo = DemoData(m_fixture->server()).load();
    // Skips the company's four accounts; what remains is the owner and then the collaborator.
    const QList<DemoAccount> studioAccounts = demo.accounts.mid(4);
    QCOMPARE(studioAccounts.size(), 2);
    const QString studio = u"studios/"_s + DemoStudio::kStudioId;
    QStringList roles;
    for (const DemoAccount &account : studioAccounts) {
        const AuthSession session = m_fixture->server().accounts().signIn(account.email, account.password);
        // The claims are read from the verified token of a real sign-in, so the studio id is shown
        // to reach the signed-in user and not just the account record.
        const QVariantMap claims = m_fixture->server().accounts().verifyIdToken(session.idToken).claims;
        QCOMPARE(claims.value(u"studioId"_s).toString(), DemoStudio::kStudioId);
        const auto member = m_fixture->document(studio % u"/members/"_s % account.uid);
        QVERIFY(member);
        roles.append(member->data.value(u"role"_s).toString());
        const auto user = m_fixture->document(u"users/"_s + account.uid);
        // The company id has to be there before the next line, which builds the path of the flags
        // document from it.
        QVERIFY(user && !user->data.value(u"companyId"_s).toString().isEmpty());
        const auto flags = m_fixture->document(u"feature_flags/"_s + user->data.value(u"companyId"_s).toString());
        QCOMPARE(flags->data.value(u"flags"_s).toMap().value(u"studioModule"_s), QVariant(true));
        QCOMPARE(flags->data.value(u"flags"_s).toMap().value(u"studioLogs"_s), QVariant(true));
    }
    QCOMPARE(roles, (QStringList{u"owner"_s, u"collaborator"_s}));
    // The link is stored on both sides, under the company and under the studio, and both documents
    // are checked. The export permission is read from the company's side.
    const auto link = m_fixture->document(u"companies/"_s % demo.companyId % u"/studioLinks/"_s % DemoStudio::kStudioId);
    QVERIFY(link);
    QCOMPARE(link->data.value(u"permissions"_s).toMap().value(u"exportData"_s), QVariant(true));
    QVERIFY(m_fixture->document(studio % u"/companyLinks/"_s % demo.companyId));
    QVERIFY(m_fixture->document(studio % u"/mappings/"_s % demo.companyId));
    QCOMPARE(m_fixture->documents(u"exportTemplates"_s).size(), 2);
    const QList<StoredDocument> logs = m_fixture->documents(studio + u"/exportLogs"_s);
    QCOMPARE(logs.size(), 1);
    // The logged export is last month's, and its file is there to download.
    QCOMPARE(logs.first().data.value(u"period"_s).toString(),
             QDate::currentDate().addMonths(-1).toString(u"yyyy-MM"_s));
    // The log keeps a storage path. The file's metadata turns it into the address that download()
    // takes.
    const StoredFile file = m_fixture->server().files().metadata(logs.first().data.value(u"filePath"_s).toString());
    // The export is a text table, recognised by the first column of its heading.
    QVERIFY(m_fixture->server().files().download(file.downloadUrl).first.startsWith("ID dipendente"));
}
