/*
 * Checks that the sales providers keep stock, warehouse ledger, appointments and clients
 * consistent when they save, when they refuse a save and when two saves overlap. A test builds
 * providers on the fixture's backend, waits until they have loaded, runs an operation and then
 * reads the stored documents back with the server's rights, so the result does not depend on what
 * a provider's own list shows. Expected refusals go through failureOf(), which runs the event loop
 * until the task ends and hands back the text for the user. Stock and ledger are compared
 * together: a movement changes the product's quantity and leaves an entry holding the product as
 * it was before that movement.
 */
#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"
#include "domain/sales/warehouse_provider.h"
#include "domain/company/user_message.h"
#include "protocol/value.h"
#include "support/app_fixture.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// init() puts kMember into company c1 and gives kNoCompany an account without one.
const QString kMember = u"agente@example.com"_s;
const QString kNoCompany = u"senza-azienda@example.com"_s;
const QString kProductA = u"aaaaaaaa-0000-4000-8000-00000000000a"_s;
const QString kProductB = u"bbbbbbbb-0000-4000-8000-00000000000b"_s;
const QString kClient = u"cccccccc-0000-4000-8000-00000000000c"_s;

// What a finished task left: empty when it succeeded, else the words a page would show.
struct TaskEnd {
    // Set last, on success and on failure alike, so an empty error can be told from a task that is
    // still running.
    bool done = false;
    QString error;
};

// Both parameters are taken by value because the coroutine outlives the call: its frame then owns
// the task and a share of the outcome until the task ends.
QCoro::Task<void> record(QCoro::Task<void> task, std::shared_ptr<TaskEnd> outcome)
{
    try {
        // Awaiting rethrows what the task threw, which brings a failure into the catch below.
        co_await std::move(task);
    } catch (const std::exception &error) {
        outcome->error = userMessage(error);
    }
    outcome->done = true;
}

// Lets createAppointment(), whose task yields an id, go where a Task<void> is expected. The id is
// dropped, while an exception still passes through to the awaiter.
QCoro::Task<void> withoutResult(QCoro::Task<QString> task)
{
    co_await std::move(task);
}

// Empty means the task succeeded. A task that does not end within ten seconds gives "(no answer)",
// so a hang fails the comparison instead of passing as success.
QString failureOf(QCoro::Task<void> task)
{
    // Shared rather than a plain local: after a timeout this function has returned, but the
    // coroutine may still write its outcome.
    auto outcome = std::make_shared<TaskEnd>();
    // The returned task is dropped on purpose. A QCoro task starts running when it is called and
    // goes on from the event loop, which qWaitFor() keeps turning.
    record(std::move(task), outcome);
    if (!QTest::qWaitFor([&outcome] { return outcome->done; }, 10000))
        return u"(no answer)"_s;
    return outcome->error;
}

// The company is c1, the one kMember belongs to.
SampleProduct productOf(const QString &id, const QString &name, int quantity)
{
    return SampleProduct{id, name, u"campione"_s, quantity, u"c1"_s, QDateTime::currentDateTime(), {}};
}

using Lines = QList<std::pair<QString, int>>; // product id (a/b) and pieces

// One ledger entry as the tests compare it: "a-2 Consegna appuntamento".
QString describe(const WarehouseEntry &entry)
{
    // Whatever is not kProductA is written as "b", so this is of use only while a test moves the
    // two seeded products.
    const QString product = entry.productId == kProductA ? u"a"_s : u"b"_s;
    // QString::number() brings its own minus, so only the plus is added: 3 pieces of kProductA
    // with the note "Riordino" give "a+3 Riordino". Without notes the text ends in a space.
    return product % (entry.quantity > 0 ? u"+"_s : QString()) % QString::number(entry.quantity) % u' '
         % entry.notes.value_or(QString());
}

} // namespace

// Qt Test calls init() and cleanup() around each run of a test function, and a data-driven test
// runs once per row, so no row sees the stock or ledger another one left.
class TestSalesStock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    // The providers are locals of the test function and refer to the fixture's backend. They are
    // gone by the time this runs, so the backend outlives them.
    void cleanup() { m_app.reset(); }

    void movementWritesStockAndLedger_data();
    void movementWritesStockAndLedger();
    void twoDeliveriesOfTheLastPieces();
    void appointmentSync_data();
    void appointmentSync();
    void quickEditsOfOneAppointmentDeliverOnce();
    void editBeforeTheListKnowsTheAppointment();
    void productEditKeepsADeliveryMadeMeanwhile();
    void operationsWithoutCompanyFail_data();
    void operationsWithoutCompanyFail();
    void clientAddressCanBeCleared();
    void unreadableDocumentIsSkipped();
    void deletedClientHidesItsAppointments();
    void monthFigures();
    void monthFiguresCountWhatStayedDelivered();

