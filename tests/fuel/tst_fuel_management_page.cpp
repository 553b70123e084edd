/*
 * Drives the fuel page as a user would, by pressing buttons, filling fields and switching tabs,
 * against a complete in-process backend. Each test builds a `Rig`, which prepares an account and
 * the feature flag, signs in and opens the page in a window. Results are checked on both sides: in
 * the widgets and the page's provider, and in the documents and files the server holds. Saves,
 * uploads and page updates finish later in the event loop, so most checks poll until they hold or
 * time out.
 */
#include "fuel_window.h"

#include "backend/files.h"
#include "domain/fuel/fuel_provider.h"
#include "fuel/fuel_card_dialog.h"
#include "fuel/fuel_dashboard_cards.h"
#include "fuel/fuel_entry_sheet.h"
#include "protocol/query_spec.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "support/app_fixture.h"
#include "support/document_values.h"
#include "ui/app_dialog.h"
#include "ui/upload_button.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Upper limit for the waits on loading, uploads and saves; they end as soon as their condition
// holds.
constexpr int kWaitMs = 10'000;

// Collects only labels that would show if the window were shown, so hidden ones, such as those on
// a tab in the background, are left out. It works whether or not the window is on screen.
QStringList texts(const QWidget *root, const QString &name)
{
    QStringList found;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisibleTo(root->window()))
            found << label->text();
    return found;
}

// Asks the server's documents directly and not the page's provider, so it counts what was really
// stored.
qsizetype storedEntries(AppFixture &app)
{
    QuerySpec spec;
    spec.collectionPath = u"companies/acme/fuel_entries"_s;
    return app.core().documents().queryUnchecked(spec).size();
}

// The window is declared last and so destroyed first, while the backend it uses and the folder it
// saves into still exist.
struct Rig {
    AppFixture app;
    QTemporaryDir folder;
    std::unique_ptr<FuelWindow> window;

    // The account's fields and the feature flag are in place before sign-in, and the window is
    // made last because it needs the signed-in backend. Pass other fields to test a user with
    // another role.
    explicit Rig(const QVariantMap &userFields = {{u"role"_s, u"admin"_s}})
    {
        app.createMember(u"acme"_s, u"capo@example.it"_s, userFields);
        app.setAsServer(u"feature_flags/acme"_s, doc({{u"flags"_s, doc({{u"fuelManagement"_s, true}})}}));
        app.signIn(u"capo@example.it"_s);
        window = std::make_unique<FuelWindow>(*app.backend, folder.filePath(u"prefs.ini"_s), folder.path());
    }

    // Null until the page has loaded its lists.
    FuelManagementPage *openPage()
    {
        FuelManagementPage *page = window->open();
        QElapsedTimer clock;
        clock.start();
        // Waits in short steps so that events keep running, otherwise loading could never finish.
        // The clock bounds the loop.
        while (page && page->provider().isLoading() && clock.elapsed() < kWaitMs)
            QTest::qWait(10);
        // Null also covers a wrong page and a load that timed out, so callers must check the
        // result before using it.
        return page && !page->provider().isLoading() ? page : nullptr;
    }
};

} // namespace

class TestFuelManagementPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawerFromNineHundredPixels();
    void readersSeeButDoNotManage();
    void figureCardsAreAsTallAsTheirTexts();
    void addAnEntryWithTwoReceipts();
    void cancelledFormDeletesItsReceipt();
    void failedSaveKeepsTheSheetWithItsError();
    void formChecksKeepTheSheetOpen();
    void onlyActiveCardsAreOffered();
    void cardIsAddedAndSwitchedOff();
};

void TestFuelManagementPage::drawerFromNineHundredPixels()
{
    Rig rig;
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    QCOMPARE(page->tabBar()->count(), 3);
    QCOMPARE(page->tabBar()->tabText(1), u"Rifornimenti"_s);
    // One pixel below the limit: at 899 there is a back button and no drawer, at 900 the drawer
    // and its menu button appear.
    rig.window->navigator.resize(899, 700);
    QTRY_VERIFY(!page->hasDrawer());
    auto *back = page->findChild<QToolButton *>(u"appBarAutoBackButton"_s);
    QTRY_VERIFY(back && back->isVisibleTo(page));
    rig.window->navigator.resize(900, 700);
    QTRY_VERIFY(page->hasDrawer());
    QTRY_VERIFY(page->findChild<QToolButton *>(u"appBarMenuButton"_s)->isVisibleTo(page));
    // Narrowing again must bring the back button back, so the layout has to switch both ways and
    // not just once.
    rig.window->navigator.resize(700, 700);
    QTRY_VERIFY(back->isVisibleTo(page));
    back->click();
    QTRY_COMPARE(Navigator::routeOf(rig.window->navigator.currentPage())->name, u"/dashboard"_s);
}

