// The employee profile form on the embedded backend: an administrator's edit and a newcomer's
// registration go from the fields to the stored profile, and a refused form writes nothing.
#include "people/certificates_card.h"
#include "people/employee_profile_form.h"
#include "backend/documents.h"
#include "domain/company/company_settings_provider.h"
#include "platform/preferences.h"
#include "protocol/timestamp.h"
#include "server/rules/invitations.h"
#include "server/accounts/account_service.h"
#include "shell/app_context.h"
#include "support/app_fixture.h"
#include "support/test_file_picker.h"
#include "ui/app_dialog.h"
#include "ui/form_field.h"
#include "ui/round_avatar.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The same id stands written out in the path "companies/acme", both in the rig and in the empty
// catalogue test, so a change here has to reach those strings too.
const QString kCompany = u"acme"_s;
// The form receives this raw token, while the stored invitation lies under the id that
// inviteDocumentId derives from it. Both sides start from this constant, which is what lets the
// registration find its invitation.
const QString kToken = u"tok-0123456789abcdef0123456789abcdef"_s;

// Encodes a real picture in memory, because the tests wait until the avatar reports an image. The
// bytes are PNG even where a test names the file .jpg and calls it image/jpeg.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so the array is complete when save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One window of the program around the form: the embedded backend with its rules on, the
// company settings holder, a test file picker and a window the form's dialogs open over.
// Company "acme" has an administrator, the employee Anna, two groups and one certificate type.
struct FormRig {
    // Fills the backend before anybody signs in. A test that needs other data changes it after
    // this and before it opens the form.
    FormRig()
        : preferences(app.dir.filePath(u"prefs.ini"_s)),
          context(AppContext::Services{app.backend.get(), &preferences, nullptr, nullptr, &picker, nullptr})
    {
        // The factory captures the rig, so the holder works on this rig's own backend. signIn
        // fetches it through the context, as the form can.
        context.registerHolder<CompanySettingsProvider>(
            [this](AppContext &) { return new CompanySettingsProvider(*app.backend); });
        // One certificate type, valid for 3 years. The 3 comes back as the starting text of the
        // field validity_ps and in the stored profile.
        app.setAsServer(u"companies/acme"_s,
                        {{u"name"_s, u"Acme Impianti"_s},
                         {u"certificates"_s, QVariantList{QVariantMap{{u"id"_s, u"ps"_s},
                                                                       {u"name"_s, u"Primo soccorso"_s},
                                                                       {u"iconKey"_s, u"kitMedical"_s},
                                                                       {u"validityYears"_s, 3}}}}});
        // createMember hands back the uid, which is the last part of the member's path under
        // users/.
        admin = app.createMember(kCompany, u"capo@acme.it"_s, {{u"role"_s, u"admin"_s}, {u"name"_s, u"Carla"_s}});
        // Two details matter later: the phone carries its calling code before a blank, which the
        // form splits off, and the group "magazzino" has no document below, so it is a membership
        // the form cannot show by name.
        anna = app.createMember(kCompany, u"anna@acme.it"_s,
                                {{u"name"_s, u"Anna"_s},
                                 {u"surname"_s, u"Bianchi"_s},
                                 {u"phone"_s, u"+39 3331234567"_s},
                                 {u"groups"_s, QStringList{u"nord"_s, u"magazzino"_s}}});
        app.setAsServer(u"groups/nord"_s, {{u"companyId"_s, kCompany}, {u"name"_s, u"Squadra nord"_s}});
        app.setAsServer(u"groups/sud"_s, {{u"companyId"_s, kCompany}, {u"name"_s, u"Squadra sud"_s}});
        // The window has to be shown, because a child widget counts as visible only while its
        // ancestors are; the registration test checks form->isVisible() at its end.
        window.resize(1100, 820);
        window.show();
    }

