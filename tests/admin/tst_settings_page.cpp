// The settings page with its drawer order and role privileges sections, and the company details
// page, in a window of the program on the embedded backend with its access rules.
#include "admin/certificates_section.h"
#include "admin/company_details_page.h"
#include "admin/drawer_order_section.h"
#include "ui/busy_button.h"
#include "ui/form_field.h"
#include "admin/role_privileges_section.h"
#include "admin/setting_tile.h"
#include "admin/settings_page.h"
#include "admin_window.h"
#include "support/contrast.h"
#include "support/remote_page_window.h"
#include "support/theme_switch.h"
#include "backend/files.h"
#include "domain/admin/admin_tests.h"
#include "domain/company/app_theme.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/language_provider.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/icon_picker_dialog.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

// Drives the settings page and the company details page through their widgets, as a user would,
// and checks the outcome both on screen and in the backend. Each test starts on a fresh fixture
// holding company A and one role. Most tests add stored fields as the server, then call openAs,
// which creates a member, signs in and opens the page, so anything the first load should find has
// to be stored before that call. Results are then read from snack bars and dialogs and from
// documents read back as the server. The last test instead runs against a remote server that is
// cut off and restarted.
class TestSettingsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void unsavedDrawerOrderSurvivesProviderChanges();
    void labelsFollowTheLanguageAtOnce();
    void employeeSeesNoAdministration();
    void changedPrivilegesAreWrittenSorted();
    void certificateIsAddedEditedAndDeleted();
    void addingACertificateKeepsThePageWhereItIs();
    void invalidValidityWritesNothing_data();
    void invalidValidityWritesNothing();
    void colourDialogMarksTheChosenColour();
    void unknownIconKeyIsKeptOnSave();
    void employeeSeesTheCatalogueOnly();
    void companyDetailsShowTheStoredPhone();
    void companyDetailsAreSavedTrimmed();
    void companyDetailsNeedTheRightToSave();
    void aWideLogoIsShownWhole_data();
    void aWideLogoIsShownWhole();
    void uploadLogoIconReadsInBothThemes_data();
    void uploadLogoIconReadsInBothThemes();
    void themeLabelsShowWhole_data();
    void themeLabelsShowWhole();
    void chosenThemeFollowsAThemeSwitch_data();
    void chosenThemeFollowsAThemeSwitch();
    void administrationIconsReadInBothThemes_data();
    void administrationIconsReadInBothThemes();
    void rightsReturnWithTheServer_data();
    void rightsReturnWithTheServer();

private:
    void openAs(const QString &email, const QVariantMap &fields, const QString &route,
                const QVariantMap &claims = {});
    SettingsPage *settingsPage() const { return m_window->page<SettingsPage>(); }
    CompanyDetailsPage *detailsPage() const { return m_window->page<CompanyDetailsPage>(); }
    CompanySettingsProvider &settings() const { return m_window->context.holder<CompanySettingsProvider>(); }
    // Gives an empty string while no snack bar is shown, so it can be polled until the expected
    // message arrives.
    QString snackText() const;
    CertificatesSection *certificates() const { return settingsPage()->certificatesSection(); }
    void openCertificatesAsAdmin(const QVariantList &stored = {});
    void chooseFirstIcon();
    QVariantList storedCertificates() const;

    // Declared before the window, so that even without cleanup() the window, which uses this
    // fixture's backend, would be destroyed first.
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<AdminWindow> m_window;
};

void TestSettingsPage::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->setAsServer(u"companies/A"_s, {{u"name"_s, u"Alfa"_s}, {u"countryCode"_s, u"+39"_s}});
    // The permissions are stored out of alphabetical order on purpose for
    // changedPrivilegesAreWrittenSorted, which expects a save to sort them. The description is
    // blank but not empty.
    m_app->setAsServer(u"roles/tecnico"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Tecnico"_s},
                                            {u"description"_s, u"  "_s},
                                            {u"permissions"_s, QVariantList{u"reports.view"_s, u"calendar.view"_s}}});
}

void TestSettingsPage::cleanup()
{
    // The window goes first: it was built on the fixture's backend, which has to outlive it.
    m_window.reset();
    m_app.reset();
}

// Creates a member of company A with the given stored fields, signs in and opens the page of the
// route. With empty fields the member has no role and counts as a plain employee; claims are set
// only when some are given.
void TestSettingsPage::openAs(const QString &email, const QVariantMap &fields, const QString &route,
                              const QVariantMap &claims)
{
    // The settings tour, seen before, stays closed.
    QVariantMap user = fields;
    // Replaces any onboardingFlags the caller put into the fields.
    user.insert(u"onboardingFlags"_s, QVariantList{u"pageTours.settings"_s});
    const QString uid = m_app->createMember(u"A"_s, email, user);
    // The claims are set before signing in, so that the session starts with them.
    if (!claims.isEmpty())
        m_app->core().accounts().setCustomClaims(uid, claims);
    m_app->signIn(email);
    // The route is captured by value, because the window keeps the builder and may call it after
    // this method's parameters are gone.
    m_window = std::make_unique<AdminWindow>(*m_app->backend, m_app->dir.filePath(u"prefs.ini"_s), route,
                                             [route](AppContext &context) -> QWidget * {
                                                 if (route == u"/settings")
                                                     return new SettingsPage(context);
                                                 // Every route other than "/settings" opens the
                                                 // company details page.
                                                 return new CompanyDetailsPage(context);
                                             });
    // Waits for the company settings, so that tests can read the tiles at once. The user's rights
    // are answered separately, which is why the tests still poll for those.
    await(m_window->context.holder<CompanySettingsProvider>().loadCompanySettings());
}

