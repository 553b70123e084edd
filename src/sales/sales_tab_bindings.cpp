/*
 * Connects the appointments and warehouse tabs to the holders that supply their data. Each binding
 * pushes lists and a loading state into its tab whenever a holder it follows changes, and opens a
 * dialog when the tab asks for one. The dialogs get their choices as values and a write function
 * that calls one of the free coroutines here. Those hold the holders through QPointer and report a
 * failure by throwing. whenLoaded and monthTotalsOf also serve the monthly report.
 */
#include "sales/sales_tab_bindings.h"

#include "domain/sales/agenda_records.h"
#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"
#include "domain/sales/warehouse_provider.h"
#include "sales/appointment_sheet.h"
#include "sales/appointments_tab.h"
#include "sales/warehouse_dialogs.h"
#include "sales/warehouse_tab.h"
#include "ui/snack_bar.h"

#include <memory>

#include <stdexcept>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Free coroutines, so that what they use is theirs and not the capture of a lambda that may go
// with its dialog before they finish.
QCoro::Task<void> saveAppointment(QPointer<AppointmentsProvider> appointmentsHolder,
                                  QPointer<SampleProductsProvider> productsHolder, QPointer<ClientsProvider> clientsHolder,
                                  std::optional<Appointment> existing, AppointmentForm form)
{
    // Tested first, as the form can stay open longer than the holders live. The exception carries
    // its text to whoever awaits the save.
    if (!appointmentsHolder || !productsHolder || !clientsHolder)
        throw std::runtime_error("Azienda non selezionata.");
    const QList<AppointmentForm::Line> lines = form.deliveredLines();
    QList<DeliveredProduct> delivered =
        agenda_records::deliveredProductsOf(lines, productsHolder->products(), existing);
    // A mismatch means that not every line became a delivered product: three lines and two
    // products stop the save here, before anything is written.
    if (delivered.size() != lines.size())
        throw std::runtime_error("Un prodotto scelto non esiste più.");
    if (!existing) {
        // Locals live in the coroutine's frame, so these values last through the suspension below.
        const QString clientId = form.clientId;
        const QDateTime date = form.date;
        const QString notes = form.trimmedNotes();
        co_await appointmentsHolder->createAppointment(clientId, date, std::move(delivered), notes);
        co_return;
    }
    Client client;
    for (const Client &candidate : clientsHolder->clients()) {
        if (candidate.id == form.clientId)
            client = candidate;
    }
    Appointment::Changes changes;
    changes.clientId = form.clientId;
    changes.client = client;
    changes.date = form.date;
    changes.notes = form.trimmedNotes();
    changes.deliveredProducts = std::move(delivered);
    // Changes are laid over the appointment as it was when the form opened, so fields outside the
    // form keep their values from that moment.
    Appointment edited = existing->copyWith(changes);
    co_await appointmentsHolder->updateAppointment(std::move(edited));
}

QCoro::Task<void> addStock(QPointer<WarehouseProvider> warehouse, StockMove move)
{
    if (!warehouse)
        throw std::runtime_error("Azienda non selezionata.");
    // Absent notes are passed on as an empty string.
    const QString notes = move.notes.value_or(QString());
    co_await warehouse->addProductsToWarehouse(notes, move.productId, move.quantity);
}

QCoro::Task<void> deliverStock(QPointer<WarehouseProvider> warehouse, StockMove move)
{
    if (!warehouse)
        throw std::runtime_error("Azienda non selezionata.");
    const QString appointmentId = move.appointmentId.value_or(QString());
    const QString notes = move.notes.value_or(QString());
    co_await warehouse->deliverProducts(appointmentId, notes, move.productId, move.quantity);
}

} // namespace