    // Signs `email` in and waits until the company's catalogue is known.
    void signIn(const QString &email)
    {
        app.signIn(email);
        // The start gate loads the company's settings once a user is signed in.
        CompanySettingsProvider &settings = context.holder<CompanySettingsProvider>();
        await(settings.loadCompanySettings());
        // Ties this helper to the rig's catalogue of one type. A test with another catalogue signs
        // in through app.signIn and loads the settings itself.
        QCOMPARE(settings.certificates().size(), 1);
    }

    // Reads the document afresh on each call, so a check after a save sees what was stored and not
    // what the form still holds in memory.
    Employee storedEmployee(const QString &uid)
    {
        return Employee::fromSnapshot(await(app.documents().doc(u"users/"_s % uid).get()));
    }

    // The window becomes the form's parent and owns it, so the tests never delete the form. The
    // setup is taken by value and moved in; a caller's copy stays usable.
    EmployeeProfileForm *openForm(EmployeeProfileFormSetup setup)
    {
        auto *form = new EmployeeProfileForm(context, std::move(setup), &window);
        form->resize(420, 760);
        form->show();
        return form;
    }

    // Anna's stored profile in the administrator's form.
    EmployeeProfileForm *openAnnasProfile()
    {
        EmployeeProfileFormSetup setup;
        // The profile is read at this moment and handed over as a copy. Changes a test makes to
        // Anna's document as the server must come before this call to reach the fields.
        setup.employee = storedEmployee(anna);
        setup.prefill.companyId = kCompany;
        return openForm(setup);
    }

    // Counts the files in storage, whether or not a profile refers to them. That is how a refused
    // save proves that it uploaded nothing.
    int storedFiles() const { return app.storedFileCount(); }

    // The order of these members is part of the setup: preferences takes its path from app, and
    // context takes pointers to the backend, preferences and picker, so those are built first.
    // Destruction runs backwards, so the window and the forms it owns go before the context they
    // use.
    AppFixture app;
    Preferences preferences;
    TestFilePicker picker;
    AppContext context;
    QWidget window;
    QString admin;
    QString anna;
};

// The lookup needs both the object name and the type to match: a widget with the right name but
// another class counts as missing. The warning puts the name looked for in the test log.
template<class T>
T *child(QWidget *form, const QString &name)
{
    T *found = form->findChild<T *>(name);
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

// Replaces the whole text. A setText from code emits textChanged but not textEdited, so this
// stands for typing only as far as the form listens to the former.
void setField(QWidget *form, const QString &name, const QString &text)
{
    child<FormField>(form, name)->edit()->setText(text);
}

// Picks `date` in the calendar the given button of the certificate block opens.
void pickCertificateDate(EmployeeProfileForm *form, const QString &certificate, int button, QDate date)
{
    // `button` counts the two date buttons in the order they are found in the block: 0 sets the
    // date of issue and 1 the date of the last renewal, as the stored values in the
    // administrator's test show.
    QWidget *block = nullptr;
    // The block is built after the certificate is ticked, so it is waited for.
    QTRY_VERIFY((block = form->findChild<QWidget *>(u"certificateDetails_"_s % certificate)) != nullptr);
    const QList<QPushButton *> buttons = block->findChildren<QPushButton *>(u"chooseDate"_s);
    QCOMPARE(buttons.size(), 2);
    QTest::mouseClick(buttons.at(button), Qt::LeftButton);
    QWidget *dialog = nullptr;
    // The object name has to be checked as well as the pointer: when the form itself sits in a
    // dialog, there is a current dialog before the date picker opens.
    QTRY_VERIFY((dialog = currentAppDialog(form)) != nullptr && dialog->objectName() == u"datePickerDialog");
    dialog->findChild<QCalendarWidget *>()->setSelectedDate(date);
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);
    // Waits until this picker is no longer the current dialog, not until there is none, because
    // the dialog that holds the form stays open. Without the wait a second pick could find the
    // closing picker.
    QTRY_VERIFY(currentAppDialog(form) != dialog);
}

