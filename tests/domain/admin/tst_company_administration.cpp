// Company details as the page reads and saves them, the privileges a role's dialog writes, the
// drawer order editor's local order, and the settings page's administrator tests.
#include "domain/admin/admin_tests.h"
#include "domain/admin/company_details.h"
#include "domain/admin/drawer_order.h"
#include "domain/admin/role_permissions.h"
#include "support/app_fixture.h"

#include "protocol/backend_error.h"
#include "protocol/value.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;
// Test data columns hold their values by meta type, so the optional is registered under the alias
// that addColumn and QFETCH both name. An empty optional stays distinct from an empty string.
Q_DECLARE_METATYPE(OptionalText)
using OptionalList = std::optional<QStringList>;
// Here an empty optional means nothing is to be written, while a list without entries is a write
// that removes every permission.
Q_DECLARE_METATYPE(OptionalList)

class TestCompanyAdministration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs a slot once for each row of the slot with the same name plus _data, so the two
    // names have to change together.
    void phoneSplit_data();
    void phoneSplit();
    void savedFieldsAreTrimmed_data();
    void savedFieldsAreTrimmed();
    void detailsRefuseWrongKinds();
    void permissionChangeSet_data();
    void permissionChangeSet();
    void sectionsHoldEveryKeyOnce();
    void permissionsAreWrittenSortedIntoAnExistingRole();
    void holdersOfARoleGetItsNewPermissions();
    void rolesListFollowsTheCompanyByName();
    void normalize_data();
    void normalize();
    void reorder_data();
    void reorder();
    void localOrderKeepsUnsavedChanges();
    void adminTestsAreAskedAgainForAnotherUser();
    void adminTestCountsAsTheRulesDo();
};

// Each row gives the stored phone text and the two parts the page should show. An empty optional
// prefix means no code was recognised, and then the whole text stays in the number.
void TestCompanyAdministration::phoneSplit_data()
{
    QTest::addColumn<QVariant>("phone");
    QTest::addColumn<OptionalText>("prefix");
    QTest::addColumn<QString>("number");
    // An invalid variant stands for a company without the field: phoneSplit then leaves the key
    // out of the map.
    QTest::newRow("missing") << QVariant() << OptionalText() << QString();
    QTest::newRow("empty") << QVariant(u""_s) << OptionalText() << QString();
    QTest::newRow("prefix alone") << QVariant(u"+39"_s) << OptionalText(u"+39"_s) << QString();
    // Only the separator right after the code goes. The blanks inside the number stay, so "+41 44
    // 123 45 67" gives "+41" and "44 123 45 67".
    QTest::newRow("blank after prefix") << QVariant(u"+41 44 123 45 67"_s) << OptionalText(u"+41"_s)
                                        << u"44 123 45 67"_s;
    QTest::newRow("hyphen after prefix") << QVariant(u"+39-333 123 456"_s) << OptionalText(u"+39"_s)
                                         << u"333 123 456"_s;
    // A known code wins without a separator; a greedy four-digit prefix would take "+3933".
    QTest::newRow("no separator") << QVariant(u"+393331234567"_s) << OptionalText(u"+39"_s) << u"3331234567"_s;
    QTest::newRow("longest known code") << QVariant(u"+420 601 123 456"_s) << OptionalText(u"+420"_s)
                                        << u"601 123 456"_s;
    QTest::newRow("vatican is not italy") << QVariant(u"+379 06 698"_s) << OptionalText(u"+379"_s) << u"06 698"_s;
    QTest::newRow("no plus sign") << QVariant(u"06 123 45"_s) << OptionalText() << u"06 123 45"_s;
}

void TestCompanyAdministration::phoneSplit()
{
    QFETCH(QVariant, phone);
    QFETCH(OptionalText, prefix);
    QFETCH(QString, number);
    QVariantMap data{{u"name"_s, u"Alfa"_s}};
    // Inserting the invalid variant would test a key that is present without a value, which is not
    // the same case as a missing key.
    if (phone.isValid())
        data.insert(u"phone"_s, phone);
    const CompanyDetails details = CompanyDetails::fromCompanyData(data);
    QCOMPARE(details.phonePrefix, prefix);
    QCOMPARE(details.phoneNumber, number);
}

