#include "domain/sales/warehouse_provider.h"

namespace tarvio {

using namespace Qt::StringLiterals;

WarehouseProvider::WarehouseProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, u"warehouse_entries"_s, Ordering{u"createdAt"_s, true}, parent)
{
}

} // namespace tarvio
