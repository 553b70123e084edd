/*
 * Drives the field-sales page through mouse clicks over an embedded backend, then checks both the
 * widgets and the stored documents. A Rig seeds an organisation, signs its agent in and sets up a
 * navigator whose routes lead to this page. A test may add more documents before it calls open(),
 * then works on a tab and its dialogs. Saves travel through the backend before the lists show
 * them, so the checks wait with a time limit. Rows are found by position, which makes the expected
 * sort order part of what the clicks rely on.
 */
#include "app/app_holders.h"
#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sales_list_models.h"
#include "domain/sales/sample_products_provider.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "protocol/value.h"
#include "sales/appointment_cards_view.h"
#include "sales/client_dialog.h"
#include "sales/clients_tab.h"
#include "sales/product_dialog.h"
#include "sales/products_tab.h"
#include "sales/sales_routes.h"
#include "sales/sample_products_page.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "support/app_fixture.h"
#include "support/page_window.h"
#include "support/test_file_picker.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/contact_picker.h"
#include "ui/form_field.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The upper limit for waits that depend on the backend. A wait ends as soon as its condition
// holds, so a large value costs time just when a test fails.
constexpr int kWaitMs = 10'000;
const QString kAgent = u"agente@acme.it"_s;

QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    return bar ? labelTexts(bar).join(u' ') : QString();
}

// Keeps the model's order, so comparing with a list checks the sorting along with the names.
QStringList titlesOf(const QAbstractItemModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.index(row, 0).data().toString();
    return titles;
}

// Goes through SampleProduct itself, so the seeded fields have the shape the program writes.
QVariantMap productDocument(const QString &id, const QString &name, int quantity)
{
    return SampleProduct{id, name, u"Campione"_s, quantity, u"acme"_s, QDateTime::currentDateTime(), {}}.toJson();
}

QVariantMap clientDocument(const QString &id, const QString &name, std::optional<QString> address)
{
    return Client{id, name, name.toLower().remove(u' ') + u"@example.it"_s, u"02 1234"_s, u"acme"_s, address, {}, {}, {}}
        .toJson();
}

// One window of the program on the field-sales page, over the real embedded backend.
struct Rig {
    // The order of the members matters, since they are destroyed from last to first. The navigator
    // and its pages go before the context they use, and the context goes before the preferences,
    // picker, saver and backend it points to.
    AppFixture app;
    QTemporaryDir folder;
    Preferences preferences{folder.filePath(u"prefs.ini"_s)};
    TestFilePicker picker;
    FolderFileSaver saver{folder.path()};
    AppContext context{AppContext::Services{app.backend.get(), &preferences, nullptr, nullptr, &picker, &saver}};
    Navigator navigator;

    Rig()
    {
        app.createMember(u"acme"_s, kAgent);
        // importContacts lets the client dialog offer its import button; the import test switches
        // it off again while the dialog is open.
        app.setAsServer(u"feature_flags/acme"_s,
                        {{u"flags"_s, QVariantMap{{u"rappresentanza"_s, true}, {u"importContacts"_s, true}}}});
        // One name starts in lower case and the other in upper case, so the expected lists also
        // show how the sort treats case.
        app.setAsServer(u"sample_products/p-crema"_s, productDocument(u"p-crema"_s, u"crema"_s, 5));
        app.setAsServer(u"sample_products/p-balsamo"_s, productDocument(u"p-balsamo"_s, u"Balsamo"_s, 8));
        app.setAsServer(u"clients/k-bar"_s, clientDocument(u"k-bar"_s, u"Bar Roma"_s, u"Via Roma 1"_s));
        app.signIn(kAgent);
        registerAppHolders(context);
        registerSalesHolders(context);
        // Without an animation the pushed page is current at once, and open() can take it from the
        // navigator right after the push.
        navigator.setTransitionDuration(0);
        // Each route leads to this page, so the tests need no other part of the program.
        navigator.setRouteFactory([this](const RouteSettings &) -> QWidget * { return new SampleProductsPage(context); });
        context.setNavigator(&navigator);
        navigator.resize(1366, 850);
        navigator.show();
    }
    // Dialogs have to go while the navigator and the backend still exist: this body runs before
    // any member is destroyed.
    ~Rig() { closeDialogs(); }

