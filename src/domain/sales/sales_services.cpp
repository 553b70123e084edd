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

QCoro::Task<std::optional<SampleProduct>> SampleProductsService::fetchSampleProduct(QString id) const
{
    const DocumentSnapshot snapshot = co_await productRef(m_documents, id).get();
    if (!snapshot.exists())
        co_return std::nullopt;
    co_return SampleProduct::fromJson(snapshot.data());
}

QCoro::Task<SampleProduct> SampleProductsService::createSampleProduct(QString companyId, QString description,
                                                                      QString name, int quantity) const
{
    const QDateTime now = QDateTime::currentDateTime();
    const SampleProduct product{newSalesId(), name, description, quantity, companyId, now, now};
    co_await productRef(m_documents, product.id).set(product.toJson());
    co_return product;
}

QCoro::Task<void> SampleProductsService::updateSampleProduct(SampleProduct product) const
{
    product.updatedAt = QDateTime::currentDateTime();
    QVariantMap fields = product.toJson();
    // A rename at the moment of a delivery must not undo it.
    fields.remove(u"quantity"_s);
    co_await productRef(m_documents, product.id).update(fields);
}

QCoro::Task<void> SampleProductsService::deleteSampleProduct(QString id) const
{
    co_await productRef(m_documents, id).remove();
}

QCoro::Task<std::optional<Client>> ClientsService::fetchClient(QString id) const
{
    const DocumentSnapshot snapshot = co_await clientRef(m_documents, id).get();
    if (!snapshot.exists())
        co_return std::nullopt;
    co_return Client::fromJson(snapshot.data());
}

QCoro::Task<Client> ClientsService::createClient(std::optional<QString> address, QString companyId, QString email,
                                                 QString name, QString phone) const
{
    const QDateTime now = QDateTime::currentDateTime();
    if (address && address->isEmpty())
        address.reset();
    const Client client{newSalesId(), name, email, phone, companyId, address, std::nullopt, now, now};
    co_await clientRef(m_documents, client.id).set(client.toJson());
    co_return client;
}

QCoro::Task<void> ClientsService::updateClient(Client client) const
{
    client.updatedAt = QDateTime::currentDateTime();
    co_await clientRef(m_documents, client.id).update(client.toJson());
}

QCoro::Task<void> ClientsService::deleteClient(QString id) const
{
    co_await clientRef(m_documents, id).remove();
}

QCoro::Task<QString> AppointmentsService::createAppointment(QString clientId, QString companyId, QDateTime date,
                                                            QList<DeliveredProduct> deliveredProducts,
                                                            QString notes) const
{
    const std::optional<Client> client = co_await m_clients.fetchClient(clientId);
    if (!client)
        throw std::runtime_error(sales_errors::kClientNotFound);
    const QDateTime now = QDateTime::currentDateTime();
    const Appointment appointment{newSalesId(), clientId,  *client,   date, notes, deliveredProducts,
                                  companyId,    now,       now};
    co_await appointmentRef(m_documents, appointment.id).set(appointment.toJson());
    co_return appointment.id;
}

QCoro::Task<Appointment> AppointmentsService::updateAppointment(Appointment appointment) const
{
    appointment.updatedAt = QDateTime::currentDateTime();
    const DocumentRef ref = appointmentRef(m_documents, appointment.id);
    Appointment previous;
    co_await m_documents.runTransaction([&](Transaction &transaction) -> QCoro::Task<void> {
        const DocumentSnapshot stored = co_await transaction.get(ref);
        if (!stored.exists())
            throw BackendError(ErrorCode::NotFound, u"Documento inesistente: "_s % ref.path());
        previous = Appointment::fromJson(stored.data(), Client{});
        transaction.update(ref, appointment.toJson());
    });
    co_return Appointment(previous);
}

QCoro::Task<void> AppointmentsService::deleteAppointment(QString id) const
{
    co_await appointmentRef(m_documents, id).remove();
}

} // namespace tarvio
