// The invite pages and the own profile page in a window of the program, on the embedded
// backend: an administrator's group link taken from "/whatsapp-invite" to a newcomer's
// registration on "/invite" and the sign-in page, an invitation opened while signed in, the
// refusals of the links page, and the own profile page that saves only what it could read.
#include "app/my_app.h"
#include "app/route_table.h"
#include "backend/accounts.h"
#include "people/employee_profile_form.h"
#include "people/invite_link_page.h"
#include "people/invite_page.h"
#include "people/profile_page.h"
#include "platform/preferences.h"
#include "shell/app_bar_action.h"
#include "shell/app_context.h"
#include "shell/responsive_app_bar.h"
#include "shell/navigator.h"
#include "domain/company/company_logo_provider.h"
#include "support/app_fixture.h"
#include "support/test_file_picker.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/form_field.h"
#include "ui/loading_widget.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <QUrlQuery>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kAdmin = u"capo@alfa.example"_s;
const QString kWorker = u"anna@alfa.example"_s;

// A window of the program with the real route table over the fixture's backend.
struct Window {
    // The context keeps pointers to the preferences and the picker, so both are declared before it
    // and exist when it is built. The initialiser list names only two members; the picker,
    // declared first, is default-constructed before either of them.
    explicit Window(AppFixture &app)
        : preferences(app.dir.filePath(u"prefs.ini"_s)),
          context(AppContext::Services{app.backend.get(), &preferences, nullptr, nullptr, &picker, nullptr})
    {
        // The program is registered on the context before the route factory is built from that
        // context, and the navigator gets its factory before a test pushes the first route by
        // name.
        registerProgram(context);
        // With no transition time, checks on the route, the stack depth and the page need not wait
        // out an animation.
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory(RouteTable::factory(context));
        context.setNavigator(&navigator);
        navigator.resize(1100, 800);
        navigator.show();
    }
    // The page is found by its type anywhere below the navigator. The result is null until such a
    // page exists, so callers poll with QTRY_VERIFY and assign inside the condition.
    template<typename Page>
    Page *page() const
    {
        return navigator.findChild<Page *>();
    }
    // Without a current route the name is empty, so a polled comparison with "/login" goes on
    // waiting instead of reading through a null pointer.
    QString route() const { return navigator.currentRoute() ? navigator.currentRoute()->name : QString(); }

    // Members are destroyed in reverse order: the navigator with its pages goes first, then the
    // context, and last the preferences and the picker that the context points to. Moving the
    // navigator up would leave pages alive after their context.
    TestFilePicker picker;
    Preferences preferences;
    AppContext context;
    Navigator navigator;
};

// The same list is seeded into the role and compared with the newcomer's stored permissions, so
// the comparison covers the order of the entries too.
const QVariantList kEmployeePermissions{u"calendar.view"_s, u"dashboard.view"_s};

// Every test about the company calls this before it builds its window. The tests lean on details
// of the data: there is a single group, the worker belongs to it, and the company has no logo and
// the worker no city until a test adds one.
void seedCompany(AppFixture &app)
{
    const QVariantMap firstAid{{u"id"_s, u"ps"_s}, {u"name"_s, u"Primo soccorso"_s}, {u"iconKey"_s, u"kit"_s},
                               {u"colorHex"_s, u"#2196F3"_s}, {u"validityYears"_s, 3}};
    app.setAsServer(u"companies/alfa"_s, {{u"name"_s, u"Alfa Impianti"_s}, {u"countryCode"_s, u"+39"_s},
                                          {u"certificates"_s, QVariantList{firstAid}}});
    // The company's own employee role, named with a capital as the console makes it.
    app.setAsServer(u"roles/alfa_dipendente"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Dipendente"_s},
                                                 {u"permissions"_s, kEmployeePermissions}});
    app.setAsServer(u"groups/nord"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Squadra nord"_s}});
    app.createMember(u"alfa"_s, kAdmin, {{u"role"_s, u"admin"_s}, {u"name"_s, u"Carla"_s}});
    app.createMember(u"alfa"_s, kWorker, {{u"role"_s, u"dipendente"_s}, {u"name"_s, u"Anna"_s},
                                          {u"surname"_s, u"Rossi"_s}, {u"groups"_s, QStringList{u"nord"_s}}});
}