private:
    void seedProduct(const QString &id, const QString &name, int quantity);
    int stockOf(const QString &productId);
    // The company's ledger in the order the entries were written.
    QList<WarehouseEntry> ledger();
    // `first` is the number of leading entries to leave out, usually those the test's own setup
    // wrote.
    QStringList ledgerSince(qsizetype first);
    QList<DeliveredProduct> linesOf(const Lines &lines);

    std::unique_ptr<AppFixture> m_app;
};

void TestSalesStock::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, kMember);
    m_app->createAccount(kNoCompany);
    // Has to come before a provider is built, since the tests expect the providers to load this
    // member's company data.
    m_app->signIn(kMember);
    seedProduct(kProductA, u"Crema"_s, 10);
    seedProduct(kProductB, u"Siero"_s, 10);
    m_app->setAsServer(u"clients/"_s % kClient,
                       Client{kClient, u"Farmacia Centrale"_s, QString(), QString(), u"c1"_s, {}, {}, {}, {}}.toJson());
}

// Writes the product document directly and leaves no ledger entry, so a test can set a stock
// without disturbing the entries it counts. Called again for the same id, it puts the stock at the
// new quantity.
void TestSalesStock::seedProduct(const QString &id, const QString &name, int quantity)
{
    m_app->setAsServer(u"sample_products/"_s % id, productOf(id, name, quantity).toJson());
}

int TestSalesStock::stockOf(const QString &productId)
{
    // Reads the stored document, not a provider's list. The product must exist, because the result
    // is dereferenced unchecked; tests that delete it skip this call.
    return int(m_app->readAsServer(u"sample_products/"_s % productId)->value(u"quantity"_s).toLongLong());
}

QList<WarehouseEntry> TestSalesStock::ledger()
{
    QList<StoredDocument> stored = m_app->core().documents().query(
        Caller::server(), QuerySpec{u"warehouse_entries"_s});
    // With the stable sort below, the entries end up ordered by createdAt, and the commit time
    // decides only between entries whose createdAt is equal.
    std::sort(stored.begin(), stored.end(),
              [](const StoredDocument &a, const StoredDocument &b) { return a.createTime < b.createTime; });
    QList<WarehouseEntry> entries;
    for (const StoredDocument &document : stored)
        entries.append(WarehouseEntry::fromJson(document.data));
    // The entries of one save share their commit's time; their own times keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const WarehouseEntry &a, const WarehouseEntry &b) {
        // The sort must stay stable, or entries with equal times would lose the commit order set
        // above.
        return a.createdAt < b.createdAt;
    });
    return entries;
}

QStringList TestSalesStock::ledgerSince(qsizetype first)
{
    QStringList described;
    const QList<WarehouseEntry> entries = ledger();
    for (qsizetype i = first; i < entries.size(); ++i)
        described.append(describe(entries.at(i)));
    return described;
}

// Copies the products as they are stored at the moment of the call, so the lines carry the stock
// from before the save they are passed to. Names other than "a" mean kProductB, and the same
// product may appear in several lines.
QList<DeliveredProduct> TestSalesStock::linesOf(const Lines &lines)
{
    QList<DeliveredProduct> delivered;
    for (const auto &[product, pieces] : lines) {
        const QString id = product == u"a" ? kProductA : kProductB;
        delivered.append({id, SampleProduct::fromJson(*m_app->readAsServer(u"sample_products/"_s % id)), pieces});
    }
    return delivered;
}

void TestSalesStock::movementWritesStockAndLedger_data()
{
    QTest::addColumn<int>("change"); // +n added, -n delivered
    QTest::addColumn<bool>("productDeleted");
    QTest::addColumn<QString>("error");
    // Not compared in the rows that delete the product, where no stock is left to read.
    QTest::addColumn<int>("stockAfter");
    // Both what is passed in and, unless blank, what the entry must hold unchanged.
    QTest::addColumn<QString>("notes");

    QTest::newRow("addition") << 3 << false << QString() << 13 << u"Riordino"_s;
    QTest::newRow("delivery") << -4 << false << QString() << 6 << u"Fiera"_s;
    QTest::newRow("delivery of the whole stock") << -10 << false << QString() << 0 << u"Fiera"_s;
    // 11 pieces are asked of 10: the delivery is refused as a whole, the stock stays at 10 and no
    // entry is written.
    QTest::newRow("one piece too many") << -11 << false << u"Giacenza insufficiente per Crema: disponibili 10 pezzi."_s << 10 << u"Fiera"_s;
    QTest::newRow("addition to a deleted product") << 3 << true << u"Exception: Product not found"_s << 0 << QString();
    QTest::newRow("delivery of a deleted product") << -1 << true << u"Exception: Product not found"_s << 0 << QString();
    // 10 + 999,991 = 1,000,001, one piece over the limit. The row below adds one piece less and
    // lands exactly on 1,000,000, which is still accepted.
    QTest::newRow("addition beyond the largest stock")
        << 999'991 << false << u"Exception: La giacenza di un prodotto è al massimo di 1.000.000 pezzi."_s << 10
        << u"Riordino"_s;
    QTest::newRow("addition up to the largest stock") << 999'990 << false << QString() << 1'000'000 << u"Riordino"_s;
    // Blank notes are no notes: a null key, not an empty text.
    QTest::newRow("addition with blank notes") << 2 << false << QString() << 12 << u"   "_s;
    QTest::newRow("delivery without notes") << -2 << false << QString() << 8 << QString();
}