// Works for a certificate that is already ticked too: setChecked then changes nothing and the
// second wait finds the block that is there.
void tickCertificate(EmployeeProfileForm *form, const QString &id)
{
    QCheckBox *box = nullptr;
    // The check boxes come from the company's catalogue, so the box may appear later than the
    // form.
    QTRY_VERIFY((box = form->findChild<QCheckBox *>(u"certificate_"_s % id)) != nullptr);
    box->setChecked(true);
    QTRY_VERIFY(form->findChild<QWidget *>(u"certificateDetails_"_s % id) != nullptr);
}

// Opens `form` in a dialog over `host`; `closedWith` receives the dialog's result.
QCoro::Task<void> showInDialog(QWidget *host, QWidget *form, std::shared_ptr<std::optional<QVariant>> closedWith)
{
    *closedWith = co_await showAppDialog(host, form);
}

// A newcomer with an invitation of "acme" into the group "nord".
EmployeeProfileFormSetup newcomerSetup()
{
    // No employee is set, which makes this a registration. The locked group is the one the
    // invitation names, and the e-mail is the one the tests later look up among the accounts.
    EmployeeProfileFormSetup setup;
    setup.prefill.companyId = kCompany;
    setup.prefill.inviteToken = kToken;
    setup.prefill.lockedGroupId = u"nord"_s;
    setup.prefill.inviteMode = true;
    setup.prefill.email = u"nuovo@acme.it"_s;
    setup.prefill.name = u"Nico"_s;
    setup.prefill.surname = u"Neri"_s;
    return setup;
}

// Needs the id to be in the box already; findData gives -1 for an unknown one, and the check stops
// there.
void chooseGroup(EmployeeProfileForm *form, const QString &id)
{
    QComboBox *groups = child<QComboBox>(form, u"groupChoice"_s);
    const int index = groups->findData(id);
    QVERIFY(index >= 0);
    groups->setCurrentIndex(index);
    // setCurrentIndex from code does not emit activated, which Qt keeps for a choice by the user,
    // so the signal is sent by hand.
    Q_EMIT groups->activated(index);
}

} // namespace