// The phone column is the text to store: the prefix, then one blank and the trimmed number, or the
// prefix alone if nothing is left of the number.
void TestCompanyAdministration::savedFieldsAreTrimmed_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("phone");
    // Three blanks trim to nothing, and no blank may trail the code. The stored "+39" reads back
    // as a prefix with an empty number, as the "prefix alone" row of phoneSplit expects.
    QTest::newRow("empty number keeps the prefix") << u"+39"_s << u"   "_s << u"+39"_s;
    QTest::newRow("number after one blank") << u"+41"_s << u"  44 123 45 67 "_s << u"+41 44 123 45 67"_s;
    QTest::newRow("number without a code") << u"+39"_s << u"06 123 45"_s << u"+39 06 123 45"_s;
}

// The prefix goes in as an argument of fieldsToSave and details.phonePrefix stays unset, so the
// saved phone can only take its code from the argument.
void TestCompanyAdministration::savedFieldsAreTrimmed()
{
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    QFETCH(QString, phone);
    CompanyDetails details;
    details.name = u"  Alfa srl "_s;
    // Line breaks at the ends count as white space to trim, just as blanks do.
    details.address = u"\nVia Roma 1\n"_s;
    details.phoneNumber = number;
    details.email = u" info@alfa.example"_s;
    details.website = u" alfa.example/chi siamo "_s;
    details.description = u"  "_s;
    const QVariantMap fields = details.fieldsToSave(prefix);
    QCOMPARE(fields.value(u"name"_s).toString(), u"Alfa srl"_s);
    QCOMPARE(fields.value(u"address"_s).toString(), u"Via Roma 1"_s);
    QCOMPARE(fields.value(u"phone"_s).toString(), phone);
    QCOMPARE(fields.value(u"email"_s).toString(), u"info@alfa.example"_s);
    QCOMPARE(fields.value(u"website"_s).toString(), u"alfa.example/chi siamo"_s);
    // A missing key would read as an empty string here too. The count of six that follows is what
    // fails if a blank description is left out of the map instead of being saved as empty.
    QCOMPARE(fields.value(u"description"_s).toString(), QString());
    QCOMPARE(fields.size(), 6);
}

// A number or a boolean where text belongs is refused with a BackendError and not converted, so 42
// never turns into the text "42". Null is the exception and reads as empty text.
void TestCompanyAdministration::detailsRefuseWrongKinds()
{
    QVERIFY_THROWS_EXCEPTION(BackendError, CompanyDetails::fromCompanyData({{u"email"_s, 42}}));
    QVERIFY_THROWS_EXCEPTION(BackendError, CompanyDetails::fromCompanyData({{u"phone"_s, true}}));
    // A variant made from nullptr is itself valid, unlike a default QVariant, so this is a field
    // that is present and holds null.
    const CompanyDetails nulls = CompanyDetails::fromCompanyData({{u"name"_s, QVariant::fromValue(nullptr)}});
    QCOMPARE(nulls.name, QString());
}

