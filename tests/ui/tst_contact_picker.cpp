#include "ui/app_dialog.h"
#include "ui/contact_picker.h"
#include "ui/snack_bar.h"
#include "support/await.h"
#include "support/test_file_picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// What the file dialog hands over when the user chooses an address book.
PickedFile vcfFile(const QByteArray &bytes)
{
    return test::TestFilePicker::file(u"rubrica.vcf"_s, bytes, u"text/vcard"_s);
}

// The tests refer to these cards by position: 0 is Giulia with two e-mail addresses, 1 is a
// company without a personal name, 2 is Mario Rossi. Adding or reordering cards changes the
// expected indexes and the count of three.
const QByteArray addressBook =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Giulia;;;\r\nFN:Giulia\r\n"
    "EMAIL;TYPE=WORK:giulia@lavoro.it\r\nEMAIL;TYPE=HOME:giulia@casa.it\r\n"
    "TEL;TYPE=CELL:+39 333 123 4567\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nORG:Officina Srl\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rossi;Mario;;;\r\nFN:Mario Rossi\r\nEND:VCARD\r\n";

// Gives an empty string when no bar is shown, so a missing message fails the comparison instead of
// dereferencing null.
QString snackText(QWidget *window)
{
    QWidget *bar = currentSnackBar(window);
    QLabel *label = bar ? bar->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

} // namespace

class TestContactPicker : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buildsContactData_data();
    void buildsContactData();
    void choosesAContactFromTheFile();
    void filtersTheList();
    void yieldsNothingWhenTheUserGivesUp_data();
    void yieldsNothingWhenTheUserGivesUp();
    void reportsAFileThatIsNotAnAddressBook();

private:
    ContactChooserView *chooser();

    std::unique_ptr<QMainWindow> m_window;
};