void TestSalesStock::movementWritesStockAndLedger()
{
    QFETCH(int, change);
    QFETCH(bool, productDeleted);
    QFETCH(QString, error);
    QFETCH(int, stockAfter);
    QFETCH(QString, notes);
    // The product goes before the provider is built, so the refusal has to come from the missing
    // document.
    if (productDeleted)
        m_app->removeAsServer(u"sample_products/"_s % kProductA);
    WarehouseProvider warehouse(*m_app->backend);
    QTRY_VERIFY(!warehouse.isLoading());

    // deliverProducts() takes a positive count, so the sign is turned: a change of -4 delivers 4
    // pieces, and the entry must again hold -4.
    const QString failure = change > 0 ? failureOf(warehouse.addProductsToWarehouse(notes, kProductA, change))
                                       : failureOf(warehouse.deliverProducts(QString(), notes, kProductA, -change));

    QCOMPARE(failure, error);
    if (!productDeleted)
        QCOMPARE(stockOf(kProductA), stockAfter);
    const QList<WarehouseEntry> entries = ledger();
    // A refused movement must leave no trace in the ledger either.
    if (!error.isEmpty()) {
        QVERIFY(entries.isEmpty());
        return;
    }
    QCOMPARE(entries.size(), 1);
    const WarehouseEntry &entry = entries.first();
    QCOMPARE(entry.quantity, change);
    QCOMPARE(entry.type, change > 0 ? WarehouseEntryType::Addition : WarehouseEntryType::Delivery);
    QCOMPARE(entry.product.quantity, 10); // the stock before
    QCOMPARE(entry.appointmentId, std::nullopt);
    QCOMPARE(entry.companyId, u"c1"_s);
    QCOMPARE(entry.notes, notes.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(notes));
    // The raw document is read because the parsed entry's nullopt does not show whether the key
    // was stored as null.
    const QVariantMap stored = m_app->readAsServer(u"warehouse_entries/"_s % entry.id).value();
    QVERIFY(stored.contains(u"notes"_s));
    QCOMPARE(stored.value(u"notes"_s).isNull(), notes.trimmed().isEmpty());
    QVERIFY(entry.createdAt && entry.createdAt == entry.updatedAt);
    // The movement must store the product's update time as a real timestamp value, not as text or
    // another kind.
    QCOMPARE(valueKind(m_app->readAsServer(u"sample_products/"_s % kProductA)->value(u"updatedAt"_s)),
             ValueKind::Timestamp);
    // The provider's own list may catch up after the save has finished, so this waits, unlike the
    // checks on stored data.
    QTRY_COMPARE(warehouse.entries().size(), 1);
}

// Two agents hand out the last three pieces at the same moment: one of them is refused.
void TestSalesStock::twoDeliveriesOfTheLastPieces()
{
    // With 3 pieces in stock either delivery would succeed alone, but not both.
    seedProduct(kProductA, u"Crema"_s, 3);
    WarehouseProvider first(*m_app->backend);
    WarehouseProvider second(*m_app->backend);
    QTRY_VERIFY(!first.isLoading() && !second.isLoading());

    auto one = std::make_shared<TaskEnd>();
    auto other = std::make_shared<TaskEnd>();
    // Neither delivery is awaited here. Both are started before the event loop is waited on, which
    // is what makes them compete for the same stock.
    record(first.deliverProducts(QString(), u"Agente 1"_s, kProductA, 3), one);
    record(second.deliverProducts(QString(), u"Agente 2"_s, kProductA, 3), other);
    QTRY_VERIFY_WITH_TIMEOUT(one->done && other->done, 10000);

    // The refusal has to name 0 pieces, the stock after the winner's delivery, and not the 3 that
    // both began with. Which of the two wins is left open.
    QCOMPARE(QStringList({one->error, other->error}).filter(u"Giacenza insufficiente per Crema: disponibili 0 pezzi."_s).size(), 1);
    QVERIFY(one->error.isEmpty() != other->error.isEmpty());
    QCOMPARE(stockOf(kProductA), 0);
    const QList<WarehouseEntry> entries = ledger();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().quantity, -3);
    // The surviving entry copies the product from before its own movement: 3, not 0.
    QCOMPARE(entries.first().product.quantity, 3);
}

