// The studio pages' states against the embedded backend with its rules: the hub's links, the
// team with its claims, the templates a studio sees and writes, the mapping written whole, and
// an export that reaches the log.
#include "domain/studio/studio_export_state.h"
#include "domain/studio/studio_hub_state.h"
#include "domain/studio/studio_mapping_state.h"
#include "domain/studio/studio_team_state.h"
#include "domain/studio/studio_templates_state.h"
#include "protocol/studio_access.h"
#include "support/app_fixture.h"

#include "protocol/timestamp.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// A stored null, as opposed to a missing field. On a template's studioId it marks the template as
// global.
const QVariant kNull = QVariant::fromValue(nullptr);

QVariantMap claimsFor(const QString &studio, const QString &role)
{
    return {{u"studioId"_s, studio}, {u"studioRole"_s, role}};
}

// The contains() check is needed because value() on a missing key returns an invalid QVariant, for
// which isNull() is true as well. Without it, a field that was not written would pass as a stored
// null.
bool isStoredNull(const QVariantMap &data, const QString &field)
{
    return data.contains(field) && data.value(field).isNull();
}

} // namespace

// Each test starts from a fresh fixture, so accounts, documents and the signed-in user do not
// carry over. The states are locals built on the fixture's backend, which means they are gone
// before cleanup() destroys it; keep that order when adding a state. Calls ending in AsServer
// prepare and inspect documents, while the states act as the signed-in user. Values that arrive
// through a watch are awaited with QTRY macros, because await() covers just the call itself.
class TestStudioStates : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;

    // A studio member with an account of company A; signed in.
    QString signInMember(const QString &email, const QString &role, QVariantMap userFields = {})
    {
        // The uid comes first because both the claims and the member document are filed under it.
        // Both are in place before signIn(), so the session starts with them.
        const QString uid = m_app->createMember(u"A"_s, email, userFields);
        m_app->core().accounts().setCustomClaims(uid, claimsFor(u"S1"_s, role));
        // The document carries no e-mail, so the cards of members made here show the uid as their
        // title.
        m_app->setAsServer(u"studios/S1/members/"_s + uid,
                           {{u"uid"_s, uid}, {u"role"_s, role}, {u"joinedAt"_s, QVariant::fromValue(Timestamp::now())}});
        m_app->signIn(email);
        return uid;
    }

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after every test function, and for data-driven
    // ones around every row.
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup() { m_app.reset(); }

    void hubFollowsTheCompanyField()
    {
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        m_app->signIn(u"admin@a.example"_s);
        StudioHubState hub(*m_app->backend);
        QCOMPARE(await(hub.loadCompanyId()), u"A"_s);
        // Three kinds of input are told apart: blanks give the hint, an id that cannot be part of
        // a path gives BadId at once, and " A " is trimmed and listed. The first two are checked
        // without waiting, as nothing has to be fetched for them.
        hub.applyCompanyFilter(u"  "_s);
        QCOMPARE(hub.linksView(), StudioHubState::LinksView::Hint);
        QCOMPARE(hub.linksText(), u"Inserisci un Company ID per vedere i collegamenti esistenti."_s);
        hub.applyCompanyFilter(u"A/x"_s);
        QCOMPARE(hub.linksView(), StudioHubState::LinksView::BadId);
        hub.applyCompanyFilter(u" A "_s);
        QTRY_COMPARE(hub.linksView(), StudioHubState::LinksView::Ready);
        QCOMPARE(hub.linksText(), u"Nessun collegamento registrato."_s);

        // The field is followed once it has been still for a moment.
        hub.setCompanyFilter(u"B"_s);
        // setCompanyFilter() is the delayed way in, so right after the call the list still belongs
        // to A. applyCompanyFilter(), used above, takes effect immediately.
        QCOMPARE(hub.listedCompanyId(), u"A"_s);
        QTRY_COMPARE(hub.listedCompanyId(), u"B"_s);
        // The user administers A, not B, so the backend's rules turn the listing down and the view
        // reports it as an error text.
        QTRY_COMPARE(hub.linksView(), StudioHubState::LinksView::Failed);
        QVERIFY(hub.linksText().startsWith(u"Errore: "_s));
    }

    // The rows are removed under the listed company, so after another user signs in the list
    // must still be that company's links (as the new user may read them), never the new user's own.
    void hubKeepsTheTypedCompanyAcrossUsers()
    {
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        m_app->createMember(u"C"_s, u"admin@c.example"_s, {{u"role"_s, u"admin"_s}});
        const QVariant linkedAt = QVariant::fromValue(Timestamp::now());
        // Each company links a different studio. A list that wrongly followed the newly signed-in
        // user would show SC, which the checks on SA and on the empty list would catch.
        m_app->setAsServer(u"companies/A/studioLinks/SA"_s, {{u"studioId"_s, u"SA"_s}, {u"linkedAt"_s, linkedAt}});
        m_app->setAsServer(u"companies/C/studioLinks/SC"_s, {{u"studioId"_s, u"SC"_s}, {u"linkedAt"_s, linkedAt}});
        m_app->signIn(u"admin@a.example"_s);
        StudioHubState hub(*m_app->backend);
        hub.applyCompanyFilter(u"A"_s);
        QTRY_COMPARE(hub.links().size(), 1);
        QCOMPARE(hub.links().first().studioId, u"SA"_s);

        // The hub stays alive while the user changes. C's admin may not read A's links, so the
        // view fails and the rows are cleared, yet A remains the listed company.
        m_app->signIn(u"admin@c.example"_s);
        QTRY_COMPARE(hub.linksView(), StudioHubState::LinksView::Failed);
        QCOMPARE(hub.listedCompanyId(), u"A"_s);
        QVERIFY(hub.links().isEmpty());

        // Signing the first admin in again must bring the rows back without the filter being
        // applied a second time.
        m_app->signIn(u"admin@a.example"_s);
        QTRY_COMPARE(hub.links().size(), 1);
        QCOMPARE(hub.links().first().studioId, u"SA"_s);
    }

    void hubSavesAndRemovesBothSides()
    {
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        m_app->setAsServer(u"studios/S1"_s, {{u"name"_s, u"Studio Verdi"_s}});
        m_app->setAsServer(u"studios/S2"_s, {{u"name"_s, u"Secondo"_s}});
        m_app->signIn(u"admin@a.example"_s);
        StudioHubState hub(*m_app->backend);
        // The tester follows the model's signals and fails the test when they contradict its
        // contents. It is attached before the first listing so that it sees every later insertion
        // and removal.
        QAbstractItemModelTester tester(&hub.linksModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        hub.applyCompanyFilter(u"A"_s);
        const StudioPermissions permissions;
        // Only a studio that exists, under a name of a card's length.
        Outcome refused = await(hub.saveLink(u"A"_s, u"S9"_s, {}, permissions));
        QCOMPARE(refused.message, u"Errore creazione collegamento: Lo studio S9 non esiste: controlla lo Studio ID."_s);
        refused = await(hub.saveLink(u"A"_s, u"S1"_s, QString(5000, u'n'), permissions));
        QCOMPARE(refused.message, studio_access::kStudioNameTooLong);
        QVERIFY(!refused.succeeded);
        QVERIFY(!m_app->readAsServer(u"companies/A/studioLinks/S9"_s) && !m_app->readAsServer(u"companies/A/studioLinks/S1"_s));

        // Blank ids and ids unfit for a path each get a message of their own; the second comes
        // from the id checks, with their wording inside it.
        Outcome outcome = await(hub.saveLink(u"A"_s, u"  "_s, {}, permissions));
        QCOMPARE(outcome.message, u"Inserisci Company ID e Studio ID"_s);
        outcome = await(hub.saveLink(u"A"_s, u".."_s, {}, permissions));
        QVERIFY(!outcome.succeeded);
        QVERIFY(outcome.message.contains(u"non sono ammessi"_s));

        outcome = await(hub.saveLink(u" A "_s, u" S1 "_s, u"Studio Verdi"_s, permissions));
        QCOMPARE(outcome.message, u"Collegamento creato/aggiornato"_s);
        // Saving the same pair again replaces the link instead of adding one. The blank name must
        // end up as a stored null, and the three flags stand for view, export and template, in the
        // order the summary prints them.
        outcome = await(hub.saveLink(u"A"_s, u"S1"_s, u"   "_s, StudioPermissions{false, false, true}));
        QVERIFY(outcome.succeeded);
        await(hub.saveLink(u"A"_s, u"S2"_s, u"Secondo"_s, permissions));
        QTRY_COMPARE(hub.links().size(), 2);
        // S2 was saved last and is expected first, so the link to S1 that was saved twice is read
        // from index 1.
        QCOMPARE(hub.links().first().studioId, u"S2"_s);
        QCOMPARE(hub.linksModel().rowCount(), 2);
        const StudioLink s1 = hub.links().at(1);
        QCOMPARE(s1.title(), u"-"_s);
        QCOMPARE(s1.permissions.summary(), u"view=no, export=no, template=sì"_s);
        QVERIFY(isStoredNull(*m_app->readAsServer(u"companies/A/studioLinks/S1"_s), u"studioName"_s));
        // A link lives in two documents, one under the company and one under the studio. Both must
        // carry the same linkedAt value, so a change to how it is written has to cover both sides.
        const QVariantMap studioSide = *m_app->readAsServer(u"studios/S1/companyLinks/A"_s);
        QCOMPARE(studioSide.value(u"active"_s), QVariant(true));
        QCOMPARE(studioSide.value(u"linkedAt"_s), m_app->readAsServer(u"companies/A/studioLinks/S1"_s)->value(u"linkedAt"_s));

        // Removal has to take both documents away; the list then shrinks through the watch, hence
        // the wait.
        outcome = await(hub.removeLink(u"A"_s, u"S1"_s));
        QCOMPARE(outcome.message, u"Collegamento rimosso"_s);
        QVERIFY(!m_app->readAsServer(u"companies/A/studioLinks/S1"_s));
        QVERIFY(!m_app->readAsServer(u"studios/S1/companyLinks/A"_s));
        QTRY_COMPARE(hub.links().size(), 1);
    }

    // A studio owner who does not administer the company cannot grant the studio its data.
    void hubRefusesAStudioOwnerForAnotherCompany()
    {
        // The owner's account belongs to company A and has no admin role there, and the link is
        // asked for B. Being owner of S1 is not enough to write either side.
        signInMember(u"owner@studio.example"_s, u"owner"_s);
        StudioHubState hub(*m_app->backend);
        const Outcome outcome = await(hub.saveLink(u"B"_s, u"S1"_s, {}, StudioPermissions()));
        QVERIFY(!outcome.succeeded);
        QVERIFY2(outcome.message.startsWith(u"Errore creazione collegamento: "_s), qPrintable(outcome.message));
        QVERIFY(!m_app->readAsServer(u"studios/S1/companyLinks/B"_s));
    }

    void teamSavesMembersWithTheirClaims()
    {
        signInMember(u"owner@studio.example"_s, u"owner"_s);
        const QString newcomer = m_app->createAccount(u"nuovo@studio.example"_s);
        // The account already has a claim that has nothing to do with studios. It is there to show
        // that saving a member adds to the claims and does not replace them.
        m_app->core().accounts().setCustomClaims(newcomer, {{u"role"_s, u"dipendente"_s}});
        StudioTeamState team(*m_app->backend);
        await(team.start());
        QCOMPARE(team.studioId(), std::optional(u"S1"_s));
        QTRY_COMPARE(team.view(), StudioTeamState::View::Ready);
        QCOMPARE(team.members().size(), 1);

        MemberForm form = MemberForm::newMember();
        // save() returns the problem as text and nullopt on success. A form without an id is
        // refused with the same word the field itself shows.
        QCOMPARE(await(team.save(form)), std::optional(u"Obbligatorio"_s));
        // The member is named by e-mail, not by uid. The trimmed address becomes the document id
        // and the card's title, while the email field is stored as null, and the claims still
        // reach the account behind the address.
        form.memberId = u" nuovo@studio.example "_s;
        QCOMPARE(await(team.save(form)), std::nullopt);
        QTRY_COMPARE(team.members().size(), 2);
        const StudioMember added = team.members().first();
        QCOMPARE(added.documentId, u"nuovo@studio.example"_s);
        QCOMPARE(added.title(), u"nuovo@studio.example"_s);
        QVERIFY(isStoredNull(*m_app->readAsServer(u"studios/S1/members/nuovo@studio.example"_s), u"email"_s));
        QVariantMap claims = m_app->core().accounts().findByUid(newcomer)->customClaims;
        QCOMPARE(claims.value(u"studioId"_s).toString(), u"S1"_s);
        QCOMPARE(claims.value(u"role"_s).toString(), u"dipendente"_s);

        // Removing the member also withdraws the studio claim from the account. The claims are
        // fetched again below because the earlier map is a copy.
        QCOMPARE(await(team.remove(added.documentId)), std::nullopt);
        QTRY_COMPARE(team.members().size(), 1);
        claims = m_app->core().accounts().findByUid(newcomer)->customClaims;
        QVERIFY(!claims.contains(u"studioId"_s));
    }

    void teamWithoutStudio()
    {
        m_app->createMember(u"A"_s, u"solo@a.example"_s);
        m_app->signIn(u"solo@a.example"_s);
        // This account has a company but no studio claims. NoStudio is known as soon as start()
        // has finished, so no further wait is needed.
        StudioTeamState team(*m_app->backend);
        await(team.start());
        QCOMPARE(team.view(), StudioTeamState::View::NoStudio);
    }

    void templatesOfTheStudio()
    {
        signInMember(u"collab@studio.example"_s, u"collaborator"_s);
        m_app->setAsServer(u"exportTemplates/global"_s, {{u"name"_s, u"B globale"_s}, {u"software"_s, u"zucchetti"_s},
                                                         {u"format"_s, u"fixed"_s}, {u"studioId"_s, kNull}});
        // A template of another studio: it must be missing from the list, which is why one entry
        // is expected below and not two.
        m_app->setAsServer(u"exportTemplates/other"_s, {{u"name"_s, u"A altrui"_s}, {u"studioId"_s, u"S2"_s}});
        StudioTemplatesState templates(*m_app->backend);
        await(templates.start());
        QTRY_COMPARE(templates.view(), StudioTemplatesState::View::Ready);
        QCOMPARE(templates.templates().size(), 1);
        QVERIFY(!TemplateForm::of(templates.templates().first(), u"S1"_s).isEditable);
        // The refusal is checked on save() itself, not just on the form's flag: a form for a
        // global template comes back with a message even if a page submits it.
        QVERIFY(await(templates.save(TemplateForm::of(templates.templates().first(), u"S1"_s))).has_value());

        TemplateForm form = TemplateForm::newTemplate();
        form.name = u" A nostro "_s;
        // A delimiter of blanks counts as none and is written as null, although the name beside it
        // is merely trimmed.
        form.delimiter = u" "_s;
        QCOMPARE(await(templates.save(form)), std::nullopt);
        QTRY_COMPARE(templates.templates().size(), 2);
        // "A nostro" is expected ahead of "B globale" although it was created later, so the names
        // were chosen to make the order visible.
        const ExportTemplate own = templates.templates().first();
        QCOMPARE(own.name, u"A nostro"_s);
        const QVariantMap created = *m_app->readAsServer(u"exportTemplates/"_s + own.id);
        QVERIFY(isStoredNull(created, u"delimiter"_s));
        QCOMPARE(created.value(u"studioId"_s).toString(), u"S1"_s);

        // The form is rebuilt from the stored template, so this save changes the existing
        // document. createdAt must stay as it was and updatedAt must grow.
        form = TemplateForm::of(own, u"S1"_s);
        form.delimiter = u","_s;
        QCOMPARE(await(templates.save(form)), std::nullopt);
        const QVariantMap edited = *m_app->readAsServer(u"exportTemplates/"_s + own.id);
        QCOMPARE(edited.value(u"createdAt"_s), created.value(u"createdAt"_s));
        QVERIFY(edited.value(u"updatedAt"_s).value<Timestamp>() > created.value(u"updatedAt"_s).value<Timestamp>());
        QCOMPARE(edited.value(u"delimiter"_s).toString(), u","_s);

        QCOMPARE(await(templates.remove(own.id)), std::nullopt);
        QTRY_COMPARE(templates.templates().size(), 1);
        // Deleting is guarded like saving: a collaborator gets a message for the global template
        // instead of nullopt.
        QVERIFY(await(templates.remove(u"global"_s)).has_value());
    }

    void mappingIsWrittenWhole()
    {
        signInMember(u"collab@studio.example"_s, u"collaborator"_s);
        StudioMappingState mapping(*m_app->backend);
        QCOMPARE(await(mapping.save(u""_s, u"A"_s, {})), u"Inserisci Studio ID e Company ID"_s);
        // The row has a code but no value, so it is left out and nothing remains to save. The
        // state answers with a message, and no document is written.
        QCOMPARE(await(mapping.save(u"S1"_s, u"A"_s, {{u"ORD"_s, u""_s}})), u"Aggiungi almeno una causale."_s);
        QVERIFY(!m_app->readAsServer(u"studios/S1/mappings/A"_s));

        // The spy has to exist before the watch starts, or the first delivery could be missed.
        QSignalSpy delivered(&mapping, &StudioMappingState::mappingDelivered);
        QCOMPARE(mapping.startWatch(u" S1 "_s, u"A"_s), std::nullopt);
        // The first delivery comes even though the document does not exist yet, with an empty
        // list. takeFirst() removes it, so the spy starts again from zero.
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(delivered.takeFirst().at(0).value<QList<MappingEntry>>(), QList<MappingEntry>());
        // A field the page knows nothing about is added from outside, to prove further down that
        // saving leaves it alone.
        m_app->mergeAsServer(u"studios/S1/mappings/A"_s, {{u"note"_s, u"tenere"_s}});

        QCOMPARE(await(mapping.save(u"S1"_s, u"A"_s, {{u"ORD"_s, u"01"_s}, {u"AUTO"_s, u"T45"_s}})), u"Mapping salvato"_s);
        // The note added above may bring a delivery of its own, so the test waits for the latest
        // one to hold two entries and does not count signals.
        QTRY_VERIFY(!delivered.isEmpty() && delivered.last().at(0).value<QList<MappingEntry>>().size() == 2);
        // The second save has one entry, and AUTO must be gone afterwards: a merge inside the map
        // would have kept it. So the mapping field is replaced whole, while the document around it
        // is merged and keeps the note.
        QCOMPARE(await(mapping.save(u"S1"_s, u"A"_s, {{u"ORD"_s, u"02"_s}})), u"Mapping salvato"_s);
        const QVariantMap stored = *m_app->readAsServer(u"studios/S1/mappings/A"_s);
        QCOMPARE(stored.value(u"mapping"_s).toMap(), (QVariantMap{{u"ORD"_s, u"02"_s}}));
        QCOMPARE(stored.value(u"note"_s).toString(), u"tenere"_s);

        // The comparison is with the pair being watched, S1 and A, after trimming. " A " is
        // therefore the same place, and B is another.
        QVERIFY(!mapping.savesElsewhere(u"S1"_s, u" A "_s));
        QVERIFY(mapping.savesElsewhere(u"S1"_s, u"B"_s));
        QVERIFY(mapping.startWatch(u"S1"_s, u"__x__"_s).has_value());
    }

    void rowsAfterADelivery_data()
    {
        using Row = StudioMappingState::Row;
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QList<MappingEntry>>("stored");
        // Each slot as "=i" (the touched row i kept) or "code:value" (a row of the stored entry).
        QTest::addColumn<QStringList>("slots");
        QTest::newRow("nothing touched: the stored rows")
            << QList<Row>{{{u"ORD"_s, u"01"_s}, false}} << QList<MappingEntry>{{u"AUTO"_s, u"T45"_s}, {u"ORD"_s, u"02"_s}}
            << QStringList{u"AUTO:T45"_s, u"ORD:02"_s};
        // Row 1 matches the stored AUTO once its code is trimmed, so it takes that place with the
        // typed "T9" and not the stored "T45". ORD was not touched and follows the document: "01"
        // becomes "02".
        QTest::newRow("a touched row stays in the place of its code")
            << QList<Row>{{{u"ORD"_s, u"01"_s}, false}, {{u" AUTO "_s, u"T9"_s}, true}}
            << QList<MappingEntry>{{u"AUTO"_s, u"T45"_s}, {u"ORD"_s, u"02"_s}} << QStringList{u"=1"_s, u"ORD:02"_s};
        // Rows 0 and 1 have no counterpart among the stored codes, one for lack of a code and one
        // because NEW is unknown. They go to the end in their own order, so nothing typed is lost.
        QTest::newRow("half-filled and new rows after the stored ones")
            << QList<Row>{{{QString(), u"T1"_s}, true}, {{u"NEW"_s, QString()}, true}, {{u"ORD"_s, u"01"_s}, false}}
            << QList<MappingEntry>{{u"ORD"_s, u"01"_s}} << QStringList{u"ORD:01"_s, u"=0"_s, u"=1"_s};
        QTest::newRow("the document is gone: only the touched rows")
            << QList<Row>{{{u"ORD"_s, u"01"_s}, false}, {{u"FER"_s, u"F1"_s}, true}} << QList<MappingEntry>{}
            << QStringList{u"=1"_s};
        // A stored code has one place to give. Row 0 takes it and replaces the stored entry; row 1
        // is kept too, but at the end.
        QTest::newRow("two touched rows of one code: the first takes its place")
            << QList<Row>{{{u"ORD"_s, u"A"_s}, true}, {{u"ORD"_s, u"B"_s}, true}}
            << QList<MappingEntry>{{u"ORD"_s, u"01"_s}} << QStringList{u"=0"_s, u"=1"_s};
    }

    void rowsAfterADelivery()
    {
        using Row = StudioMappingState::Row;
        QFETCH(QList<Row>, rows);
        QFETCH(QList<MappingEntry>, stored);
        // Slots are flattened to text so that a failure prints readable values. A negative keptRow
        // means the slot holds a stored entry, otherwise it is the index of the row to keep.
        QStringList order;
        for (const StudioMappingState::Slot &slot : StudioMappingState::rowsAfterDelivery(rows, stored))
            order.append(slot.keptRow >= 0 ? QString(u"="_s + QString::number(slot.keptRow))
                                           : QString(slot.entry.internalCode + u':' + slot.entry.softwareCode));
        QTEST(order, "slots");
    }

    // The pages draw their rows from these models: title, subtitle, id and the record per row;
    // the templates model holds only what the studio may see.
    void listsAreServedAsItemModels()
    {
        const QString uid = signInMember(u"owner@studio.example"_s, u"owner"_s);
        m_app->setAsServer(u"exportTemplates/global"_s, {{u"name"_s, u"Globale"_s}, {u"studioId"_s, kNull}});
        m_app->setAsServer(u"exportTemplates/own"_s, {{u"name"_s, u"Nostro"_s}, {u"studioId"_s, u"S1"_s}});
        m_app->setAsServer(u"exportTemplates/other"_s, {{u"name"_s, u"Altrui"_s}, {u"studioId"_s, u"S2"_s}});
        m_app->setAsServer(u"studios/S1/exportLogs/l1"_s, {{u"companyId"_s, u"A"_s}, {u"period"_s, u"2025-03"_s},
                                                           {u"createdAt"_s, QVariant::fromValue(Timestamp::now())}});
        StudioTeamState team(*m_app->backend);
        StudioTemplatesState templates(*m_app->backend);
        StudioLogsState logs(*m_app->backend);
        const QList<QAbstractItemModel *> models{&team.model(), &templates.model(), &logs.model()};
        // The testers are held by pointer because a QObject cannot be copied or moved into a
        // vector. They are declared after the states, so they are destroyed before the models they
        // watch.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        for (QAbstractItemModel *model : models)
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        // Before start() the view already reads Loading, so a page has something to show from its
        // first moment.
        QCOMPARE(team.view(), StudioListView::Loading);
        await(team.start());
        await(templates.start());
        await(logs.start());
        QTRY_VERIFY(team.view() == StudioListView::Ready && templates.view() == StudioListView::Ready
                    && logs.view() == StudioListView::Ready);

        QCOMPARE(team.model().rowCount(), 1);
        const QModelIndex member = team.model().index(0, 0);
        QCOMPARE(member.data(studio_list_roles::kId).toString(), uid);
        // The title equals the uid because signInMember() stores no e-mail for the member.
        QCOMPARE(member.data(studio_list_roles::kTitle).toString(), uid);
        QCOMPARE(member.data(studio_list_roles::kSubtitle).toString(), u"Ruolo: Owner / Admin"_s);
        QCOMPARE(member.data(studio_list_roles::kRecord).value<StudioMember>().role, u"owner"_s);

        // Two of the three stored templates are expected, the other studio's being filtered out
        // before the model. data() without a role asks for the display role, which has to give the
        // title.
        QCOMPARE(templates.model().rowCount(), 2);
        QCOMPARE(templates.model().index(0, 0).data().toString(), u"Globale"_s);
        QCOMPARE(templates.model().index(1, 0).data(studio_list_roles::kId).toString(), u"own"_s);
        // The record role hands back the whole typed object, so a page can open its form without
        // looking the row up again.
        QVERIFY(templates.model().index(1, 0).data(studio_list_roles::kRecord).value<ExportTemplate>().isEditableFor(u"S1"_s));

        QCOMPARE(logs.model().rowCount(), 1);
        QCOMPARE(logs.model().index(0, 0).data().toString(), u"Azienda: A • Periodo: 2025-03"_s);
    }

    void exportReachesTheLog()
    {
        signInMember(u"collab@studio.example"_s, u"collaborator"_s);
        // The company's side of the link grants exportData and nothing else, so the export below
        // must succeed on that permission alone.
        m_app->setAsServer(u"companies/A/studioLinks/S1"_s,
                           {{u"studioId"_s, u"S1"_s}, {u"permissions"_s, QVariantMap{{u"exportData"_s, true}}}});
        const auto stamp = [](int hour) {
            return QVariant::fromValue(Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 3), QTime(hour, 0), Qt::UTC)));
        };
        // A completed session on 3 March 2025 from 8 to 12 UTC, inside the exported period. The
        // local end is 13, one hour ahead of UTC.
        m_app->setAsServer(u"workSessions/w1"_s, {{u"companyId"_s, u"A"_s}, {u"userId"_s, u"e1"_s}, {u"status"_s, u"completed"_s},
                                                  {u"startTimestamp"_s, stamp(8)}, {u"endTimestamp"_s, stamp(12)},
                                                  {u"startTimestampUtc"_s, stamp(8)}, {u"endTimestampUtc"_s, stamp(12)},
                                                  {u"endTimestampLocal"_s, stamp(13)}});
        // The log list is watched before any export runs. It is empty at first, so the one entry
        // found at the end can have come only from this test's successful export.
        StudioLogsState logs(*m_app->backend);
        await(logs.start());
        QTRY_COMPARE(logs.view(), StudioLogsState::View::Ready);
        QVERIFY(logs.logs().isEmpty());

        StudioExportState exporter(*m_app->backend);
        QCOMPARE(await(exporter.loadCompanyId()), u"A"_s);
        QCOMPARE(StudioExportState::periodOf(QDate(2025, 3, 17)), u"2025-03"_s);
        Outcome outcome = await(exporter.run(u"S1"_s, u"A"_s, u" "_s, u"csv"_s));
        QCOMPARE(outcome.message, u"Compila Studio ID, Company ID e periodo."_s);
        // "2025-3" is not blank, so it passes the check that stopped the run above and fails
        // later. The outcome and the answer text report that failure with different prefixes.
        outcome = await(exporter.run(u"S1"_s, u"A"_s, u"2025-3"_s, u"csv"_s));
        QVERIFY(outcome.message.startsWith(u"Errore export: "_s));
        QVERIFY(exporter.answerText()->startsWith(u"Errore: "_s));

        outcome = await(exporter.run(u" S1 "_s, u"A"_s, u"2025-03"_s, u"csv"_s));
        QVERIFY2(outcome.message.startsWith(u"Export generato: 2025-03_csv_"_s), qPrintable(outcome.message));
        // The optional is tested before it is used, and value_or() keeps the failure message
        // printable when there is no answer.
        QVERIFY2(exporter.answerText() && exporter.answerText()->startsWith(u"Export generato per il periodo 2025-03"_s), qPrintable(exporter.answerText().value_or(u"(none)"_s)));
        QVERIFY(exporter.downloadUrl());
        // The address from the answer is fetched through the backend. The file's name must be the
        // one the outcome announced, and the bytes must begin with the CSV header.
        const DownloadedFile file = await(downloadExportFile(*m_app->backend, *exporter.downloadUrl()));
        QCOMPARE(u"Export generato: "_s + file.name, outcome.message);
        QCOMPARE(file.extension, u"csv"_s);
        QVERIFY(file.bytes.startsWith("ID dipendente"));
        // The log entry arrives through the watch started earlier, possibly after run() has
        // returned, so it is waited for. Its path is filed under the studio and then the company.
        QTRY_COMPARE(logs.logs().size(), 1);
        QCOMPARE(logs.logs().first().title(), u"Azienda: A • Periodo: 2025-03"_s);
        QVERIFY(logs.logs().first().filePath.startsWith(u"studios/S1/exports/A/"_s));
    }
};

// The states need an event loop for their watches and awaited calls but no windows, which is what
// the QCoreApplication made here provides.
QTEST_GUILESS_MAIN(TestStudioStates)
#include "tst_studio_states.moc"
