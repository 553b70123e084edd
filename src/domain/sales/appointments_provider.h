#pragma once

#include "domain/sales/company_collection_holder.h"

namespace tarvio {

// The company's appointments, followed live, the latest "date" first.
class AppointmentsProvider : public CompanyCollectionHolder {
    Q_OBJECT
public:
    explicit AppointmentsProvider(Backend &backend, QObject *parent = nullptr);
};

} // namespace tarvio
