#include "domain/sales/warehouse_provider.h"

#include "domain/company/collection_names.h"

namespace tarvio {

using namespace Qt::StringLiterals;

WarehouseProvider::WarehouseProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, LiveListSource::companyCollection(collections::kWarehouseEntries).orderedBy(u"createdAt"_s, true), parent)
{
}

} // namespace tarvio
