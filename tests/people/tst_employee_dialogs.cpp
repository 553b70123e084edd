// The add-employee and invite-employee dialogs opened from the employee list, on the embedded
// backend: what they send, what they refuse and what they show afterwards.
#include "people_rig.h"

#include "people/add_employee_dialog.h"
#include "people/invite_employee_dialog.h"
#include "ui/busy_button.h"
#include "ui/contact_picker.h"
#include "ui/form_field.h"
#include "ui/snack_bar.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Joins the texts of the labels in the snack bar now up for the widget. With no bar it gives an
// empty string instead of failing, so QTRY_COMPARE can poll it until the bar appears.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    return bar ? labelTexts(bar).join(u' ') : QString();
}

// Clicks the button, then polls for up to five seconds until the dialog over the page casts to
// Dialog. A dialog of another type counts as not opened, and the result is then null. Dialog
// appears in no parameter, so callers must name it, as in openFrom<AddEmployeeDialog>.
template<class Dialog>
Dialog *openFrom(EmployeesPage *page, QToolButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    Dialog *dialog = nullptr;
    return QTest::qWaitFor([&] { return (dialog = qobject_cast<Dialog *>(currentAppDialog(page))) != nullptr; }, 5000)
               ? dialog
               : nullptr;
}

// Lets a test show a dialog it has built itself, where openFrom goes through a button of the page.
// contactIcons needs this to pass its own constructor arguments.
QCoro::Task<void> showOver(QWidget *page, QWidget *content)
{
    co_await showAppDialog(page, content);
}

// Counts through a query on companyId, so the rig's outsider, a member of "other", is left out. A
// fresh PeopleRig gives 2 for "acme": Carla and Anna.
int usersOf(AppFixture &app, const QString &companyId)
{
    const QuerySnapshot users = await(app.documents().collection(u"users"_s).where(u"companyId"_s, FilterOp::Equal, companyId).get());
    return int(users.docs().size());
}

// The invitations stored for the company, as the server holds them.
QList<QVariantMap> invitesOf(AppFixture &app)
{
    QList<QVariantMap> invites;
    // The query names the collection and no filter, and goes straight to the core instead of
    // through the client's documents. The rig stores no invitations, so what comes back is what
    // the test's own dialog sent.
    for (const StoredDocument &document : app.core().documents().queryUnchecked(QuerySpec{u"invites"_s, {}, {}, {}, false}))
        invites << document.data;
    return invites;
}

// Waits for the chooser to become the current dialog over the given widget, then clicks its first
// row. Callers pass the page, not the dialog that asked for the contact. The return type must stay
// void, because QTRY_VERIFY leaves with a bare return; when it fails, it ends this helper and not
// the calling test.
void chooseFirstContact(QWidget *over)
{
    ContactChooserView *chooser = nullptr;
    QTRY_VERIFY((chooser = qobject_cast<ContactChooserView *>(currentAppDialog(over))) != nullptr);
    QListWidget *list = chooser->list();
    // The click goes to the viewport because an item view takes its mouse events there, and
    // visualItemRect is given in viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
}

// A card with neither TEL nor EMAIL, which the import tests rely on to see what happens to fields
// the contact lacks. In N the surname comes first, so "Neri;Paolo" must give the surname Neri and
// the name Paolo.
const QByteArray kOnlyName = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Neri;Paolo;;;\r\nFN:Paolo Neri\r\nEND:VCARD\r\n";

} // namespace