    // Closing one dialog can bring up another beneath it, hence the loop. Running the events lets
    // the closing take effect before the next look.
    void closeDialogs()
    {
        while (QWidget *dialog = currentAppDialog(&navigator)) {
            closeAppDialog(dialog);
            QCoreApplication::processEvents();
        }
    }

    // Returns null if the current page is of another type.
    SampleProductsPage *open()
    {
        navigator.pushNamed(u"/sample-products"_s);
        return qobject_cast<SampleProductsPage *>(navigator.currentPage());
    }

    // Reads with the server's rights, past the page and its lists, and gives nullopt when the
    // document does not exist, as after a deletion.
    std::optional<QVariantMap> stored(const QString &path) { return app.readAsServer(path); }
    QList<StoredDocument> all(const QString &collection)
    {
        return app.core().documents().queryUnchecked(QuerySpec{collection, {}, {}, {}, false});
    }
};

// A dialog of another type on top counts as not there yet, so the wait also covers the moment in
// which one dialog gives way to the next. Returns null when the time runs out.
template<class Dialog>
Dialog *dialogOver(QWidget *page)
{
    Dialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = qobject_cast<Dialog *>(currentAppDialog(page))) != nullptr; }, kWaitMs))
        return nullptr;
    return dialog;
}

ProductsTab *productsOf(SampleProductsPage *page)
{
    return qobject_cast<ProductsTab *>(page->tab(0));
}

ClientsTab *clientsOf(SampleProductsPage *page)
{
    return qobject_cast<ClientsTab *>(page->tab(1));
}

// Clicks the row's icon button `action` (0 the first) where the list draws it.
void clickRowAction(SalesListTab *tab, int row, int action)
{
    QListView *list = tab->list();
    const QRect rowRect = list->visualRect(list->model()->index(row, 0));
    // The icons are painted by the delegate and are no widgets of their own. Their rectangles are
    // in the viewport's coordinates, so the click has to go to the viewport and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tab->delegate()->actionRect(rowRect, action).center());
}

// A wait that fails is recorded and leaves this helper, not the calling test, which goes on to its
// next check.
void confirm(QWidget *page)
{
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = currentAppDialog(page)) != nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"confirmButton"_s), Qt::LeftButton);
}

} // namespace

// Each test, and each row of a _data slot, builds its own Rig, so stored documents never carry
// over from one to the next.
class TestSampleProductsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameShowsFourTabs();
    void productsAreAddedEditedAndDeleted();
    void refusedProducts_data();
    void refusedProducts();
    void oneSaveForADoubleClick();
    void clientsAreAddedEditedAndDeleted();
    void clientImportTakesAContactOfTheFile();
    void clientHistory();
    void lastRowStaysClearOfTheReportButton_data();
    void lastRowStaysClearOfTheReportButton();
};

void TestSampleProductsPage::frameShowsFourTabs()
{
    Rig rig;
    SampleProductsPage *page = rig.open();
    QVERIFY(page);
    QTabBar *tabs = page->tabBar();
    QCOMPARE(tabs->count(), 4);
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    QCOMPARE(labels, (QStringList{u"Prodotti"_s, u"Clienti"_s, u"Appuntamenti"_s, u"Magazzino"_s}));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(productsOf(page));
    tabs->setCurrentIndex(1);
    // Compares the shown widget with the tab's own, so the tab bar and the stack behind it must
    // agree on their order.
    QCOMPARE(page->tabViews()->currentWidget(), clientsOf(page));
}