// A user with this role may read the figures and cards, but the controls that change them are
// hidden or disabled.
void TestFuelManagementPage::readersSeeButDoNotManage()
{
    Rig rig({{u"role"_s, u"dipendente"_s}});
    rig.app.setAsServer(u"companies/acme/fuel_cards/c1"_s,
                        doc({{u"name"_s, u"Flotta"_s}, {u"issuer"_s, u"Eni"_s}, {u"last4"_s, u"1234"_s}, {u"active"_s, true}}));
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    QTRY_COMPARE(page->provider().cards().size(), 1);
    // One pass of the event loop lets posted updates run before the labels are read.
    QTest::qWait(0);
    // The amount has a no-break space before the euro sign; an ordinary space would not match.
    QVERIFY(texts(page, u"kpiValue"_s).contains(u"0,00\u00a0€"_s));
    QVERIFY(texts(page, u"noEntriesText"_s).contains(u"Nessun rifornimento registrato."_s));
    page->tabBar()->setCurrentIndex(2);
    QTRY_VERIFY(page->findChild<QAbstractButton *>(u"cardSwitch"_s));
    QVERIFY(!page->mayManage());
    // The two controls are held back differently: the add button is hidden, while the switch stays
    // in view to show the card's state but cannot be pressed.
    QVERIFY(!page->findChild<QPushButton *>(u"addCardButton"_s)->isVisibleTo(page));
    QVERIFY(!page->findChild<QAbstractButton *>(u"cardSwitch"_s)->isEnabled());
}

void TestFuelManagementPage::figureCardsAreAsTallAsTheirTexts()
{
    Rig rig;
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    // Prices arrive separately from the lists, and a text that changes afterwards could change a
    // card's height.
    QTRY_VERIFY(!page->provider().isLoadingPrices());
    QTest::qWait(0);
    const QList<FuelKpiCard *> cards = page->findChildren<FuelKpiCard *>();
    QCOMPARE(cards.size(), 5);
    // A card that is taller or shorter than its text needs at the fixed width fails here, so
    // cut-off labels and spare space both show up.
    for (const FuelKpiCard *card : cards)
        QCOMPARE(card->height(), card->heightForWidth(FuelKpiCard::kWidth));
    // The four totals have one-line labels: one height.
    QCOMPARE(cards.at(0)->height(), cards.at(3)->height());
}

// Follows a whole entry from form to storage: two uploads, one save, then the total, the receipt
// folders and the author are checked.
void TestFuelManagementPage::addAnEntryWithTwoReceipts()
{
    Rig rig;
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    QTRY_VERIFY(page->mayManage());
    page->tabBar()->setCurrentIndex(1);
    auto *add = page->findChild<QPushButton *>(u"addEntryButton"_s);
    QTRY_VERIFY(add->isVisibleTo(page));
    add->click();
    FuelEntrySheet *sheet = nullptr;
    // The dialog may open later, so the lookup and cast are repeated on each try. The cast gives
    // null while there is no dialog or when it is of another type.
    QTRY_VERIFY((sheet = qobject_cast<FuelEntrySheet *>(currentAppDialog(page))));
    // Decimals are typed with a comma, so `40,5` must be read as 40.5.
    sheet->findChild<QLineEdit *>(u"litersField"_s)->setText(u"40,5"_s);
    sheet->findChild<QLineEdit *>(u"priceField"_s)->setText(u"1,80"_s);
    sheet->findChild<QLineEdit *>(u"tollsField"_s)->setText(u"6,40"_s);
    for (const QString &name : {u"fuelReceiptUpload"_s, u"tollReceiptUpload"_s}) {
        // The picker hands over what `next` holds, so it has to be set before the click. The
        // widget's name doubles as the file name, which keeps the two receipts apart.
        rig.window->picker.next = TestFilePicker::file(name + u".pdf"_s, "%PDF-1.4 ricevuta", u"application/pdf"_s);
        auto *upload = sheet->findChild<UploadButton *>(name);
        upload->click();
        QTRY_VERIFY_WITH_TIMEOUT(upload->text().startsWith(u"Caricato: "_s), kWaitMs);
    }
    QTRY_VERIFY(sheet->form().fuelReceiptUrl && sheet->form().tollReceiptUrl);
    const int stored = rig.app.storedFileCount();
    QCOMPARE(stored, 2);
    // One press, one entry: the button is off while its save runs.
    auto *save = sheet->findChild<QPushButton *>(u"saveEntryButton"_s);
    save->click();
    QVERIFY(!save->isEnabled());
    // Qt ignores `click()` on a disabled button, so this press must not add a second entry.
    save->click();
    QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), kWaitMs);
    QTRY_COMPARE(page->provider().entries().size(), 1);
    QCOMPARE(storedEntries(rig.app), 1);
    const FuelEntry entry = page->provider().entries().first();
    // 40.5 litres at 1.80 make 72.90, and 6.40 of tolls bring the total to 79.30. `QCOMPARE`
    // allows for rounding in doubles.
    QCOMPARE(entry.totalCost, 40.5 * 1.8 + 6.4);
    // The address is turned back into its storage path to show that fuel and toll receipts go to
    // separate folders, each under the company's id.
    QVERIFY(rig.app.backend->files().refFromUrl(*entry.fuelReceiptUrl).path.startsWith(u"fuel-receipts/acme/"_s));
    QVERIFY(rig.app.backend->files().refFromUrl(*entry.tollReceiptUrl).path.startsWith(u"toll-receipts/acme/"_s));
    // Saving must keep both receipts, unlike closing the form without saving.
    QCOMPARE(rig.app.storedFileCount(), 2);
    const std::optional<QVariantMap> stored_ = rig.app.readAsServer(u"companies/acme/fuel_entries/"_s + entry.id);
    QVERIFY(stored_);
    QCOMPARE(stored_->value(u"createdBy"_s).toString(), rig.app.accounts().currentUser()->uid);
}