// Runs `then` once the holder has loaded: immediately, before returning, if it already has,
// otherwise on the first change that finds it loaded. The connection has the holder as its
// context, so if the holder is destroyed first, `then` does not run. Callers must guard what
// `then` uses, because nothing here follows the widget that asked.
void whenLoaded(CompanyLiveListBase *holder, std::function<bool()> isLoading, std::function<void()> then)
{
    if (!isLoading()) {
        then();
        return;
    }
    // The handler has to disconnect itself, but its connection exists only once connect has
    // returned. Sharing the handle lets the lambda capture it first and read it later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(holder, &CompanyLiveListBase::changed, holder, [connection, isLoading, then] {
        if (!*connection || isLoading())
            return;
        // Disconnected and cleared before `then` runs, so a change signalled from inside `then`
        // cannot start it a second time.
        QObject::disconnect(*connection);
        *connection = {};
        then();
    });
}

QCoro::Task<QList<MissingProduct>> monthTotalsOf(QPointer<WarehouseProvider> warehouse, QDate month)
{
    // A month without a company fails with an exception instead of giving an empty list, which
    // would look like a month without products.
    if (!warehouse || warehouse->companyId().isEmpty())
        throw std::runtime_error("Azienda non selezionata.");
    co_return co_await warehouse->getMissingProductsForMonth(month);
}

// As a child of the tab, the binding and its connections end with it. The references to the
// holders are kept for that whole time, so the holders must outlive the tab.
AppointmentsTabBinding::AppointmentsTabBinding(AppointmentsTab &tab, AppointmentsProvider &appointments,
                                               ClientsProvider &clients, SampleProductsProvider &products)
    : QObject(&tab), m_tab(tab), m_appointments(appointments), m_clients(clients), m_products(products)
{
    for (CompanyLiveListBase *holder : std::initializer_list<CompanyLiveListBase *>{&appointments, &clients, &products})
        connect(holder, &CompanyLiveListBase::changed, this, &AppointmentsTabBinding::refresh);
    connect(&tab, &AppointmentsTab::newAppointmentRequested, this, [this] { openForm(); });
    connect(&tab, &AppointmentsTab::editRequested, this, [this](const QString &id) { openForm(id); });
    // Covers what the holders loaded before the connections were made.
    refresh();
}

void AppointmentsTabBinding::refresh()
{
    // The spinner stays until the last of the three holders has loaded, since the form draws on
    // all of them.
    m_tab.setLoading(m_appointments.isLoading() || m_clients.isLoading() || m_products.isLoading());
    m_tab.setVisits(agenda_records::visitsOf(m_appointments.appointments()));
}

QCoro::Task<void> AppointmentsTabBinding::openForm(QString existingId)
{
    // Copies, so the form is prepared from one consistent state of both lists.
    const QList<Client> clients = m_clients.clients();
    const QList<SampleProduct> products = m_products.products();
    if (const auto refusal = appointmentFormOpenRefusal(!clients.isEmpty(), !products.isEmpty())) {
        showSnackBar(&m_tab, *refusal);
        co_return;
    }
    const std::optional<Appointment> existing =
        existingId.isEmpty() ? std::nullopt : m_appointments.getAppointmentById(existingId);
    // An empty id means a new appointment. An id that is no longer found opens nothing, rather
    // than a blank form that would create a second appointment.
    if (!existingId.isEmpty() && !existing)
        co_return;

    AppointmentSheetInput input;
    input.editing = existing.has_value();
    input.clients = agenda_records::clientChoices(clients);
    input.products = agenda_records::productChoices(products);
    input.goneProducts = agenda_records::goneProducts(existing, products);
    input.form = agenda_records::formFor(existing, clients, products, QDateTime::currentDateTime());
    QPointer<ClientsProvider> clientsHolder(&m_clients);
    // Asks the holder anew at each call, so a client deleted while the sheet is open is noticed. A
    // holder that is gone counts as having no clients.
    input.clientExists = [clientsHolder](const QString &id) {
        if (!clientsHolder)
            return false;
        const QList<Client> &now = clientsHolder->clients();
        return std::any_of(now.cbegin(), now.cend(), [&id](const Client &client) { return client.id == id; });
    };
    QPointer<AppointmentsProvider> appointmentsHolder(&m_appointments);
    QPointer<SampleProductsProvider> productsHolder(&m_products);
    // The lambda only passes its captures on as arguments; the coroutine keeps its own copies and
    // does not need the lambda afterwards.
    input.save = [appointmentsHolder, productsHolder, clientsHolder, existing](AppointmentForm form) {
        return saveAppointment(appointmentsHolder, productsHolder, clientsHolder, existing, std::move(form));
    };

    QPointer<AppointmentsTab> tab(&m_tab);
    // Read before `input` is moved into the sheet, as the message below still needs it.
    const bool editing = input.editing;
    const bool saved = co_await showAppointmentSheet(&m_tab, std::move(input));
    // The tab may have been destroyed while the sheet was open.
    if (saved && tab)
        showSnackBar(tab, editing ? u"Appuntamento aggiornato"_s : u"Appuntamento creato"_s);
}

