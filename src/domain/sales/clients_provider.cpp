/*
 * Follows the company's clients through the base holder, which reads, sorts by name and updates
 * the list, while this class adds the writes. Each write checks for a company first, then awaits
 * the service; none touches the list itself, so a change shows once the listener reports it.
 */
#include "domain/sales/clients_provider.h"

#include "backend/backend.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"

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
    const QString company = requireCompanyId(companyId(), sales_errors::kNoCompany);
    co_await m_service.createClient(address, company, email, name, phone);
}

QCoro::Task<void> ClientsProvider::updateClient(Client client)
{
    // The returned id is not needed here: the call only stops the write when there is no company.
    requireCompanyId(companyId(), sales_errors::kNoCompany);
    co_await m_service.updateClient(client);
}

QCoro::Task<void> ClientsProvider::deleteClient(QString id)
{
    requireCompanyId(companyId(), sales_errors::kNoCompany);
    co_await m_service.deleteClient(id);
}

} // namespace tarvio
