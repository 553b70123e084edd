/*
 * Drives the sales appointments and warehouse tabs through their real widgets over a fixture
 * backend, and checks both what the user sees and what is stored. Each test builds its own Rig,
 * which seeds the backend before creating the providers, so no state passes between tests. The tab
 * tests then join a tab to the providers with a binding, press buttons found by object name and
 * read snack bars, dialogs and list text. Stock and ledger are read back as the server, past the
 * providers. Updates reach the widgets through the event loop, so the QTRY_ macros wait for them,
 * and plain checks follow once the result must be in place.
 */
#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"
#include "domain/sales/warehouse_provider.h"
#include "sales/agenda_cards.h"
#include "sales/appointments_tab.h"
#include "sales/sales_tab_bindings.h"
#include "sales/warehouse_tab.h"
#include "support/app_fixture.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kMember = u"agente@example.it"_s;

// Joins the text of every label in the bar, so a comparison covers the whole message. With no bar
// it returns an empty string, which lets QTRY_COMPARE poll until one appears. Callers pass the tab
// for page messages and the open dialog for errors raised inside it.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    QStringList texts;
    if (bar) {
        for (const QLabel *label : bar->findChildren<QLabel *>())
            texts << label->text();
    }
    return texts.join(u' ');
}

SampleProduct productOf(const QString &id, const QString &name, int stock)
{
    SampleProduct product;
    product.id = id;
    product.name = name;
    product.description = u"campione"_s;
    product.quantity = stock;
    product.companyId = u"acme"_s;
    return product;
}

Client clientOf(const QString &id, const QString &name)
{
    // The values are positional and must follow the field order of Client; the last four stay at
    // their defaults.
    return Client{id, name, u"info@example.it"_s, u"0212345"_s, u"acme"_s, {}, {}, {}, {}};
}

// Member order matters: destruction runs backwards, so the window and its child tabs go first,
// then the providers, and last the app whose backend the providers were built on.
struct Rig {
    AppFixture app;
    std::unique_ptr<SampleProductsProvider> products;
    std::unique_ptr<ClientsProvider> clients;
    std::unique_ptr<AppointmentsProvider> appointments;
    std::unique_ptr<WarehouseProvider> warehouse;
    QWidget window;

    explicit Rig(bool withClient = true)
    {
        app.createMember(u"acme"_s, kMember);
        app.signIn(kMember);
        // Seeded before the providers exist, so their first read already finds these documents.
        app.setAsServer(u"sample_products/p1"_s, productOf(u"p1"_s, u"Crema"_s, 10).toJson());
        if (withClient)
            app.setAsServer(u"clients/c1"_s, clientOf(u"c1"_s, u"Bar Centrale"_s).toJson());
        products = std::make_unique<SampleProductsProvider>(*app.backend);
        clients = std::make_unique<ClientsProvider>(*app.backend);
        appointments = std::make_unique<AppointmentsProvider>(*app.backend);
        warehouse = std::make_unique<WarehouseProvider>(*app.backend);
        window.resize(1024, 760);
        // A child widget becomes visible only when its parent is shown, so the tabs depend on
        // this.
        window.show();
    }

    // Reads product p1 alone, and the document must exist because the result is dereferenced
    // unchecked.
    int stock() { return int(app.readAsServer(u"sample_products/p1"_s)->value(u"quantity"_s).toLongLong()); }

    // The query asks for no order, so callers should find entries by content, not by position.
    QList<QVariantMap> ledger()
    {
        QList<QVariantMap> entries;
        for (const StoredDocument &document :
             app.core().documents().query(Caller::server(), QuerySpec{.collectionPath = u"warehouse_entries"_s}))
            entries << document.data;
        return entries;
    }
};

} // namespace

class TestSalesAgendaTabs : public QObject {
    Q_OBJECT

private slots:
    void newAppointmentDeliversItsProducts();
    void noClientNoForm();
    void deliveryIsTiedToNoAppointmentByDefault();
    void deliveryDialogFollowsTheStock();
    void reportWaitsForTheCompany();
};

