/*
 * Checks how a stored event document becomes an `Event`, and which events of a day concern a user.
 * The reading tests write a map through the fixture's server side, read it back as a
 * `DocumentSnapshot` and hand that to `Event::fromDocument`, `carProvidersOf` or `readableEvents`.
 * The two tests at the end fill `events/` as the server, sign in as a member and then run the day
 * query through that member's own document access. The test methods share one `AppFixture`, built
 * before and dropped after every run, so no document passes from one test to the next.
 */
#include "domain/calendar/event.h"
#include "domain/company/record_fields.h"
#include "protocol/caller.h"
#include "server/engine/document_engine.h"
#include "support/app_fixture.h"

#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The last segment of the path is the document's id, which is why the tests expect `event.id` to
// be "e1".
const QString kPath = u"events/e1"_s;

// Dates are stored as a `Timestamp` inside a `QVariant`, so a plain `QDateTime` has to be
// converted before it goes into a document map.
QVariant at(const QDateTime &when)
{
    return QVariant::fromValue(Timestamp::fromDateTime(when));
}

// Gives each field a value of the right type. A test can then spoil a single key and know that
// nothing else in the map causes the refusal.
QVariantMap fullEvent()
{
    return {{u"companyId"_s, u"c1"_s},
            {u"title"_s, u"Fiera"_s},
            {u"location"_s, u"Via Roma 1, Milano"_s},
            {u"start"_s, at(QDateTime(QDate(2026, 3, 14), QTime(9, 0)))},
            {u"end"_s, at(QDateTime(QDate(2026, 3, 14), QTime(17, 30)))},
            {u"groupIds"_s, QVariantList{u"g1"_s, u"g2"_s}},
            {u"employeeIds"_s, QVariantList{u"u1"_s}},
            {u"visibilityType"_s, u"restricted"_s},
            {u"description"_s, u"Stand 4"_s},
            {u"hasCarProvider"_s, true},
            {u"carProviders"_s, QVariantList{u"u1"_s}}};
}

} // namespace

// QtTest calls `init` before and `cleanup` after each test function, and again for each data row,
// so even the rows of one table start from a new fixture.
class TestEvent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup() { m_app.reset(); }

    void readsEveryField();
    void missingFieldsTakeTheirDefaults();
    void wrongTypesAreRefused_data();
    void wrongTypesAreRefused();
    void unreadableEventsAreLeftOut();
    void mistypedCarProvidersHideNoEvent_data();
    void mistypedCarProvidersHideNoEvent();
    void availabilityAnswers_data();
    void availabilityAnswers();
    void todaysEventsConcernTheUser();
    void todaysEventsOfUserInManyGroups();

private:
    // Sends the data through the document engine and back instead of building the snapshot from
    // the map directly, so the readers see values as the engine returns them. Every call writes to
    // the same `kPath`, so a second call in one test touches the document of the first.
    DocumentSnapshot stored(const QVariantMap &data)
    {
        m_app->setAsServer(kPath, data);
        return DocumentSnapshot(nullptr, kPath, m_app->core().documents().get(Caller::server(), kPath));
    }

    std::unique_ptr<AppFixture> m_app;
};