void TestFuelManagementPage::onlyActiveCardsAreOffered()
{
    Rig rig;
    rig.app.setAsServer(u"companies/acme/fuel_cards/c1"_s,
                        doc({{u"name"_s, u"Flotta"_s}, {u"issuer"_s, u"Eni"_s}, {u"last4"_s, u"1234"_s}, {u"active"_s, true}}));
    rig.app.setAsServer(u"companies/acme/fuel_cards/c2"_s,
                        doc({{u"name"_s, u"Vecchia"_s}, {u"issuer"_s, u"Q8"_s}, {u"last4"_s, u"9999"_s}, {u"active"_s, false}}));
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    QTRY_VERIFY(page->mayManage());
    // Both cards must have arrived before the form opens. Otherwise the inactive one could be
    // absent simply because it was not loaded yet, and the test would prove nothing.
    QTRY_COMPARE(page->provider().cards().size(), 2);
    page->openEntryForm();
    FuelEntrySheet *sheet = nullptr;
    QTRY_VERIFY((sheet = qobject_cast<FuelEntrySheet *>(currentAppDialog(page))));
    auto *cards = sheet->findChild<QComboBox *>(u"cardChoice"_s);
    QStringList offered;
    for (int index = 0; index < cards->count(); ++index)
        offered << cards->itemText(index);
    // The list starts with the choice of no card, then shows the name with the last four digits.
    // The inactive card is missing.
    QCOMPARE(offered, (QStringList{u"Nessuna"_s, u"Flotta (1234)"_s}));
}

// Receipts are uploaded before the entry is saved, so the form has to clean up files that no entry
// will refer to.
void TestFuelManagementPage::cancelledFormDeletesItsReceipt()
{
    Rig rig;
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    QTRY_VERIFY(page->mayManage());
    page->openEntryForm();
    FuelEntrySheet *sheet = nullptr;
    QTRY_VERIFY((sheet = qobject_cast<FuelEntrySheet *>(currentAppDialog(page))));
    rig.window->picker.next = TestFilePicker::file(u"scontrino.pdf"_s, "%PDF-1.4", u"application/pdf"_s);
    auto *upload = sheet->findChild<UploadButton *>(u"fuelReceiptUpload"_s);
    upload->click();
    QTRY_VERIFY_WITH_TIMEOUT(sheet->form().fuelReceiptUrl, kWaitMs);
    // A second file replaces the first, which goes.
    rig.window->picker.next = TestFilePicker::file(u"scontrino2.png"_s, "png", u"image/png"_s);
    // The button must be enabled again first, as a click during the running upload would be
    // ignored.
    QTRY_VERIFY(upload->isEnabled());
    upload->click();
    QTRY_VERIFY_WITH_TIMEOUT(upload->text() == u"Caricato: scontrino2.png"_s && upload->isEnabled(), kWaitMs);
    // Two files were uploaded and one must remain. The count is polled because the first file's
    // deletion may end after the button shows the new name.
    QTRY_COMPARE_WITH_TIMEOUT(rig.app.storedFileCount(), 1, kWaitMs);
    // Closing without saving takes the remaining receipt from storage too, so the count goes from
    // 1 to 0.
    closeAppDialog(sheet);
    QTRY_COMPARE_WITH_TIMEOUT(rig.app.storedFileCount(), 0, kWaitMs);
    QVERIFY(page->provider().entries().isEmpty());
}