void TestContactPicker::init()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setCentralWidget(new QLabel(u"Nuovo dipendente"_s));
    m_window->resize(800, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestContactPicker::cleanup()
{
    m_window.reset();
}

// Null while no dialog is open, and also when the open one is of another type, so it can be polled
// until the chooser appears. The pointer belongs to the dialog and is not to be kept past its
// closing.
ContactChooserView *TestContactPicker::chooser()
{
    return qobject_cast<ContactChooserView *>(currentAppDialog(m_window.get()));
}

void TestContactPicker::buildsContactData_data()
{
    QTest::addColumn<QByteArray>("card");
    // Holds first name, last name, e-mail and phone, in the order buildsContactData builds its
    // list. A missing field is QString(), which compares equal to an empty string.
    QTest::addColumn<QStringList>("expected");

    // The first address in the file wins, whatever its type. All white space leaves the number,
    // the tab included: "+39 333 123\t4567" becomes "+393331234567".
    QTest::newRow("first name only, work address first, spaced number")
        << QByteArray("BEGIN:VCARD\nN:;Giulia;;;\nEMAIL;TYPE=WORK:giulia@lavoro.it\n"
                      "EMAIL;TYPE=HOME:giulia@casa.it\nTEL:+39 333 123\t4567\nEND:VCARD\n")
        << QStringList{u"Giulia"_s, QString(), u"giulia@lavoro.it"_s, u"+393331234567"_s};
    // With every part of the name empty, the company takes the place of the first name.
    QTest::newRow("company name only")
        << QByteArray("BEGIN:VCARD\nN:;;;;\nORG:Officina Srl\nTEL:0444 12\nEND:VCARD\n")
        << QStringList{u"Officina Srl"_s, QString(), QString(), u"044412"_s};
    // One filled part of the structured name is enough to set the formatted name aside, so "Dott."
    // appears nowhere.
    QTest::newRow("last name only stays last name")
        << QByteArray("BEGIN:VCARD\nN:Bianchi;;;;\nFN:Dott. Bianchi\nEND:VCARD\n")
        << QStringList{QString(), u"Bianchi"_s, QString(), QString()};
    QTest::newRow("no e-mail nor phone")
        << QByteArray("BEGIN:VCARD\nN:Rossi;Mario;;;\nEND:VCARD\n")
        << QStringList{u"Mario"_s, u"Rossi"_s, QString(), QString()};
    // The formatted name goes whole into the first name and is not split at the space. No-break
    // spaces are removed from the number like ordinary ones.
    QTest::newRow("no structured name: the formatted one")
        << QByteArray("BEGIN:VCARD\nFN:Mario Rossi\nTEL:\u00a0333\u00a0111\nEND:VCARD\n")
        << QStringList{u"Mario Rossi"_s, QString(), QString(), u"333111"_s};
}

void TestContactPicker::buildsContactData()
{
    QFETCH(QByteArray, card);
    QFETCH(QStringList, expected);
    const QList<VCardContact> contacts = parseVCards(card);
    // Also guards the call to first() below, which needs a list that is not empty.
    QCOMPARE(contacts.size(), 1);
    const ContactData data = contactDataFrom(contacts.first());
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE((QStringList{data.firstName, data.lastName, data.email, data.phone}), expected);
}

void TestContactPicker::choosesAContactFromTheFile()
{
    // Declared before the task, which works with a pointer to it and so must not outlive it.
    test::TestFilePicker files;
    files.next = vcfFile(addressBook);
    // The task is kept and not awaited yet, because it finishes only once a row has been chosen,
    // and that click comes from this same function.
    auto task = ContactPickerUtils::pickContact(m_window.get(), &files);
    QTRY_VERIFY(chooser());
    ContactChooserView *view = chooser();
    QCOMPARE(view->list()->count(), 3);
    // The row shows the number as written and both addresses, while the result further down has
    // the number without spaces and only the first address.
    QCOMPARE(view->list()->item(0)->text(),
             u"Giulia\n+39 333 123 4567 · giulia@lavoro.it · giulia@casa.it"_s);
    QCOMPARE(view->list()->item(1)->text(), u"Officina Srl"_s);
    if (qEnvironmentVariableIsSet("TARVIO_SCREENSHOT_DIR")) {
        QCoreApplication::processEvents();
        m_window->grab().save(qEnvironmentVariable("TARVIO_SCREENSHOT_DIR") + u"/contact_chooser.png"_s);
    }

    QListWidget *list = view->list();
    // Item views take mouse events on the viewport, and visualItemRect gives its rectangle in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    const std::optional<ContactData> chosen = test::await(std::move(task));
    QVERIFY(chosen);
    QCOMPARE(*chosen, (ContactData{u"Giulia"_s, QString(), u"giulia@lavoro.it"_s, u"+393331234567"_s}));
    QCOMPARE(files.calls, 1);
    QCOMPARE(files.lastTitle, u"Scegli la rubrica dei contatti"_s);
    QCOMPARE(files.lastFilters, QStringList{u"Rubrica vCard (*.vcf *.vcard)"_s});
}

void TestContactPicker::filtersTheList()
{
    test::TestFilePicker files;
    files.next = vcfFile(addressBook);
    auto task = ContactPickerUtils::pickContact(m_window.get(), &files);
    QTRY_VERIFY(chooser());
    ContactChooserView *view = chooser();
    auto *empty = view->findChild<QLabel *>(u"contactListEmpty"_s);
    QVERIFY(empty);
    QVERIFY(!empty->isVisible());

    // Typed in capitals to show that case does not matter: it finds "Mario Rossi". The numbers
    // returned are positions in the address book, hence 2 although a single row is left.
    QTest::keyClicks(view->searchField(), u"ROSSI"_s);
    QCOMPARE(view->visibleContacts(), QList<int>{2});
    // "casa.it" occurs only in Giulia's second address, so the search has to cover more than the
    // address that would be imported.
    view->searchField()->setText(u"casa.it"_s);
    QCOMPARE(view->visibleContacts(), QList<int>{0});
    view->searchField()->setText(u"nessuno"_s);
    QCOMPARE(view->visibleContacts(), QList<int>());
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), u"Nessun contatto trovato"_s);

    // The chosen row is the filtered one, not the one in the same place before filtering.
    view->searchField()->setText(u"officina"_s);
    QListWidget *list = view->list();
    // Filtering leaves the rows their numbers: the company is still item 1, though it is now the
    // only one visible.
    QListWidgetItem *officina = list->item(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(officina).center());
    const std::optional<ContactData> chosen = test::await(std::move(task));
    QVERIFY(chosen);
    QCOMPARE(chosen->firstName, u"Officina Srl"_s);
}