// The opened column is the role's list when the dialog opened, chosen is what is ticked at the
// end, and written is the list to store, or an empty optional when both have the same members.
void TestCompanyAdministration::permissionChangeSet_data()
{
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<OptionalList>("written");
    const QStringList stored{u"reports.view"_s, u"calendar.view"_s};
    QTest::newRow("same set") << stored << stored << OptionalList();
    QTest::newRow("same set in other order")
        << stored << QStringList{u"calendar.view"_s, u"reports.view"_s} << OptionalList();
    // The comparison is by members and not by length: two copies of one key against a single one
    // is no change, so the doubled list is left as it is stored.
    QTest::newRow("stored twice, same members")
        << QStringList{u"calendar.view"_s, u"calendar.view"_s} << QStringList{u"calendar.view"_s}
        << OptionalList();
    QTest::newRow("added key is sorted in")
        << stored << QStringList{u"reports.view"_s, u"calendar.view"_s, u"dashboard.view"_s}
        << std::optional(QStringList{u"calendar.view"_s, u"dashboard.view"_s, u"reports.view"_s});
    // Once there is a real change the whole list is written anew, sorted and without doubles:
    // fuel.view twice plus fuel.manage becomes fuel.manage, fuel.view.
    QTest::newRow("stored twice, changed set writes once")
        << QStringList{u"fuel.view"_s, u"fuel.view"_s} << QStringList{u"fuel.view"_s, u"fuel.manage"_s}
        << std::optional(QStringList{u"fuel.manage"_s, u"fuel.view"_s});
    QTest::newRow("unknown key survives")
        << QStringList{u"clients.view"_s} << QStringList{u"clients.view"_s, u"dashboard.view"_s}
        << std::optional(QStringList{u"clients.view"_s, u"dashboard.view"_s});
    // The result is an optional that holds an empty list. If it came back as an empty optional,
    // the removal of the last permission would be lost as "no change".
    QTest::newRow("everything removed") << stored << QStringList() << std::optional(QStringList());
}

void TestCompanyAdministration::permissionChangeSet()
{
    QFETCH(QStringList, opened);
    QFETCH(QStringList, chosen);
    QFETCH(OptionalList, written);
    // The set drops the order of the chosen column, so the sorted lists in the rows can only come
    // from permissionsToWrite itself.
    QCOMPARE(permissionsToWrite(opened, QSet<QString>(chosen.begin(), chosen.end())), written);
}

// Two counts work together: 19 keys in the joined list and 19 in the set made from it mean that no
// key stands in two sections or twice in one. A new key or section needs these numbers changed
// with it.
void TestCompanyAdministration::sectionsHoldEveryKeyOnce()
{
    QStringList keys;
    for (const PermissionSection &section : permissionSections())
        keys << section.keys;
    QCOMPARE(permissionSections().size(), 9);
    QCOMPARE(keys.size(), 19);
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 19);
    // The title of the first section and the keys of the last pin both ends of the order. Sections
    // moved about in between would not be noticed here.
    QCOMPARE(permissionSections().first().title, u"Dashboard"_s);
    QCOMPARE(permissionSections().last().keys, (QStringList{u"fuel.view"_s, u"fuel.manage"_s}));
}

// The keys are passed out of order and expected back sorted. The role's name must outlive the
// update and updatedAt must be a timestamp, so the write merges into the document and does not
// replace it.
void TestCompanyAdministration::permissionsAreWrittenSortedIntoAnExistingRole()
{
    AppFixture app;
    app.createMember(u"A"_s, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    app.setAsServer(u"roles/tecnico"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Tecnico"_s},
                                         {u"permissions"_s, QVariantList{u"calendar.view"_s}}});
    app.signIn(u"capo@alfa.example"_s);
    const RolePermissionsService service(*app.backend);
    await(service.updateRolePermissions(u"tecnico"_s, {u"reports.view"_s, u"calendar.view"_s, u"dashboard.view"_s}));
    // The read gives an optional, and taking its value relies on the role having been made above.
    // For a role that may be absent, test the optional first, as the last check does.
    const QVariantMap stored = *app.readAsServer(u"roles/tecnico"_s);
    QCOMPARE(stored.value(u"permissions"_s).toList(),
             (QVariantList{u"calendar.view"_s, u"dashboard.view"_s, u"reports.view"_s}));
    QCOMPARE(valueKind(stored.value(u"updatedAt"_s)), ValueKind::Timestamp);
    QCOMPARE(stored.value(u"name"_s).toString(), u"Tecnico"_s);
    // An update never makes the role.
    QVERIFY(expectError(service.updateRolePermissions(u"assente"_s, {u"fuel.view"_s}), ErrorCode::NotFound));
    QVERIFY(!app.readAsServer(u"roles/assente"_s));
}

