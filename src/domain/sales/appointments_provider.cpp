/*
 * Keeps the company's appointments joined with its live clients, and saves them together with the
 * stock they move. Documents arrive through takeDocuments, which holds back those whose client is
 * unknown, and rejoin reads them again when the clients change. A save runs in a transaction in
 * which the line helpers apply the stock moves and undo them after a refusal; the error reaches
 * the caller once the transaction is over. Updates of one appointment take turns by ticket.
 */
#include "domain/sales/appointments_provider.h"

#include "backend/backend.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"
#include "protocol/value.h"

#include <QCoroSignal>
#include <QPointer>

#include <exception>
namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Adds up lines that repeat a product. `order` is extended, not cleared, so two calls with the
// same list leave each product in it once, by first appearance, an order QHash would not keep.
QHash<QString, int> sumsPerProduct(const QList<DeliveredProduct> &lines, QStringList &order)
{
    QHash<QString, int> sums;
    for (const DeliveredProduct &line : lines) {
        if (!order.contains(line.productId))
            order.append(line.productId);
        sums[line.productId] += line.quantity;
    }
    return sums;
}

// Ends an operation's turn however the operation ends.
class TurnGuard {
public:
    TurnGuard(std::function<void()> end) : m_end(std::move(end)) {}
    ~TurnGuard() { m_end(); }
    // A copy would end the same turn twice and move the count past a waiting ticket.
    TurnGuard(const TurnGuard &) = delete;
    TurnGuard &operator=(const TurnGuard &) = delete;

private:
    std::function<void()> m_end;
};

} // namespace

// With 3 of A and 4 of B before, and 5 of A and 1 of C after, the result is A +2, B -4, C +1. A
// product missing on one side counts as 0, and equal sums are left out.
QList<std::pair<QString, int>> deliveryDifferences(const QList<DeliveredProduct> &previous,
                                                   const QList<DeliveredProduct> &next)
{
    QStringList order;
    const QHash<QString, int> before = sumsPerProduct(previous, order);
    const QHash<QString, int> after = sumsPerProduct(next, order);
    QList<std::pair<QString, int>> differences;
    for (const QString &productId : std::as_const(order)) {
        const int difference = after.value(productId) - before.value(productId);
        if (difference != 0)
            differences.append({productId, difference});
    }
    return differences;
}

// The base is built before this class's members, so the reader handed to it must not run during
// construction; rejoin starts the list later.
AppointmentsProvider::AppointmentsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend,
                              LiveListSource::companyCollection(collections::kAppointments).orderedBy(u"date"_s, true),
                              [this](const DocumentSnapshot &document) { return readJoined(document); },
                              nullptr, parent, Start::WhenAsked),
      m_store(backend.documents()),
      m_service(backend.documents()),
      m_clients(backend, LiveListSource::companyCollection(collections::kClients), &readSalesDocument<Client>,
                nullptr)
{
    // The client of each appointment comes from the company's live clients, not from one read
    // per appointment and result. The appointments follow once the clients are there, so the
    // first list is whole.
    connect(&m_clients, &CompanyLiveListBase::changed, this, &AppointmentsProvider::rejoin);
}

bool AppointmentsProvider::isLoading() const
{
    return isWaiting() || m_clients.isWaiting();
}

std::optional<Appointment> AppointmentsProvider::getAppointmentById(const QString &id) const
{
    for (const Appointment &appointment : appointments()) {
        if (appointment.id == id)
            return appointment;
    }
    return std::nullopt;
}

void AppointmentsProvider::takeDocuments(const QList<DocumentSnapshot> &documents)
{
    // Keeps the full list, including the appointments held back below, so rejoin can show them
    // once their client arrives. rejoin passes m_documents itself, a self-assignment that QList
    // allows.
    m_documents = documents;
    QList<DocumentSnapshot> withClient;
    for (const DocumentSnapshot &document : documents) {
        const QVariant clientId = document.data().value(u"clientId"_s);
        // One whose clientId is no text stays in, for the reader to refuse it aloud.
        if (valueKind(clientId) != ValueKind::String || m_clientsById.contains(clientId.toString()))
            withClient.append(document);
    }
    CompanyCollectionHolder::takeDocuments(withClient);
}

