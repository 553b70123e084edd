#include "domain/sales/clients_provider.h"

namespace tarvio {

using namespace Qt::StringLiterals;

ClientsProvider::ClientsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, u"clients"_s, std::nullopt, parent)
{
}

} // namespace tarvio