// Joins all label texts of the snack bar found under the navigator, so a comparison matches only
// if the bar holds nothing but the message.
QString TestSettingsPage::snackText() const
{
    QWidget *bar = currentSnackBar(&m_window->navigator);
    return bar ? labelTexts(bar).join(u' ') : QString();
}

void TestSettingsPage::unsavedDrawerOrderSurvivesProviderChanges()
{
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/settings"_s);
    SettingsPage *page = settingsPage();
    // The answer has to be in before the routes are read, since the list checked below is the one
    // for somebody who is not a super administrator and so lacks "/feature-flags".
    QTRY_COMPARE(page->adminTests().superAdmin(), AdminTests::Answer::No);
    DrawerOrderSection *section = page->drawerOrderSection();
    QVERIFY(section);
    QVERIFY(section->isVisible());
    QVERIFY(!section->saveButton()->isEnabled());
    QVERIFY(!section->resetButton()->isEnabled());
    // Kept as the starting point: the dashboard is the first row and is the one moved below.
    const QStringList initial = section->shownRoutes();
    QCOMPARE(initial.first(), u"/dashboard"_s);
    QCOMPARE(initial.last(), u"/map-selection"_s);
    QVERIFY(!initial.contains(u"/feature-flags"_s));

    // The target counts positions before the row is taken out. Moving row 0 to 3 turns D, a, b, c
    // into a, b, D, c, so the dashboard ends at index 2.
    section->moveRow(0, 3);
    const QStringList moved = section->shownRoutes();
    QCOMPARE(moved.at(2), u"/dashboard"_s);
    QVERIFY(section->saveButton()->isEnabled());

    // Another administrator saves an order, and this page learns of it and of a new prefix.
    m_app->mergeAsServer(u"companies/A"_s, {{u"drawerOrder"_s, QVariantList{u"/settings"_s}}, {u"countryCode"_s, u"+41"_s}});
    // Loading by hand brings the other administrator's change to the page at a known moment, while
    // the local order is still unsaved.
    await(settings().loadCompanySettings());
    // The provider has the new order, so the unchanged rows checked below come from the section
    // keeping its own state and not from a missed update.
    QCOMPARE(settings().drawerOrder(), QStringList{u"/settings"_s});
    // The prefix tile does follow the change, which proves that the page was refreshed.
    QCOMPARE(page->countryCodeTile()->subtitle(), u"+41 - Svizzera"_s);
    // Compares pointers: the section must be the same object, because one built anew would have
    // lost the unsaved move.
    QCOMPARE(page->drawerOrderSection(), section);
    QCOMPARE(section->shownRoutes(), moved);
    QVERIFY(section->saveButton()->isEnabled());

    // The last save wins: the whole moved list replaces the single "/settings" entry stored in the
    // meantime.
    section->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Ordine del menu aggiornato."_s);
    // After the save the shown order equals the stored one, so there is nothing left to save.
    QTRY_VERIFY(!section->saveButton()->isEnabled());
    QCOMPARE(m_app->readAsServer(u"companies/A"_s)->value(u"drawerOrder"_s).toStringList(), moved);
    QCOMPARE(section->shownRoutes(), moved);
}

// The comparisons after each setLocale() do not poll, so the texts have to change within the call
// itself; a change that waited for the event loop would fail.
void TestSettingsPage::labelsFollowTheLanguageAtOnce()
{
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/settings"_s);
    SettingsPage *page = settingsPage();
    LanguageProvider &language = m_window->context.holder<LanguageProvider>();
    // Set explicitly, so that the Italian texts below do not depend on the language the program
    // starts in.
    language.setLocale(u"it"_s);
    QCOMPARE(page->appBar()->title(), u"Impostazioni"_s);
    QCOMPARE(page->countryCodeTile()->title(), u"Prefisso Nazionale"_s);
    // The theme buttons are indexed 0 for system, 1 for light and 2 for dark.
    QCOMPARE(page->themeButton(2)->text(), u"Scuro"_s);
    QCOMPARE(page->languageTile()->subtitle(), u"Italiano"_s);
    language.setLocale(u"de"_s);
    QCOMPARE(page->appBar()->title(), u"Einstellungen"_s);
    QCOMPARE(page->timezoneTile()->title(), u"Zeitzone"_s);
    QCOMPARE(page->themeButton(0)->text(), u"System"_s);
    QCOMPARE(page->languageTile()->subtitle(), u"Deutsch"_s);
    // The company seeded in init() has no time zone, so this is the value shown when none is
    // stored. Its place name stays the same in German.
    QCOMPARE(page->timezoneTile()->subtitle(), u"Europa (Roma) (UTC+01:00)"_s);
}

// An employee gets the page without its administration parts. The block and the logo are hidden
// widgets, while the drawer order section does not exist at all, hence the null check.
void TestSettingsPage::employeeSeesNoAdministration()
{
    openAs(u"anna@alfa.example"_s, {}, u"/settings"_s);
    SettingsPage *page = settingsPage();
    QTRY_COMPARE(page->adminTests().superAdmin(), AdminTests::Answer::No);
    QCOMPARE(page->adminTests().companyAdmin(), AdminTests::Answer::No);
    // isHidden() asks whether the widget itself was hidden, whereas isVisible() would also be
    // false because of a hidden parent.
    QVERIFY(page->administrationBlock()->isHidden());
    QVERIFY(page->logoBlock()->isHidden());
    QVERIFY(!page->drawerOrderSection());
    QVERIFY(!page->countryCodeTile()->isActive());
    QVERIFY(!page->timezoneTile()->isActive());
    QVERIFY(page->languageTile()->isActive());
    // An inactive tile has to ignore the click, so no dialog opens and the prefix stays as it was.
    page->countryCodeTile()->click();
    QVERIFY(!currentAppDialog(page));
    QCOMPARE(page->countryCodeTile()->subtitle(), u"+39 - Italia"_s);
}

