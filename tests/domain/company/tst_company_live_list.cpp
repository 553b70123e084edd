// The live list every company-scoped holder is built on: where it reads, what it does with an
// unreadable document, how it follows the signed-in user, and its item model.
#include "domain/company/company_live_list.h"
#include "domain/company/record_fields.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The smallest record a list can hold: an id, and one field that can be made unreadable.
struct Note {
    QString id;
    QString text;

    static Note fromSnapshot(const DocumentSnapshot &snapshot)
    {
        // Reading fails when the stored value is not a text. The tests store the number 7 to get a
        // document the list cannot turn into a record.
        return {snapshot.id(), record_fields::text(snapshot.data(), u"text"_s, snapshot.path())};
    }
};

using NoteList = CompanyLiveList<Note>;

// The ways a list finds its owner: by a companyId field in a shared collection, by a path below
// the company, or by a path below the studio named in the user's token.
enum class Scope { CompanyField, CompanySubcollection, StudioClaim };

// All three sources are ordered by text, so the tests can expect "alfa" before "beta" in whichever
// scope they run.
LiveListSource sourceOf(Scope scope)
{
    switch (scope) {
    case Scope::CompanyField:
        return LiveListSource::companyCollection(u"clients"_s).orderedBy(u"text"_s);
    case Scope::CompanySubcollection:
        return LiveListSource::companySubcollection(u"fuel_cards"_s).orderedBy(u"text"_s);
    case Scope::StudioClaim:
        return LiveListSource::studioSubcollection(u"mappings"_s).orderedBy(u"text"_s);
    }
    // No value of Scope leads here; the line gives the function a result on the path after the
    // switch.
    return LiveListSource::companyCollection({});
}

// Goes through records(), which leaves out rows that could not be read; a test about those has to
// look at rows().
QStringList textsOf(const NoteList &list)
{
    QStringList texts;
    for (const Note &note : list.records())
        texts.append(note.text);
    return texts;
}

const QString kFirst = u"primo@alfa.example"_s;
const QString kSecond = u"secondo@beta.example"_s;

} // namespace

// The enums are used as columns of test tables, so the meta-type system has to know them.
Q_DECLARE_METATYPE(Scope)
Q_DECLARE_METATYPE(UnreadableDocuments)

class TestCompanyLiveList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Prepares two companies and two studios with different contents, so a record read from the
    // wrong owner shows up in a test by its text.
    void init();
    void cleanup() { m_app.reset(); }

    void readsOnlyItsOwnScope_data();
    void readsOnlyItsOwnScope();
    void withoutOwnerIsReadyAndEmpty_data();
    void withoutOwnerIsReadyAndEmpty();
    void unreadableDocuments_data();
    void unreadableDocuments();
    void followsTheSignedInUser_data();
    void followsTheSignedInUser();
    void refusedListenerFails();
    void ownerIdNamingNoDocumentCountsAsNone_data();
    void ownerIdNamingNoDocumentCountsAsNone();
    void studioQueryIsBuiltForTheStudio();
    void clearedListStaysEmpty();
    void itemModelFollowsTheList();
    void itemModelShowsOnlyTheRowsLetThrough();

private:
    std::unique_ptr<NoteList> makeList(Scope scope,
                                       UnreadableDocuments unreadable = UnreadableDocuments::Skipped);

    std::unique_ptr<AppFixture> m_app;
};

