#pragma once

#include "backend/documents.h"
#include "domain/sales/sales_records.h"

#include <QCoroTask>

#include <optional>

namespace tarvio {

// The messages of the sales services' own failures, thrown as std::runtime_error (shown as
// "Exception: " and the message).
namespace sales_errors {
inline constexpr const char *kClientNotFound = "Client not found";
inline constexpr const char *kProductNotFound = "Product not found";
inline constexpr const char *kNoCompany = "Azienda non selezionata.";
inline constexpr const char *kStockTooLarge = "La giacenza di un prodotto è al massimo di 1.000.000 pezzi.";
} // namespace sales_errors

// The largest stock of a product and the largest single movement, as the server bounds them.
inline constexpr int kMaxStockPieces = 1'000'000;

// A record of the company read by its id, or nothing when it is gone. The rules answer a missing
// record as they answer another company's, so that nobody learns which ids exist: to the
// company's own services both mean the record is not there to use. `read` starts when awaited:
// the reference and the transaction it was made from must live until then.
QCoro::Task<std::optional<DocumentSnapshot>> companyRecord(QCoro::Task<DocumentSnapshot> read);

// sample_products. A product's stock is never written here: it changes only through the
// movements of WarehouseService, each with its ledger entry.
class SampleProductsService {
public:
    explicit SampleProductsService(Documents &documents) : m_documents(documents) {}

    QCoro::Task<std::optional<SampleProduct>> fetchSampleProduct(QString id) const;
    // The initial stock makes no ledger entry.
    QCoro::Task<SampleProduct> createSampleProduct(QString companyId, QString description, QString name,
                                                   int quantity) const;
    // Name, description and updatedAt (now); fails when the product is gone.
    QCoro::Task<void> updateSampleProduct(SampleProduct product) const;
    QCoro::Task<void> deleteSampleProduct(QString id) const;

private:
    Documents &m_documents;
};

// clients.
class ClientsService {
public:
    explicit ClientsService(Documents &documents) : m_documents(documents) {}

    QCoro::Task<std::optional<Client>> fetchClient(QString id) const;
    // `address` none or empty: the client has none.
    QCoro::Task<Client> createClient(std::optional<QString> address, QString companyId, QString email,
                                     QString name, QString phone) const;
    // Written whole with updatedAt now, a missing address as null; fails when the client is gone.
    QCoro::Task<void> updateClient(Client client) const;
    QCoro::Task<void> deleteClient(QString id) const;

private:
    Documents &m_documents;
};

// appointments. Stock is moved by the holder, never here: each piece works inside a transaction
// that the holder shares with the stock movements of the same save.
class AppointmentsService {
public:
    explicit AppointmentsService(Documents &documents) : m_documents(documents) {}

    // A new appointment (new id, createdAt and updatedAt now) with its client, read inside the
    // transaction; not written yet. Fails with "Client not found" when the client does not exist.
    QCoro::Task<Appointment> newAppointment(Transaction &transaction, QString clientId, QString companyId,
                                            QDateTime date, QList<DeliveredProduct> deliveredProducts,
                                            QString notes) const;
    void create(Transaction &transaction, const Appointment &appointment) const;
    // The stored version, without its client. Fails when the document is gone (not-found) or the
    // stored version is unreadable.
    QCoro::Task<Appointment> storedAppointment(Transaction &transaction, QString id) const;
    // Written whole with updatedAt now.
    void update(Transaction &transaction, Appointment appointment) const;

private:
    Documents &m_documents;
};

} // namespace tarvio
