#include "domain/sales/appointments_provider.h"

namespace tarvio {

using namespace Qt::StringLiterals;

AppointmentsProvider::AppointmentsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, u"appointments"_s, Ordering{u"date"_s, true}, parent)
{
}

} // namespace tarvio