// Returns an empty text while no bar is shown, so the result can be polled. The texts of all
// labels in the bar are joined with blanks; a second label, even an empty one, would add a blank
// and break the exact comparisons in the tests.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    if (!bar)
        return {};
    QStringList texts;
    for (QLabel *label : bar->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(u' ');
}

// The name may belong to a line edit itself or to a FormField that wraps one; the plain edit is
// tried first. When neither is found, QVERIFY2 reports the name and leaves only this helper, so
// the calling test runs on. Since setText emits textChanged but not textEdited, a form that
// listened only to the latter would not notice the input.
void type(QWidget *root, const QString &name, const QString &text)
{
    QLineEdit *edit = root->findChild<QLineEdit *>(name);
    if (!edit)
        if (auto *field = root->findChild<FormField *>(name))
            edit = field->edit();
    QVERIFY2(edit, qPrintable(name));
    edit->setText(text);
}

// A group link made on "/whatsapp-invite" by the administrator, who is signed out afterwards.
void groupLinkFrom(AppFixture &app, Window &window, QString &link)
{
    app.signIn(kAdmin);
    window.navigator.pushNamed(u"/whatsapp-invite"_s);
    InviteLinkPage *links = nullptr;
    QTRY_VERIFY((links = window.page<InviteLinkPage>()));
    QTRY_VERIFY(!links->isGroupsLoading());
    // The page fills in the company name by itself. The button is pressed only after that, because
    // a blank name is refused, as linksPageRefusals shows.
    QTRY_COMPARE(links->companyNameField()->text(), u"Alfa Impianti"_s);
    links->groupModeSwitch()->setChecked(true);
    QTest::mouseClick(links->createButton(), Qt::LeftButton);
    // The mode stays as it is while the link is being made.
    if (links->isCreating())
        QVERIFY(!links->groupModeSwitch()->isEnabled());
    // Polling fits both cases: the links may be there already when the click returns, or arrive
    // later from the event loop.
    QTRY_VERIFY(links->result().hasLinks());
    QVERIFY(links->groupModeSwitch()->isEnabled());
    // The link leaves through a reference because the QVERIFY and QTRY macros end in a bare
    // return, which needs a void function. A failure further up leaves the caller's string empty.
    // With one seeded group, the first link is the one to "nord".
    link = links->result().links->first();
    // The sign-out is awaited so that the next page opens as it does for a newcomer. With a
    // session still open the invite page would take the path of
    // anInvitationOpenedWhileSignedInSignsOutFirst.
    await(app.accounts().signOut());
}

QString routeOf(const QString &link)
{
    return u"/invite?"_s % QUrl(link).query(QUrl::FullyEncoded);
}

} // namespace

// Each test builds its own fixture and window, so no accounts or documents pass from one test to
// the next. The fixture is declared before the window in every test and therefore outlives it; the
// window's context holds a plain pointer to the fixture's backend.
class TestInvitePages : public QObject {
    Q_OBJECT

private slots:
    void aNewcomerRegistersThroughAGroupLink()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        QString link;
        groupLinkFrom(app, window, link);
        // A failed check in the helper returns from the helper only. Without this test the
        // function would go on with an empty link and report misleading failures.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(link.startsWith(u"tarvio://invite?token="_s));