void TestSettingsPage::changedPrivilegesAreWrittenSorted()
{
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/settings"_s);
    SettingsPage *page = settingsPage();
    QTRY_VERIFY(page->rolePrivilegesSection());
    RolePrivilegesSection *roles = page->rolePrivilegesSection();
    // The section can exist before its roles have been loaded, so the one seeded role is waited
    // for separately.
    QTRY_COMPARE(roles->roles().roles().size(), 1);
    // A copy, so it stays valid for the second dialog even if the list is reloaded in between.
    const Role role = roles->roles().roles().first();

    // Ticking a key and clearing it again is no change: nothing is written, nothing is said.
    roles->managePermissions(role);
    // The dialog is looked up without polling, so managePermissions() has to open it before it
    // returns.
    auto *dialog = qobject_cast<RolePermissionsDialog *>(currentAppDialog(page));
    QVERIFY(dialog);
    QCOMPARE(dialog->boxes().size(), 19);
    QVERIFY(dialog->boxFor(u"calendar.view"_s)->isChecked());
    dialog->boxFor(u"fuel.view"_s)->setChecked(true);
    dialog->boxFor(u"fuel.view"_s)->setChecked(false);
    dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_VERIFY(!currentAppDialog(page));
    QVERIFY(!currentSnackBar(page));

    roles->managePermissions(role);
    // Looked up again, because the pointer from above belongs to the dialog that has been closed.
    dialog = qobject_cast<RolePermissionsDialog *>(currentAppDialog(page));
    QVERIFY(dialog);
    dialog->boxFor(u"dashboard.view"_s)->setChecked(true);
    dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_COMPARE(snackText(), u"Privilegi aggiornati con successo."_s);
    // The role held reports.view and calendar.view in that order. Adding dashboard.view gives
    // calendar, dashboard, reports, so the whole list is sorted and the new key is not just
    // appended.
    QCOMPARE(m_app->readAsServer(u"roles/tecnico"_s)->value(u"permissions"_s).toStringList(),
             (QStringList{u"calendar.view"_s, u"dashboard.view"_s, u"reports.view"_s}));
    // The section's own list has to follow the write too, going from two permissions to three.
    QTRY_COMPARE(roles->roles().roles().first().permissions.size(), 3);
}

// Builds a certificate as it is stored in the company document. Without years the validityYears
// key is still there but holds no value, which stands for a certificate without a validity.
QVariantMap certificateEntry(const QString &id, const QString &name, const QString &iconKey, const QVariant &years = {})
{
    return {{u"id"_s, id}, {u"name"_s, name}, {u"iconKey"_s, iconKey}, {u"colorHex"_s, u"#43A047"_s},
            {u"validityYears"_s, years}};
}

// Stores the certificates before the page opens, so the first load already has them. With an empty
// list the field is left out of the company document altogether, which
// invalidValidityWritesNothing relies on.
void TestSettingsPage::openCertificatesAsAdmin(const QVariantList &stored)
{
    if (!stored.isEmpty())
        m_app->mergeAsServer(u"companies/A"_s, {{u"certificates"_s, stored}});
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/settings"_s);
    // The form appears once the administrator's right has been answered, so from here on a test
    // may use it.
    QTRY_VERIFY(certificates()->formBlock()->isVisible());
}

// Picks whichever icon comes first in the picker, so that tests needing a complete form do not
// depend on a particular key.
void TestSettingsPage::chooseFirstIcon()
{
    certificates()->iconButton()->click();
    IconPickerView *picker = nullptr;
    // The assignment is part of the polled expression, so each try looks for the dialog anew. The
    // second pair of parentheses marks it as intended.
    QTRY_VERIFY((picker = qobject_cast<IconPickerView *>(currentAppDialog(settingsPage()))));
    QTest::mouseClick(picker->cells().first(), Qt::LeftButton);
    QTRY_VERIFY(!currentAppDialog(settingsPage()));
    // The key is waited for on its own, as the form may receive it only after the dialog has gone.
    QTRY_VERIFY(certificates()->form().iconKey().has_value());
}

// Reads the company document as the server and not through the page or its provider, so it shows
// what was really written.
QVariantList TestSettingsPage::storedCertificates() const
{
    return m_app->readAsServer(u"companies/A"_s)->value(u"certificates"_s).toList();
}

