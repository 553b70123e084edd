// The field-sales page of a company with 5,000 sample products and 5,000 clients. Prints, as
// medians of several rounds, the time from opening the page to its first painted products list
// next to a plain read of the products' query, the time from a rename that moves a product in the
// name order to the list showing it next to a plain read of that one product (and where that time
// goes: server, delivery and holder, model and view, event loop and paint), and the save of an
// appointment with 10 delivered products (the appointment, the stock and the ledger entry of each
// delivery, read and checked in one transaction) and an edit of all its lines, each next to the
// same documents written in one batch, with the number of backend calls each makes.
//   build-release/bench/bench_sales [products] [rounds]

#include "app/my_app.h"
#include "bench_harness.h"
#include "domain/sales/appointments_provider.h"
#include "domain/sales/sales_list_models.h"
#include "domain/sales/sample_products_provider.h"
#include "platform/preferences.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "sales/products_tab.h"
#include "sales/sample_products_page.h"
#include "server/engine/access_policy.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "support/embedded_core.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"acme"_s;

// Counts what reaches the engine from the program (reads, queries, commits) and leaves the
// decisions to the rules it wraps.
class CountingPolicy : public AccessPolicy {
public:
    explicit CountingPolicy(const AccessPolicy &rules) : m_rules(rules) {}

    void authorizeGet(const Caller &caller, const QString &path, const std::optional<StoredDocument> &document) const override
    {
        ++reads;
        m_rules.authorizeGet(caller, path, document);
    }
    void authorizeQuery(const Caller &caller, const QuerySpec &query) const override
    {
        ++queries;
        m_rules.authorizeQuery(caller, query);
    }
    void authorizeWrite(const Caller &caller, const Write &write, const std::optional<StoredDocument> &before,
                        const std::optional<QVariantMap> &after) const override
    {
        m_rules.authorizeWrite(caller, write, before, after);
    }
    void authorizeCommit(const Caller &caller, const QList<Change> &changes) const override
    {
        ++commits;
        m_rules.authorizeCommit(caller, changes);
    }

    // What a save asks for itself: document reads and commits. Queries are the live lists of
    // the page judged again after a commit.
    QString text() const
    {
        return u"%1 reads judged (each read once more as a check of the commit) + %2 commits (+%3 list queries)"_s
            .arg(reads)
            .arg(commits)
            .arg(queries);
    }
    void reset() { reads = queries = commits = 0; }

    mutable std::atomic<int> reads = 0;
    mutable std::atomic<int> queries = 0;
    mutable std::atomic<int> commits = 0;

private:
    const AccessPolicy &m_rules;
};

QString productId(int index)
{
    return u"00000000-0000-4000-8000-%1"_s.arg(index, 12, 10, QChar(u'0'));
}