void TestCompanyLiveList::init()
{
    m_app = std::make_unique<AppFixture>();
    const QString first = m_app->createMember(u"A"_s, kFirst, {{u"role"_s, u"admin"_s}});
    const QString second = m_app->createMember(u"B"_s, kSecond, {{u"role"_s, u"admin"_s}});
    // Claims are set before anyone signs in, so the tokens of both users name their studio from
    // the start.
    m_app->core().accounts().setCustomClaims(first, {{u"studioId"_s, u"S1"_s}});
    m_app->core().accounts().setCustomClaims(second, {{u"studioId"_s, u"S2"_s}});
    // A studio's data is its members': each user is a member of the studio its claim names.
    m_app->setAsServer(u"studios/S1/members/"_s % first, {{u"role"_s, u"owner"_s}});
    m_app->setAsServer(u"studios/S2/members/"_s % second, {{u"role"_s, u"owner"_s}});
    // The same two records of A (or of studio S1) and one of B (or S2) in each scope.
    for (const QString &owner : {u"A"_s, u"B"_s}) {
        const QString studio = owner == u"A"_s ? u"S1"_s : u"S2"_s;
        // The two owners share no text: a "gamma" in the first user's list, or an "alfa" in the
        // second one's, would be a leak.
        const QStringList texts = owner == u"A"_s ? QStringList{u"beta"_s, u"alfa"_s} : QStringList{u"gamma"_s};
        for (const QString &text : texts) {
            // The clients of both companies lie in one collection, so the id starts with the
            // owner, as in "Aalfa" and "Bgamma". The subcollections are separate by path and use
            // the text alone as id.
            m_app->setAsServer(u"clients/"_s % owner % text, {{u"companyId"_s, owner}, {u"text"_s, text}});
            m_app->setAsServer(u"companies/"_s % owner % u"/fuel_cards/"_s % text, {{u"text"_s, text}});
            m_app->setAsServer(u"studios/"_s % studio % u"/mappings/"_s % text, {{u"text"_s, text}});
        }
    }
}

std::unique_ptr<NoteList> TestCompanyLiveList::makeList(Scope scope, UnreadableDocuments unreadable)
{
    // Returned by pointer because a QObject cannot be moved, and signals and models refer to the
    // list by its address.
    return std::make_unique<NoteList>(*m_app->backend, sourceOf(scope), unreadable);
}

void TestCompanyLiveList::readsOnlyItsOwnScope_data()
{
    QTest::addColumn<Scope>("scope");
    QTest::newRow("companyId field") << Scope::CompanyField;
    QTest::newRow("companies/{id}/…") << Scope::CompanySubcollection;
    QTest::newRow("studios/{studioId claim}/…") << Scope::StudioClaim;
}

void TestCompanyLiveList::readsOnlyItsOwnScope()
{
    QFETCH(Scope, scope);
    m_app->signIn(kFirst);
    const auto list = makeList(scope);
    // Creating a list reads nothing: it waits, without a listener, until it is started.
    QCOMPARE(list->state(), NoteList::State::Waiting);
    QVERIFY(!list->isListening());

    await(list->start());
    QVERIFY(list->isListening());
    // The end of start() means that the listener is in place, not that records have arrived, so
    // the state is polled.
    QTRY_COMPARE(list->state(), NoteList::State::Ready);
    QCOMPARE(textsOf(*list), (QStringList{u"alfa"_s, u"beta"_s}));
    QVERIFY(list->error().isEmpty());
}

void TestCompanyLiveList::withoutOwnerIsReadyAndEmpty_data()
{
    QTest::addColumn<Scope>("scope");
    QTest::addColumn<bool>("signedIn");
    // The rows reach the same result in different ways: nobody to ask for, a user without a stored
    // company, and a user whose token names no studio.
    QTest::newRow("signed out") << Scope::CompanyField << false;
    QTest::newRow("no users document") << Scope::CompanyField << true;
    QTest::newRow("no studio claim") << Scope::StudioClaim << true;
}

void TestCompanyLiveList::withoutOwnerIsReadyAndEmpty()
{
    QFETCH(Scope, scope);
    QFETCH(bool, signedIn);
    if (signedIn) {
        // This makes an account without a users document or claims, unlike createMember in init().
        m_app->createAccount(u"solo@example.com"_s);
        m_app->signIn(u"solo@example.com"_s);
    }
    const auto list = makeList(scope);
    await(list->start());
    // Checked without polling: with no owner there is no answer to wait for, and an empty list is
    // a finished result, not a failure.
    QCOMPARE(list->state(), NoteList::State::Ready);
    QVERIFY(!list->isListening());
    QVERIFY(list->rows().isEmpty());
}

