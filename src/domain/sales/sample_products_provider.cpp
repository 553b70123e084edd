#include "domain/sales/sample_products_provider.h"

namespace tarvio {

using namespace Qt::StringLiterals;

SampleProductsProvider::SampleProductsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, u"sample_products"_s, std::nullopt, parent)
{
}

} // namespace tarvio