// Each test builds its own FormRig and with it its own backend, accounts and stored files, so the
// tests do not depend on their order. The usual course is to fill the fields, click save, wait for
// the outcome and then compare the backend, not the form, with what is expected.
class TestEmployeeProfileForm : public QObject {
    Q_OBJECT

private slots:
    // An administrator opens Anna's profile in a dialog, changes it and saves: one call stores
    // everything, the group shown is replaced and her other group kept, and the dialog closes.
    void adminEditIsStoredAndClosesTheDialog()
    {
        FormRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeeProfileFormSetup setup;
        setup.employee = rig.storedEmployee(rig.anna);
        setup.prefill.companyId = kCompany;
        // Made without a parent and not through openForm, because here showAppDialog places the
        // form in its dialog.
        auto *form = new EmployeeProfileForm(rig.context, setup);
        // An empty optional means that the dialog is still open. It is shared with the coroutine
        // so that the coroutine still has a place to write if a failed check ends the test first.
        const auto closedWith = std::make_shared<std::optional<QVariant>>();
        // A QCoro task starts at once and goes on when its handle is dropped, so the dialog opens
        // during this call and the result is written later from the event loop.
        showInDialog(&rig.window, form, closedWith);
        // Two groups, since "magazzino" has no document. Waiting for the count as well keeps a
        // form that has not begun loading from passing as a loaded one.
        QTRY_VERIFY(!form->isLoadingGroups() && form->groups().size() == 2);

        // The stored "+39 3331234567" is shown in two parts, the code here and the number in its
        // field; the save joins them again with one blank.
        QCOMPARE(form->callingCode(), u"+39"_s);
        QCOMPARE(child<FormField>(form, u"phoneField"_s)->text(), u"3331234567"_s);
        QCOMPARE(child<QComboBox>(form, u"groupChoice"_s)->currentData().toString(), u"nord"_s);
        QCOMPARE(child<QComboBox>(form, u"groupChoice"_s)->currentText(), u"Squadra nord"_s);

        // The blanks around the city are there to be removed: the stored value below is plain
        // "Torino".
        setField(form, u"cityField"_s, u" Torino "_s);
        chooseGroup(form, u"sud"_s);
        child<QCheckBox>(form, u"licenceSwitch"_s)->setChecked(true);
        // Nothing is chosen here, so B is the type the form offers first, and the one that is
        // stored.
        QCOMPARE(child<QComboBox>(form, u"licenceType"_s)->currentText(), u"B"_s);
        tickCertificate(form, u"ps"_s);
        // Without stored dates the certificate starts at today.
        QCOMPARE(form->findChild<FormField *>(u"renewalDate_ps"_s)->text(),
                 QDate::currentDate().toString(u"dd/MM/yyyy"_s));
        // The 3 is the catalogue's validityYears, taken over because Anna has no value of her own.
        QCOMPARE(form->findChild<FormField *>(u"validity_ps"_s)->text(), u"3"_s);
        pickCertificateDate(form, u"ps"_s, 0, QDate(2021, 6, 1));
        pickCertificateDate(form, u"ps"_s, 1, QDate(2024, 6, 1));
        // This field shows the date of the second pick, 1 June 2024. The first pick, in 2021, is
        // the date of issue and must not appear here.
        QTRY_COMPARE(form->findChild<FormField *>(u"renewalDate_ps"_s)->text(), u"01/06/2024"_s);
        // The picker's answer has to be in place before the click, since the click is what asks
        // for a file.
        rig.picker.next = TestFilePicker::file(u"anna.png"_s, pngBytes(), u"image/png"_s);
        QTest::mouseClick(child<QPushButton>(form, u"pickProfilePhoto"_s), Qt::LeftButton);
        QTRY_VERIFY(child<RoundAvatar>(form, u"profileAvatar"_s)->hasImage());

        QTest::mouseClick(child<QPushButton>(form, u"saveProfileButton"_s), Qt::LeftButton);
        QTRY_VERIFY(closedWith->has_value());
        // The value tells a save from a dismissal: an empty QVariant would read as false.
        QCOMPARE((*closedWith)->toBool(), true);

        const Employee stored = rig.storedEmployee(rig.anna);
        QCOMPARE(stored.city, u"Torino"_s);
        QCOMPARE(stored.phone.value_or(QString()), u"+39 3331234567"_s);
        // The comparison minds the order: "sud" takes the place of "nord" at the front and
        // "magazzino" stays second.
        QCOMPARE(stored.groups, (QStringList{u"sud"_s, u"magazzino"_s}));
        QCOMPARE(stored.hasDriverLicense.value_or(false), true);
        QCOMPARE(stored.licenseType.value_or(QString()), u"B"_s);
        QCOMPARE(stored.certificates, QStringList{u"ps"_s});
        QCOMPARE(stored.certificateIssueDates.value(u"ps"_s).date(), QDate(2021, 6, 1));
        QCOMPARE(stored.certificateRenewals.value(u"ps"_s).date(), QDate(2024, 6, 1));
        QCOMPARE(stored.certificateValidityYears.value(u"ps"_s), 3);
        // The picked image keeps its own kind of file.
        QVERIFY(QUrl(stored.photoUrl.value_or(QString())).path(QUrl::FullyDecoded).endsWith(u".png"_s));
        QVERIFY(stored.profileCompleted);
        // Exactly one file: the picked photo was uploaded once.
        QCOMPARE(rig.storedFiles(), 1);
    }

