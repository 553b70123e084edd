#include "domain/sales/appointments_provider.h"

#include "domain/company/collection_names.h"

namespace tarvio {

using namespace Qt::StringLiterals;

AppointmentsProvider::AppointmentsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, LiveListSource::companyCollection(collections::kAppointments).orderedBy(u"date"_s, true), parent)
{
}

} // namespace tarvio