void TestSampleProductsPage::productsAreAddedEditedAndDeleted()
{
    Rig rig;
    SampleProductsPage *page = rig.open();
    ProductsTab *tab = productsOf(page);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isShowingSpinner(), kWaitMs);
    QCOMPARE(titlesOf(*tab->model()), (QStringList{u"Balsamo"_s, u"crema"_s}));
    QCOMPARE(tab->model()->index(0, 0).data(SalesRowRoles::SubtitleRole).toString(), u"Campione\nQuantità: 8"_s);

    QTest::mouseClick(tab->addButton(), Qt::LeftButton);
    auto *add = dialogOver<ProductDialog>(page);
    QVERIFY(add);
    // The spaces around the name and the quantity must be gone in the row that appears after
    // saving.
    add->nameField()->setText(u" Siero "_s);
    add->descriptionField()->setText(u"30 ml"_s);
    add->quantityField()->setText(u"  12 "_s);
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), kWaitMs);
    // Upper case sorts before lower case: "Siero" comes ahead of "crema", which puts the new
    // product in row 1 for the clicks that follow.
    QTRY_COMPARE_WITH_TIMEOUT(titlesOf(*tab->model()), (QStringList{u"Balsamo"_s, u"Siero"_s, u"crema"_s}), kWaitMs);
    QCOMPARE(tab->model()->index(1, 0).data(SalesRowRoles::SubtitleRole).toString(), u"30 ml\nQuantità: 12"_s);

    // Down to no stock: allowed in an edit, and recorded in the ledger.
    clickRowAction(tab, 1, 0);
    auto *edit = dialogOver<ProductDialog>(page);
    QVERIFY(edit);
    QCOMPARE(edit->quantityField()->text(), u"12"_s);
    edit->quantityField()->setText(u"0"_s);
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(tab->model()->index(1, 0).data(SalesRowRoles::SubtitleRole).toString(),
                              u"30 ml\nQuantità: 0"_s, kWaitMs);
    // One entry in all: the edit from 12 to 0 pieces is recorded, while adding the product with
    // its first 12 was not.
    QCOMPARE(rig.all(u"warehouse_entries"_s).size(), 1);

    // In a product row, action 0 edits and action 1 deletes. Row 0 is "Balsamo".
    clickRowAction(tab, 0, 1);
    confirm(page);
    QTRY_COMPARE_WITH_TIMEOUT(snackText(page), u"Prodotto \"Balsamo\" eliminato."_s, kWaitMs);
    QVERIFY(!rig.stored(u"sample_products/p-balsamo"_s));
    QTRY_COMPARE(titlesOf(*tab->model()), (QStringList{u"Siero"_s, u"crema"_s}));
}

// A new product needs at least one piece, whereas an edit may go down to zero, which is why the
// messages differ and no edit row tries 0. Names made of spaces and fractions such as "1,5" are
// refused too.
void TestSampleProductsPage::refusedProducts_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("message");
    const QString forNew = u"Inserisci nome e una quantità maggiore di 0"_s;
    const QString forEdit = u"Inserisci nome e una quantità valida"_s;
    QTest::newRow("new, no pieces") << false << u"Siero"_s << u"0"_s << forNew;
    QTest::newRow("new, negative") << false << u"Siero"_s << u"-3"_s << forNew;
    QTest::newRow("new, a word") << false << u"Siero"_s << u"dodici"_s << forNew;
    QTest::newRow("new, no name") << false << u"  "_s << u"3"_s << forNew;
    QTest::newRow("edit, negative") << true << u"crema"_s << u"-1"_s << forEdit;
    QTest::newRow("edit, a word") << true << u"crema"_s << u"tanti"_s << forEdit;
    QTest::newRow("edit, a fraction") << true << u"crema"_s << u"1,5"_s << forEdit;
}