        QVERIFY(window.navigator.pushNamed(routeOf(link)));
        InvitePage *invite = nullptr;
        QTRY_VERIFY((invite = window.page<InvitePage>()));
        QTRY_VERIFY(!invite->isLoading());
        // The absence of an error is an empty optional, not an empty text. The form is checked
        // next because the lines below use it without a null test.
        QCOMPARE(invite->errorText(), std::nullopt);
        QVERIFY(invite->form());
        QCOMPARE(invite->details().lockedGroupId(), std::optional(u"nord"_s));
        // What a newcomer signed out cannot read came with the invitation: the group's name and
        // the company's certificate types.
        auto *groupChoice = invite->form()->findChild<QComboBox *>(u"groupChoice"_s);
        // Polled, because the name may reach the list after the page has stopped loading.
        QTRY_COMPARE(groupChoice->currentText(), u"Squadra nord"_s);
        QCOMPARE(invite->form()->findChild<QLabel *>(u"groupNote"_s)->text(), u"Deve corrispondere a \"Squadra nord\"."_s);
        const QList<QCheckBox *> certificates = invite->form()->findChildren<QCheckBox *>();
        // The form may hold other check boxes as well, so one with the name of the seeded
        // certificate type is enough.
        QVERIFY(std::any_of(certificates.cbegin(), certificates.cend(),
                            [](QCheckBox *box) { return box->text() == u"Primo soccorso"_s; }));
        type(invite->form(), u"nameField"_s, u"Nico"_s);
        type(invite->form(), u"surnameField"_s, u"Neri"_s);
        type(invite->form(), u"emailField"_s, u"nico@mail.example"_s);
        type(invite->form(), u"passwordField"_s, u"segreto-1"_s);
        // The password goes in twice, as the form asks for a confirmation, and is used again below
        // to sign in.
        type(invite->form(), u"confirmPasswordField"_s, u"segreto-1"_s);
        QTest::mouseClick(invite->form()->findChild<QPushButton *>(u"saveProfileButton"_s), Qt::LeftButton);