void TestSettingsPage::certificateIsAddedEditedAndDeleted()
{
    // The existing entry has a validity of five years and the one added below has none, so both
    // kinds of row are covered.
    openCertificatesAsAdmin({certificateEntry(u"old"_s, u"Antincendio"_s, u"fireExtinguisher"_s, qint64(5))});
    CertificatesSection *section = certificates();
    QCOMPARE(section->rows().size(), 1);
    QCOMPARE(section->formTitle()->text(), u"Nuovo attestato"_s);
    QCOMPARE(section->saveButton()->text(), u"Salva"_s);
    // The spaces at both ends must be gone in the stored name.
    section->nameField()->setText(u"  Primo soccorso  "_s);
    chooseFirstIcon();
    // Read before saving, since a successful save clears the form.
    const QString key = *section->form().iconKey();
    section->saveButton()->click();
    // While the write runs the buttons, the validity field and the rows wait.
    QVERIFY(section->isBusy());
    QVERIFY(!section->validityField()->isEnabled());
    QVERIFY(!section->rows().first()->isEnabled());
    // The message marks the end of the write; the checks after it no longer need to poll.
    QTRY_COMPARE(snackText(), u"Attestato aggiunto."_s);
    QVERIFY(!section->isBusy());
    QVERIFY(section->rows().first()->isEnabled());
    QVERIFY(section->nameField()->text().isEmpty());
    QVariantList stored = storedCertificates();
    QCOMPARE(stored.size(), 2);
    // A new certificate is appended, so it sits behind the old one at index 1.
    const QVariantMap added = stored.at(1).toMap();
    QCOMPARE(added.value(u"name"_s).toString(), u"Primo soccorso"_s);
    QCOMPARE(added.value(u"iconKey"_s).toString(), key);
    // No colour was chosen, so this is the form's default.
    QCOMPARE(added.value(u"colorHex"_s).toString(), u"#2196F3"_s);
    QVERIFY(!added.value(u"validityYears"_s).isValid());
    // The page gives the new entry an id of its own; parsing something that is not a UUID would
    // give a null one.
    QVERIFY(!QUuid::fromString(added.value(u"id"_s).toString()).isNull());
    QCOMPARE(section->chips().size(), 2);
    QCOMPARE(section->rows().size(), 2);
    // The validity line is left out for an entry without years, not shown empty.
    QVERIFY(!section->rows().at(1)->findChild<QLabel *>(u"validityLine"_s));
    QVERIFY(section->rows().at(0)->findChild<QLabel *>(u"validityLine"_s));

    // A tap on the first row edits it; the edit keeps its place.
    QTest::mouseClick(section->rows().first(), Qt::LeftButton, {}, QPoint(60, 10));
    QCOMPARE(section->formTitle()->text(), u"Modifica attestato"_s);
    QCOMPARE(section->saveButton()->text(), u"Aggiorna"_s);
    QVERIFY(section->cancelEditButton()->isVisible());
    QCOMPARE(section->nameField()->text(), u"Antincendio"_s);
    QCOMPARE(section->validityField()->text(), u"5"_s);
    section->validityField()->setText(u"2"_s);
    section->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Attestato aggiornato."_s);
    stored = storedCertificates();
    // The same id at the same index shows that the entry was changed in place, not deleted and
    // appended again.
    QCOMPARE(stored.at(0).toMap().value(u"id"_s).toString(), u"old"_s);
    QCOMPARE(stored.at(0).toMap().value(u"validityYears"_s).toLongLong(), 2);
    QCOMPARE(section->formTitle()->text(), u"Nuovo attestato"_s);

    // Deleting the entry being edited clears the form as well; "Annulla" deletes nothing.
    QTest::mouseClick(section->rows().first(), Qt::LeftButton, {}, QPoint(60, 10));
    // Cancelling comes first. If it deleted the entry, "Primo soccorso" would move up to the first
    // row and the question checked in the second round would name the wrong certificate.
    for (const QString &answer : {u"cancelButton"_s, u"confirmButton"_s}) {
        section->rows().first()->findChild<QToolButton *>(u"deleteCertificate"_s)->click();
        QWidget *confirm = nullptr;
        QTRY_VERIFY((confirm = currentAppDialog(settingsPage())));
        QVERIFY(labelTexts(confirm).contains(u"Vuoi eliminare definitivamente \"Antincendio\"?"_s));
        confirm->findChild<QPushButton *>(answer)->click();
        QTRY_VERIFY(!currentAppDialog(settingsPage()));
    }
    // The message of the earlier update may still be showing, so the new text is polled for.
    QTRY_COMPARE(snackText(), u"Attestato eliminato."_s);
    QCOMPARE(storedCertificates().size(), 1);
    // Only the certificate added at the start is left, both stored and on the page.
    QCOMPARE(section->rows().size(), 1);
    QVERIFY(!section->form().isEditing());
    QVERIFY(section->nameField()->text().isEmpty());
}