void TestSampleProductsPage::refusedProducts()
{
    QFETCH(bool, editing);
    QFETCH(QString, name);
    QFETCH(QString, quantity);
    QFETCH(QString, message);
    Rig rig;
    SampleProductsPage *page = rig.open();
    ProductsTab *tab = productsOf(page);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isShowingSpinner(), kWaitMs);
    // Row 1 is "crema", the second of the two seeded products, whose stock of 5 is checked at the
    // end.
    if (editing)
        clickRowAction(tab, 1, 0);
    else
        QTest::mouseClick(tab->addButton(), Qt::LeftButton);
    auto *dialog = dialogOver<ProductDialog>(page);
    QVERIFY(dialog);
    dialog->nameField()->setText(name);
    dialog->quantityField()->setText(quantity);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);

    // The dialog shows the refusal itself and stays open. The two seeded documents and the stock
    // of 5 then prove that nothing reached the store.
    QTRY_COMPARE(snackText(dialog), message);
    QCOMPARE(currentAppDialog(page), dialog);
    QCOMPARE(rig.all(u"sample_products"_s).size(), 2);
    QCOMPARE(rig.stored(u"sample_products/p-crema"_s)->value(u"quantity"_s).toLongLong(), 5);
}

void TestSampleProductsPage::oneSaveForADoubleClick()
{
    Rig rig;
    SampleProductsPage *page = rig.open();
    ProductsTab *tab = productsOf(page);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isShowingSpinner(), kWaitMs);
    QTest::mouseClick(tab->addButton(), Qt::LeftButton);
    auto *dialog = dialogOver<ProductDialog>(page);
    QVERIFY(dialog);
    dialog->nameField()->setText(u"Siero"_s);
    dialog->quantityField()->setText(u"4"_s);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // Checked without running the event loop: the button must already be disabled when the first
    // click returns, or the second click of a fast double click would start another save.
    QVERIFY(!dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), kWaitMs);
    QTRY_COMPARE(titlesOf(*tab->model()).size(), 3);
    // Two seeded products plus one. A second save would show here as a fourth document even if the
    // list had not caught up yet.
    QCOMPARE(rig.all(u"sample_products"_s).size(), 3);
}

void TestSampleProductsPage::clientsAreAddedEditedAndDeleted()
{
    Rig rig;
    SampleProductsPage *page = rig.open();
    page->tabBar()->setCurrentIndex(1);
    ClientsTab *tab = clientsOf(page);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isShowingSpinner(), kWaitMs);
    QCOMPARE(tab->model()->index(0, 0).data(SalesRowRoles::SubtitleRole).toString(), u"barroma@example.it\n02 1234"_s);

    QTest::mouseClick(tab->addButton(), Qt::LeftButton);
    auto *add = dialogOver<ClientDialog>(page);
    QVERIFY(add);
    add->nameField()->setText(u"Edicola Sole"_s);
    add->emailField()->setText(u"sole@example.it"_s);
    // A phone made of spaces counts as missing, so the dialog refuses it and stays open for the
    // correction.
    add->phoneField()->setText(u"   "_s);
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(snackText(add), u"Compila nome, email e telefono"_s);
    add->phoneField()->setText(u" 333 123 "_s);
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(titlesOf(*tab->model()), (QStringList{u"Bar Roma"_s, u"Edicola Sole"_s}), kWaitMs);
    const QList<StoredDocument> clients = rig.all(u"clients"_s);
    // The new client's id is not known to the test, so the document is looked up by name.
    const auto sole = std::find_if(clients.begin(), clients.end(),
                                   [](const StoredDocument &d) { return d.data.value(u"name"_s) == u"Edicola Sole"_s; });
    QCOMPARE(sole->data.value(u"phone"_s).toString(), u"333 123"_s);
    QCOMPARE(valueKind(sole->data.value(u"address"_s)), ValueKind::Null);

    // Emptying the address field clears the stored address.
    clickRowAction(tab, 0, 1);
    auto *edit = dialogOver<ClientDialog>(page);
    QVERIFY(edit);
    // Importing a contact is for new clients; the edit dialog has no such button, and the pointer
    // is null.
    QVERIFY(!edit->importButton());
    QCOMPARE(edit->addressField()->text(), u"Via Roma 1"_s);
    edit->addressField()->setText(u" "_s);
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!currentAppDialog(page), kWaitMs);
    QCOMPARE(valueKind(rig.stored(u"clients/k-bar"_s)->value(u"address"_s)), ValueKind::Null);

    // Client rows have three actions: 0 opens the history, 1 edits and 2 deletes.
    clickRowAction(tab, 0, 2);
    confirm(page);
    QTRY_COMPARE_WITH_TIMEOUT(snackText(page), u"Cliente \"Bar Roma\" eliminato."_s, kWaitMs);
    QVERIFY(!rig.stored(u"clients/k-bar"_s));
}