WarehouseTabBinding::WarehouseTabBinding(WarehouseTab &tab, WarehouseProvider &warehouse,
                                         SampleProductsProvider &products, AppointmentsProvider &appointments)
    : QObject(&tab), m_tab(tab), m_warehouse(warehouse), m_products(products), m_appointments(appointments)
{
    // The appointments holder is not followed: its list is read only when the deliver dialog
    // opens.
    connect(&warehouse, &CompanyLiveListBase::changed, this, &WarehouseTabBinding::refresh);
    connect(&products, &CompanyLiveListBase::changed, this, &WarehouseTabBinding::refresh);
    connect(&tab, &WarehouseTab::addRequested, this, [this] { openAddDialog(); });
    // The appointments are offered as the holder has them once its first list is in.
    connect(&tab, &WarehouseTab::deliverRequested, this, [this] {
        // The wait can outlast the tab and this binding with it, so the callback checks the guard
        // before opening the dialog.
        QPointer<WarehouseTabBinding> self(this);
        // A local pointer keeps `this` out of the loading test, which may also run after the
        // binding is gone.
        AppointmentsProvider *appointments = &m_appointments;
        whenLoaded(appointments, [appointments] { return appointments->isLoading(); }, [self] {
            if (self)
                self->openDeliverDialog();
        });
    });
    refresh();
}

void WarehouseTabBinding::refresh()
{
    m_tab.setLoading(m_warehouse.isLoading() || m_products.isLoading());
    m_tab.setProducts(agenda_records::productChoices(m_products.products()));
}

QCoro::Task<void> WarehouseTabBinding::openAddDialog()
{
    QPointer<WarehouseProvider> warehouse(&m_warehouse);
    // Named before the co_await: GCC 12 destroys a lambda written inside a co_await expression
    // twice, and its QPointer with it, which frees the holder's guard while the holder still
    // points at it (heap corruption once the holder goes).
    StockMoveWrite write = [warehouse](StockMove move) { return addStock(warehouse, std::move(move)); };
    // The choices are taken from the products as they are at this moment, while the write goes to
    // the live holder.
    co_await showAddToWarehouseDialog(&m_tab, agenda_records::productChoices(m_products.products()), std::move(write));
}

QCoro::Task<void> WarehouseTabBinding::openDeliverDialog()
{
    QPointer<WarehouseProvider> warehouse(&m_warehouse);
    // Named before the co_await, as in openAddDialog.
    StockMoveWrite write = [warehouse](StockMove move) { return deliverStock(warehouse, std::move(move)); };
    // Products and appointments are both converted to choices at opening; the deliver request
    // reaches this point after the appointments have loaded.
    co_await showDeliverProductsDialog(&m_tab, agenda_records::productChoices(m_products.products()),
                                       agenda_records::appointmentChoices(m_appointments.appointments()),
                                       std::move(write));
}

} // namespace tarvio