// The save button, disabled while it has the focus, once handed the focus on to the drawer order
// list, and the page's scroll area jumped there.
void TestSettingsPage::addingACertificateKeepsThePageWhereItIs()
{
    openCertificatesAsAdmin({certificateEntry(u"old"_s, u"Antincendio"_s, u"fireExtinguisher"_s, qint64(5))});
    m_window->navigator.resize(1366, 850);
    m_window->navigator.activateWindow();
    // Qt moves the keyboard focus only within an active window. Without this wait the focus might
    // never be handed on, and the test would pass without testing anything.
    QVERIFY(QTest::qWaitForWindowActive(&m_window->navigator));
    CertificatesSection *section = certificates();
    QScrollArea *scroll = nullptr;
    // Climbs from the section to the nearest scroll area around it and stops there; if there is
    // none, the pointer stays null and the next check fails.
    for (QWidget *above = section->parentWidget(); above && !scroll; above = above->parentWidget())
        scroll = qobject_cast<QScrollArea *>(above);
    QVERIFY(scroll);
    section->nameField()->setText(u"Carrellista"_s);
    chooseFirstIcon();
    scroll->ensureWidgetVisible(section->saveButton());
    const int position = scroll->verticalScrollBar()->value();
    // At position 0 a jump to the top could not be noticed, so the page has to be scrolled down
    // before saving.
    QVERIFY(position > 0);
    // Makes sure that the focus is on the button at the moment saving disables it, which is the
    // situation under test.
    section->saveButton()->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(section->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(snackText(), u"Attestato aggiunto."_s);
    QCOMPARE(scroll->verticalScrollBar()->value(), position);
}

// Zero and a negative number can be read but are not above zero; the word is not a number at all.
// All three must lead to the same message.
void TestSettingsPage::invalidValidityWritesNothing_data()
{
    QTest::addColumn<QString>("validity");
    QTest::newRow("zero") << u"0"_s;
    QTest::newRow("negative") << u"-3"_s;
    QTest::newRow("word") << u"tre"_s;
}

void TestSettingsPage::invalidValidityWritesNothing()
{
    QFETCH(QString, validity);
    openCertificatesAsAdmin();
    CertificatesSection *section = certificates();
    section->nameField()->setText(u"Corso"_s);
    chooseFirstIcon();
    section->validityField()->setText(validity);
    section->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Inserisci un numero di anni valido (maggiore di zero)."_s);
    // The field is missing altogether, so not even an empty list was written.
    QVERIFY(!m_app->readAsServer(u"companies/A"_s)->contains(u"certificates"_s));
    // The rejected input stays in the form, so the user can correct it without typing everything
    // again.
    QCOMPARE(section->nameField()->text(), u"Corso"_s);
    QCOMPARE(section->validityField()->text(), validity);
}

void TestSettingsPage::colourDialogMarksTheChosenColour()
{
    openCertificatesAsAdmin();
    CertificatesSection *section = certificates();
    section->colorButton()->click();
    CertificateColorPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = qobject_cast<CertificateColorPickerDialog *>(currentAppDialog(settingsPage()))));
    QList<ColorSwatch *> swatches = dialog->swatches();
    // The default colour is not among the 19 the dialog offers by itself, so it is put in front as
    // an extra, marked swatch: 1 + 19 = 20.
    QCOMPARE(swatches.size(), 20);
    QCOMPARE(swatches.first()->color(), QColor(0xFF2196F3));
    QVERIFY(swatches.first()->isMarked());
    // A click on a swatch is enough to choose it; no button has to confirm.
    QTest::mouseClick(swatches.at(3), Qt::LeftButton);
    QTRY_COMPARE(section->form().colorHex(), u"#3949AB"_s);

    section->colorButton()->click();
    QTRY_VERIFY((dialog = qobject_cast<CertificateColorPickerDialog *>(currentAppDialog(settingsPage()))));
    swatches = dialog->swatches();
    // The chosen colour is one of the dialog's own, so the extra swatch is gone. That leaves 19
    // and moves the colour from index 3 to index 2.
    QCOMPARE(swatches.size(), 19);
    QVERIFY(swatches.at(2)->isMarked());
    // Exactly one swatch may be marked, so the mark has left the former colour.
    QCOMPARE(std::count_if(swatches.cbegin(), swatches.cend(), [](ColorSwatch *s) { return s->isMarked(); }), 1);
    dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
    QTRY_VERIFY(!currentAppDialog(settingsPage()));
    QCOMPARE(section->form().colorHex(), u"#3949AB"_s);
}

// A stored icon key that the program has no icon for must survive an edit of another field.
void TestSettingsPage::unknownIconKeyIsKeptOnSave()
{
    openCertificatesAsAdmin({certificateEntry(u"x"_s, u"Vecchio corso"_s, u"retiredIcon"_s)});
    CertificatesSection *section = certificates();
    // With no icon to draw, the row shows the key itself as text.
    QVERIFY(labelTexts(section->rows().first()).contains(u"retiredIcon"_s));
    section->rows().first()->findChild<QToolButton *>(u"editCertificate"_s)->click();
    // The button looks as if no icon had been chosen, yet saving must neither ask for one nor drop
    // the stored key.
    QCOMPARE(section->iconButton()->text(), u"Seleziona icona"_s);
    section->nameField()->setText(u"Corso rinnovato"_s);
    section->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Attestato aggiornato."_s);
    const QVariantMap saved = storedCertificates().first().toMap();
    QCOMPARE(saved.value(u"iconKey"_s).toString(), u"retiredIcon"_s);
    QCOMPARE(saved.value(u"name"_s).toString(), u"Corso rinnovato"_s);
}

// Without the right to manage, a user still sees the chips and rows of all certificates, including
// one with an unknown icon, but has no way to change them.
void TestSettingsPage::employeeSeesTheCatalogueOnly()
{
    m_app->mergeAsServer(u"companies/A"_s, {{u"certificates"_s, QVariantList{
        certificateEntry(u"a"_s, u"Antincendio"_s, u"fireExtinguisher"_s, qint64(5)),
        certificateEntry(u"b"_s, u"Primo soccorso"_s, u"retiredIcon"_s)}}});
    openAs(u"anna@alfa.example"_s, {}, u"/settings"_s);
    QTRY_COMPARE(settingsPage()->adminTests().companyAdmin(), AdminTests::Answer::No);
    CertificatesSection *section = certificates();
    QVERIFY(section->isVisible());
    QCOMPARE(section->chips().size(), 2);
    QCOMPARE(section->rows().size(), 2);
    QVERIFY(section->formBlock()->isHidden());
    QVERIFY(section->findChildren<QToolButton *>(u"editCertificate"_s).isEmpty());
    // For an administrator the same click starts an edit; here it must do nothing.
    QTest::mouseClick(section->rows().first(), Qt::LeftButton, {}, QPoint(60, 10));
    QVERIFY(!section->form().isEditing());
}