void TestCompanyLiveList::unreadableDocuments_data()
{
    QTest::addColumn<UnreadableDocuments>("policy");
    QTest::addColumn<QStringList>("rowIds");
    QTest::newRow("skipped") << UnreadableDocuments::Skipped << QStringList{u"Aalfa"_s, u"Abeta"_s};
    QTest::newRow("kept as a row") << UnreadableDocuments::KeptAsRows
                                   << QStringList{u"Aalfa"_s, u"Abeta"_s, u"broken"_s};
}

void TestCompanyLiveList::unreadableDocuments()
{
    QFETCH(UnreadableDocuments, policy);
    QFETCH(QStringList, rowIds);
    // Unordered, the rows come by document id: the broken one last.
    m_app->setAsServer(u"clients/broken"_s, {{u"companyId"_s, u"A"_s}, {u"text"_s, 7}});
    m_app->signIn(kFirst);
    // Built here instead of with makeList(), whose sources are ordered by text. Capitals sort
    // before small letters, so the id "broken" comes after "Aalfa" and "Abeta".
    NoteList list(*m_app->backend, LiveListSource::companyCollection(u"clients"_s), policy);
    await(list.start());
    QTRY_COMPARE(list.state(), NoteList::State::Ready);

    QStringList ids;
    for (const LiveRow<Note> &row : list.rows())
        ids.append(row.id);
    QCOMPARE(ids, rowIds);
    // Holds under both policies: records() has the two readable ones even when rows() has three.
    QCOMPARE(list.records().size(), 2);
    if (policy == UnreadableDocuments::KeptAsRows) {
        // A kept row has its id and an error text but no record, so code that goes through rows()
        // has to test the record before using it.
        QVERIFY(!list.rows().last().record);
        QCOMPARE(list.rows().last().error, u"il campo text ha un tipo non valido"_s);
    }
}

void TestCompanyLiveList::followsTheSignedInUser_data()
{
    QTest::addColumn<Scope>("scope");
    QTest::addColumn<bool>("waitForFirst");
    // When the first list is loaded, its records have to disappear. When it is still resolving,
    // the late answer for the first user must not fill the list of the second.
    QTest::newRow("company, loaded") << Scope::CompanyField << true;
    QTest::newRow("company, still resolving") << Scope::CompanyField << false;
    QTest::newRow("studio, loaded") << Scope::StudioClaim << true;
    QTest::newRow("subcollection, still resolving") << Scope::CompanySubcollection << false;
}

void TestCompanyLiveList::followsTheSignedInUser()
{
    QFETCH(Scope, scope);
    QFETCH(bool, waitForFirst);
    m_app->signIn(kFirst);
    const auto list = makeList(scope);
    // Not awaited, so the next user can sign in while the owner of the first list is still being
    // looked up.
    list->startSoon();
    if (waitForFirst)
        QTRY_COMPARE(textsOf(*list), (QStringList{u"alfa"_s, u"beta"_s}));

    // Another user: the first one's records are gone at once, and only the second one's come.
    m_app->signIn(kSecond);
    // Checked at once and not polled: between two users there must be no moment in which the old
    // records can still be read.
    QVERIFY(list->rows().isEmpty());
    QCOMPARE(list->state(), NoteList::State::Waiting);
    // Collects the texts at each change, since a brief appearance of the first user's records
    // would not show in the final contents.
    QStringList seen;
    connect(list.get(), &CompanyLiveListBase::changed, this, [&] { seen += textsOf(*list); });
    QTRY_COMPARE(textsOf(*list), QStringList{u"gamma"_s});
    // The number of changes is left open, so repeated texts are folded into a set. Empty lists add
    // nothing, and any "alfa" or "beta" would make the comparison fail.
    const QSet<QString> seenTexts(seen.cbegin(), seen.cend());
    QVERIFY2(seenTexts == QSet<QString>{u"gamma"_s}, qPrintable(seen.join(u',')));

    // Signing out empties the list at once, with one change.
    QSignalSpy changes(list.get(), &CompanyLiveListBase::changed);
    await(m_app->accounts().signOut());
    QCOMPARE(changes.count(), 1);
    QVERIFY(list->rows().isEmpty());
    // Ready and not Waiting, because without a user there is nothing more to come.
    QCOMPARE(list->state(), NoteList::State::Ready);
    QVERIFY(!list->isListening());

    // The list was not started again by hand: it keeps following the accounts after a sign-out.
    m_app->signIn(kFirst);
    QTRY_COMPARE(textsOf(*list), (QStringList{u"alfa"_s, u"beta"_s}));
}

