#pragma once

#include "domain/sales/company_collection_holder.h"

namespace tarvio {

// The company's clients, followed live.
class ClientsProvider : public CompanyCollectionHolder {
    Q_OBJECT
public:
    explicit ClientsProvider(Backend &backend, QObject *parent = nullptr);
};

} // namespace tarvio