void seed(ServerCore &core, const QString &uid, int count)
{
    QList<Write> writes;
    writes << Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Acme"_s}});
    writes << Write::set(u"users/"_s + uid, {{u"companyId"_s, kCompany}, {u"role"_s, u"admin"_s}});
    writes << Write::set(u"feature_flags/"_s + kCompany, {{u"flags"_s, QVariantMap{{u"rappresentanza"_s, true}}}});
    const QDateTime created(QDate(2025, 1, 1), QTime(9, 0));
    for (int index = 0; index < count; ++index) {
        // Names out of order, so the list really sorts.
        const QString name = u"Prodotto %1"_s.arg((index * 7919) % count, 5, 10, QChar(u'0'));
        const SampleProduct product{productId(index), name, u"Campione da consegnare ai clienti"_s, 1000, kCompany,
                                    created, created};
        writes << Write::set(u"sample_products/"_s + product.id, product.toJson());
        const QString clientId = u"10000000-0000-4000-8000-%1"_s.arg(index, 12, 10, QChar(u'0'));
        const Client client{clientId, u"Cliente "_s + name, u"cliente@example.it"_s, u"02 1234"_s, kCompany,
                            u"Via Roma 1, Milano"_s, {}, created, created};
        writes << Write::set(u"clients/"_s + clientId, client.toJson());
        if (writes.size() >= 498) {
            core.documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    if (!writes.isEmpty())
        core.documents().commit(Caller::server(), writes);
}

QCoro::Task<void> readProducts(Backend &backend, bool &done)
{
    co_await backend.documents().collection(u"sample_products"_s).where(u"companyId"_s, Op::Equal, kCompany).get();
    done = true;
}

QCoro::Task<void> readOne(Backend &backend, const QString &id, bool &done)
{
    co_await backend.documents().collection(u"sample_products"_s).doc(id).get();
    done = true;
}

QCoro::Task<void> saveAppointment(AppointmentsProvider &appointments, QString clientId, QList<DeliveredProduct> lines,
                                  QString &id)
{
    id = co_await appointments.createAppointment(clientId, QDateTime::currentDateTime(), lines, u"Visita"_s);
}

QCoro::Task<void> editAppointment(AppointmentsProvider &appointments, Appointment edited)
{
    co_await appointments.updateAppointment(edited);
}

// The same documents in one batch: the floor any save of them has to pay.
QCoro::Task<void> writeInOneBatch(Backend &backend, QString clientId, QList<DeliveredProduct> lines, bool &done)
{
    WriteBatch batch = backend.documents().batch();
    const QString id = newSalesId();
    const Appointment appointment{id, clientId, {}, QDateTime::currentDateTime(), u"Visita"_s, lines, kCompany, {}, {}};
    batch.set(backend.documents().collection(u"appointments"_s).doc(id), appointment.toJson());
    for (const DeliveredProduct &line : lines) {
        const QString entryId = newSalesId();
        const int before = line.product.quantity;
        batch.update(backend.documents().collection(u"sample_products"_s).doc(line.productId),
                     QVariantMap{{u"quantity"_s, qint64(before - line.quantity)}});
        const WarehouseEntry entry{entryId, line.productId, line.product, -line.quantity, WarehouseEntryType::Delivery,
                                   kCompany, id, u"Consegna appuntamento"_s, QDateTime::currentDateTime(),
                                   QDateTime::currentDateTime()};
        batch.set(backend.documents().collection(u"warehouse_entries"_s).doc(entryId), entry.toJson());
    }
    co_await batch.commit();
    done = true;
}

// One window of the program, with its own app-wide holders.
struct Window {
    Window(Backend &backend, const QString &preferencesFile)
        : preferences(preferencesFile), context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, nullptr})
    {
        registerProgram(context);
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory([this](const RouteSettings &) -> QWidget * { return new SampleProductsPage(context); });
        context.setNavigator(&navigator);
        navigator.resize(1366, 850);
        navigator.show();
    }
    Preferences preferences;
    AppContext context;
    Navigator navigator;
};

} // namespace