void TestEvent::readsEveryField()
{
    const Event event = Event::fromDocument(stored(fullEvent()));
    QCOMPARE(event.id, u"e1"_s);
    QCOMPARE(event.title, u"Fiera"_s);
    QCOMPARE(event.start, QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    // `QCOMPARE` wants the same type on both sides, so the expected value is wrapped in
    // `std::optional` to match the field.
    QCOMPARE(event.end, std::optional(QDateTime(QDate(2026, 3, 14), QTime(17, 30))));
    QCOMPARE(event.groupIds, std::optional(QStringList{u"g1"_s, u"g2"_s}));
    QCOMPARE(event.location, std::optional(u"Via Roma 1, Milano"_s));
    QCOMPARE(event.description, std::optional(u"Stand 4"_s));
    QVERIFY(event.hasCarProvider);
    // The car providers are asked of the document, not of the `Event`, because the record does not
    // carry them.
    QCOMPARE(carProvidersOf(stored(fullEvent())), QStringList{u"u1"_s});
}

void TestEvent::missingFieldsTakeTheirDefaults()
{
    // Taken before the read to give the lower bound for the start that `fromDocument` fills in
    // itself.
    const QDateTime before = QDateTime::currentDateTime();
    // The company id is present but null, and the read must still succeed: a null counts as a
    // missing field, not as a wrong type.
    const Event event = Event::fromDocument(stored({{u"companyId"_s, QVariant::fromValue(nullptr)}}));
    QCOMPARE(event.title, QString());
    // Without a start the event is placed at the moment it was read.
    QVERIFY(event.start >= before.addSecs(-1) && event.start <= QDateTime::currentDateTime());
    QCOMPARE(event.end, std::nullopt);
    QCOMPARE(event.groupIds, std::nullopt);
    QCOMPARE(event.location, std::nullopt);
    QCOMPARE(event.description, std::nullopt);
    // A missing flag reads as false, while the optional fields above stay empty so that "not
    // given" can be told from an empty value.
    QVERIFY(!event.hasCarProvider);
    QVERIFY(carProvidersOf(stored({})).isEmpty());
}

// Each row names one field and a value of the wrong type for it. The row replaces that field in an
// event that is otherwise complete.
void TestEvent::wrongTypesAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("company id a number") << u"companyId"_s << QVariant(3);
    QTest::newRow("title a list") << u"title"_s << QVariant(QVariantList{u"a"_s});
    QTest::newRow("employee ids text") << u"employeeIds"_s << QVariant(u"u1"_s);
    // The first id is good and the second is a number: the elements of a list are checked too, and
    // one bad element refuses the whole event.
    QTest::newRow("employee id not text") << u"employeeIds"_s << QVariant(QVariantList{u"u1"_s, 2});
    QTest::newRow("group ids a map") << u"groupIds"_s << QVariant(QVariantMap{{u"g"_s, 1}});
    QTest::newRow("group id not text") << u"groupIds"_s << QVariant(QVariantList{true});
    QTest::newRow("visibility a bool") << u"visibilityType"_s << QVariant(true);
    QTest::newRow("location a number") << u"location"_s << QVariant(4.5);
    QTest::newRow("description a list") << u"description"_s << QVariant(QVariantList());
    // The text "true" is not turned into a bool, although `QVariant` itself could convert it.
    QTest::newRow("car provider text") << u"hasCarProvider"_s << QVariant(u"true"_s);
}

void TestEvent::wrongTypesAreRefused()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QVariantMap data = fullEvent();
    // `insert` overwrites the key that `fullEvent` has already set, so the document holds the bad
    // value alone.
    data.insert(field, value);
    // Built outside the macro, so that only the reading itself can supply the expected exception.
    const DocumentSnapshot document = stored(data);
    QVERIFY_THROWS_EXCEPTION(FieldTypeError, Event::fromDocument(document));
}

// The calendar and the punch clock read events alike: one badly written event is left out and
// the others of the day stay.
void TestEvent::unreadableEventsAreLeftOut()
{
    QVariantMap broken = fullEvent();
    broken.insert(u"title"_s, 12);
    QList<DocumentSnapshot> documents;
    // The bad event sits between two good ones, which shows that reading goes on after the failure
    // and that the order of the rest is kept.
    for (const auto &[path, data] : {std::pair{u"events/a"_s, fullEvent()}, std::pair{u"events/b"_s, broken},
                                     std::pair{u"events/c"_s, fullEvent()}}) {
        m_app->setAsServer(path, data);
        documents << DocumentSnapshot(nullptr, path, m_app->core().documents().get(Caller::server(), path));
    }
    const QList<Event> events = readableEvents(documents);
    // The size is compared first because a failed `QCOMPARE` leaves the function, and `at(1)` on a
    // shorter list would assert.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).id, u"a"_s);
    QCOMPARE(events.at(1).id, u"c"_s);
}

// The calendar's record does not read `carProviders`: only the punch clock's car check sees it
// mistyped.
void TestEvent::mistypedCarProvidersHideNoEvent_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("an id not text") << QVariant(QVariantList{u"u1"_s, 7});
    QTest::newRow("text") << QVariant(u"u1"_s);
    QTest::newRow("a map") << QVariant(QVariantMap{{u"u1"_s, true}});
}