// A role's permissions are also copied into the users who hold it. The test follows one save into
// both a holder and a user with another role, then tries two updates that must be refused.
void TestCompanyAdministration::holdersOfARoleGetItsNewPermissions()
{
    AppFixture app;
    app.createMember(u"A"_s, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    const QVariantMap tecnico{{u"role"_s, u"Tecnico"_s}, {u"roleId"_s, u"tecnico"_s},
                              {u"permissions"_s, QVariantList{u"calendar.view"_s}}};
    const QString holder = app.createMember(u"A"_s, u"tina@alfa.example"_s, tecnico);
    // This user is in the same company and starts with the same permissions as the holder. Only
    // roleId differs, so a save that picked its users by company or by old permissions would show
    // up here.
    const QString other = app.createMember(u"A"_s, u"otto@alfa.example"_s,
                                           {{u"roleId"_s, u"altro"_s}, {u"permissions"_s, QVariantList{u"calendar.view"_s}}});
    app.setAsServer(u"roles/tecnico"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Tecnico"_s},
                                         {u"permissions"_s, QVariantList{u"calendar.view"_s}}});
    // The foreign role shares the name Tecnico and starts without a permissions field, so the mere
    // presence of that field later would prove that a refused update had written something.
    app.setAsServer(u"roles/straniero"_s, {{u"companyId"_s, u"B"_s}, {u"name"_s, u"Tecnico"_s}});
    app.signIn(u"capo@alfa.example"_s);
    const RolePermissionsService service(*app.backend);
    await(service.updateRolePermissions(u"tecnico"_s, {u"fuel.view"_s, u"reports.view"_s}));
    const QVariantList granted{u"fuel.view"_s, u"reports.view"_s};
    QCOMPARE(app.readAsServer(u"users/"_s + holder)->value(u"permissions"_s).toList(), granted);
    QCOMPARE(app.readAsServer(u"users/"_s + other)->value(u"permissions"_s).toList(), QVariantList{u"calendar.view"_s});
    // Another company's role is none of this administrator's business.
    QVERIFY(expectError(service.updateRolePermissions(u"straniero"_s, {u"fuel.view"_s}), ErrorCode::NotFound));
    QVERIFY(!app.readAsServer(u"roles/straniero"_s)->contains(u"permissions"_s));
    // A holder does not change the role.
    app.signIn(u"tina@alfa.example"_s);
    // The refusal carries NotFound, the same code as for a role that does not exist, and not a
    // code of its own for a lack of rights.
    QVERIFY(expectError(service.updateRolePermissions(u"tecnico"_s, {u"settings.manage"_s}), ErrorCode::NotFound));
}