int main(int argc, char **argv)
{
    bench::keepToThisMachine();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir dir;
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dir.filePath(u"data"_s));
    ServerCore &core = *embeddedCore(*backend);
    const QString uid = core.accounts().createAccount(u"anna@acme.it"_s, u"password-1"_s, {}).uid;
    seed(core, uid, count);
    CountingPolicy counting(core.documents().accessPolicy());
    core.documents().setAccessPolicy(&counting);
    if (!bench::signIn(*backend, u"anna@acme.it"_s, u"password-1"_s))
        return 1;

    bench::Samples pageMs, readMs, moveMs, readOneMs, saveMs, editMs, batchMs;
    bench::Samples commitMs, deliveryMs, modelMs, paintMs;
    QString saveCalls, editCalls, batchCalls;
    for (int round = 0; round < rounds; ++round) {
        bool read = false;
        bench::Stopwatch clock;
        readProducts(*backend, read);
        bench::spinUntil([&] { return read; });
        readMs.add(clock.ms());

        Window window(*backend, dir.filePath(u"prefs%1.ini"_s.arg(round)));
        clock.restart();
        window.navigator.pushNamed(u"/sample-products"_s);
        auto *page = qobject_cast<SampleProductsPage *>(window.navigator.currentPage());
        auto *tab = qobject_cast<ProductsTab *>(page->tab(0));
        bench::spinUntil([&] { return !tab->isShowingSpinner() && tab->model()->rowCount() == count; });
        bench::settleLayouts();
        page->repaint();
        pageMs.add(clock.ms());

        // A rename that takes the product from the end of the order to its start.
        SampleProductsProvider &products = window.context.holder<SampleProductsProvider>();
        const SampleProduct last = products.products().last();
        // Each round's name sorts before the previous round's.
        const QString first = u"A%1 prodotto"_s.arg(9 - round);
        // Where the time goes: the commit on the server, its delivery to the holder, the model and
        // the view's handling of the model's signals, then the turns of the event loop and the paint.
        std::optional<double> modelStart, modelDone;
        QList<QMetaObject::Connection> marks;
        const auto markModelStart = [&] { modelStart = modelStart.value_or(clock.ms()); };
        marks << QObject::connect(tab->model(), &QAbstractItemModel::rowsAboutToBeMoved, &app, markModelStart);
        marks << QObject::connect(tab->model(), &QAbstractItemModel::rowsAboutToBeRemoved, &app, markModelStart);
        marks << QObject::connect(tab->model(), &QAbstractItemModel::modelAboutToBeReset, &app, markModelStart);
        marks << QObject::connect(&products, &CompanyLiveListBase::changed, &app, [&] {
            if (modelStart)
                modelDone = modelDone.value_or(clock.ms());
        });
        clock.restart();
        core.documents().commit(Caller::server(), {Write::merge(u"sample_products/"_s + last.id, {{u"name"_s, first}})});
        const double committed = clock.ms();
        bench::spinUntil([&] { return tab->model()->index(0, 0).data().toString() == first; });
        const double shown = clock.ms();
        tab->list()->viewport()->repaint();
        moveMs.add(clock.ms());
        for (const QMetaObject::Connection &mark : std::as_const(marks))
            QObject::disconnect(mark);
        commitMs.add(committed);
        deliveryMs.add(modelStart.value_or(shown) - committed);
        modelMs.add(modelDone.value_or(shown) - modelStart.value_or(shown));
        paintMs.add(clock.ms() - modelDone.value_or(shown));
        clock.restart();
        read = false;
        readOne(*backend, last.id, read);
        bench::spinUntil([&] { return read; });
        readOneMs.add(clock.ms());

        AppointmentsProvider &appointments = window.context.holder<AppointmentsProvider>();
        bench::spinUntil([&] { return !appointments.isLoading(); });
        QList<DeliveredProduct> lines;
        for (int line = 0; line < 10; ++line) {
            const SampleProduct &product = products.products().at(round * 10 + line);
            lines.append({product.id, product, 1});
        }
        const QString clientId = u"10000000-0000-4000-8000-%1"_s.arg(round, 12, 10, QChar(u'0'));
        QString id;
        counting.reset();
        clock.restart();
        saveAppointment(appointments, clientId, lines, id);
        bench::spinUntil([&] { return !id.isEmpty(); });
        saveMs.add(clock.ms());
        saveCalls = counting.text();

        // Every line one piece more: ten more deliveries.
        bench::spinUntil([&] { return appointments.getAppointmentById(id).has_value(); });
        Appointment edited = *appointments.getAppointmentById(id);
        for (DeliveredProduct &line : edited.deliveredProducts)
            line.quantity = 2;
        counting.reset();
        const std::optional<double> edit = bench::timeTask([&] { return editAppointment(appointments, edited); });
        if (!edit)
            return 1;
        editMs.add(*edit);
        editCalls = counting.text();

        bool written = false;
        // The save and the edit took two pieces of each.
        for (DeliveredProduct &line : lines)
            line.product.quantity -= 2;
        counting.reset();
        clock.restart();
        writeInOneBatch(*backend, clientId, lines, written);
        if (!bench::spinUntil([&] { return written; }))
            return 1;
        batchMs.add(clock.ms());
        batchCalls = counting.text();
    }
    core.documents().setAccessPolicy(nullptr);

    std::printf("field-sales page, %d products and %d clients, %d rounds\n", count, count, rounds);
    bench::printComparison(u"first painted products list"_s, pageMs, u"< 200 ms"_s, u"plain read of the query"_s, readMs);
    bench::printComparison(u"a rename moving a product"_s, moveMs, u"< 30 ms"_s, u"plain read of it"_s, readOneMs);
    std::printf("  its parts (medians): commit on the server %.2f ms, delivery to the holder and the holder %.2f ms, "
                "model and view signals %.2f ms, event loop and paint %.2f ms\n",
                commitMs.median(), deliveryMs.median(), modelMs.median(), paintMs.median());
    bench::printComparison(u"appointment saved with 10 products"_s, saveMs, u"< 100 ms"_s, u"the same in one batch"_s,
                           batchMs);
    bench::printComparison(u"its 10 lines edited"_s, editMs, u"< 100 ms"_s, u"the save's batch"_s, batchMs);
    std::printf("backend calls the engine judged: save %s; edit %s; one batch %s\n", qPrintable(saveCalls),
                qPrintable(editCalls), qPrintable(batchCalls));
    return 0;
}