// The rules judge the users document as it is now: a member moved to another company is refused
// the old company's list at its next change.
void TestCompanyLiveList::refusedListenerFails()
{
    const User user = m_app->signIn(kFirst);
    const auto list = makeList(Scope::CompanyField);
    await(list->start());
    QTRY_COMPARE(list->records().size(), 2);

    // The user stays signed in and the list keeps its listener on company A; just the stored
    // company changes.
    m_app->mergeAsServer(u"users/"_s % user.uid, {{u"companyId"_s, u"B"_s}});
    // A new client of A gives the listener the change at which the rules are judged again.
    m_app->setAsServer(u"clients/Adelta"_s, {{u"companyId"_s, u"A"_s}, {u"text"_s, u"delta"_s}});
    // Announced before the polling starts, because the debug line comes while the events are being
    // processed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Errore nel caricamento di clients: "_s));
    QTRY_COMPARE(list->state(), NoteList::State::Failed);
    // A failed list gives up the records it had, so nothing of company A stays readable after the
    // refusal.
    QVERIFY(list->rows().isEmpty());
    QVERIFY2(list->error().startsWith(u"Permesso negato"_s), qPrintable(list->error()));
}

void TestCompanyLiveList::ownerIdNamingNoDocumentCountsAsNone_data()
{
    QTest::addColumn<QString>("studioId");
    // Put into a path unchecked, this would give "studios/S1/mappings/alfa/mappings", a collection
    // below somebody else's document.
    QTest::newRow("a path") << u"S1/mappings/alfa"_s;
    QTest::newRow("parent") << u".."_s;
    QTest::newRow("reserved") << u"__accounts__"_s;
}

// A claim (or a stored company id) is no path: a list never reads elsewhere through it.
void TestCompanyLiveList::ownerIdNamingNoDocumentCountsAsNone()
{
    QFETCH(QString, studioId);
    const QString uid = m_app->createAccount(u"strano@example.com"_s);
    m_app->core().accounts().setCustomClaims(uid, {{u"studioId"_s, studioId}});
    m_app->signIn(u"strano@example.com"_s);
    const auto list = makeList(Scope::StudioClaim);
    await(list->start());
    // Ready shows that no read was tried: a read refused by the rules would have ended in Failed,
    // as in the test above.
    QCOMPARE(list->state(), NoteList::State::Ready);
    QVERIFY(!list->isListening());
    QVERIFY(list->rows().isEmpty());
}

void TestCompanyLiveList::studioQueryIsBuiltForTheStudio()
{
    m_app->signIn(kFirst);
    // Declared before the list because the query function keeps a reference to it, and locals are
    // destroyed in reverse order.
    QStringList askedFor;
    NoteList list(*m_app->backend,
                  LiveListSource::studioQuery(u"mappings"_s,
                                              [&askedFor](Documents &documents, const QString &studioId) {
                                                  askedFor.append(studioId);
                                                  // Descending with a limit of one picks "beta" out of
                                                  // "alfa" and "beta", so the result shows that both
                                                  // the order and the limit of the custom query are
                                                  // used.
                                                  return documents.collection(u"studios/"_s % studioId % u"/mappings"_s)
                                                      .orderBy(u"text"_s, true)
                                                      .limit(1);
                                              }),
                  UnreadableDocuments::Skipped);
    await(list.start());
    QTRY_COMPARE(list.state(), NoteList::State::Ready);
    // The function is called once, with the studio of the claim already resolved.
    QCOMPARE(askedFor, QStringList{u"S1"_s});
    QCOMPARE(textsOf(list), QStringList{u"beta"_s});
}