void AppointmentsProvider::clearRecords()
{
    m_documents.clear();
    CompanyCollectionHolder::clearRecords();
}

Appointment AppointmentsProvider::readJoined(const DocumentSnapshot &document) const
{
    const QVariantMap &data = document.data();
    return Appointment::fromJson(data, m_clientsById.value(data.value(u"clientId"_s).toString()), document.path());
}

void AppointmentsProvider::rejoin()
{
    // m_clients has already changed when this slot runs, so its earlier state comes from
    // m_clientsWaiting and not from isLoading().
    const bool wasLoading = isWaiting() || m_clientsWaiting;
    m_clientsWaiting = m_clients.isWaiting();
    m_clientsById.clear();
    for (const Client &client : m_clients.list())
        m_clientsById.insert(client.id, client);
    if (!m_followingAppointments) {
        if (m_clients.isWaiting())
            return;
        m_followingAppointments = true;
        startSoon();
        return;
    }
    const QList<Appointment> before = appointments();
    // An appointment carries its client: read against the new clients, not remembered.
    forgetReadRecords();
    if (isListening())
        takeDocuments(m_documents);
    // Signals only a real difference: another list, or loading begun or ended.
    if (appointments() != before || isLoading() != wasLoading)
        Q_EMIT changed();
}

QString AppointmentsProvider::requireCompany() const
{
    const QString company = requireCompanyId(companyId(), sales_errors::kNoCompany);
    return company;
}

// One transaction per save: the appointment, the stock of every product it moves and their ledger
// entries land together or not at all, each movement checked against the stock as read inside it.
QCoro::Task<QString> AppointmentsProvider::createAppointment(QString clientId, QDateTime date,
                                                             QList<DeliveredProduct> deliveredProducts, QString notes)
{
    const QString company = requireCompany();
    QString id;
    std::exception_ptr failure;
    // A refusal is kept in `failure` and rethrown after the transaction, because a throw inside
    // the body would skip moves.write(). It is assigned on success too, so a repeated run would
    // not keep an old refusal.
    const auto body = [&](Transaction &transaction) -> QCoro::Task<void> {
        const Appointment appointment =
            co_await m_service.newAppointment(transaction, clientId, company, date, deliveredProducts, notes);
        id = appointment.id;
        StockMoves moves(m_store, transaction);
        const Refusal refusal = co_await deliverLines(moves, id, company, deliveredProducts);
        failure = refusal.error;
        // A refused line leaves no appointment: only the deliveries made and their returns.
        if (!failure)
            m_service.create(transaction, appointment);
        moves.write();
    };
    co_await m_store.runTransaction(body);
    if (failure)
        std::rethrow_exception(failure);
    co_return id;
}

QCoro::Task<void> AppointmentsProvider::updateAppointment(Appointment appointment)
{
    const QString company = requireCompany();
    co_await waitForTurn(appointment.id);
    const QPointer<AppointmentsProvider> self(this);
    const QString id = appointment.id;
    // Placed directly after the wait, since a ticket that is never ended would keep later updates
    // of this appointment waiting. The QPointer covers a provider deleted before the coroutine
    // ends.
    const TurnGuard turn([self, id] {
        if (self)
            self->endTurn(id);
    });
    std::exception_ptr failure;
    const auto body = [&](Transaction &transaction) -> QCoro::Task<void> {
        // Read inside the transaction, so the differences are taken against what is stored and not
        // against the caller's copy.
        const Appointment previous = co_await m_service.storedAppointment(transaction, id);
        StockMoves moves(m_store, transaction);
        const Refusal refusal =
            co_await syncForUpdate(moves, id, company, previous.deliveredProducts, appointment.deliveredProducts);
        failure = refusal.error;
        // A refused move keeps the stored version: only the moves made and their undoing land.
        if (!failure)
            m_service.update(transaction, appointment);
        moves.write();
    };
    co_await m_store.runTransaction(body);
    if (failure)
        std::rethrow_exception(failure);
}