void TestSampleProductsPage::clientImportTakesAContactOfTheFile()
{
    Rig rig;
    SampleProductsPage *page = rig.open();
    page->tabBar()->setCurrentIndex(1);
    ClientsTab *tab = clientsOf(page);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->isShowingSpinner(), kWaitMs);
    QTest::mouseClick(tab->addButton(), Qt::LeftButton);
    auto *dialog = dialogOver<ClientDialog>(page);
    QVERIFY(dialog);
    // The button follows the feature flag, which may arrive after the dialog has opened, hence the
    // wait.
    QTRY_VERIFY(dialog->importButton()->isVisible());
    // Both fields are filled in before the import to tell its effects apart: the contact replaces
    // the e-mail, even with nothing, and the address must be left as typed.
    dialog->addressField()->setText(u"Via Po 3"_s);
    dialog->emailField()->setText(u"vecchia@example.it"_s);
    const QByteArray file = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Neri;Paolo;;;\r\nFN:Paolo Neri\r\n"
                            "TEL:+39 333 111 2222\r\nEMAIL:paolo@neri.it\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ferramenta Bianchi\r\nEND:VCARD\r\n";
    // The picker's answer has to be in place before the click that asks for it; it is set again
    // for the second import.
    rig.picker.next = TestFilePicker::file(u"rubrica.vcf"_s, file, u"text/vcard"_s);
    QTest::mouseClick(dialog->importButton(), Qt::LeftButton);

    // The contact without names is known by its display name, and has no e-mail or phone.
    ContactChooserView *chooser = nullptr;
    QTRY_VERIFY((chooser = qobject_cast<ContactChooserView *>(currentAppDialog(page))) != nullptr);
    QCOMPARE(chooser->list()->count(), 2);
    // Matched by the beginning of the text, since an item may show more than the name. value(0)
    // gives null instead of failing when there is no match.
    QListWidgetItem *bianchi = chooser->list()->findItems(u"Ferramenta Bianchi"_s, Qt::MatchStartsWith).value(0);
    QVERIFY(bianchi);
    QTest::mouseClick(chooser->list()->viewport(), Qt::LeftButton, {}, chooser->list()->visualItemRect(bianchi).center());
    QTRY_COMPARE(dialog->nameField()->text(), u"Ferramenta Bianchi"_s);
    QCOMPARE(dialog->emailField()->text(), QString());
    QCOMPARE(dialog->phoneField()->text(), QString());
    QCOMPARE(dialog->addressField()->text(), u"Via Po 3"_s);

    rig.picker.next = TestFilePicker::file(u"rubrica.vcf"_s, file, u"text/vcard"_s);
    QTest::mouseClick(dialog->importButton(), Qt::LeftButton);
    QTRY_VERIFY((chooser = qobject_cast<ContactChooserView *>(currentAppDialog(page))) != nullptr);
    QListWidgetItem *neri = chooser->list()->findItems(u"Paolo Neri"_s, Qt::MatchStartsWith).value(0);
    QVERIFY(neri);
    QTest::mouseClick(chooser->list()->viewport(), Qt::LeftButton, {}, chooser->list()->visualItemRect(neri).center());
    QTRY_COMPARE(dialog->nameField()->text(), u"Paolo Neri"_s);
    QCOMPARE(dialog->emailField()->text(), u"paolo@neri.it"_s);
    // The file has "+39 333 111 2222"; the import takes out the spaces.
    QCOMPARE(dialog->phoneField()->text(), u"+393331112222"_s);
    // The import fills in the form and stores nothing: Bar Roma is still the one client in the
    // backend.
    QCOMPARE(rig.all(u"clients"_s).size(), 1);

    // Turned off while the dialog is open, the flag must hide the button without the dialog being
    // opened again.
    rig.app.setAsServer(u"feature_flags/acme"_s, {{u"flags"_s, QVariantMap{{u"rappresentanza"_s, true}, {u"importContacts"_s, false}}}});
    QTRY_VERIFY(!dialog->importButton()->isVisible());
}

