#include "domain/sales/sample_products_provider.h"

#include "domain/company/collection_names.h"

namespace tarvio {

SampleProductsProvider::SampleProductsProvider(Backend &backend, QObject *parent)
    : CompanyCollectionHolder(backend, LiveListSource::companyCollection(collections::kSampleProducts), parent)
{
}

} // namespace tarvio