// The stored phone has another calling code than the company, +41 against +39. The page has to
// split "+41 44 123 45 67" into the prefix "+41" and the number "44 123 45 67" by the phone
// itself.
void TestSettingsPage::companyDetailsShowTheStoredPhone()
{
    m_app->mergeAsServer(u"companies/A"_s, {{u"phone"_s, u"+41 44 123 45 67"_s}, {u"email"_s, u"info@alfa.example"_s}});
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/company-details"_s);
    CompanyDetailsPage *page = detailsPage();
    QTRY_VERIFY(!page->isLoading());
    // Loading the details and answering the right are separate, so both are waited for before the
    // fields and buttons are checked.
    QTRY_VERIFY(page->mayManage());
    QCOMPARE(page->nameField()->text(), u"Alfa"_s);
    QCOMPARE(page->phoneField()->text(), u"44 123 45 67"_s);
    QCOMPARE(page->prefixBox()->text(), u"+41"_s);
    QCOMPARE(page->emailField()->text(), u"info@alfa.example"_s);
    // The company's own calling code stays what it is.
    QCOMPARE(settings().countryCode(), std::optional<QString>(u"+39"_s));
    QVERIFY(page->prefixBox()->isEnabled());
    QVERIFY(page->saveButton()->isEnabled());
}

void TestSettingsPage::companyDetailsAreSavedTrimmed()
{
    // The logo address is stored first to show that saving the text fields leaves it in place.
    m_app->mergeAsServer(u"companies/A"_s, {{u"logoUrl"_s, u"https://x.example/logo.png"_s}});
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/company-details"_s);
    CompanyDetailsPage *page = detailsPage();
    QTRY_VERIFY(!page->isLoading());
    QTRY_VERIFY(page->saveButton()->isEnabled());
    page->nameField()->setText(u"  Alfa Impianti srl "_s);
    // Only the ends are trimmed; the line break inside the address has to stay.
    page->addressField()->setPlainText(u" Via Roma 1\nMilano \n"_s);
    page->phoneField()->setText(u" 02 123 456 "_s);
    page->websiteField()->setText(u" www.alfa.example "_s);
    page->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Dettagli aziendali salvati con successo!"_s);
    QTRY_VERIFY(!page->isLoading());
    const QVariantMap stored = *m_app->readAsServer(u"companies/A"_s);
    QCOMPARE(stored.value(u"name"_s).toString(), u"Alfa Impianti srl"_s);
    QCOMPARE(stored.value(u"address"_s).toString(), u"Via Roma 1\nMilano"_s);
    // No phone was stored, so the prefix comes from the company's calling code. "+39", a space and
    // the trimmed number give "+39 02 123 456".
    QCOMPARE(stored.value(u"phone"_s).toString(), u"+39 02 123 456"_s);
    QCOMPARE(stored.value(u"website"_s).toString(), u"www.alfa.example"_s);
    // Passes for a missing field as well as for an empty one, since both read as an empty string.
    QCOMPARE(stored.value(u"email"_s).toString(), QString());
    QCOMPARE(stored.value(u"logoUrl"_s).toString(), u"https://x.example/logo.png"_s);
    // After the save the field again shows the number without its prefix.
    QCOMPARE(page->phoneField()->text(), u"02 123 456"_s);
    QCOMPARE(page->errorText(), QString());
    // The provider has the new name without being reloaded by the test, so other parts of the
    // program that read it are up to date.
    QCOMPARE(settings().companyName(), std::optional<QString>(u"Alfa Impianti srl"_s));
}

void TestSettingsPage::companyDetailsNeedTheRightToSave()
{
    openAs(u"anna@alfa.example"_s, {}, u"/company-details"_s);
    CompanyDetailsPage *page = detailsPage();
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->nameField()->text(), u"Alfa"_s);
    QVERIFY(!page->mayManage());
    QVERIFY(!page->saveButton()->isEnabled());
    QVERIFY(!page->prefixBox()->isEnabled());
    // The backend refuses the write all the same.
    page->nameField()->setText(u"Beta"_s);
    // Called directly, because a click on the disabled button would not reach the save at all.
    page->saveCompanyDetails();
    // Only the beginning is compared, as the rest is the backend's own reason.
    QTRY_VERIFY(page->errorText().startsWith(u"Errore nel salvataggio dei dettagli aziendali: "_s));
    QCOMPARE(m_app->readAsServer(u"companies/A"_s)->value(u"name"_s).toString(), u"Alfa"_s);
    // The typed name stays in the field although nothing was stored.
    QCOMPARE(page->nameField()->text(), u"Beta"_s);
}

void TestSettingsPage::aWideLogoIsShownWhole_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("inAFrame");
    QTest::newRow("settings") << u"/settings"_s << false;
    QTest::newRow("company details") << u"/company-details"_s << true;
}

