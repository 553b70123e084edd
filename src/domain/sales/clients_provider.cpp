#include "domain/sales/clients_provider.h"

#include "domain/company/collection_names.h"

namespace tarvio {

ClientsProvider::ClientsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, LiveListSource::companyCollection(collections::kClients), parent)
{
}

} // namespace tarvio