void TestSalesStock::appointmentSync_data()
{
    // Put in place after the `before` appointment has been created, so it is the stock that the
    // tested save itself finds.
    QTest::addColumn<int>("stockB");
    QTest::addColumn<Lines>("before"); // empty: the appointment is created with `after`
    QTest::addColumn<Lines>("after");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("movements"); // the ledger written by the create or the edit
    QTest::addColumn<int>("stockAAfter");
    QTest::addColumn<int>("stockBAfter");

    const QString restore = u"Ripristino appuntamento "_s; // + the appointment's id, checked apart
    // 10 - 2 - 1 = 7: two lines of one product stay two movements instead of being merged, and the
    // line of 0 pieces writes none.
    QTest::newRow("create: each line delivered, none of 0 pieces")
        << 10 << Lines{} << Lines{{u"a"_s, 2}, {u"b"_s, 0}, {u"a"_s, 1}} << QString()
        << QStringList{u"a-2 Consegna appuntamento"_s, u"a-1 Consegna appuntamento"_s} << 7 << 10;
    // Crema goes from 10 to 8, then Siero has 1 piece for the 5 asked, so the 2 come back. The
    // ledger keeps both movements rather than dropping the first.
    QTest::newRow("create: a refused line returns the ones delivered")
        << 1 << Lines{} << Lines{{u"a"_s, 2}, {u"b"_s, 5}} << u"Giacenza insufficiente per Siero: disponibile 1 pezzo."_s
        << QStringList{u"a-2 Consegna appuntamento"_s, u"a+2 "_s + restore} << 10 << 1;
    // Creating the appointment left Crema at 8. Going from 2 pieces to 1 returns one, giving 9;
    // Siero's 3 new pieces take it from 10 to 7.
    QTest::newRow("edit: a return, then a delivery")
        << 10 << Lines{{u"a"_s, 2}} << Lines{{u"a"_s, 1}, {u"b"_s, 3}} << QString()
        << QStringList{u"a+1 Restituzione appuntamento aggiornato"_s, u"b-3 Aggiornamento appuntamento"_s} << 9 << 7;
    // Crema goes 8, 9 and back to 8: the piece returned first is taken again once Siero's 3 are
    // refused for a stock of 1.
    QTest::newRow("edit: a refused delivery undoes the return")
        << 1 << Lines{{u"a"_s, 2}} << Lines{{u"a"_s, 1}, {u"b"_s, 3}} << u"Giacenza insufficiente per Siero: disponibile 1 pezzo."_s
        << QStringList{u"a+1 Restituzione appuntamento aggiornato"_s, u"a-1 Rollback aggiornamento appuntamento"_s}
        << 8 << 1;
    // Lines are compared by their total per product, here 2 of a and 1 of b on both sides, so
    // nothing moves. Siero ends at 10, not 9, because its stock is set again after the appointment
    // is created.
    QTest::newRow("edit: the same pieces in other lines")
        << 10 << Lines{{u"a"_s, 2}, {u"b"_s, 1}} << Lines{{u"b"_s, 1}, {u"a"_s, 1}, {u"a"_s, 1}} << QString()
        << QStringList{} << 8 << 10;
}