void TestEvent::mistypedCarProvidersHideNoEvent()
{
    QFETCH(QVariant, value);
    QVariantMap data = fullEvent();
    data.insert(u"carProviders"_s, value);
    const DocumentSnapshot document = stored(data);
    // The same document passes both calendar readers and fails only in `carProvidersOf`. Reading
    // `carProviders` in `Event::fromDocument` would make such events vanish from the calendar.
    QCOMPARE(readableEvents({document}).size(), 1);
    QCOMPARE(Event::fromDocument(document).title, u"Fiera"_s);
    QVERIFY_THROWS_EXCEPTION(FieldTypeError, carProvidersOf(document));
}

// The expected status is kept as an int so that -1 can stand for "no answer", which the enum has
// no value for.
void TestEvent::availabilityAnswers_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("available") << QVariant(u"available"_s) << int(AvailabilityStatus::Available);
    QTest::newRow("unavailable") << QVariant(u"unavailable"_s) << int(AvailabilityStatus::Unavailable);
    QTest::newRow("maybe") << QVariant(u"maybe"_s) << -1;
    // The match is case sensitive: "Available" is no answer, while "available" is.
    QTest::newRow("upper case") << QVariant(u"Available"_s) << -1;
    QTest::newRow("a bool") << QVariant(true) << -1;
    // An invalid `QVariant` is what a lookup of a missing key gives, so this row covers a user who
    // has not answered.
    QTest::newRow("none") << QVariant() << -1;
}

void TestEvent::availabilityAnswers()
{
    // This local variable hides the `stored` helper of the class inside this function.
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    const std::optional<AvailabilityStatus> status = availabilityStatusFromString(stored);
    QCOMPARE(status ? int(*status) : -1, expected);
    // A recognised status must give back exactly the text it was read from, so that writing and
    // reading agree.
    if (status)
        QCOMPARE(availabilityStatusName(*status), stored.toString());
}

// An event counts if it names the user, is public or is shared with one of the user's groups, and
// if it also belongs to the company and starts within the day. Each of the three excluded events
// misses on one point.
void TestEvent::todaysEventsConcernTheUser()
{
    const QDateTime morning(QDate(2026, 3, 14), QTime(8, 0));
    // The base event is restricted and has neither employees nor groups, so it concerns nobody.
    // `extra` then overwrites the one key that matters to the case.
    const auto event = [&](const QString &company, const QDateTime &start, const QVariantMap &extra) {
        QVariantMap data{{u"companyId"_s, company}, {u"start"_s, at(start)}, {u"employeeIds"_s, QVariantList()},
                         {u"groupIds"_s, QVariantList()}, {u"visibilityType"_s, u"restricted"_s}};
        data.insert(extra);
        return data;
    };
    const QString uid = m_app->createMember(u"c1"_s, u"dipendente@example.com"_s);
    m_app->setAsServer(u"events/named"_s, event(u"c1"_s, morning, {{u"employeeIds"_s, QVariantList{uid}}}));
    m_app->setAsServer(u"events/public"_s, event(u"c1"_s, morning, {{u"visibilityType"_s, u"public"_s}}));
    m_app->setAsServer(u"events/group"_s, event(u"c1"_s, morning, {{u"groupIds"_s, QVariantList{u"g2"_s}}}));
    m_app->setAsServer(u"events/other-user"_s, event(u"c1"_s, morning, {{u"employeeIds"_s, QVariantList{u"u2"_s}}}));
    m_app->setAsServer(u"events/other-company"_s,
                       event(u"c2"_s, morning, {{u"visibilityType"_s, u"public"_s}}));
    m_app->setAsServer(u"events/next-day"_s,
                       event(u"c1"_s, morning.addDays(1), {{u"visibilityType"_s, u"public"_s}}));
    // The query below runs with the rights of the signed-in member, not of the server that wrote
    // the events.
    m_app->signIn(u"dipendente@example.com"_s);

    // The day runs from midnight to the next midnight, 14 March 00:00 to 15 March 00:00. The event
    // at 08:00 on the 15th therefore falls outside.
    const Timestamp dayStart = Timestamp::fromDateTime(QDateTime(morning.date(), QTime(0, 0)));
    const Timestamp dayEnd = Timestamp::fromDateTime(QDateTime(morning.date().addDays(1), QTime(0, 0)));
    const Query query =
        eventsOfUserBetween(m_app->documents(), u"c1"_s, uid, {u"g1"_s, u"g2"_s}, dayStart, dayEnd);
    QStringList ids;
    const QuerySnapshot found = await(query.get());
    for (const DocumentSnapshot &document : found.docs())
        ids << document.id();
    // Sorted because the test asks which events are found, not in what order they come.
    ids.sort();
    QCOMPARE(ids, (QStringList{u"group"_s, u"named"_s, u"public"_s}));
}