// The list is asynchronous: it is waiting from construction, start sets it going, and the QTRY
// macros run the event loop until the answer is in. Role x belongs to company B and must not be
// counted.
void TestCompanyAdministration::rolesListFollowsTheCompanyByName()
{
    AppFixture app;
    app.createMember(u"A"_s, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    app.setAsServer(u"roles/z"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Tecnico"_s}});
    app.setAsServer(u"roles/y"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Amministrazione"_s}});
    app.setAsServer(u"roles/x"_s, {{u"companyId"_s, u"B"_s}, {u"name"_s, u"Altro"_s}});
    app.signIn(u"capo@alfa.example"_s);
    CompanyRolesList list(*app.backend);
    QVERIFY(list.isWaiting());
    list.start();
    QTRY_VERIFY(!list.isWaiting());
    QCOMPARE(list.error(), QString());
    QCOMPARE(list.roles().size(), 2);
    QCOMPARE(list.roles().at(0).name, u"Amministrazione"_s);
    // Addetto sorts before Amministrazione, so the renamed role has to move from second place to
    // first. This shows that the list takes up later changes and sorts again, with no second call
    // of start.
    app.mergeAsServer(u"roles/z"_s, {{u"name"_s, u"Addetto"_s}});
    QTRY_COMPARE(list.roles().at(0).name, u"Addetto"_s);

    // Without a company the list is empty at once, not waiting for ever.
    app.createAccount(u"solo@example.com"_s);
    app.signIn(u"solo@example.com"_s);
    CompanyRolesList none(*app.backend);
    none.start();
    QTRY_VERIFY(!none.isWaiting());
    QVERIFY(none.roles().isEmpty());
}

// In each row the result starts with the saved routes that are still available, each at its first
// place, and goes on with the available routes that were not saved, in their own order.
void TestCompanyAdministration::normalize_data()
{
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("normalized");
    const QStringList available{u"/dashboard"_s, u"/employees"_s, u"/settings"_s, u"/map-selection"_s};
    QTest::newRow("nothing saved") << QStringList() << available << available;
    QTest::newRow("saved first, missing after in their order")
        << QStringList{u"/settings"_s, u"/dashboard"_s} << available
        << QStringList{u"/settings"_s, u"/dashboard"_s, u"/employees"_s, u"/map-selection"_s};
    // Two of the three saved routes are not available and go, which leaves /employees. Then
    // /dashboard, /settings and /map-selection follow in the order of the available list.
    QTest::newRow("unavailable route dropped")
        << QStringList{u"/feature-flags"_s, u"/employees"_s, u"/gone"_s} << available
        << QStringList{u"/employees"_s, u"/dashboard"_s, u"/settings"_s, u"/map-selection"_s};
    QTest::newRow("twice keeps its first place")
        << QStringList{u"/settings"_s, u"/employees"_s, u"/settings"_s} << available
        << QStringList{u"/settings"_s, u"/employees"_s, u"/dashboard"_s, u"/map-selection"_s};
}

void TestCompanyAdministration::normalize()
{
    QFETCH(QStringList, saved);
    QFETCH(QStringList, available);
    QFETCH(QStringList, normalized);
    QCOMPARE(drawer_order::normalize(saved, available), normalized);
}

// The target is a gap counted in the list before the move, so 3 is the end of three entries.
// Moving down, the entry's own removal shifts the gap by one: 0 to 2 takes a out, the gap becomes
// 1, and the result is b, a, c.
void TestCompanyAdministration::reorder_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("first to the end") << 0 << 3 << QStringList{u"b"_s, u"c"_s, u"a"_s};
    QTest::newRow("last to the start") << 2 << 0 << QStringList{u"c"_s, u"a"_s, u"b"_s};
    QTest::newRow("first past the second") << 0 << 2 << QStringList{u"b"_s, u"a"_s, u"c"_s};
    QTest::newRow("onto itself") << 1 << 1 << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // Three entries have the indexes 0 to 2, so there is nothing at 3 to move and the list comes
    // back unchanged.
    QTest::newRow("out of range") << 3 << 0 << QStringList{u"a"_s, u"b"_s, u"c"_s};
}

void TestCompanyAdministration::reorder()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, order);
    QCOMPARE(drawer_order::reorder({u"a"_s, u"b"_s, u"c"_s}, from, to), order);
}

// Follow brings in the stored order, and what it does depends on whether there are unsaved
// changes: without them it replaces the local order, with them it leaves it alone. The steps build
// on one another, so their order matters.
void TestCompanyAdministration::localOrderKeepsUnsavedChanges()
{
    const QStringList catalogue{u"/dashboard"_s, u"/employees"_s, u"/settings"_s};
    const QStringList available = catalogue + QStringList{u"/map-selection"_s};
    DrawerOrderState state;
    state.follow({}, available);
    QCOMPARE(state.order(), available);
    QVERIFY(!state.mayAct());

    state.follow({u"/settings"_s}, available);
    QCOMPARE(state.order().first(), u"/settings"_s);

    // Gap 4 is the end of the four routes, so /settings goes from first to last and the state now
    // has something to save.
    state.move(0, 4);
    QVERIFY(state.mayAct());
    const QStringList moved = state.order();
    QCOMPARE(moved.last(), u"/settings"_s);
    // A stored order that arrives in the middle of editing must not throw away the user's move.
    state.follow({u"/employees"_s}, available);
    QCOMPARE(state.order(), moved);

    // The change is still unsaved, but nothing may be started while a save is running.
    state.setSaving(true);
    QVERIFY(!state.mayAct());
    state.setSaving(false);
    // From here on follow may replace the local order again. Without this call the catalogue
    // followed at the end would be ignored.
    state.saved();
    state.follow(moved, available);
    QCOMPARE(state.order(), moved);

    // The reset takes the list exactly as given, so /map-selection is gone until the next follow
    // adds it back. It counts as a change that still has to be saved.
    state.resetTo(catalogue);
    QCOMPARE(state.order(), catalogue);
    QVERIFY(state.mayAct());
    state.saved();
    // The default order saved, the extra routes come back at the end.
    state.follow(catalogue, available);
    QCOMPARE(state.order(), available);
}

