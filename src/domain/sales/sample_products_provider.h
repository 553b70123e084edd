#pragma once

#include "domain/sales/company_collection_holder.h"

namespace tarvio {

// The company's sample products, followed live.
class SampleProductsProvider : public CompanyCollectionHolder {
    Q_OBJECT
public:
    explicit SampleProductsProvider(Backend &backend, QObject *parent = nullptr);
};

} // namespace tarvio
