/*
 * Connects the list of clients to its dialogs: add, edit, delete and delivery history. The row
 * delegate reports an action name and a client id, and the constructor sends them to the matching
 * coroutine. Each of those looks the client up again by id, so a row whose client has gone
 * meanwhile does nothing. The list itself is shown through the base class, which follows the
 * clients holder and the model.
 */
#include "sales/clients_tab.h"

#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sales_forms.h"
#include "domain/sales/sales_list_models.h"
#include "sales/client_dialog.h"
#include "sales/client_history_view.h"
#include "sales/sales_save.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/icons.h"

#include <QPointer>
#include <QPushButton>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Returns a copy, so callers can keep the client across a co_await even if the holder's list
// changes in the meantime.
std::optional<Client> clientWithId(const ClientsProvider &clients, const QString &id)
{
    for (const Client &client : clients.clients()) {
        if (client.id == id)
            return client;
    }
    return std::nullopt;
}

} // namespace

ClientsTab::ClientsTab(AppContext &context, QWidget *parent)
    : SalesListTab(u"clientsTab"_s, u"Aggiungi Cliente"_s,
                   {{u"history"_s, icons::history, u"Storico consegne"_s},
                    {u"edit"_s, icons::edit, {}},
                    {u"delete"_s, icons::deleteBin, {}}},
                   parent),
      m_context(context),
      m_clients(context.holder<ClientsProvider>()),
      m_model(new ClientsModel(m_clients, this))
{
    connect(addButton(), &QPushButton::clicked, this, [this] { openAdd(); });
    // The last branch takes whatever is not history or edit. A new row action needs its own branch
    // before it, or it would ask to delete the client.
    connect(delegate(), &SalesRowDelegate::triggered, this, [this](const QString &action, const QString &id) {
        if (action == u"history")
            openHistory(id);
        else if (action == u"edit")
            openEdit(id);
        else
            confirmDelete(id);
    });
    follow(m_clients, m_model, [this] { return m_clients.isLoading(); });
}

QCoro::Task<void> ClientsTab::openAdd()
{
    co_await showAppDialog(this, new ClientDialog(m_context, std::nullopt));
}

QCoro::Task<void> ClientsTab::openEdit(QString id)
{
    const std::optional<Client> client = clientWithId(m_clients, id);
    if (client)
        co_await showAppDialog(this, new ClientDialog(m_context, client));
}

// The id is taken by value because the coroutine outlives the signal that started it; a reference
// could dangle after the first suspension.
QCoro::Task<void> ClientsTab::confirmDelete(QString id)
{
    const std::optional<Client> client = clientWithId(m_clients, id);
    if (!client)
        co_return;
    const QPointer<ClientsTab> self(this);
    const QString question = u"Vuoi eliminare \""_s % client->name % u"\"?"_s;
    const bool yes = co_await showConfirmDialog(this, u"Elimina cliente"_s, question, u"Elimina"_s);
    // The answer counts only if the tab still exists and is still visible once the question
    // closes. self is tested first, since isVisible needs a living tab.
    if (!self || !yes || !isVisible())
        co_return;
    ClientsProvider &clients = m_clients;
    const std::function<QCoro::Task<void>()> remove = [&clients, id]() { return clients.deleteClient(id); };
    // The name comes from the copy taken before the question, so the message does not depend on
    // the client still being in the list.
    const QString done = u"Cliente \""_s % client->name % u"\" eliminato."_s;
    co_await deleteWithMessage(this, remove, done);
}

QCoro::Task<void> ClientsTab::openHistory(QString id)
{
    const std::optional<Client> client = clientWithId(m_clients, id);
    if (!client)
        co_return;
    // The appointments holder may be made just now: the history opens once its first list is
    // there, rather than empty.
    AppointmentsProvider &appointments = m_context.holder<AppointmentsProvider>();
    if (appointments.isLoading()) {
        // The lambda needs the handle that connect returns only after the lambda is made, hence
        // the shared holder filled by the assignment.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(&appointments, &CompanyLiveListBase::changed, this, [this, id, connection, &appointments] {
            if (appointments.isLoading())
                return;
            // Disconnecting first makes this a single shot; otherwise later changes would open the
            // history again. The new call looks the client up afresh.
            disconnect(*connection);
            openHistory(id);
        });
        co_return;
    }
    const QList<Appointment> history = sales_forms::clientHistory(appointments.appointments(), client->id);
    co_await showAppDialog(this, new ClientHistoryView(*client, history));
}

} // namespace tarvio