void TestSalesAgendaTabs::newAppointmentDeliversItsProducts()
{
    Rig rig;
    auto *tab = new AppointmentsTab(&rig.window);
    tab->resize(1000, 740);
    tab->show();
    auto *binding = new AppointmentsTabBinding(*tab, *rig.appointments, *rig.clients, *rig.products);
    Q_UNUSED(binding);
    QTRY_VERIFY(!rig.appointments->isLoading() && !rig.clients->isLoading() && !rig.products->isLoading());

    tab->findChild<QPushButton *>(u"newAppointmentButton"_s)->click();
    QTRY_VERIFY(currentAppDialog(&rig.window));
    QWidget *sheet = currentAppDialog(&rig.window);
    QCOMPARE(sheet->findChild<QComboBox *>(u"clientField"_s)->currentText(), u"Bar Centrale"_s);
    sheet->findChild<QLineEdit *>(u"rowQuantity"_s)->setText(u"4"_s);
    sheet->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_VERIFY(!currentAppDialog(&rig.window));
    QTRY_COMPARE(snackText(tab), u"Appuntamento creato"_s);
    // 10 seeded less the 4 delivered leaves 6.
    QCOMPARE(rig.stock(), 6);
    QTRY_COMPARE(rig.appointments->appointments().size(), 1);
    // The new visit is today's: both agendas show it.
    QTRY_VERIFY(tab->dailyAgenda()->contentText().contains(u"Bar Centrale"_s));
    // The count is of products, not pieces: 4 pieces of Crema make one.
    QVERIFY(tab->dailyAgenda()->contentText().contains(u"1 prodotti"_s));

    // Asking for more than the stock leaves the sheet open with the holder's error, nothing moved.
    const QString id = rig.appointments->appointments().first().id;
    QMetaObject::invokeMethod(binding, [binding, id] { binding->openForm(id); });
    QTRY_VERIFY(currentAppDialog(&rig.window));
    sheet = currentAppDialog(&rig.window);
    // 40 exceeds the 6 left even if the 4 already delivered by this visit were given back.
    sheet->findChild<QLineEdit *>(u"rowQuantity"_s)->setText(u"40"_s);
    sheet->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_COMPARE(snackText(sheet), u"Errore: Giacenza insufficiente per Crema: disponibili 6 pezzi."_s);
    // Comparing the pointer shows that the same sheet stayed open, rather than closing and being
    // replaced.
    QCOMPARE(currentAppDialog(&rig.window), sheet);
    QCOMPARE(rig.stock(), 6);

    // The client deleted meanwhile: the sheet says so and stays.
    rig.app.removeAsServer(u"clients/c1"_s);
    // Saving before the provider has seen the removal would test a stale client list.
    QTRY_VERIFY(rig.clients->clients().isEmpty());
    // 2 pieces are well within the stock, so only the missing client can stop this save.
    sheet->findChild<QLineEdit *>(u"rowQuantity"_s)->setText(u"2"_s);
    sheet->findChild<QPushButton *>(u"saveButton"_s)->click();
    QTRY_COMPARE(snackText(sheet), u"Il cliente scelto non esiste più: scegline un altro."_s);
    QCOMPARE(rig.stock(), 6);
}

void TestSalesAgendaTabs::noClientNoForm()
{
    Rig rig(false);
    auto *tab = new AppointmentsTab(&rig.window);
    tab->show();
    new AppointmentsTabBinding(*tab, *rig.appointments, *rig.clients, *rig.products);
    QTRY_VERIFY(!rig.clients->isLoading() && !rig.products->isLoading());
    tab->findChild<QPushButton *>(u"newAppointmentButton"_s)->click();
    QTRY_COMPARE(snackText(tab), u"Aggiungi almeno un cliente."_s);
    // The snack bar has already appeared, so the press was handled and a missing dialog is not
    // merely a late one.
    QVERIFY(!currentAppDialog(&rig.window));
}

void TestSalesAgendaTabs::deliveryIsTiedToNoAppointmentByDefault()
{
    Rig rig;
    // The appointments holder too: before it knows the company, creating one fails, and a failed
    // task never lets QCoro::waitFor return.
    QTRY_VERIFY(!rig.clients->isLoading() && !rig.products->isLoading() && !rig.appointments->isLoading());
    (void)QCoro::waitFor(rig.appointments->createAppointment(
        u"c1"_s, QDateTime::currentDateTime(), {DeliveredProduct{u"p1"_s, productOf(u"p1"_s, u"Crema"_s, 10), 1}}, {}));
    QTRY_COMPARE(rig.appointments->appointments().size(), 1);
    auto *tab = new WarehouseTab(&rig.window);
    tab->resize(1000, 740);
    tab->show();
    new WarehouseTabBinding(*tab, *rig.warehouse, *rig.products, *rig.appointments);
    QTRY_VERIFY(!rig.warehouse->isLoading());
    // 10 seeded less the 1 piece delivered with the appointment.
    QTRY_COMPARE(tab->stockList()->model()->index(0, 0).data(Qt::UserRole + 1).toString(), u"Quantità disponibile: 9"_s);

    tab->findChild<QPushButton *>(u"deliverStockButton"_s)->click();
    QTRY_VERIFY(currentAppDialog(&rig.window));
    QWidget *dialog = currentAppDialog(&rig.window);
    // An appointment exists by now, so this shows a default choice and not just an empty list.
    QCOMPARE(dialog->findChild<QComboBox *>(u"appointmentField"_s)->currentText(), u"Nessuno"_s);
    // Takes exactly what is left, the largest quantity that must still be accepted.
    dialog->findChild<QLineEdit *>(u"quantityField"_s)->setText(u"9"_s);
    dialog->findChild<QPushButton *>(u"confirmButton"_s)->click();
    QTRY_VERIFY(!currentAppDialog(&rig.window));
    QCOMPARE(rig.stock(), 0);
    QTRY_COMPARE(tab->stockList()->model()->index(0, 0).data(Qt::UserRole + 2).toString(), u"Esaurito"_s);
    const QList<QVariantMap> ledger = rig.ledger();
    QCOMPARE(ledger.size(), 2);
    int byHand = 0;
    for (const QVariantMap &entry : ledger) {
        // Deliveries are stored as negative quantities, so -9 singles out the one made in the
        // dialog from the one made by the appointment.
        if (entry.value(u"quantity"_s).toInt() == -9) {
            ++byHand;
            QVERIFY(entry.value(u"appointmentId"_s).isNull());
        }
    }
    // Without this count the loop would pass even if no entry matched.
    QCOMPARE(byHand, 1);
}