    // A newcomer with an invitation fills the form, an account is created and the profile joins
    // the invitation's company; the form stays where it is and tells its page.
    void inviteRegistrationCreatesTheAccountAndReportsCompletion()
    {
        FormRig rig;
        // The invitation is unused and runs out in an hour: 3600 s times 1,000,000 is
        // 3,600,000,000 microseconds, more than 32 bits with a sign can hold, hence the LL.
        rig.app.setAsServer(u"invites/"_s % invitations::inviteDocumentId(kToken),
                            {{u"companyId"_s, kCompany},
                             {u"companyName"_s, u"Acme Impianti"_s},
                             {u"groupIds"_s, QStringList{u"nord"_s}},
                             {u"expiresAt"_s, QVariant::fromValue(Timestamp::fromMicros(
                                                  Timestamp::now().micros() + 3600LL * 1000 * 1000))},
                             {u"used"_s, false}});
        int completions = 0;
        EmployeeProfileFormSetup setup = newcomerSetup();
        setup.companyName = u"Acme Impianti"_s;
        // Another code than Anna's +39, so the check below shows that it is read from the
        // prefilled number.
        setup.prefill.phone = u"+41 791234567"_s;
        setup.onCompleted = [&completions] { ++completions; };
        EmployeeProfileForm *form = rig.openForm(setup);
        QTRY_VERIFY(!form->isLoadingGroups());
        // True because nobody is signed in yet. It turns false after the save, once the new
        // account exists.
        QVERIFY(form->needsAccount());
        QCOMPARE(form->callingCode(), u"+41"_s);
        QCOMPARE(child<QComboBox>(form, u"groupChoice"_s)->currentData().toString(), u"nord"_s);

        child<QLineEdit>(form, u"passwordField"_s)->setText(u"segreto-1"_s);
        child<QLineEdit>(form, u"confirmPasswordField"_s)->setText(u"segreto-1"_s);
        // The spy must exist before the click, or a signal sent during the click would be missed.
        QSignalSpy finished(form, &EmployeeProfileForm::saveFinished);
        QTest::mouseClick(child<QPushButton>(form, u"saveProfileButton"_s), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        // Compared before the result, so that a failed run prints the form's message instead of a
        // bare false.
        QCOMPARE(form->errorMessage(), QString());
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(completions, 1);
        QVERIFY(form->isVisible());
        QTRY_VERIFY(!form->needsAccount());

        // The uid is made during the save, so the test learns it by looking the e-mail up in the
        // server's accounts.
        const std::optional<AccountInfo> account = rig.app.core().accounts().findByEmail(u"nuovo@acme.it"_s);
        QVERIFY(account);
        const QVariantMap stored = *rig.app.readAsServer(u"users/"_s % account->uid);
        QCOMPARE(stored.value(u"companyId"_s).toString(), kCompany);
        QCOMPARE(stored.value(u"phone"_s).toString(), u"+41 791234567"_s);
        QCOMPARE(stored.value(u"groups"_s).toStringList(), QStringList{u"nord"_s});
        // The setup names no role; the stored profile of a newcomer still carries this one.
        QCOMPARE(stored.value(u"role"_s).toString(), u"dipendente"_s);
    }

    // Each row breaks one rule and keeps the others: "abc" is confirmed correctly but has 3 of the
    // 6 characters needed, the second row differs in the last digit, and the third has good
    // passwords but the wrong group.
    void refusedRegistrationWritesNothing_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("message");
        QTest::newRow("short password") << u"abc"_s << u"abc"_s << u"nord"_s
                                        << u"La password deve avere almeno 6 caratteri."_s;
        QTest::newRow("confirmation differs") << u"segreto-1"_s << u"segreto-2"_s << u"nord"_s
                                              << u"Le password non coincidono."_s;
        QTest::newRow("another group") << u"segreto-1"_s << u"segreto-1"_s << u"sud"_s
                                       << u"Seleziona il gruppo assegnato dall'invito: nord."_s;
    }