void TestContactPicker::yieldsNothingWhenTheUserGivesUp_data()
{
    QTest::addColumn<bool>("fileChosen");
    QTest::addColumn<QString>("how");
    // No chooser opens in this case, so there is no way of closing it to name.
    QTest::newRow("file dialog closed") << false << QString();
    QTest::newRow("Annulla") << true << u"cancel"_s;
    QTest::newRow("Escape") << true << u"escape"_s;
}

void TestContactPicker::yieldsNothingWhenTheUserGivesUp()
{
    QFETCH(bool, fileChosen);
    QFETCH(QString, how);
    // Without a file in next, the picker answers as if its dialog had been closed.
    test::TestFilePicker files;
    if (fileChosen)
        files.next = vcfFile(addressBook);
    auto task = ContactPickerUtils::pickContact(m_window.get(), &files);
    if (fileChosen) {
        QTRY_VERIFY(chooser());
        if (how == u"cancel"_s)
            QTest::mouseClick(chooser()->findChild<QPushButton *>(u"contactChooserCancel"_s),
                              Qt::LeftButton);
        else
            QTest::keyClick(chooser()->searchField(), Qt::Key_Escape);
    }
    QCOMPARE(test::await(std::move(task)), std::nullopt);
    // Giving up is no error, so nothing is reported to the user.
    QCOMPARE(currentSnackBar(m_window.get()), nullptr);
    // Polled, as the dialog may take a moment longer to go than the result takes to arrive.
    QTRY_COMPARE(currentAppDialog(m_window.get()), nullptr);
}

void TestContactPicker::reportsAFileThatIsNotAnAddressBook()
{
    test::TestFilePicker files;
    // The name ends in .vcf but the content is a plain table, so the refusal has to come from
    // reading the bytes.
    files.next = vcfFile("Nome;Telefono\nAnna;123\n");
    // Must be registered before the call that logs. The text has to match exactly, and the test
    // fails if the message never comes.
    QTest::ignoreMessage(QtDebugMsg,
                         "Error picking contact: Exception: Il file scelto non è una rubrica "
                         "vCard (.vcf).");
    QCOMPARE(test::await(ContactPickerUtils::pickContact(m_window.get(), &files)), std::nullopt);
    QCOMPARE(currentAppDialog(m_window.get()), nullptr);
    QCOMPARE(snackText(m_window.get()),
             u"Errore selezione contatto: Exception: Il file scelto non è una rubrica vCard (.vcf)."_s);

    test::TestFilePicker unreadable;
    // Throwing here makes the picker itself fail, so the error arrives before there are any bytes
    // to parse. It must end the same way as a bad file, with its own reason in the message.
    unreadable.beforeAnswer = [] { throw FilePickerError(u"Impossibile leggere il file rubrica.vcf"_s); };
    QTest::ignoreMessage(QtDebugMsg,
                         "Error picking contact: Exception: Impossibile leggere il file rubrica.vcf");
    QCOMPARE(test::await(ContactPickerUtils::pickContact(m_window.get(), &unreadable)), std::nullopt);
    // The window is still the one of the first failure, so the newer message must be the current
    // one.
    QCOMPARE(snackText(m_window.get()),
             u"Errore selezione contatto: Exception: Impossibile leggere il file rubrica.vcf"_s);
}

QTEST_MAIN(TestContactPicker)

#include "tst_contact_picker.moc"