// Covers creating and editing with one body: an empty `before` means the tested save is the
// create, otherwise an appointment is stored first and then edited.
void TestSalesStock::appointmentSync()
{
    QFETCH(int, stockB);
    QFETCH(Lines, before);
    QFETCH(Lines, after);
    QFETCH(QString, error);
    QFETCH(QStringList, movements);
    QFETCH(int, stockAAfter);
    QFETCH(int, stockBAfter);
    const bool creating = before.isEmpty();
    AppointmentsProvider appointments(*m_app->backend);
    QTRY_VERIFY(!appointments.isLoading());
    std::optional<Appointment> stored;
    if (!creating) {
        const QString id = await(appointments.createAppointment(kClient, QDateTime::currentDateTime(), linesOf(before), u"prima"_s));
        // The edit starts from the provider's own copy, so the list has to know the new
        // appointment first.
        QTRY_VERIFY(appointments.getAppointmentById(id));
        stored = appointments.getAppointmentById(id);
    }
    // Overwrites whatever the first appointment took from Siero.
    seedProduct(kProductB, u"Siero"_s, stockB);
    // Entries of the setup are skipped by this count, so the comparison sees only the movements of
    // the tested save.
    const qsizetype ledgerBefore = ledger().size();

    QString failure;
    if (creating) {
        failure = failureOf(withoutResult(
            appointments.createAppointment(kClient, QDateTime::currentDateTime(), linesOf(after), u"visita"_s)));
    } else {
        const Appointment edited = stored->copyWith({.notes = u"dopo"_s, .deliveredProducts = linesOf(after)});
        failure = failureOf(appointments.updateAppointment(edited));
    }

    QCOMPARE(failure, error);
    const QList<WarehouseEntry> written = ledger().mid(ledgerBefore);
    QStringList described;
    // The restoring entry's note ends in the appointment's id, which is new in each run. It is cut
    // off here and compared in full further down.
    for (const WarehouseEntry &entry : written)
        described.append(describe(entry).startsWith(u"a+2 Ripristino") ? u"a+2 Ripristino appuntamento "_s : describe(entry));
    QCOMPARE(described, movements);
    QCOMPARE(stockOf(kProductA), stockAAfter);
    QCOMPARE(stockOf(kProductB), stockBAfter);
    // Each entry copies its product as the movements before it in the same save left it.
    QHash<QString, int> stock{{kProductA, stockAAfter}, {kProductB, stockBAfter}};
    for (auto entry = written.crbegin(); entry != written.crend(); ++entry) {
        // Walks back from the final stock: the stock before an entry is the stock after it less
        // its quantity. In the refused edit Crema ends at 8, so the last entry (-1) must hold 9
        // and the one before it (+1) must hold 8.
        stock[entry->productId] -= entry->quantity;
        QCOMPARE(entry->product.quantity, stock.value(entry->productId));
    }

    const QList<StoredDocument> documents =
        m_app->core().documents().query(Caller::server(), QuerySpec{u"appointments"_s});
    if (creating) {
        // A refused create must leave no appointment behind, even though its movements stay in the
        // ledger.
        QCOMPARE(documents.size(), error.isEmpty() ? 1 : 0);
        for (const WarehouseEntry &entry : written) {
            // An entry is tied to its appointment by id or, when it gives pieces back, at least by
            // its note.
            QVERIFY(entry.appointmentId || entry.notes->startsWith(u"Ripristino"));
            // The first entry written is a delivery and carries the appointment's id. The note
            // must name that same id although the appointment itself was not kept.
            if (entry.notes->startsWith(u"Ripristino"))
                QCOMPARE(*entry.notes, u"Ripristino appuntamento "_s + written.first().appointmentId.value_or(u"?"_s));
        }
        return;
    }
    QCOMPARE(documents.size(), 1);
    const Appointment now = Appointment::fromJson(documents.first().data, {});
    // A refused edit must leave the stored notes and lines as they were, not just the stock.
    QCOMPARE(now.notes, error.isEmpty() ? u"dopo"_s : u"prima"_s);
    QCOMPARE(now.deliveredProducts.size(), error.isEmpty() ? after.size() : before.size());
}

// Two edits saved at once: each moves the stock from the version the other left.
void TestSalesStock::quickEditsOfOneAppointmentDeliverOnce()
{
    AppointmentsProvider appointments(*m_app->backend);
    QTRY_VERIFY(!appointments.isLoading());
    const QString id = await(appointments.createAppointment(kClient, QDateTime::currentDateTime(), linesOf({{u"a"_s, 1}}), {}));
    QTRY_VERIFY(appointments.getAppointmentById(id));
    // Both edits start from this one copy with 1 piece, so the second is stale once the first is
    // saved.
    const Appointment shown = *appointments.getAppointmentById(id);

    auto first = std::make_shared<TaskEnd>();
    auto second = std::make_shared<TaskEnd>();
    // 10 - 1 = 9 after the create. The first edit goes from 1 to 3 and takes 2, leaving 7; the
    // second goes from 3 to 2 and returns 1, giving 8. Measured from the shown copy instead, the
    // second would take another piece and end at 6.
    record(appointments.updateAppointment(shown.copyWith({.deliveredProducts = linesOf({{u"a"_s, 3}})})), first);
    record(appointments.updateAppointment(shown.copyWith({.deliveredProducts = linesOf({{u"a"_s, 2}})})), second);
    QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done, 10000);

    QCOMPARE(first->error, QString());
    QCOMPARE(second->error, QString());
    QCOMPARE(stockOf(kProductA), 8);
    // Entry 0 is the delivery made by the create. The order here also requires the edits to be
    // applied in the order they were started.
    QCOMPARE(ledgerSince(1), (QStringList{u"a-2 Aggiornamento appuntamento"_s, u"a+1 Restituzione appuntamento aggiornato"_s}));
}