void TestCompanyLiveList::clearedListStaysEmpty()
{
    m_app->signIn(kFirst);
    const auto list = makeList(Scope::CompanySubcollection);
    await(list->start());
    QTRY_COMPARE(textsOf(*list).size(), 2);
    QSignalSpy changed(list.get(), &NoteList::changed);
    // Unlike a sign-out, clearing also stops the list from following the accounts, as the steps
    // below show.
    list->clear();
    // Emptying is announced by a single signal, so views are refreshed once.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(list->state(), NoteList::State::Ready);
    QVERIFY(!list->isListening());
    QVERIFY(list->rows().isEmpty());

    // Neither a new document nor another user starts it again.
    await(m_app->documents().collection(u"companies/A/fuel_cards"_s).add({{u"text"_s, u"aaa"_s}}));
    await(m_app->accounts().signOut());
    m_app->signIn(kSecond);
    QVERIFY(!list->isListening());
    QVERIFY(list->rows().isEmpty());

    // A cleared list is not dead: naming the owner directly starts it again, here with the company
    // of the user now signed in.
    list->startFor(u"B"_s);
    QTRY_COMPARE(textsOf(*list), QStringList{u"gamma"_s});
}

void TestCompanyLiveList::itemModelFollowsTheList()
{
    m_app->signIn(kFirst);
    const auto list = makeList(Scope::CompanyField);
    // The model leaves the contents of a row to this function. The record has to be tested first,
    // because an unreadable row has an error text in its place.
    LiveListModel<Note> model(*list, [](const LiveRow<Note> &row, int role) -> QVariant {
        if (role != Qt::DisplayRole)
            return {};
        return row.record ? QVariant(row.record->text) : QVariant(row.error);
    });
    // Watches the model's signals from here on and reports a broken row count or index as a test
    // failure, so it is attached before the first rows arrive.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);

    await(list->start());
    QTRY_COMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0).data().toString(), u"alfa"_s);
    QCOMPARE(model.index(1).data().toString(), u"beta"_s);

    await(m_app->documents().collection(u"clients"_s).add({{u"companyId"_s, u"A"_s}, {u"text"_s, u"aaa"_s}}));
    QTRY_COMPARE(model.rowCount(), 3);
    // "aaa" sorts before "alfa", so the new row goes to the front and the others move down; a
    // model that simply appended would fail here.
    QCOMPARE(model.index(0).data().toString(), u"aaa"_s);

    await(m_app->accounts().signOut());
    // Checked without polling: the model empties together with the list when the user signs out.
    QCOMPARE(model.rowCount(), 0);
}

void TestCompanyLiveList::itemModelShowsOnlyTheRowsLetThrough()
{
    m_app->signIn(kFirst);
    const auto list = makeList(Scope::CompanyField, UnreadableDocuments::KeptAsRows);
    m_app->setAsServer(u"clients/broken"_s, {{u"companyId"_s, u"A"_s}, {u"text"_s, 7}});
    // The second function decides which rows are shown. It turns away the broken row, which has no
    // record, and "beta" by its text, so "alfa" remains; testing the record first keeps it from
    // reading a missing one.
    LiveListModel<Note> model(
        *list,
        [](const LiveRow<Note> &row, int role) -> QVariant {
            return role == Qt::DisplayRole && row.record ? QVariant(row.record->text) : QVariant();
        },
        [](const LiveRow<Note> &row) { return row.record && row.record->text != u"beta"_s; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    await(list->start());
    // The list itself keeps all three rows: filtering belongs to the model and does not change
    // what others read from the list.
    QTRY_COMPARE(list->rows().size(), 3);
    // Not polled, so the model has to be up to date as soon as the list is.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data().toString(), u"alfa"_s);
}

// The item model and its tester need no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestCompanyLiveList)
#include "tst_company_live_list.moc"
