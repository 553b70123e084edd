#pragma once

#include "domain/sales/company_collection_holder.h"
#include "domain/sales/sales_services.h"

namespace tarvio {

// The company's clients, followed live and sorted by name.
class ClientsProvider : public CompanyCollectionHolder<Client> {
    Q_OBJECT
public:
    explicit ClientsProvider(Backend &backend, QObject *parent = nullptr);

    const QList<Client> &clients() const { return list(); }

    // Without a company: "Azienda non selezionata.", nothing written. An empty address is none.
    QCoro::Task<void> createClient(std::optional<QString> address, QString email, QString name, QString phone);
    // Written whole: a client without address stores none.
    QCoro::Task<void> updateClient(Client client);
    QCoro::Task<void> deleteClient(QString id);

private:
    ClientsService m_service;
};

} // namespace tarvio