// A logo four times as wide as it is high fits its place whole, scaled down to the place's width
// with its proportions kept, as the drawer and the dashboard show it.
void TestSettingsPage::aWideLogoIsShownWhole()
{
    QFETCH(QString, route);
    QFETCH(bool, inAFrame);
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, route, {{u"isSuperAdmin"_s, true}});
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // Paints the 20 columns at the right edge, 380 to 399, blue on the red picture. A logo cropped
    // there would lose the stripe.
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 100; ++y)
            wide.setPixelColor(399 - x, y, Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(wide.save(&buffer, "PNG"));
    const QString url = await(m_app->backend->files().put(u"companies/A/logo/wide.png"_s, png, u"image/png"_s));
    m_app->mergeAsServer(u"companies/A"_s, {{u"logoUrl"_s, url}});
    // The logo is stored after the page was opened, so the provider has to be told to load it.
    await(m_window->context.holder<CompanyLogoProvider>().loadCompanyLogo());

    QWidget *place = route == u"/settings"_s ? settingsPage()->logoBlock()
                                             : detailsPage()->findChild<QWidget *>(u"logoSection"_s);
    QVERIFY(place);
    NetworkImageLabel *logo = place->findChild<NetworkImageLabel *>();
    QVERIFY(logo);
    // The picture is fetched asynchronously, so both the visible label and its loaded state are
    // waited for.
    QTRY_VERIFY(logo->isVisible() && logo->state() == NetworkImageLabel::State::Loaded);
    const QPixmap shown = logo->pixmap();
    // The size in logical pixels, to compare with the label's width. At a device pixel ratio of 2,
    // a pixmap 600 pixels wide counts as 300.
    const QSizeF size = shown.deviceIndependentSize();
    QVERIFY2(size.width() <= logo->width(), qPrintable(u"%1 > %2"_s.arg(size.width()).arg(logo->width())));
    // Together with the check above, the picture fills the label's width to within one pixel lost
    // in rounding.
    QVERIFY(size.width() >= logo->width() - 1);
    // The source is 400 by 100. Shown 300 wide it has to be 75 high; the tolerance allows for a
    // height rounded to whole pixels.
    QVERIFY(qAbs(size.width() / size.height() - 4.0) < 0.1);
    // Its right edge, blue, is inside the picture shown.
    const QImage image = shown.toImage();
    // Here real image pixels count, so the image's own width is used. The stripe takes a twentieth
    // of the width, 15 pixels out of 300, so the last column but one lies well inside it.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() / 2), QColor(Qt::blue));
    if (!inAFrame)
        return;
    // In its frame it sits in the middle.
    const QRect drawn = QStyle::alignedRect(logo->layoutDirection(), logo->alignment(), size.toSize(), logo->rect());
    const QPoint centre = logo->mapTo(place, drawn.center());
    // The frame is the logo's grandparent. Both centres are mapped to the section, so they can be
    // compared in the same coordinates, with one pixel allowed for rounding.
    QWidget *frame = logo->parentWidget()->parentWidget();
    QVERIFY2(qAbs(centre.x() - frame->mapTo(place, frame->rect().center()).x()) <= 1,
             qPrintable(u"%1"_s.arg(centre.x())));
}

// The generated main() needs only the class declaration, so it may stand before the remaining
// definitions.
QTEST_MAIN(TestSettingsPage)
void TestSettingsPage::uploadLogoIconReadsInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The icon is part of the control: 3:1 with the button it sits on, in the theme switched to.
void TestSettingsPage::uploadLogoIconReadsInBothThemes()
{
    QFETCH(bool, dark);
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/company-details"_s);
    CompanyDetailsPage *page = detailsPage();
    const QPalette palette = (dark ? darkBaseTheme() : lightBaseTheme()).palette();
    // The page was built in another palette, so the icon has to be drawn again when the palette
    // changes.
    page->setPalette(palette);
    const QColor strokes = strokeColour(page->uploadLogoButton()->icon().pixmap(24, 24).toImage());
    // Nearly transparent strokes would make the contrast measured below meaningless.
    QVERIFY(strokes.alpha() > 200);
    QVERIFY2(test::contrast(strokes, palette.color(QPalette::Button)) >= 3.0, qPrintable(strokes.name()));
}

void TestSettingsPage::themeLabelsShowWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("chosen");
    // Two languages at a wide and a narrow window, each with all three buttons chosen in turn,
    // make 12 rows, named for example "it 600 dark".
    const std::pair<QString, int> places[] = {{u"en"_s, 1366}, {u"en"_s, 600}, {u"it"_s, 1366}, {u"it"_s, 600}};
    for (const auto &[language, width] : places) {
        const QByteArray place = language.toLatin1() + ' ' + QByteArray::number(width);
        QTest::addRow("%s system", place.constData()) << language << width << 0;
        QTest::addRow("%s light", place.constData()) << language << width << 1;
        QTest::addRow("%s dark", place.constData()) << language << width << 2;
    }
}

// The chosen button's label is drawn bold: in that font, as in the plain one of the others, it
// fits between the button's padding, so no letter is cut off at either end.
void TestSettingsPage::themeLabelsShowWhole()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(int, chosen);
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/settings"_s);
    m_window->context.holder<LanguageProvider>().setLocale(language);
    m_window->navigator.resize(width, 850);
    SettingsPage *page = settingsPage();
    page->themeButton(chosen)->click();
    QTRY_VERIFY(page->themeButton(chosen)->isChecked());
    for (int index = 0; index < 3; ++index) {
        auto *button = qobject_cast<QPushButton *>(page->themeButton(index));
        QVERIFY(button);
        // The width is only final once the layout has run for the new window size and language.
        QTRY_VERIFY(button->width() > 0 && button->isVisible());
        QFont drawn = button->font();
        // Sets the weight on a copy of the font, so the chosen label is measured in bold whether
        // or not the button's own font says so.
        drawn.setBold(index == chosen);
        QStyleOptionButton option;
        // The option is put together by hand, because the button's initStyleOption() is protected.
        // initFrom() knows nothing of the checked state, so that is added below.
        option.initFrom(button);
        option.text = button->text();
        if (button->isChecked())
            option.state |= QStyle::State_On;
        // The area the style leaves for the label once border and padding are taken off.
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int needed = QFontMetrics(drawn).horizontalAdvance(button->text());
        QVERIFY2(needed <= contents.width(),
                 qPrintable(u"%1: %2 > %3"_s.arg(button->text()).arg(needed).arg(contents.width())));
        // Guards the measure itself: a contents area reaching beyond the button would let a cut
        // label pass.
        QVERIFY(button->rect().contains(contents));
    }
}

void TestSettingsPage::chosenThemeFollowsAThemeSwitch_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::newRow("light to dark") << true;
    QTest::newRow("dark to light") << false;
}