void TestSalesStock::editBeforeTheListKnowsTheAppointment()
{
    AppointmentsProvider appointments(*m_app->backend);
    QTRY_VERIFY(!appointments.isLoading());
    const QString id = await(appointments.createAppointment(kClient, QDateTime::currentDateTime(), linesOf({{u"a"_s, 4}}), {}));
    // Built from the stored document, without waiting for the provider's list to show the
    // appointment. The save must still find the 4 pieces delivered before: 10 - 4 = 6, then 3 come
    // back, giving 9.
    Appointment edited = Appointment::fromJson(*m_app->readAsServer(u"appointments/"_s % id), {});
    edited.deliveredProducts = linesOf({{u"a"_s, 1}});

    await(appointments.updateAppointment(edited));
    QCOMPARE(stockOf(kProductA), 9);
}

// The stock a product form shows may be stale by the time it is saved: only the user's own change
// of it moves the stock.
void TestSalesStock::productEditKeepsADeliveryMadeMeanwhile()
{
    SampleProductsProvider products(*m_app->backend);
    WarehouseProvider warehouse(*m_app->backend);
    QTRY_COMPARE(products.products().size(), 2);
    const SampleProduct shown = products.products().first();
    // Guards the rest of the test, which takes the first listed product to be kProductA.
    QCOMPARE(shown.id, kProductA);
    // The stock is now 6, while `shown` still says 10 like a form left open.
    await(warehouse.deliverProducts(QString(), QString(), kProductA, 4));

    // The quantity is 10 in both versions, so this edit moves nothing: the name is saved, the
    // stock stays at 6 and the ledger keeps just the delivery.
    await(products.updateProduct(shown, shown.copyWith({.name = u"Crema viso"_s})));
    QCOMPARE(stockOf(kProductA), 6);
    QCOMPARE(m_app->readAsServer(u"sample_products/"_s % kProductA)->value(u"name"_s).toString(), u"Crema viso"_s);
    QCOMPARE(ledger().size(), 1);

    // From 10 to 13 is a change of +3, applied to the real stock: 6 + 3 = 9, not 13.
    await(products.updateProduct(shown, shown.copyWith({.quantity = 13})));
    QCOMPARE(stockOf(kProductA), 9);
    QCOMPARE(ledgerSince(1), QStringList{u"a+3 Modifica prodotto"_s});
    // From 10 to 0 asks for 10 pieces where 9 are left, so the edit is refused like a delivery
    // that is too large.
    QCOMPARE(failureOf(products.updateProduct(shown, shown.copyWith({.quantity = 0}))),
             u"Giacenza insufficiente per Crema: disponibili 9 pezzi."_s);
    QCOMPARE(stockOf(kProductA), 9);
}

void TestSalesStock::operationsWithoutCompanyFail_data()
{
    QTest::addColumn<int>("operation");
    // The position in this list is the operation number in the test's switch, so both must keep
    // the same order. A name added without its own case would fall to `default` and run the stock
    // delivery again.
    const char *names[] = {"create product", "update product", "delete product", "create client", "update client",
                           "delete client", "create appointment", "update appointment", "add stock", "deliver stock"};
    for (int operation = 0; operation < int(std::size(names)); ++operation)
        QTest::newRow(names[operation]) << operation;
}

void TestSalesStock::operationsWithoutCompanyFail()
{
    QFETCH(int, operation);
    // Replaces the member signed in by init(), and has to happen before the providers are built.
    m_app->signIn(kNoCompany);
    Backend &backend = *m_app->backend;
    SampleProductsProvider products(backend);
    ClientsProvider clients(backend);
    AppointmentsProvider appointments(backend);
    WarehouseProvider warehouse(backend);
    // Loading has to end without a company too, or this wait would time out.
    QTRY_VERIFY(!products.isLoading() && !clients.isLoading() && !appointments.isLoading() && !warehouse.isLoading());
    // Product and client carry the ids of seeded documents, so an operation that went ahead
    // regardless would show up in the checks at the end.
    const SampleProduct product = productOf(kProductA, u"Crema"_s, 10);
    const Client client{kClient, u"Farmacia"_s, QString(), QString(), u"c1"_s, {}, {}, {}, {}};
    const Appointment appointment{u"a1"_s, kClient, client, QDateTime::currentDateTime(), {}, {}, u"c1"_s, {}, {}};

    // The lambda is no coroutine itself: it starts the chosen operation and returns its task for
    // failureOf() to wait on.
    const auto run = [&]() -> QCoro::Task<void> {
        switch (operation) {
        case 0: return products.createProduct(u"campione"_s, u"Crema"_s, 3);
        case 1: return products.updateProduct(product, product.copyWith({.quantity = 12}));
        case 2: return products.deleteProduct(kProductA);
        case 3: return clients.createClient({}, u"a@example.com"_s, u"Bar"_s, u"02"_s);
        case 4: return clients.updateClient(client.copyWith({.name = u"Bar"_s}));
        case 5: return clients.deleteClient(kClient);
        case 6: return withoutResult(appointments.createAppointment(kClient, {}, {}, {}));
        case 7: return appointments.updateAppointment(appointment);
        case 8: return warehouse.addProductsToWarehouse(QString(), kProductA, 1);
        default: return warehouse.deliverProducts(QString(), QString(), kProductA, 1);
        }
    };
    QCOMPARE(failureOf(run()), u"Exception: Azienda non selezionata."_s);
    // Besides giving the message, the refused operation must not have written: stock at 10, two
    // products, one client, no appointments and an empty ledger.
    QCOMPARE(stockOf(kProductA), 10);
    QVERIFY(m_app->readAsServer(u"clients/"_s % kClient));
    QCOMPARE(m_app->core().documents().query(Caller::server(), QuerySpec{u"sample_products"_s}).size(), 2);
    QCOMPARE(m_app->core().documents().query(Caller::server(), QuerySpec{u"clients"_s}).size(), 1);
    QVERIFY(m_app->core().documents().query(Caller::server(), QuerySpec{u"appointments"_s}).isEmpty());
    QVERIFY(ledger().isEmpty());
}