    // Every check runs before anything is created or uploaded: no account, no photo, no profile.
    void refusedRegistrationWritesNothing()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, group);
        QFETCH(QString, message);
        FormRig rig;
        // This rig stores no invitation document, and the three expected messages do not depend on
        // one.
        EmployeeProfileForm *form = rig.openForm(newcomerSetup());
        QTRY_VERIFY(!form->isLoadingGroups());
        // Nobody is signed in, so the company's groups stay unread and the invitation's group
        // is offered under its id.
        QComboBox *groups = child<QComboBox>(form, u"groupChoice"_s);
        QCOMPARE(groups->currentData().toString(), u"nord"_s);
        // "sud" is not on offer, so its row is added by hand to bring the form into a state its
        // own list would not allow. "nord" is there already and is not added twice.
        if (groups->findData(group) < 0)
            groups->addItem(group, group);
        chooseGroup(form, group);
        // A photo is picked so that the count of zero files below means something: there was a
        // picture to upload.
        rig.picker.next = TestFilePicker::file(u"nico.jpg"_s, pngBytes(), u"image/jpeg"_s);
        QTest::mouseClick(child<QPushButton>(form, u"pickProfilePhoto"_s), Qt::LeftButton);
        QTRY_VERIFY(child<RoundAvatar>(form, u"profileAvatar"_s)->hasImage());
        child<QLineEdit>(form, u"passwordField"_s)->setText(password);
        child<QLineEdit>(form, u"confirmPasswordField"_s)->setText(confirmation);

        QSignalSpy finished(form, &EmployeeProfileForm::saveFinished);
        QTest::mouseClick(child<QPushButton>(form, u"saveProfileButton"_s), Qt::LeftButton);
        // saveFinished is sent for a refused save too, which gives the test a point to wait for.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(form->errorMessage(), message);
        // Looked up on the server's side, while the next line asks the client whether it has been
        // signed in; a half-finished registration could show in either.
        QVERIFY(!rig.app.core().accounts().findByEmail(u"nuovo@acme.it"_s));
        QVERIFY(!rig.app.backend->accounts().currentUser());
        QCOMPARE(rig.storedFiles(), 0);
        QVERIFY(!form->isSaving());
    }

    // A ticked certificate without dates stops an administrator's save before the photo upload
    // and before any write; the fields' own checks show under the fields.
    void refusedEditWritesNothing()
    {
        FormRig rig;
        rig.signIn(u"capo@acme.it"_s);
        // The whole document is kept, so the comparison at the end would catch a change in any
        // field and not just in those the test touches.
        const QVariantMap before = *rig.app.readAsServer(u"users/"_s % rig.anna);
        EmployeeProfileForm *form = rig.openAnnasProfile();
        tickCertificate(form, u"ps"_s);
        // What stops the save is this 0 in place of the catalogue's 3 years; the dates themselves
        // start at today.
        setField(form, u"validity_ps"_s, u"0"_s);
        rig.picker.next = TestFilePicker::file(u"anna.jpg"_s, pngBytes(), u"image/jpeg"_s);
        QTest::mouseClick(child<QPushButton>(form, u"pickProfilePhoto"_s), Qt::LeftButton);
        QTRY_VERIFY(child<RoundAvatar>(form, u"profileAvatar"_s)->hasImage());

        // An address without its @ fails the field's own check. That result is compared straight
        // after the click with no waiting, so the check has to run within the click.
        setField(form, u"emailField"_s, u"anna.acme.it"_s);
        QTest::mouseClick(child<QPushButton>(form, u"saveProfileButton"_s), Qt::LeftButton);
        QCOMPARE(child<FormField>(form, u"emailField"_s)->errorText(), u"Inserisci un indirizzo email valido"_s);
        QVERIFY(!form->isSaving());

        setField(form, u"emailField"_s, u"anna@acme.it"_s);
        // Created after the first click, so the one signal counted belongs to the second save. The
        // corrected address lets that save get as far as the certificates.
        QSignalSpy finished(form, &EmployeeProfileForm::saveFinished);
        QTest::mouseClick(child<QPushButton>(form, u"saveProfileButton"_s), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(child<FormField>(form, u"emailField"_s)->errorText(), QString());
        QCOMPARE(form->errorMessage(), u"Inserisci la validita in anni per l'attestato \"Primo soccorso\"."_s);
        QCOMPARE(*rig.app.readAsServer(u"users/"_s % rig.anna), before);
        QCOMPARE(rig.storedFiles(), 0);
    }

    // A company without certificate types shows no dates to fill in: the certificates an employee
    // holds without stored dates go out again with the form's starting dates, and the save succeeds.
    void heldCertificatesWithoutDatesAreSavedUnderAnEmptyCatalogue()
    {
        FormRig rig;
        // The catalogue is emptied before the settings are loaded; a merge leaves the company's
        // other fields as they are.
        rig.app.mergeAsServer(u"companies/acme"_s, {{u"certificates"_s, QVariantList{}}});
        rig.app.mergeAsServer(u"users/"_s % rig.anna, {{u"certificates"_s, QStringList{u"ps"_s}}});
        // rig.signIn would fail here, since it expects a catalogue of one type.
        rig.app.signIn(u"capo@acme.it"_s);
        CompanySettingsProvider &settings = rig.context.holder<CompanySettingsProvider>();
        await(settings.loadCompanySettings());
        QVERIFY(settings.certificates().isEmpty());
        EmployeeProfileForm *form = rig.openAnnasProfile();
        QTRY_VERIFY(!form->isLoadingGroups());
        // Without a block there is no field the administrator could fill, so demanding dates would
        // leave this profile impossible to save.
        QVERIFY(!form->findChild<QWidget *>(u"certificateDetails_ps"_s));

        QSignalSpy finished(form, &EmployeeProfileForm::saveFinished);
        QTest::mouseClick(child<QPushButton>(form, u"saveProfileButton"_s), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(form->errorMessage(), QString());
        QCOMPARE(finished.first().first().toBool(), true);
        const Employee stored = rig.storedEmployee(rig.anna);
        QCOMPARE(stored.certificates, QStringList{u"ps"_s});
        // Both dates are today's, the same start a newly ticked certificate gets.
        QCOMPARE(stored.certificateRenewals.value(u"ps"_s).date(), QDate::currentDate());
        QCOMPARE(stored.certificateIssueDates.value(u"ps"_s).date(), QDate::currentDate());
    }

    // A text stored over its bound by an older road is refused by the administrator's save with
    // the field's Italian label, before the picked photo is uploaded.
    void anOverlongStoredTextStopsTheEditBeforeTheUpload()
    {
        FormRig rig;
        // 3006 characters against a bound of 500. The text is put in place before `before` is read
        // and the form is opened, so both contain it.
        rig.app.mergeAsServer(u"users/"_s % rig.anna, {{u"city"_s, QString(3006, u'x')}});
        rig.signIn(u"capo@acme.it"_s);
        const QVariantMap before = *rig.app.readAsServer(u"users/"_s % rig.anna);
        EmployeeProfileForm *form = rig.openAnnasProfile();
        QTRY_VERIFY(!form->isLoadingGroups());
        rig.picker.next = TestFilePicker::file(u"anna.jpg"_s, pngBytes(), u"image/jpeg"_s);
        QTest::mouseClick(child<QPushButton>(form, u"pickProfilePhoto"_s), Qt::LeftButton);
        QTRY_VERIFY(child<RoundAvatar>(form, u"profileAvatar"_s)->hasImage());

        QSignalSpy finished(form, &EmployeeProfileForm::saveFinished);
        QTest::mouseClick(child<QPushButton>(form, u"saveProfileButton"_s), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        // The city is not edited in this test, so the check covers the fields as they were loaded
        // and not just the changed ones.
        QCOMPARE(form->errorMessage(), u"Il campo Città è troppo lungo (al massimo 500 caratteri)."_s);
        QCOMPARE(rig.storedFiles(), 0);
        QCOMPARE(*rig.app.readAsServer(u"users/"_s % rig.anna), before);
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc line after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestEmployeeProfileForm)
#include "tst_employee_profile_form.moc"