// More groups than one query takes: every part is asked, and an event that several parts find
// (public, naming the user, shared with groups of two parts) comes back once.
void TestEvent::todaysEventsOfUserInManyGroups()
{
    const QDateTime morning(QDate(2026, 3, 14), QTime(8, 0));
    const auto event = [&](const QVariantMap &extra) {
        QVariantMap data{{u"companyId"_s, u"c1"_s}, {u"start"_s, at(morning)}, {u"employeeIds"_s, QVariantList()},
                         {u"groupIds"_s, QVariantList()}, {u"visibilityType"_s, u"restricted"_s}};
        data.insert(extra);
        return data;
    };
    // The names run from g0 to g64, 65 in all. That makes g64 the last group of the user and g65,
    // used below, the first one that is not.
    QStringList groups;
    for (int group = 0; group < 65; ++group)
        groups << u"g"_s + QString::number(group);
    const QString uid = m_app->createMember(u"c1"_s, u"dipendente@example.com"_s);
    // The groups are spread over the list, near its start, around its middle and at its very end,
    // so that a part left unasked would lose one of these events.
    m_app->setAsServer(u"events/first-part"_s, event({{u"groupIds"_s, QVariantList{u"g3"_s}}}));
    m_app->setAsServer(u"events/second-part"_s, event({{u"groupIds"_s, QVariantList{u"g40"_s}}}));
    m_app->setAsServer(u"events/last-group"_s, event({{u"groupIds"_s, QVariantList{u"g64"_s}}}));
    m_app->setAsServer(u"events/two-parts"_s, event({{u"groupIds"_s, QVariantList{u"g1"_s, u"g50"_s}}}));
    m_app->setAsServer(u"events/public"_s, event({{u"visibilityType"_s, u"public"_s}}));
    m_app->setAsServer(u"events/named"_s, event({{u"employeeIds"_s, QVariantList{uid}}}));
    m_app->setAsServer(u"events/other-group"_s, event({{u"groupIds"_s, QVariantList{u"g65"_s}}}));
    m_app->signIn(u"dipendente@example.com"_s);

    const Timestamp dayStart = Timestamp::fromDateTime(QDateTime(morning.date(), QTime(0, 0)));
    const Timestamp dayEnd = Timestamp::fromDateTime(QDateTime(morning.date().addDays(1), QTime(0, 0)));
    // One query of all the groups is refused: the reason for the parts.
    QVERIFY(expectError([&] { return eventsOfUserBetween(m_app->documents(), u"c1"_s, uid, groups, dayStart, dayEnd).get(); },
                        ErrorCode::InvalidArgument));
    // Takes the same arguments as the refused query but returns the merged list of documents
    // instead of a `Query`.
    const QList<DocumentSnapshot> found =
        await(getEventsOfUserBetween(m_app->documents(), u"c1"_s, uid, groups, dayStart, dayEnd));
    QStringList ids;
    for (const DocumentSnapshot &document : found)
        ids << document.id();
    // Sorting keeps duplicates, so an event returned by two parts would appear twice here and fail
    // the comparison.
    ids.sort();
    QCOMPARE(ids, (QStringList{u"first-part"_s, u"last-group"_s, u"named"_s, u"public"_s, u"second-part"_s,
                               u"two-parts"_s}));
}

// The moc file is included after this line because the `Q_OBJECT` class is declared in a .cpp and
// not in a header.
QTEST_MAIN(TestEvent)
#include "tst_event.moc"