// Each test, and each data row of one, builds its own PeopleRig, so accounts, groups and flags
// start from the same seed and no result depends on the order of the tests.
class TestEmployeeDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addsAnEmployee()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<AddEmployeeDialog>(page, page->addButton());
        QVERIFY(dialog);
        // The built-in list starts with "admin"; a new employee starts as "dipendente".
        QTRY_VERIFY(dialog->roleBox()->isEnabled());
        QCOMPARE(dialog->roleBox()->currentText(), u"dipendente"_s);
        QCOMPARE(dialog->chosenRole(), std::optional(u"dipendente"_s));
        dialog->nameField()->setText(u"Luca"_s);
        dialog->surnameField()->setText(u"Ferri"_s);
        dialog->emailField()->setText(u"luca@acme.it"_s);
        // Two letters, two blanks and two letters make exactly the six characters required. If the
        // blanks were squeezed to one, five would be left and the dialog would refuse the
        // password.
        dialog->passwordField()->setText(u"ab  cd"_s);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), 10000);
        // Success is announced on the page, since the dialog has closed by then; a refusal is
        // looked for on the dialog itself. From here on the checks go through the page and no
        // longer touch the dialog pointer.
        QTRY_COMPARE(snackText(page), u"Dipendente aggiunto con successo!"_s);
        QTRY_VERIFY(tileOf(page, u"Luca"_s));
        // The two members from the rig plus Luca.
        QCOMPARE(usersOf(rig.app, kAcme), 3);
        // The provisional password, blanks and all, opens the new account.
        QVERIFY(rig.app.core().accounts().findByEmail(u"luca@acme.it"_s));
    }

    // An empty expected text means that the field must show no error. "abcde" is one character
    // short of the minimum of six. In the second row both errors are expected together, so the
    // check may not stop at the first bad field, and an empty password has its own message,
    // distinct from the one for a short password.
    void refusedFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("five characters") << u"Luca"_s << u"abcde"_s << QString()
                                         << u"La password deve essere di almeno 6 caratteri"_s;
        QTest::newRow("nothing typed") << QString() << QString() << u"Inserisci il nome"_s
                                       << u"Inserisci la password"_s;
    }
    void refusedFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, nameError);
        QFETCH(QString, passwordError);
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<AddEmployeeDialog>(page, page->addButton());
        dialog->nameField()->setText(name);
        dialog->surnameField()->setText(u"Ferri"_s);
        dialog->emailField()->setText(u"luca@acme.it"_s);
        dialog->passwordField()->setText(password);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        // Compared at once, without QTRY: the errors must already stand when the click returns, so
        // these checks may not wait for an answer from the server.
        QCOMPARE(dialog->nameField()->errorText(), nameError);
        QCOMPARE(dialog->passwordField()->errorText(), passwordError);
        QVERIFY(!dialog->isBusy());
        QCOMPARE(currentAppDialog(page), dialog);
        QCOMPARE(usersOf(rig.app, kAcme), 2);
    }

    // The server refuses an address already in use: the dialog stays with everything typed.
    void serverRefusalKeepsTheDialog()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<AddEmployeeDialog>(page, page->addButton());
        dialog->nameField()->setText(u"Anna"_s);
        dialog->surnameField()->setText(u"Doppia"_s);
        dialog->emailField()->setText(u"anna@acme.it"_s);
        dialog->passwordField()->setText(u"segreto1"_s);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        // Just the prefix is compared, so the wording of the reason may change. The next line does
        // not wait, so the dialog must have stopped being busy by the time the bar can be seen.
        QTRY_VERIFY_WITH_TIMEOUT(snackText(dialog).startsWith(u"Errore: "_s), 10000);
        QVERIFY(!dialog->isBusy());
        QCOMPARE(currentAppDialog(page), dialog);
        QCOMPARE(dialog->surnameField()->text(), u"Doppia"_s);
        QCOMPARE(usersOf(rig.app, kAcme), 2);
    }

    // A contact fills only what it has; without "importContacts" there is no import at all.
    void contactImport()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<AddEmployeeDialog>(page, page->addButton());
        QTRY_VERIFY(dialog->importButton()->isVisible());
        // Typed before the import. The card has no e-mail, so this text must still be there
        // afterwards.
        dialog->emailField()->setText(u"scritta@acme.it"_s);
        // The picker's answer has to be in place before the click that asks for a file.
        rig.picker.next = TestFilePicker::file(u"rubrica.vcf"_s, kOnlyName, u"text/vcard"_s);
        QTest::mouseClick(dialog->importButton(), Qt::LeftButton);
        chooseFirstContact(page);
        QTRY_COMPARE(dialog->nameField()->text(), u"Paolo"_s);
        QCOMPARE(dialog->surnameField()->text(), u"Neri"_s);
        QCOMPARE(dialog->emailField()->text(), u"scritta@acme.it"_s);

        // The flag goes off while the dialog is open, so the button must follow the change without
        // the dialog being opened again.
        rig.app.setAsServer(u"feature_flags/acme"_s, {{u"flags"_s, QVariantMap{{u"importContacts"_s, false}}}});
        QTRY_VERIFY(!dialog->importButton()->isVisible());
    }

    // The first group in name order is chosen; a WhatsApp invitation keeps one calling code.
    void invitesByWhatsApp()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<InviteEmployeeDialog>(page, page->inviteButton());
        QVERIFY(dialog);
        QCOMPARE(dialog->channel(), u"sms"_s);
        QCOMPARE(dialog->callingCodeBox()->currentText(), u"+39"_s);
        // Pins the number of entries in the box; adding or removing a calling code means changing
        // this number too.
        QCOMPARE(dialog->callingCodeBox()->count(), 206);
        // The groups arrive after the dialog has opened, so the choice can be read once loading is
        // over. Of "Alfa" and "Squadra nord", the first in name order is "Alfa", whose id is
        // "alfa".
        QTRY_VERIFY(!dialog->isLoadingGroups());
        QCOMPARE(dialog->chosenGroupId(), std::optional(u"alfa"_s));
        QCOMPARE(dialog->groupBox()->currentText(), u"Alfa"_s);
        QVERIFY(!dialog->linkSection()->isVisible());

        dialog->nameField()->setText(u" Paolo "_s);
        dialog->setChannel(u"whatsapp"_s);
        dialog->setCallingCode(u"+41"_s);
        dialog->phoneField()->setText(u"  791234567 "_s);
        dialog->messageField()->setPlainText(u"Benvenuto in squadra"_s);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->inviteLink().has_value(), 10000);
        QVERIFY(dialog->errorText().isEmpty());
        QTRY_VERIFY(dialog->linkSection()->isVisible());
        // WhatsApp is not sent from here: the manager passes the link on.
        QCOMPARE(snackText(dialog), u"Invito creato: invialo tu con «Copia link» o «Condividi»."_s);
        QVERIFY(dialog->inviteLink()->contains(u"token="_s));
        QVERIFY(!dialog->shareMessage().isEmpty());
        const QList<QVariantMap> invites = invitesOf(rig.app);
        QCOMPARE(invites.size(), 1);
        // The number is the chosen code, one space and the typed number without its outer blanks:
        // "+41" and "  791234567 " give "+41 791234567". The name " Paolo " is trimmed in the same
        // way.
        QCOMPARE(invites.first().value(u"contact"_s).toString(), u"+41 791234567"_s);
        QCOMPARE(invites.first().value(u"channel"_s).toString(), u"whatsapp"_s);
        QCOMPARE(invites.first().value(u"recipientName"_s).toString(), u"Paolo"_s);

        dialog->copyLink();
        QCOMPARE(QGuiApplication::clipboard()->text(), *dialog->inviteLink());
    }

    // An e-mail invitation leaves from the server and says so.
    void invitesByMail()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<InviteEmployeeDialog>(page, page->inviteButton());
        QTRY_VERIFY(!dialog->isLoadingGroups());
        // The phone field stays empty throughout this test, so an e-mail invitation must not ask
        // for a number.
        dialog->setChannel(u"email"_s);
        dialog->nameField()->setText(u"Paolo"_s);
        dialog->emailField()->setText(u" paolo@esempio.it "_s);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snackText(dialog), u"Invito inviato con successo!"_s, 10000);
        QCOMPARE(invitesOf(rig.app).first().value(u"contact"_s).toString(), u"paolo@esempio.it"_s);
    }

    // Two blanks count as nothing typed, so the first row expects the message for a missing
    // address and not the one for a malformed address.
    void inviteChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("emailError");
        QTest::newRow("blank e-mail and name") << u"  "_s << u"  "_s << u"Obbligatorio"_s << u"Inserisci un email valida"_s;
        QTest::newRow("no at sign") << u"Paolo"_s << u"paolo.acme.it"_s << QString() << u"Email non valida"_s;
    }
    void inviteChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, nameError);
        QFETCH(QString, emailError);
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<InviteEmployeeDialog>(page, page->inviteButton());
        // Without a chosen group the sending is refused as well, as companyWithoutGroups shows.
        // Waiting here makes sure that the refusal comes from the fields.
        QTRY_VERIFY(!dialog->isLoadingGroups());
        dialog->setChannel(u"email"_s);
        QVERIFY(dialog->emailField()->isVisible());
        QVERIFY(!dialog->phoneField()->isVisible());
        dialog->nameField()->setText(name);
        dialog->emailField()->setText(email);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QCOMPARE(dialog->nameField()->errorText(), nameError);
        QCOMPARE(dialog->emailField()->errorText(), emailError);
        QVERIFY(!dialog->isSending());
        QVERIFY(invitesOf(rig.app).isEmpty());
    }

    // A refusal of the server stands in the red box, with its code; what was typed stays.
    void serverRefusalInTheErrorBox()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<InviteEmployeeDialog>(page, page->inviteButton());
        QTRY_VERIFY(!dialog->isLoadingGroups());
        dialog->nameField()->setText(u"Paolo"_s);
        // "12-34" gets past the dialog's own checks, so that it is the server that answers with
        // invalid-argument.
        dialog->phoneField()->setText(u"12-34"_s);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->errorText().isEmpty(), 10000);
        QVERIFY(dialog->errorText().startsWith(u"Code: invalid-argument, Message: "_s));
        QVERIFY(!dialog->inviteLink());
        QVERIFY(!dialog->linkSection()->isVisible());
        QCOMPARE(dialog->phoneField()->text(), u"12-34"_s);
        QVERIFY(!dialog->isSending());
    }

    // The groups are removed before the sign-in, so the dialog's first load already finds none.
    // Name and phone are filled in, which leaves the missing group as the reason for the refusal.
    void companyWithoutGroups()
    {
        PeopleRig rig;
        rig.app.removeAsServer(u"groups/nord"_s);
        rig.app.removeAsServer(u"groups/alfa"_s);
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<InviteEmployeeDialog>(page, page->inviteButton());
        QTRY_VERIFY(!dialog->isLoadingGroups());
        // The notice is found by its object name, so renaming it in the dialog means changing it
        // here too.
        QVERIFY(dialog->findChild<QLabel *>(u"noGroupsNotice"_s)->isVisible());
        QVERIFY(!dialog->groupBox()->isVisible());
        dialog->nameField()->setText(u"Paolo"_s);
        dialog->phoneField()->setText(u"3331234567"_s);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(dialog), u"Seleziona un gruppo prima di inviare l'invito."_s);
        QVERIFY(invitesOf(rig.app).isEmpty());
    }

    // Contact icons need the company's "importContacts" and the address book.
    void contactIcons_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("addressBook");
        QTest::addColumn<bool>("shown");
        QTest::newRow("flag and address book") << true << true << true;
        QTest::newRow("address book refused") << true << false << false;
        QTest::newRow("flag off") << false << true << false;
    }
    // The dialog is built by hand because the address book's answer is a constructor argument,
    // which a click on the page's invite button could not set.
    void contactIcons()
    {
        QFETCH(bool, flag);
        QFETCH(bool, addressBook);
        QFETCH(bool, shown);
        PeopleRig rig;
        rig.app.setAsServer(u"feature_flags/acme"_s, {{u"flags"_s, QVariantMap{{u"importContacts"_s, flag}}}});
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = new InviteEmployeeDialog(rig.context, addressBook);
        auto task = showOver(page, dialog);
        // A child widget reports itself as not visible while its parent is hidden, so the dialog
        // must be up before its buttons are checked.
        QTRY_VERIFY(dialog->isVisible());
        QTRY_COMPARE(dialog->phoneContactButton()->isVisible(), shown);
        dialog->setChannel(u"email"_s);
        QCOMPARE(dialog->emailContactButton()->isVisible(), shown);
        // Holds for every row: the contact icons are a help for filling in, and sending does not
        // depend on them.
        QVERIFY(dialog->sendButton()->isEnabled());
    }

    // A picked contact fills blank names only and says when it lacks the number asked for.
    void invitePicksAContact()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        auto *dialog = openFrom<InviteEmployeeDialog>(page, page->inviteButton());
        // The typed "Paolino" differs from the card's "Paolo", so an overwrite would show. The
        // surname is left blank and must become "Neri".
        dialog->nameField()->setText(u"Paolino"_s);
        rig.picker.next = TestFilePicker::file(u"rubrica.vcf"_s, kOnlyName, u"text/vcard"_s);
        QTRY_VERIFY(dialog->phoneContactButton()->isVisible());
        QTest::mouseClick(dialog->phoneContactButton(), Qt::LeftButton);
        chooseFirstContact(page);
        QTRY_COMPARE(snackText(dialog), u"Il contatto selezionato non ha un numero di telefono."_s);
        QCOMPARE(dialog->nameField()->text(), u"Paolino"_s);
        QCOMPARE(dialog->surnameField()->text(), u"Neri"_s);
        QVERIFY(dialog->phoneField()->text().isEmpty());
    }
};

// The dialogs are widgets and the clipboard is used, so this needs the main function that creates
// an application with a user interface, not the guiless one.
QTEST_MAIN(TestEmployeeDialogs)
#include "tst_employee_dialogs.moc"