        // Signed out, on the sign-in page, with nothing of the invitation left on the stack.
        QTRY_COMPARE(window.route(), u"/login"_s);
        // A depth of one means that the sign-in page replaced the stack instead of being pushed on
        // it, so going back cannot reopen the used invitation.
        QCOMPARE(window.navigator.depth(), 1);
        QVERIFY(!app.accounts().currentUser());
        // Signing in with the typed address and password proves that the account was really
        // created, and yields the uid under which its record is read.
        const User newcomer = app.signIn(u"nico@mail.example"_s, u"segreto-1"_s);
        const QVariantMap user = *app.readAsServer(u"users/"_s % newcomer.uid);
        QCOMPARE(user.value(u"companyId"_s).toString(), u"alfa"_s);
        QCOMPARE(user.value(u"groups"_s).toStringList(), QStringList{u"nord"_s});
        // The company's employee role, with its permissions.
        QCOMPARE(user.value(u"role"_s).toString(), u"Dipendente"_s);
        QCOMPARE(user.value(u"roleId"_s).toString(), u"alfa_dipendente"_s);
        QCOMPARE(user.value(u"permissions"_s).toList(), kEmployeePermissions);
    }

    // A personal link made with the page's default "Nessun gruppo" assigns no group, and the
    // newcomer, who could list none, registers without one.
    void aNewcomerRegistersThroughAPersonalLinkWithoutAGroup()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        app.signIn(kAdmin);
        window.navigator.pushNamed(u"/whatsapp-invite"_s);
        InviteLinkPage *links = nullptr;
        QTRY_VERIFY((links = window.page<InviteLinkPage>()));
        QTRY_VERIFY(!links->isGroupsLoading());
        QTRY_COMPARE(links->companyNameField()->text(), u"Alfa Impianti"_s);
        links->recipientField()->setText(u"Nico Neri"_s);
        // The phone number is required for a personal link: the second row of linksPageRefusals
        // leaves it out and is refused.
        links->phoneField()->setText(u"3331234567"_s);
        QTest::mouseClick(links->createButton(), Qt::LeftButton);
        // A personal link arrives in inviteUrl, whereas the group mode fills the list of links
        // read by groupLinkFrom.
        QTRY_VERIFY(links->result().inviteUrl);
        const QString link = *links->result().inviteUrl;
        await(app.accounts().signOut());

        QVERIFY(window.navigator.pushNamed(routeOf(link)));
        InvitePage *invite = nullptr;
        QTRY_VERIFY((invite = window.page<InvitePage>()));
        QTRY_VERIFY(!invite->isLoading());
        QVERIFY(invite->form());
        QCOMPARE(invite->details().lockedGroupId(), std::nullopt);
        // The recipient "Nico Neri" entered on the links page comes back with the first name
        // "Nico". That is why this test types only the address and the passwords.
        QCOMPARE(invite->details().firstName, std::optional(u"Nico"_s));
        type(invite->form(), u"emailField"_s, u"nico@mail.example"_s);
        type(invite->form(), u"passwordField"_s, u"segreto-1"_s);
        type(invite->form(), u"confirmPasswordField"_s, u"segreto-1"_s);
        QTest::mouseClick(invite->form()->findChild<QPushButton *>(u"saveProfileButton"_s), Qt::LeftButton);
        QTRY_COMPARE(window.route(), u"/login"_s);
        const User newcomer = app.signIn(u"nico@mail.example"_s, u"segreto-1"_s);
        const QVariantMap user = *app.readAsServer(u"users/"_s % newcomer.uid);
        QCOMPARE(user.value(u"companyId"_s).toString(), u"alfa"_s);
        // An absent field and an empty list both read as an empty string list, so either one
        // passes here.
        QCOMPARE(user.value(u"groups"_s).toStringList(), QStringList());
        QCOMPARE(user.value(u"roleId"_s).toString(), u"alfa_dipendente"_s);
    }

    void anInvitationOpenedWhileSignedInSignsOutFirst()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        QString link;
        groupLinkFrom(app, window, link);
        if (QTest::currentTestFailed())
            return;
        // The returned user is kept because the session is gone by the time the uid is needed at
        // the end.
        const User worker = app.signIn(kWorker);
        window.navigator.pushNamed(routeOf(link));
        InvitePage *invite = nullptr;
        QTRY_VERIFY((invite = window.page<InvitePage>()));
        QTRY_COMPARE(snackText(invite), u"Sei collegato con un altro account: esco per aprire l'invito."_s);
        QTRY_VERIFY(!invite->isLoading());
        QVERIFY(!app.accounts().currentUser());
        QVERIFY(invite->form());
        // Opening the invitation ends the worker's session but leaves the record alone: the
        // account still belongs to its company.
        QCOMPARE(app.readAsServer(u"users/"_s % worker.uid)->value(u"companyId"_s).toString(), u"alfa"_s);
    }

    // The company logo stands above the form while the logo holder has one.
    void theInvitationShowsTheCompanyLogo()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        QString link;
        groupLinkFrom(app, window, link);
        if (QTest::currentTestFailed())
            return;
        window.navigator.pushNamed(routeOf(link));
        InvitePage *invite = nullptr;
        QTRY_VERIFY((invite = window.page<InvitePage>()));
        QTRY_VERIFY(invite->form());
        QVERIFY(invite->logo());
        // The logo widget exists from the start but stays hidden, as the seeded company has no
        // logo address yet.
        QVERIFY(!invite->logo()->isVisible());
        // Names under .invalid are reserved and do not resolve, so no picture can load. The checks
        // below therefore concern the address, the visibility and the size of the widget, not an
        // image.
        const QString url = u"https://logo.invalid/alfa.jpg"_s;
        app.mergeAsServer(u"companies/alfa"_s, {{u"logoUrl"_s, url}});
        // Somebody of the company signs in meanwhile: the holder follows and has the logo.
        app.signIn(kAdmin);
        // The holder is awaited before the widget, so a failure tells whether the holder missed
        // the address or the page did not follow the holder.
        QTRY_COMPARE(window.context.holder<CompanyLogoProvider>().logoUrl(), std::optional(url));
        QTRY_VERIFY(invite->logo()->isVisible());
        QCOMPARE(invite->logo()->url(), url);
        QCOMPARE(invite->logo()->height(), 120);
        QVERIFY(invite->logo()->width() <= 120);
    }

    // Qt Test runs the test once for each row, with a fresh company and window every time. The
    // second row carries a company name, which does not make up for a token the backend does not
    // know.
    void invitationsThatDoNotOpen_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("error");
        QTest::newRow("bare path") << "/invite" << "Errore: Invito non valido.";
        QTest::newRow("unknown token") << "/invite?token=abc&company=Rossi%20Impianti"
                                       << "Errore: Invito non valido.";
    }
    void invitationsThatDoNotOpen()
    {
        QFETCH(QString, route);
        QFETCH(QString, error);
        AppFixture app;
        seedCompany(app);
        Window window(app);
        QVERIFY(window.navigator.pushNamed(route));
        InvitePage *invite = nullptr;
        QTRY_VERIFY((invite = window.page<InvitePage>()));
        QTRY_VERIFY(!invite->isLoading());
        QCOMPARE(invite->errorText(), std::optional(error));
        QVERIFY(!invite->form());
        // Not a dead end: the sign-in page is one press away.
        auto *toLogin = invite->findChild<QPushButton *>(u"toLoginButton"_s);
        QVERIFY(toLogin);
        QTest::mouseClick(toLogin, Qt::LeftButton);
        QTRY_COMPARE(window.route(), u"/login"_s);
        QCOMPARE(window.navigator.depth(), 1);
    }

    // Calls the completion handler directly, twice in a row without returning to the event loop.
    // The page has to survive the first call, as the second is made on the same pointer, and the
    // outcome must be one sign-in page on the stack.
    void completionRunsOnce()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        QString link;
        groupLinkFrom(app, window, link);
        if (QTest::currentTestFailed())
            return;
        window.navigator.pushNamed(routeOf(link));
        InvitePage *invite = nullptr;
        QTRY_VERIFY((invite = window.page<InvitePage>()));
        QTRY_VERIFY(!invite->isLoading());
        // The worker signs in only after the invitation has loaded, because loading it signs out
        // whoever is there. This gives the completion a session to end.
        app.signIn(kWorker);
        // The guarded pointer turns null when the page is destroyed, which the plain pointer
        // cannot show; after the route has changed, only the guarded one may be looked at.
        QPointer<InvitePage> watched(invite);
        invite->handleRegistrationCompleted();
        invite->handleRegistrationCompleted();
        QTRY_COMPARE(window.route(), u"/login"_s);
        QVERIFY(!watched);
        QCOMPARE(window.navigator.depth(), 1);
        QVERIFY(!app.accounts().currentUser());
    }

    // Three blanks count as no company name. In the second row the name is valid and the recipient
    // is filled in by the test, so the missing phone number alone causes the refusal.
    void linksPageRefusals_data()
    {
        QTest::addColumn<bool>("groupMode");
        QTest::addColumn<QString>("companyName");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank company name") << true << "   " << "Inserisci il nome azienda";
        QTest::newRow("one person without a phone") << false << "Alfa" << "Compila tutti i campi";
    }
    void linksPageRefusals()
    {
        QFETCH(bool, groupMode);
        QFETCH(QString, companyName);
        QFETCH(QString, message);
        AppFixture app;
        seedCompany(app);
        Window window(app);
        app.signIn(kAdmin);
        window.navigator.pushNamed(u"/whatsapp-invite"_s);
        InviteLinkPage *links = nullptr;
        QTRY_VERIFY((links = window.page<InviteLinkPage>()));
        QTRY_VERIFY(!links->isGroupsLoading());
        // The page's own company name has to arrive first; if it came later it could overwrite the
        // row's text, and the blank name would no longer be tested.
        QTRY_VERIFY(!links->companyNameField()->text().isEmpty());
        links->groupModeSwitch()->setChecked(groupMode);
        links->companyNameField()->setText(companyName);
        links->recipientField()->setText(u"Anna"_s);
        QTest::mouseClick(links->createButton(), Qt::LeftButton);
        // Compared without polling: the refusal must be on screen as soon as the click returns,
        // before any request is started.
        QCOMPARE(snackText(links), message);
        QVERIFY(!links->isCreating());
        QuerySpec invites;
        invites.collectionPath = u"invites"_s;
        // The seed creates no invitations, so an empty collection shows that the refused press
        // stored nothing.
        QCOMPARE(app.core().documents().queryUnchecked(invites).size(), 0);
    }

    void ownProfileSavesWhatItRead()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        const User worker = app.signIn(kWorker);
        window.navigator.pushNamed(u"/profile"_s);
        ProfilePage *profile = nullptr;
        QTRY_VERIFY((profile = window.page<ProfilePage>()));
        QTRY_VERIFY(!profile->isLoading());
        // In the signed-in frame, so that the user can move on.
        QVERIFY(profile->drawer());
        QCOMPARE(profile->field(u"nameField"_s)->text(), u"Anna"_s);
        // The user record holds only the id "nord". The page looks up the name, which may come
        // after the profile itself, hence the polling.
        QTRY_COMPARE(profile->groupNames(), QStringList{u"Squadra nord"_s});
        QVERIFY(!profile->cameraButton()->isEnabled());
        // Qt reports a focus widget only while one of the program's windows is active. Without
        // this wait the focus check below could pass merely because nothing had the focus.
        window.navigator.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.navigator));
        // The button needs the focus before it disappears, since hiding the focused widget makes
        // Qt pass the focus on. A line edit that receives it that way selects its whole text.
        profile->editButton()->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(profile->editButton(), Qt::LeftButton);
        QVERIFY(profile->isEditing());
        // The pressed button went away; no field took the focus with its text selected.
        const auto *focusedEdit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(!focusedEdit || !focusedEdit->hasSelectedText());
        QVERIFY(profile->cameraButton()->isEnabled());
        // The blanks around the city are deliberate: "Torino" must be stored without them.
        profile->field(u"cityField"_s)->setText(u" Torino "_s);
        // No licence class is chosen after the switch is turned on, so the stored "B" is the
        // preselected one.
        profile->licenceSwitch()->setChecked(true);
        QTest::mouseClick(profile->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(profile->successText(), u"Profilo aggiornato con successo."_s);
        QVERIFY(!profile->isEditing());
        const QVariantMap user = *app.readAsServer(u"users/"_s % worker.uid);
        QCOMPARE(user.value(u"city"_s).toString(), u"Torino"_s);
        QCOMPARE(user.value(u"licenseType"_s).toString(), u"B"_s);
        // The form was not used to change the groups, and the save must leave them as they were
        // read.
        QCOMPARE(user.value(u"groups"_s).toStringList(), QStringList{u"nord"_s});
    }

    // The app bar carries the page's actions: edit in view mode, save and cancel while editing,
    // only a spinner while a save runs; and the licence class has its caption.
    void ownProfileAppBarFollowsTheMode()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        const User worker = app.signIn(kWorker);
        window.navigator.pushNamed(u"/profile"_s);
        ProfilePage *profile = nullptr;
        QTRY_VERIFY((profile = window.page<ProfilePage>()));
        QTRY_VERIFY(!profile->isLoading());
        // Asks whether the action is hidden relative to the page, so the answer does not depend on
        // the window being on screen.
        const auto shown = [profile](QWidget *action) { return action->isVisibleTo(profile); };
        QCOMPARE(profile->appBar()->title(), u"Profilo Utente"_s);
        QCOMPARE(profile->barEditAction()->toolTip(), u"Modifica profilo"_s);
        QVERIFY(shown(profile->barEditAction()));
        QVERIFY(!shown(profile->barSaveAction()) && !shown(profile->barCancelAction()));
        QTest::mouseClick(profile->barEditAction(), Qt::LeftButton);
        QVERIFY(profile->isEditing());
        QVERIFY(!shown(profile->barEditAction()));
        QCOMPARE(profile->barSaveAction()->toolTip(), u"Salva profilo"_s);
        QCOMPARE(profile->barCancelAction()->toolTip(), u"Annulla modifiche"_s);
        // The spy is set up before the press so that it cannot miss the signal of the reload that
        // cancelling starts.
        QSignalSpy reloaded(profile, &ProfilePage::loadFinished);
        QTest::mouseClick(profile->barCancelAction(), Qt::LeftButton);
        QVERIFY(!profile->isEditing());
        // Editing resumes only after the reload has ended; otherwise the arriving record could
        // overwrite the new input.
        QTRY_COMPARE(reloaded.size(), 1);
        profile->enterEditMode();
        profile->licenceSwitch()->setChecked(true);
        // The caption is searched among all labels of the page, and a hidden one does not count,
        // because the text must be visible once the licence is switched on.
        bool captioned = false;
        for (const QLabel *label : profile->findChildren<QLabel *>())
            captioned = captioned || (label->text() == u"Tipo di patente" && label->isVisibleTo(profile));
        QVERIFY(captioned);
        profile->field(u"cityField"_s)->setText(u"Asti"_s);
        QTest::mouseClick(profile->barSaveAction(), Qt::LeftButton);
        // These checks stand directly after the click, with no polling between, because the busy
        // state lasts only until the save is answered from the event loop.
        QVERIFY(profile->isBusy());
        QVERIFY(shown(profile->barSpinner()));
        QVERIFY(!shown(profile->barSaveAction()) && !shown(profile->barCancelAction()));
        QTRY_COMPARE(profile->successText(), u"Profilo aggiornato con successo."_s);
        QVERIFY(!shown(profile->barSpinner()));
        QVERIFY(shown(profile->barEditAction()));
        QCOMPARE(app.readAsServer(u"users/"_s % worker.uid)->value(u"city"_s).toString(), u"Asti"_s);
    }

    // The photo is stored, the page lives on (the picked file and the upload's argument were
    // once destroyed twice).
    void ownProfilePhotoIsUploaded()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        const User worker = app.signIn(kWorker);
        window.navigator.pushNamed(u"/profile"_s);
        ProfilePage *profile = nullptr;
        QTRY_VERIFY((profile = window.page<ProfilePage>()));
        QTRY_VERIFY(!profile->isLoading());
        profile->enterEditMode();
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // The picker hands out this file when the page asks for one, so no file dialog opens. It
        // has to be set before the camera button is pressed.
        window.picker.next = TestFilePicker::file(u"ritratto-con-un-nome-lungo.png"_s,
                                                  TestFilePicker::encoded(picture), u"image/png"_s);
        QSignalSpy finished(profile, &ProfilePage::photoFinished);
        QTest::mouseClick(profile->cameraButton(), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(snackText(profile), u"Foto profilo aggiornata!"_s);
        const QString url = app.readAsServer(u"users/"_s % worker.uid)->value(u"photoUrl"_s).toString();
        // The photo's address must contain the user's uid; on failure the address itself is
        // printed.
        QVERIFY2(url.contains(worker.uid), qPrintable(url));
        QVERIFY(!profile->isBusy());
    }

    // One bound on every road: the own profile page refuses what the administrator's form and the
    // server would, with the field's Italian label, and stores nothing.
    void ownProfileRefusesAnOverlongCity()
    {
        AppFixture app;
        seedCompany(app);
        Window window(app);
        const User worker = app.signIn(kWorker);
        window.navigator.pushNamed(u"/profile"_s);
        ProfilePage *profile = nullptr;
        QTRY_VERIFY((profile = window.page<ProfilePage>()));
        QTRY_VERIFY(!profile->isLoading());
        profile->enterEditMode();
        // With 3006 characters the city is far above the 500 that the message names.
        profile->field(u"cityField"_s)->setText(QString(3006, u'x'));
        QTest::mouseClick(profile->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!profile->isBusy());
        QTRY_COMPARE(snackText(profile),
                     u"Errore salvataggio profilo: Il campo Città è troppo lungo (al massimo 500 caratteri)."_s);
        // The seeded worker has no city, so the missing key proves that nothing was written, not
        // even a shortened text.
        QVERIFY(!app.readAsServer(u"users/"_s % worker.uid)->contains(u"city"_s));
    }

    void ownProfileWithoutACompanyOffersNoSave()
    {
        AppFixture app;
        // Creates a bare account instead of a member; the record written next has a name and a
        // city but no company id.
        const QString uid = app.createAccount(u"solo@mail.example"_s);
        app.setAsServer(u"users/"_s % uid, {{u"name"_s, u"Solo"_s}, {u"city"_s, u"Roma"_s}});
        Window window(app);
        app.signIn(u"solo@mail.example"_s);
        window.navigator.pushNamed(u"/profile"_s);
        ProfilePage *profile = nullptr;
        QTRY_VERIFY((profile = window.page<ProfilePage>()));
        QTRY_VERIFY(!profile->isLoading());
        QCOMPARE(profile->errorText(), u"Errore caricamento profilo: Il tuo account non è associato a nessuna azienda."_s);
        QVERIFY(!profile->editButton()->isVisibleTo(profile));
        QVERIFY(!profile->saveButton()->isVisibleTo(profile));
        QVERIFY(!profile->barEditAction()->isVisibleTo(profile));
        // Calls the save directly, past the hidden buttons. The page could not read the profile,
        // so a save that went through would replace "Roma" with what the unfilled form holds.
        profile->saveProfile();
        QTRY_VERIFY(!profile->isBusy());
        QCOMPARE(app.readAsServer(u"users/"_s % uid)->value(u"city"_s).toString(), u"Roma"_s);
    }
};

// The pages are widgets, so this main function creates a full QApplication.
QTEST_MAIN(TestInvitePages)
#include "tst_invite_pages.moc"