void TestSalesStock::clientAddressCanBeCleared()
{
    ClientsProvider clients(*m_app->backend);
    QTRY_VERIFY(!clients.isLoading());
    await(clients.createClient(u"Via Roma 1, Milano"_s, u"bar@example.com"_s, u"Bar Roma"_s, u"02 1234"_s));
    // The seeded client and the new one. The next line relies on Bar Roma being listed ahead of
    // Farmacia Centrale.
    QTRY_COMPARE(clients.clients().size(), 2);
    const Client bar = clients.clients().first();
    QCOMPARE(bar.address, u"Via Roma 1, Milano"_s);

    await(clients.updateClient(bar.withoutAddress()));
    const QVariantMap stored = *m_app->readAsServer(u"clients/"_s % bar.id);
    // Clearing must store an explicit null under the key, not drop the key or leave an empty text.
    QVERIFY(stored.contains(u"address"_s));
    QCOMPARE(valueKind(stored.value(u"address"_s)), ValueKind::Null);
    QTRY_COMPARE(clients.clients().first().address, std::nullopt);
}

void TestSalesStock::unreadableDocumentIsSkipped()
{
    QVariantMap broken = productOf(u"broken"_s, u"Rotto"_s, 1).toJson();
    // Text where a number belongs makes the document unreadable as a product.
    broken.insert(u"quantity"_s, u"molti"_s);
    m_app->setAsServer(u"sample_products/broken"_s, broken);
    // Must be set before the provider loads. Qt Test also fails the test if the message never
    // comes, so skipping the document silently would not pass.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Documento illeggibile sample_products/broken"_s));
    SampleProductsProvider products(*m_app->backend);
    QTRY_VERIFY(!products.isLoading());
    // The two seeded products are still listed: one bad document must not empty the list or keep
    // it loading.
    QCOMPARE(products.products().size(), 2);
    QCOMPARE(products.products().first().name, u"Crema"_s);
}

void TestSalesStock::deletedClientHidesItsAppointments()
{
    AppointmentsProvider appointments(*m_app->backend);
    QTRY_VERIFY(!appointments.isLoading());
    await(appointments.createAppointment(kClient, QDateTime::currentDateTime(), {}, u"visita"_s));
    QTRY_COMPARE(appointments.appointments().size(), 1);
    QCOMPARE(appointments.appointments().first().client.name, u"Farmacia Centrale"_s);

    // Only the client is removed; the test leaves the appointment alone, so it is the provider
    // that has to drop it from its list.
    m_app->removeAsServer(u"clients/"_s % kClient);
    QTRY_VERIFY(appointments.appointments().isEmpty());
    QCOMPARE(failureOf(withoutResult(appointments.createAppointment(kClient, QDateTime::currentDateTime(), {}, {}))),
             u"Exception: Client not found"_s);
}