// Takes the lines out of stock in order, stops at the first refusal and puts back what was taken.
// If 2 of A succeed and 5 of B are refused, the moves are A -2 and A +2, and the error is
// returned, not thrown.
QCoro::Task<AppointmentsProvider::Refusal>
AppointmentsProvider::deliverLines(StockMoves &moves, QString appointmentId, QString companyId,
                                   QList<DeliveredProduct> lines)
{
    QList<DeliveredProduct> delivered;
    std::exception_ptr failure;
    for (const DeliveredProduct &line : std::as_const(lines)) {
        if (line.quantity < 1)
            continue;
        StockMovement delivery{companyId, line.productId, -line.quantity, appointmentId, appointment_notes::kDelivery};
        try {
            co_await moves.apply(std::move(delivery));
            delivered.append(line);
        } catch (...) {
            // co_await is not allowed in a catch handler, so the error is stored here and the
            // returns are applied after the loop.
            failure = std::current_exception();
            break;
        }
    }
    if (!failure)
        co_return Refusal{};
    const QString note = appointment_notes::kCreationRestore + appointmentId;
    for (const DeliveredProduct &line : std::as_const(delivered)) {
        StockMovement restore{companyId, line.productId, line.quantity, std::nullopt, note};
        co_await moves.apply(std::move(restore));
    }
    co_return Refusal{failure};
}

// Moves only the differences and, after a refusal, undoes them in reverse order. Movements that
// take stock out name the appointment; those that bring it back carry no id. A difference of +2
// moves -2 with the id and is undone by +2 without it; one of -4 moves +4 without it and is undone
// by -4 with it.
QCoro::Task<AppointmentsProvider::Refusal>
AppointmentsProvider::syncForUpdate(StockMoves &moves, QString appointmentId, QString companyId,
                                    QList<DeliveredProduct> previous, QList<DeliveredProduct> next)
{
    const QList<std::pair<QString, int>> differences = deliveryDifferences(previous, next);
    QList<std::pair<QString, int>> moved;
    std::exception_ptr failure;
    for (qsizetype i = 0; i < differences.size(); ++i) {
        const QString productId = differences.at(i).first;
        const int difference = differences.at(i).second;
        // +n delivers n more pieces, -n returns n.
        StockMovement move{companyId, productId, -difference, std::nullopt,
                           difference > 0 ? appointment_notes::kUpdateDelivery : appointment_notes::kUpdateReturn};
        if (difference > 0)
            move.appointmentId = appointmentId;
        try {
            co_await moves.apply(std::move(move));
            moved.append({productId, difference});
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    if (!failure)
        co_return Refusal{};
    for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
        StockMovement undo{companyId, it->first, it->second, std::nullopt, appointment_notes::kUpdateRollback};
        if (it->second < 0)
            undo.appointmentId = appointmentId;
        co_await moves.apply(std::move(undo));
    }
    co_return Refusal{failure};
}

// Each id has a pair: the next ticket to give and the one being served. A new pair is {0, 0}, so
// the first caller gets 0 and passes at once; a second gets 1 and waits until endTurn raises the
// served number to 1.
QCoro::Task<void> AppointmentsProvider::waitForTurn(QString appointmentId)
{
    const quint64 ticket = m_turns[appointmentId].first++;
    const QPointer<AppointmentsProvider> self(this);
    // turnEnded carries no id, so every wake-up has to check the ticket again.
    while (self && m_turns.value(appointmentId).second != ticket)
        co_await qCoro(this, &AppointmentsProvider::turnEnded);
}

void AppointmentsProvider::endTurn(const QString &appointmentId)
{
    const auto turn = m_turns.find(appointmentId);
    if (turn == m_turns.end())
        return;
    // Equal numbers mean that nobody is waiting, so the entry goes and tickets restart at 0. This
    // comes before the signal, which may resume a waiter that changes m_turns.
    if (++turn->second == turn->first)
        m_turns.erase(turn);
    Q_EMIT turnEnded();
}

} // namespace tarvio
