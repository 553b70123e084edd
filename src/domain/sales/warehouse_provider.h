#pragma once

#include "domain/sales/company_collection_holder.h"

namespace tarvio {

// The company's warehouse ledger, followed live, the latest entry first.
class WarehouseProvider : public CompanyCollectionHolder {
    Q_OBJECT
public:
    explicit WarehouseProvider(Backend &backend, QObject *parent = nullptr);
};

} // namespace tarvio