// December runs from its first midnight up to, not including, the first of January; deliveries
// count under the name the product had, additions and deleted products not at all.
void TestSalesStock::monthFigures()
{
    // Writes ledger entries directly, since a real movement could not be dated freely. The stock
    // is not touched.
    const auto entryAt = [&](const QString &id, const QString &productId, const QString &name, int quantity,
                             const QDateTime &when) {
        const WarehouseEntry entry{id, productId, productOf(productId, name, 10), quantity,
                                   quantity > 0 ? WarehouseEntryType::Addition : WarehouseEntryType::Delivery,
                                   u"c1"_s, {}, {}, when, when};
        m_app->setAsServer(u"warehouse_entries/"_s % id, entry.toJson());
    };
    const QDate december(2025, 12, 1);
    // One second before the month begins, so it must not count; e2 on the first midnight must, as
    // must e5 in the last second. e7 falls on the excluded upper end.
    entryAt(u"e1"_s, kProductA, u"Crema"_s, -1, QDateTime(QDate(2025, 11, 30), QTime(23, 59, 59)));
    entryAt(u"e2"_s, kProductA, u"Crema"_s, -2, december.startOfDay());
    entryAt(u"e3"_s, kProductB, u"Siero"_s, -4, QDateTime(QDate(2025, 12, 10), QTime(9, 0)));
    entryAt(u"e4"_s, kProductA, u"Crema viso"_s, -3, QDateTime(QDate(2025, 12, 12), QTime(9, 0)));
    entryAt(u"e5"_s, kProductA, u"Crema"_s, -5, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));
    entryAt(u"e6"_s, kProductA, u"Crema"_s, 20, QDateTime(QDate(2025, 12, 15), QTime(9, 0)));
    entryAt(u"e7"_s, kProductA, u"Crema"_s, -7, QDate(2026, 1, 1).startOfDay());
    // No product document has this id, which is what makes it a deleted product here.
    entryAt(u"e8"_s, u"deleted"_s, u"Tonico"_s, -6, QDateTime(QDate(2025, 12, 20), QTime(9, 0)));
    WarehouseProvider warehouse(*m_app->backend);
    QTRY_VERIFY(!warehouse.isLoading());

    // A day in the middle of the month stands for the whole month.
    const QList<MissingProduct> figures = await(warehouse.getMissingProductsForMonth(QDate(2025, 12, 17)));
    // Crema is 2 + 5 = 7 from e2 and e5. Crema viso stays apart with 3 although it has the same
    // product id, because pieces are summed by the name in the entry. The order is compared as
    // well, here from most pieces to fewest.
    QCOMPARE(figures, (QList<MissingProduct>{{u"Crema"_s, 7}, {u"Siero"_s, 4}, {u"Crema viso"_s, 3}}));
    QVERIFY(await(warehouse.getMissingProductsForMonth(QDate(2025, 10, 1))).isEmpty());
    // The service used directly, without a provider, must also come to three names.
    QVERIFY(WarehouseService::missingProducts(await(WarehouseService(m_app->documents())
                                                        .getEntriesForMonth(u"c1"_s, QDate(2025, 12, 1))))
                .size() == 3);
}

// The month's figures follow the stock: a refused save that gave its pieces back, an edit's
// returns and a product form's correction of the stock are no deliveries.
void TestSalesStock::monthFiguresCountWhatStayedDelivered()
{
    AppointmentsProvider appointments(*m_app->backend);
    SampleProductsProvider products(*m_app->backend);
    WarehouseProvider warehouse(*m_app->backend);
    QTRY_VERIFY(!appointments.isLoading() && !warehouse.isLoading() && !products.isLoading());
    // One piece of Siero makes the first appointment fail after its Crema line has already been
    // delivered.
    seedProduct(kProductB, u"Siero"_s, 1);
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(failureOf(withoutResult(
                 appointments.createAppointment(kClient, now, linesOf({{u"a"_s, 4}, {u"b"_s, 5}}), QString()))),
             u"Giacenza insufficiente per Siero: disponibile 1 pezzo."_s);
    // The refused save left Crema at 10 again. From there: 4 delivered gives 6, the edit returns 1
    // for 7, and the reorder adds 5 for 12.
    const QString id = await(appointments.createAppointment(kClient, now, linesOf({{u"a"_s, 4}}), QString()));
    QTRY_VERIFY(appointments.getAppointmentById(id));
    const Appointment stored = *appointments.getAppointmentById(id);
    await(appointments.updateAppointment(stored.copyWith({.deliveredProducts = linesOf({{u"a"_s, 3}})})));
    await(warehouse.addProductsToWarehouse(u"Riordino"_s, kProductA, 5));
    // Read from the store so that the edit starts from the real stock of 1: setting 0 is then a
    // correction by one piece.
    const SampleProduct siero = SampleProduct::fromJson(*m_app->readAsServer(u"sample_products/"_s % kProductB));
    await(products.updateProduct(siero, siero.copyWith({.quantity = 0})));
    QCOMPARE(stockOf(kProductA), 12);
    QCOMPARE(stockOf(kProductB), 0);

    const QList<MissingProduct> figures = await(warehouse.getMissingProductsForMonth(now.date()));
    // Crema counts 4 - 1 = 3: the edit's return is deducted, the reorder of 5 is not. Siero is
    // missing since its only piece left through the product form.
    QCOMPARE(figures, (QList<MissingProduct>{{u"Crema"_s, 3}}));
}

// Runs the tests under a QCoreApplication, which provides the event loop the waits need without
// requiring a display.
QTEST_GUILESS_MAIN(TestSalesStock)
#include "tst_sales_stock.moc"