void TestSampleProductsPage::clientHistory()
{
    Rig rig;
    // The delivered line carries its own copy of the product, named "Crema vecchia", while the
    // stored product is called "crema". The history must show the name as it was on delivery.
    const QList<DeliveredProduct> lines{
        {u"p-crema"_s, SampleProduct::fromJson(productDocument(u"p-crema"_s, u"Crema vecchia"_s, 5)), 2}};
    const auto appointment = [&](const QString &id, const QDate &day) {
        rig.app.setAsServer(u"appointments/"_s % id,
                            Appointment{id, u"k-bar"_s, {}, QDateTime(day, QTime(10, 30)), u"Note "_s % id, lines,
                                        u"acme"_s, {}, {}}
                                .toJson());
    };
    // Stored from oldest to newest, while the history is expected to list the newest first.
    appointment(u"a1"_s, QDate(2025, 3, 7));
    appointment(u"a2"_s, QDate(2025, 4, 2));
    rig.app.setAsServer(u"clients/k-new"_s, clientDocument(u"k-new"_s, u"Nuovo"_s, {}));
    SampleProductsPage *page = rig.open();
    page->tabBar()->setCurrentIndex(1);
    ClientsTab *tab = clientsOf(page);
    QTRY_COMPARE_WITH_TIMEOUT(tab->model()->rowCount(), 2, kWaitMs);

    clickRowAction(tab, 0, 0);
    QWidget *history = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((history = currentAppDialog(page)) != nullptr, kWaitMs);
    const QStringList texts = labelTexts(history);
    QCOMPARE(texts.first(), u"Storico Consegne - Bar Roma"_s);
    QVERIFY(texts.indexOf(u"Data: 2025-04-02"_s) < texts.indexOf(u"Data: 2025-03-07"_s));
    // An index above 0 proves that the older date is there and comes after the title, which is the
    // first text.
    QVERIFY(texts.indexOf(u"Data: 2025-03-07"_s) > 0);
    QVERIFY(texts.contains(u"Note: Note a1"_s));
    // Both appointments deliver the same line, so it must appear once under each of them.
    QCOMPARE(texts.count(u"Crema vecchia: 2 unità"_s), 2);
    QTest::mouseClick(history->findChild<QPushButton *>(u"closeButton"_s), Qt::LeftButton);
    QTRY_VERIFY(!currentAppDialog(page));

    // "Nuovo" sorts after "Bar Roma" and has no appointments, so its history consists of the
    // message alone.
    clickRowAction(tab, 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT((history = currentAppDialog(page)) != nullptr, kWaitMs);
    QVERIFY(labelTexts(history).contains(u"Nessun appuntamento trovato per questo cliente."_s));
}

QTEST_MAIN(TestSampleProductsPage)
void TestSampleProductsPage::lastRowStaysClearOfTheReportButton_data()
{
    // The tab is given by its index on the page: 0 products, 1 clients, 2 appointments.
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("width");
    QTest::newRow("products, narrow window") << 0 << 600;
    QTest::newRow("clients, narrow window") << 1 << 600;
    QTest::newRow("appointments, narrow window") << 2 << 600;
    QTest::newRow("products, wide window") << 0 << 1366;
}

// Scrolled to its end, a long list shows its last row's last button (delete, or the
// appointment's edit) where a click reaches it, not under the report button floating over the
// page's corner.
void TestSampleProductsPage::lastRowStaysClearOfTheReportButton()
{
    QFETCH(int, tab);
    QFETCH(int, width);
    Rig rig;
    for (int i = 0; i < 30; ++i) {
        // Two digits with a leading zero, as in many-07, so that sorting by text matches sorting
        // by number.
        const QString id = u"many-%1"_s.arg(i, 2, 10, QChar(u'0'));
        rig.app.setAsServer(u"sample_products/"_s + id, productDocument(id, u"Prodotto "_s + id, 1));
        rig.app.setAsServer(u"clients/"_s + id, clientDocument(id, u"Cliente "_s + id, std::nullopt));
        rig.app.setAsServer(u"appointments/"_s + id,
                            Appointment{id, u"k-bar"_s, {}, QDateTime(QDate(2025, 3, 1).addDays(i), QTime(10, 30)),
                                        u"Note"_s, {}, u"acme"_s, {}, {}}
                                .toJson());
    }
    // Resized before the page opens, so the page is laid out for the width under test from the
    // start.
    rig.navigator.resize(width, 850);
    SampleProductsPage *page = rig.open();
    QVERIFY(page);
    page->tabBar()->setCurrentIndex(tab);
    auto *report = page->findChild<QToolButton *>(u"monthlyReportButton"_s);
    // A hidden report button could not cover anything, and the checks at the end would then prove
    // nothing.
    QVERIFY(report && report->isVisible());

    // The widget that paints the row's button. Its coordinates are what `button` is given in, and
    // it is the widget a click there should reach.
    QWidget *drawer = nullptr;
    QRect button;
    if (auto *list = qobject_cast<SalesListTab *>(page->tab(tab))) {
        // The 30 added documents join the seeded ones, so a full list has 32 products or 31
        // clients. Scrolling earlier would stop at a row that is not the last.
        QTRY_VERIFY_WITH_TIMEOUT(!list->isShowingSpinner() && list->list()->model()->rowCount() >= 30, kWaitMs);
        QListView *rows = list->list();
        rows->scrollToBottom();
        const QModelIndex last = rows->model()->index(rows->model()->rowCount() - 1, 0);
        // The delete button is action 1 in a product row and action 2 in a client row, where the
        // history comes first.
        const int lastAction = tab == 0 ? 1 : 2;
        button = list->delegate()->actionRect(rows->visualRect(last), lastAction);
        QVERIFY(rows->viewport()->rect().contains(button));
        drawer = rows->viewport();
    } else {
        auto *cards = page->tab(tab)->findChild<AppointmentCardsView *>();
        QVERIFY(cards);
        QTRY_VERIFY_WITH_TIMEOUT(cards->visits().size() >= 30, kWaitMs);
        auto *scroll = page->tab(tab)->findChild<QScrollArea *>(u"appointmentsScroll"_s);
        // Lets the layout give the cards their full height first; until then the scroll bar's
        // maximum may still belong to a shorter list.
        QCoreApplication::processEvents();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        button = cards->editButtonRect(cards->visits().size() - 1);
        drawer = cards;
    }
    const QRect onPage(drawer->mapTo(page, button.topLeft()), button.size());
    QVERIFY(page->rect().contains(onPage));
    // childAt returns the topmost widget at that point, so anything lying over the button's centre
    // would be found in place of the drawer.
    QCOMPARE(page->childAt(onPage.center()), drawer);
    // The centre alone would miss a partial overlap. geometry() is relative to the parent, so this
    // comparison holds as long as the report button is a direct child of the page.
    QVERIFY(!onPage.intersects(report->geometry()));
}

#include "tst_sample_products_page.moc"
