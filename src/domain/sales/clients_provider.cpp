#include "domain/sales/clients_provider.h"

#include "backend/backend.h"
#include "domain/company/collection_names.h"

#include <stdexcept>

namespace tarvio {

ClientsProvider::ClientsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, LiveListSource::companyCollection(collections::kClients),
                              &readSalesDocument<Client>, &nameBefore<Client>, parent),
      m_service(backend.documents())
{
}

QCoro::Task<void> ClientsProvider::createClient(std::optional<QString> address, QString email, QString name,
                                                QString phone)
{
    const QString company = companyId();
    if (company.isEmpty())
        throw std::runtime_error(sales_errors::kNoCompany);
    co_await m_service.createClient(address, company, email, name, phone);
}

QCoro::Task<void> ClientsProvider::updateClient(Client client)
{
    if (companyId().isEmpty())
        throw std::runtime_error(sales_errors::kNoCompany);
    co_await m_service.updateClient(client);
}

QCoro::Task<void> ClientsProvider::deleteClient(QString id)
{
    if (companyId().isEmpty())
        throw std::runtime_error(sales_errors::kNoCompany);
    co_await m_service.deleteClient(id);
}

} // namespace tarvio
