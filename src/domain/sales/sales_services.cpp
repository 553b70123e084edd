/*
 * Reads and writes the products, clients and appointments of field sales. Reads of a single record
 * pass through companyRecord, which turns a missing or denied document into none; the fetch
 * methods hand that none on, while the appointment methods throw. Products and clients are written
 * directly, whereas the appointment methods put their reads and writes on the caller's Transaction
 * and do not finish it themselves.
 */
#include "domain/sales/sales_services.h"

#include "domain/company/collection_names.h"
#include "protocol/backend_error.h"

#include <stdexcept>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

DocumentRef productRef(Documents &documents, const QString &id)
{
    return documents.collection(collections::kSampleProducts).doc(id);
}

DocumentRef clientRef(Documents &documents, const QString &id)
{
    return documents.collection(collections::kClients).doc(id);
}

DocumentRef appointmentRef(Documents &documents, const QString &id)
{
    return documents.collection(collections::kAppointments).doc(id);
}

} // namespace

// Awaits inside the try, so a BackendError from the read is caught here. A denial counts as
// absence, and the caller cannot tell the two apart; other error codes pass through.
QCoro::Task<std::optional<DocumentSnapshot>> companyRecord(QCoro::Task<DocumentSnapshot> read)
{
    try {
        DocumentSnapshot snapshot = co_await std::move(read);
        if (snapshot.exists())
            co_return snapshot;
    } catch (const BackendError &error) {
        if (error.code() != ErrorCode::PermissionDenied)
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SampleProduct>> SampleProductsService::fetchSampleProduct(QString id) const
{
    // The read starts when awaited: what it refers to lives in this frame.
    const DocumentRef ref = productRef(m_documents, id);
    QCoro::Task<DocumentSnapshot> read = ref.get();
    const std::optional<DocumentSnapshot> snapshot = co_await companyRecord(std::move(read));
    if (!snapshot)
        co_return std::nullopt;
    co_return SampleProduct::fromJson(snapshot->data());
}

QCoro::Task<SampleProduct> SampleProductsService::createSampleProduct(QString companyId, QString description,
                                                                      QString name, int quantity) const
{
    const QDateTime now = QDateTime::currentDateTime();
    // Positional, in the order of the struct's members: name comes before description here, the
    // other way round from the parameters. One clock reading serves both times, so a new product
    // starts with equal createdAt and updatedAt.
    const SampleProduct product{newSalesId(), name, description, quantity, companyId, now, now};
    co_await productRef(m_documents, product.id).set(product.toJson());
    co_return product;
}

QCoro::Task<void> SampleProductsService::updateSampleProduct(SampleProduct product) const
{
    // The copy is stamped, not the caller's product, which keeps its old updatedAt.
    product.updatedAt = QDateTime::currentDateTime();
    QVariantMap fields = product.toJson();
    // A rename at the moment of a delivery must not undo it.
    fields.remove(u"quantity"_s);
    co_await productRef(m_documents, product.id).update(fields);
}

QCoro::Task<void> SampleProductsService::deleteSampleProduct(QString id) const
{
    // Appointment lines and ledger entries hold their own copy of the product and are left as they
    // are.
    co_await productRef(m_documents, id).remove();
}

QCoro::Task<std::optional<Client>> ClientsService::fetchClient(QString id) const
{
    const DocumentRef ref = clientRef(m_documents, id);
    QCoro::Task<DocumentSnapshot> read = ref.get();
    const std::optional<DocumentSnapshot> snapshot = co_await companyRecord(std::move(read));
    if (!snapshot)
        co_return std::nullopt;
    co_return Client::fromJson(snapshot->data());
}

QCoro::Task<Client> ClientsService::createClient(std::optional<QString> address, QString companyId, QString email,
                                                 QString name, QString phone) const
{
    const QDateTime now = QDateTime::currentDateTime();
    // An empty address is turned into none, so it is stored as null and not as empty text.
    if (address && address->isEmpty())
        address.reset();
    const Client client{newSalesId(), name, email, phone, companyId, address, std::nullopt, now, now};
    co_await clientRef(m_documents, client.id).set(client.toJson());
    co_return client;
}

// Writes each field of the table, so client has to be a complete record, notes included: a member
// left at its default would replace the stored value, and an address of none is written as null.
QCoro::Task<void> ClientsService::updateClient(Client client) const
{
    client.updatedAt = QDateTime::currentDateTime();
    co_await clientRef(m_documents, client.id).update(client.toJson());
}

QCoro::Task<void> ClientsService::deleteClient(QString id) const
{
    co_await clientRef(m_documents, id).remove();
}

// Builds the record without storing it; create does that. The client is read through the
// transaction and its record put into the result, so a missing or denied client fails with
// kClientNotFound before an appointment exists.
QCoro::Task<Appointment> AppointmentsService::newAppointment(Transaction &transaction, QString clientId,
                                                             QString companyId, QDateTime date,
                                                             QList<DeliveredProduct> deliveredProducts,
                                                             QString notes) const
{
    const DocumentRef ref = clientRef(m_documents, clientId);
    QCoro::Task<DocumentSnapshot> read = transaction.get(ref);
    const std::optional<DocumentSnapshot> client = co_await companyRecord(std::move(read));
    if (!client)
        throw std::runtime_error(sales_errors::kClientNotFound);
    const QDateTime now = QDateTime::currentDateTime();
    co_return Appointment{newSalesId(), clientId, Client::fromJson(client->data()), date, notes, deliveredProducts,
                          companyId, now, now};
}

void AppointmentsService::create(Transaction &transaction, const Appointment &appointment) const
{
    transaction.set(appointmentRef(m_documents, appointment.id), appointment.toJson());
}

// Returns the appointment with an empty client; clientId alone tells whom it concerns. Passing the
// result on to update loses nothing by that, as toJson leaves client out.
QCoro::Task<Appointment> AppointmentsService::storedAppointment(Transaction &transaction, QString id) const
{
    const DocumentRef ref = appointmentRef(m_documents, id);
    QCoro::Task<DocumentSnapshot> read = transaction.get(ref);
    const std::optional<DocumentSnapshot> stored = co_await companyRecord(std::move(read));
    if (!stored)
        throw BackendError(ErrorCode::NotFound, u"Documento inesistente."_s);
    co_return Appointment::fromJson(stored->data(), Client{});
}

// Sends the whole record, so deliveredProducts replaces the stored list rather than adding to it.
void AppointmentsService::update(Transaction &transaction, Appointment appointment) const
{
    appointment.updatedAt = QDateTime::currentDateTime();
    transaction.update(appointmentRef(m_documents, appointment.id), appointment.toJson());
}

} // namespace tarvio