void TestCompanyAdministration::adminTestsAreAskedAgainForAnotherUser()
{
    AppFixture app;
    app.createMember(u"A"_s, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    app.createMember(u"A"_s, u"anna@alfa.example"_s);
    app.signIn(u"capo@alfa.example"_s);
    AdminTests tests(*app.backend);
    QCOMPARE(tests.companyAdmin(), AdminTests::Answer::Pending);
    // The wait is on superAdmin alone and companyAdmin is read straight after it, so the company
    // answer must be in no later than the other.
    QTRY_COMPARE(tests.superAdmin(), AdminTests::Answer::No);
    QCOMPARE(tests.companyAdmin(), AdminTests::Answer::Yes);

    QSignalSpy changes(&tests, &AdminTests::changed);
    app.signIn(u"anna@alfa.example"_s);
    // The super answer was No for the first user as well, so this line alone does not prove a new
    // question. The company answer going from Yes to No and the signal count do that.
    QTRY_COMPARE(tests.superAdmin(), AdminTests::Answer::No);
    QCOMPARE(tests.companyAdmin(), AdminTests::Answer::No);
    // The count is exact: announcing the answers in fewer or more steps after a change of user
    // breaks this test even if the answers are right.
    QCOMPARE(changes.size(), 3);
}

// The settings page offers administrators' writes by the test the backend's rules apply: a
// role named like an administrator's is not one, a role document granting the settings is.
void TestCompanyAdministration::adminTestCountsAsTheRulesDo()
{
    AppFixture app;
    app.setAsServer(u"roles/nome"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Amministrazione"_s}});
    app.setAsServer(u"roles/diritti"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Ufficio"_s},
                                         {u"permissions"_s, QStringList{u"settings.manage"_s}}});
    // This role grants the same key as roles/diritti but belongs to company B, so a member of A
    // who points to it gains nothing.
    app.setAsServer(u"roles/altrui"_s, {{u"companyId"_s, u"B"_s}, {u"name"_s, u"Ufficio"_s},
                                        {u"permissions"_s, QStringList{u"settings.manage"_s}}});
    app.createMember(u"A"_s, u"nome@alfa.example"_s, {{u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"nome"_s}});
    app.createMember(u"A"_s, u"diritti@alfa.example"_s, {{u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"diritti"_s}});
    app.createMember(u"A"_s, u"altrui@alfa.example"_s, {{u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"altrui"_s}});
    // This member has no roleId and counts by the role text alone, even with blanks around it.
    app.createMember(u"A"_s, u"amm@alfa.example"_s, {{u"role"_s, u" Amministratore "_s}});
    const QList<std::pair<QString, AdminTests::Answer>> cases{
        {u"nome@alfa.example"_s, AdminTests::Answer::No},
        {u"diritti@alfa.example"_s, AdminTests::Answer::Yes},
        {u"altrui@alfa.example"_s, AdminTests::Answer::No},
        {u"amm@alfa.example"_s, AdminTests::Answer::Yes},
    };
    // Each user gets a fresh AdminTests after signing in, so no answer can be left over from the
    // case before.
    for (const auto &[email, expected] : cases) {
        app.signIn(email);
        AdminTests tests(*app.backend);
        QTRY_VERIFY(tests.superAdmin() != AdminTests::Answer::Pending);
        QCOMPARE(tests.companyAdmin(), expected);
    }
}

QTEST_MAIN(TestCompanyAdministration)
#include "tst_company_administration.moc"