void TestFuelManagementPage::failedSaveKeepsTheSheetWithItsError()
{
    Rig rig;
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    // The form is opened while the user still has the rights, so the refusal comes from the save
    // and not from the page.
    QTRY_VERIFY(page->mayManage());
    page->openEntryForm();
    FuelEntrySheet *sheet = nullptr;
    QTRY_VERIFY((sheet = qobject_cast<FuelEntrySheet *>(currentAppDialog(page))));
    sheet->findChild<QLineEdit *>(u"litersField"_s)->setText(u"30"_s);
    sheet->findChild<QLineEdit *>(u"priceField"_s)->setText(u"1,7"_s);
    // The office takes the user's rights away while the sheet is open: the backend refuses.
    rig.app.mergeAsServer(u"users/"_s + rig.app.accounts().currentUser()->uid, {{u"role"_s, u"dipendente"_s}});
    auto *save = sheet->findChild<QPushButton *>(u"saveEntryButton"_s);
    save->click();
    // The button is off while a save runs, so its being enabled again marks the end of the
    // attempt.
    QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), kWaitMs);
    QCOMPARE(currentAppDialog(page), sheet);
    auto *error = sheet->findChild<QWidget *>(u"saveError"_s);
    QVERIFY(error->isVisibleTo(sheet));
    // What the user typed stays in the form, so the save can be tried again without entering it
    // anew.
    QVERIFY(sheet->findChild<QLineEdit *>(u"litersField"_s)->text() == u"30"_s);
    QCOMPARE(storedEntries(rig.app), 0);
    closeAppDialog(sheet);
}

void TestFuelManagementPage::formChecksKeepTheSheetOpen()
{
    Rig rig;
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    page->openEntryForm();
    FuelEntrySheet *sheet = nullptr;
    QTRY_VERIFY((sheet = qobject_cast<FuelEntrySheet *>(currentAppDialog(page))));
    // Litres and price stay empty and the distance is negative, so three checks fail at once and
    // all three messages must appear together.
    sheet->findChild<QLineEdit *>(u"kmField"_s)->setText(u"-3"_s);
    sheet->findChild<QPushButton *>(u"saveEntryButton"_s)->click();
    QTest::qWait(0);
    QStringList errors = texts(sheet, u"fieldError"_s);
    errors.sort();
    QCOMPARE(errors, (QStringList{u"I km non possono essere negativi"_s, u"Inserisci il prezzo"_s, u"Inserisci litri"_s}));
    QCOMPARE(currentAppDialog(page), sheet);
    QVERIFY(!rig.app.readAsServer(u"companies/acme"_s)->isEmpty());
    closeAppDialog(sheet);
}

void TestFuelManagementPage::cardIsAddedAndSwitchedOff()
{
    Rig rig;
    FuelManagementPage *page = rig.openPage();
    QVERIFY(page);
    QTRY_VERIFY(page->mayManage());
    page->tabBar()->setCurrentIndex(2);
    page->openCardForm();
    FuelCardDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = qobject_cast<FuelCardDialog *>(currentAppDialog(page))));
    dialog->findChild<QLineEdit *>(u"cardNameField"_s)->setText(u"Flotta"_s);
    // Three digits are one too few: the dialog must stay open with its message, and the same
    // dialog is then corrected and saved.
    dialog->findChild<QLineEdit *>(u"last4Field"_s)->setText(u"123"_s);
    dialog->findChild<QPushButton *>(u"saveCardButton"_s)->click();
    QTest::qWait(0);
    QCOMPARE(texts(dialog, u"fieldError"_s), QStringList{u"Inserisci 4 cifre"_s});
    dialog->findChild<QLineEdit *>(u"last4Field"_s)->setText(u"1234"_s);
    dialog->findChild<QPushButton *>(u"saveCardButton"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), kWaitMs);
    QTRY_COMPARE(page->provider().cards().size(), 1);
    // The issuer was left as it was in the form, so the card gets the default one.
    QCOMPARE(page->provider().cards().first().issuer, u"Generica"_s);

    QAbstractButton *toggle = nullptr;
    // The switch appears once the list shows the new card, so it is looked up on each try and
    // tested for null before use.
    QTRY_VERIFY((toggle = page->findChild<QAbstractButton *>(u"cardSwitch"_s)) && toggle->isEnabled());
    QVERIFY(toggle->isChecked());
    toggle->click();
    const QString id = page->provider().cards().first().id;
    // Reads the stored document, since the switch changing on screen would not prove that the
    // change was saved.
    QTRY_COMPARE_WITH_TIMEOUT(rig.app.readAsServer(u"companies/acme/fuel_cards/"_s + id)->value(u"active"_s), QVariant(false), kWaitMs);
    // Looked up afresh instead of using the earlier pointer, so the check also holds if the list
    // has built new widgets after the change.
    QTRY_VERIFY((toggle = page->findChild<QAbstractButton *>(u"cardSwitch"_s)) && !toggle->isChecked());
}

// Widgets need a full application object, so the variant without a GUI would not do here.
QTEST_MAIN(TestFuelManagementPage)
#include "tst_fuel_management_page.moc"