// Another user delivers while the dialog is open: the stock shown and checked follows, the chosen
// product stays chosen, and a product added meanwhile is offered.
void TestSalesAgendaTabs::deliveryDialogFollowsTheStock()
{
    Rig rig(false);
    QTRY_VERIFY(!rig.products->isLoading() && !rig.appointments->isLoading() && !rig.warehouse->isLoading());
    auto *tab = new WarehouseTab(&rig.window);
    tab->resize(1000, 740);
    tab->show();
    new WarehouseTabBinding(*tab, *rig.warehouse, *rig.products, *rig.appointments);
    tab->findChild<QPushButton *>(u"deliverStockButton"_s)->click();
    QTRY_VERIFY(currentAppDialog(&rig.window));
    QWidget *dialog = currentAppDialog(&rig.window);
    auto *product = dialog->findChild<QComboBox *>(u"productField"_s);
    QCOMPARE(product->currentText(), u"Crema (disp. 10)"_s);

    rig.app.setAsServer(u"sample_products/p1"_s, productOf(u"p1"_s, u"Crema"_s, 4).toJson());
    QTRY_COMPARE(product->currentText(), u"Crema (disp. 4)"_s);
    // 5 would have fitted the 10 shown at opening but not the present 4, so a refusal proves the
    // check uses the new stock.
    dialog->findChild<QLineEdit *>(u"quantityField"_s)->setText(u"5"_s);
    dialog->findChild<QPushButton *>(u"confirmButton"_s)->click();
    QTRY_COMPARE(snackText(dialog), u"Quantità richiesta superiore alla giacenza."_s);
    QCOMPARE(rig.stock(), 4);

    // Balsamo comes before Crema by both id and name, so a selection kept by row number could slip
    // to the wrong product.
    rig.app.setAsServer(u"sample_products/p0"_s, productOf(u"p0"_s, u"Balsamo"_s, 7).toJson());
    QTRY_COMPARE(product->count(), 2);
    QCOMPARE(product->currentText(), u"Crema (disp. 4)"_s);
    dialog->findChild<QLineEdit *>(u"quantityField"_s)->setText(u"4"_s);
    dialog->findChild<QPushButton *>(u"confirmButton"_s)->click();
    QTRY_VERIFY(!currentAppDialog(&rig.window));
    QCOMPARE(rig.stock(), 0);
}

void TestSalesAgendaTabs::reportWaitsForTheCompany()
{
    Rig rig;
    QTRY_VERIFY(!rig.warehouse->isLoading());
    // Dated now, so that it falls in the month asked for below.
    WarehouseEntry delivery{u"e1"_s, u"p1"_s, productOf(u"p1"_s, u"Crema"_s, 10), -2, WarehouseEntryType::Delivery,
                            u"acme"_s, {}, {}, QDateTime::currentDateTime(), QDateTime::currentDateTime()};
    rig.app.setAsServer(u"warehouse_entries/e1"_s, delivery.toJson());
    // A holder made by the press itself has not learnt its company yet.
    WarehouseProvider fresh(*rig.app.backend);
    // No events have run since the constructor, so loading cannot have finished yet.
    QVERIFY(fresh.isLoading());
    bool loaded = false;
    // The callback must wait for loading to end: it has not run right after this call, and the
    // company is known once it has.
    whenLoaded(&fresh, [&fresh] { return fresh.isLoading(); }, [&loaded] { loaded = true; });
    QVERIFY(!loaded);
    QTRY_VERIFY(loaded);
    QVERIFY(!fresh.companyId().isEmpty());
    std::optional<QList<MissingProduct>> totals;
    // The closure is a named local because a coroutine lambda reaches its captures through the
    // closure object, which must outlive every suspension.
    const auto read = [&fresh, &totals]() -> QCoro::Task<void> {
        try {
            totals = co_await monthTotalsOf(&fresh, QDate::currentDate());
        } catch (const std::exception &) {
            // A failure becomes an empty list, so the wait ends and the final comparison fails at
            // once instead of timing out.
            totals = QList<MissingProduct>{};
        }
    };
    // The coroutine starts at this call and resumes while QTRY_VERIFY runs the event loop.
    QCoro::Task<void> reading = read();
    QTRY_VERIFY(totals.has_value());
    // The entry of -2 is reported as 2 pieces under the product's name. The outer parentheses keep
    // the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(*totals, (QList<MissingProduct>{{u"Crema"_s, 2}}));
}

QTEST_MAIN(TestSalesAgendaTabs)
#include "tst_sales_agenda_tabs.moc"