// The buttons are filled with the colours of the theme shown, not those the page was built in:
// the chosen one with the primary colour, the others with the button colour.
void TestSettingsPage::chosenThemeFollowsAThemeSwitch()
{
    QFETCH(bool, toDark);
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/settings"_s);
    SettingsPage *page = settingsPage();
    const QPalette before = (toDark ? lightBaseTheme() : darkBaseTheme()).palette();
    const QPalette shown = (toDark ? darkBaseTheme() : lightBaseTheme()).palette();
    page->setPalette(before);
    // Without a stored preference the system button is the chosen one. Waiting for it makes sure
    // the page is fully shown in the first theme before the switch.
    QTRY_VERIFY(page->themeButton(0)->isChecked() && page->themeButton(0)->isVisible());
    page->setPalette(shown);
    // Adds up the differences of the three channels: (0, 0, 0) and (10, 20, 30) are 60 apart.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (int index = 0; index < 3; ++index) {
        QAbstractButton *button = page->themeButton(index);
        const QImage drawn = button->grab().toImage();
        // Five pixels in from the left at half height, so the sample is taken beside the label and
        // not on a letter.
        const QColor fill = drawn.pixelColor(5, drawn.height() / 2);
        const QPalette::ColorRole role = button->isChecked() ? QPalette::Highlight : QPalette::Button;
        // Asks only that the fill is nearer to the new theme's colour than to the old one's, so a
        // style that shades the fill slightly still passes.
        QVERIFY2(distance(fill, shown.color(role)) < distance(fill, before.color(role)),
                 qPrintable(button->text() % u' ' % fill.name()));
    }
}

void TestSettingsPage::administrationIconsReadInBothThemes_data()
{
    // The shared rows supply the two columns fetched below: the theme shown first and the one
    // switched to.
    addThemeSwitchRows();
}

// The icons of the drawer order's save button and of a role's privileges button: 3:1 with the
// button they sit on, in the theme switched to.
void TestSettingsPage::administrationIconsReadInBothThemes()
{
    QFETCH(bool, firstDark);
    QFETCH(bool, dark);
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}}, u"/settings"_s);
    SettingsPage *page = settingsPage();
    QTRY_VERIFY(page->drawerOrderSection() && page->rolePrivilegesSection());
    // The button belongs to a role's row, so it is there only after the roles have been loaded,
    // later than the section itself.
    QTRY_VERIFY(page->rolePrivilegesSection()->findChild<QPushButton *>(u"managePermissionsButton"_s));
    // Returns the palette of the theme ended in, against which the icons are measured.
    const QPalette palette = switchThemes(page, firstDark, dark);
    const QList<QAbstractButton *> buttons{
        page->drawerOrderSection()->saveButton(),
        page->rolePrivilegesSection()->findChild<QPushButton *>(u"managePermissionsButton"_s)};
    for (QAbstractButton *button : buttons) {
        const QColor strokes = strokeColour(button->icon().pixmap(24, 24).toImage());
        QVERIFY2(strokes.alpha() > 200, qPrintable(button->objectName()));
        QVERIFY2(contrast(strokes, palette.color(QPalette::Button)) >= 3.0,
                 qPrintable(button->objectName() % u' ' % strokes.name()));
    }
}

// The administrator opens the page while the server is away: the right asked then is refused
// for want of an answer, and asked again once the server is back.
void TestSettingsPage::rightsReturnWithTheServer_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("settings") << u"/settings"_s;
    QTest::newRow("company details") << u"/company-details"_s;
}

// The page is never reopened after the outage, so it has to ask for the right again by itself.
void TestSettingsPage::rightsReturnWithTheServer()
{
    QFETCH(QString, route);
    RemotePageWindow remote([](AppContext &context, const RouteSettings &settings) -> QWidget * {
        if (settings.name == u"/settings")
            return new SettingsPage(context);
        return new CompanyDetailsPage(context);
    });
    // The connection is cut before the page is pushed, so that its very first question goes
    // unanswered.
    QVERIFY(remote.cutOff());
    remote.window->navigator.pushNamed(route);
    // Looks the page up on every call and gives false while there is none, so it can be polled as
    // it is.
    const auto mayManage = [&remote, &route] {
        if (route == u"/settings") {
            const SettingsPage *page = remote.window->page<SettingsPage>();
            return page && page->adminTests().isCompanyAdmin();
        }
        const CompanyDetailsPage *page = remote.window->page<CompanyDetailsPage>();
        return page && page->mayManage();
    };
    if (route == u"/settings") {
        QTRY_VERIFY(remote.window->page<SettingsPage>());
        // Waits for a definite No. Otherwise the check below could pass merely because the
        // question was still open.
        QTRY_COMPARE(remote.window->page<SettingsPage>()->adminTests().companyAdmin(), AdminTests::Answer::No);
    } else {
        QTRY_VERIFY(remote.window->page<CompanyDetailsPage>());
        QTRY_VERIFY(!remote.window->page<CompanyDetailsPage>()->isLoading());
    }
    QVERIFY(!mayManage());

    remote.server.restart();
    // Allows 15 seconds, more than the 5 that QTest waits by default, as the client first has to
    // find the restarted server.
    QTRY_VERIFY_WITH_TIMEOUT(mayManage(), 15000);
    if (route == u"/settings") {
        const SettingsPage *page = remote.window->page<SettingsPage>();
        // The parts of the page that depend on the right have to come back as well, not only the
        // answer.
        QVERIFY(!page->administrationBlock()->isHidden());
        QVERIFY(page->countryCodeTile()->isActive());
    }
    // What may be saved now is the company as stored, never the empty form of the outage.
    if (route == u"/company-details")
        QTRY_COMPARE(remote.window->page<CompanyDetailsPage>()->nameField()->text(), u"Acme Impianti"_s);
}

#include "tst_settings_page.moc"
